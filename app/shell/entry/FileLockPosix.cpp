#include "shell/entry/FileLock.h"

#include <QFile>
#include <QtGlobal>

#ifndef Q_OS_WIN

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <thread>

namespace nolu {
namespace {

QString errnoText(const char* what) {
  return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

FileLock::~FileLock() { close(); }

void FileLock::close() {
  if (handle_ >= 0) ::close(int(handle_));
  handle_ = -1;
  locked_ = false;
}

FileLock::Result FileLock::tryLock(const QString& path) {
  close();
  error_.clear();
  // O_CLOEXEC: a child process (an installer, a shell command) must not keep
  // the profile locked after we are gone.
  // O_NOFOLLOW: a link planted in the folder must not make us create,
  // truncate or lock a file of someone else's choosing.
  const int fd = ::open(QFile::encodeName(path).constData(),
                        O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    error_ = errnoText("open");
    return Result::OpenFailed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    error_ = QStringLiteral("open: %1 is not a plain file of this user").arg(path);
    ::close(fd);
    return Result::OpenFailed;
  }
  // flock, not fcntl: fcntl locks belong to the process, so a second lock in
  // the same process would succeed and a close of any descriptor of the file
  // would drop it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error_ = errnoText("flock");
    ::close(fd);
    return Result::Refused;
  }
  handle_ = fd;
  locked_ = true;
  return Result::Acquired;
}

bool FileLock::overwrite(const QByteArray& bytes, bool syncInBackground) {
  if (!locked_) return false;
  const int fd = int(handle_);
  if (::ftruncate(fd, 0) != 0) {
    error_ = errnoText("ftruncate");
    return false;
  }
  // O_APPEND puts every write at the end, which is the start after truncation.
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errnoText("write");
      return false;
    }
    done += n;
  }
  if (syncInBackground) {
    std::thread([fd] { ::fsync(fd); }).detach();
  } else {
    ::fsync(fd);
  }
  return true;
}

}  // namespace nolu

#endif  // !Q_OS_WIN
