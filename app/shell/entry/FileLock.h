#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace nolu {

// An exclusive, non-blocking lock on a whole file. The lock lives as long as
// the object (and at most as long as the process: the operating system drops
// it when the process ends, crashed or not). Two objects in one process
// exclude each other like two processes do.
class FileLock {
 public:
  enum class Result {
    Acquired,
    Refused,     // the operating system refused the lock (normally: held elsewhere)
    OpenFailed,  // the file could not be created or opened
  };

  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens the file (read and write, created when missing, private to the
  // user, not inherited by child processes) and locks it.
  Result tryLock(const QString& path);
  bool isLocked() const { return locked_; }
  // Why the last tryLock or overwrite failed.
  QString errorString() const { return error_; }

  // Replaces the locked file's content with the bytes. Only while locked.
  // With `syncInBackground` the bytes go to disk on a thread of their own
  // instead of before the call returns: only for a lock that stays open
  // until the process ends.
  bool overwrite(const QByteArray& bytes, bool syncInBackground = false);

 private:
  void close();

  qintptr handle_ = -1;
  bool locked_ = false;
  QString error_;
};

}  // namespace nolu
