#pragma once

#include <QObject>
#include <QStringList>
#include <atomic>
#include <memory>

namespace nolu {

// What a count of files found.
struct FolderSize {
  qint64 bytes = 0;
  qint64 files = 0;
};

// Adds up the sizes of every file under some folders on a worker thread of
// the global pool and reports back on the owner's thread, so a large cache
// never holds the interface. A new count stops the running one; so does the
// counter's destruction.
class FolderSizeCounter : public QObject {
  Q_OBJECT
 public:
  explicit FolderSizeCounter(QObject* parent = nullptr);
  ~FolderSizeCounter() override;

  void start(QStringList folders);
  bool running() const { return running_; }

  // The same count on the calling thread (the worker's body).
  static FolderSize count(const QStringList& folders, const std::atomic<bool>* stop = nullptr);

 Q_SIGNALS:
  void finished(qint64 bytes, qint64 files);

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  bool running_ = false;
  int generation_ = 0;
};

// "0 B", "512 KB", "1.5 MB", "2.0 GB": binary units, one decimal from MB on.
QString formatByteSize(qint64 bytes);

}  // namespace nolu
