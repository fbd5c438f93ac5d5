/*
 * Sums file sizes on a pool thread and hands the total to the counter through the application
 * object's event queue. Each start gives its worker a stop flag of its own and a generation
 * number: the flag ends old work early, the number discards a result that was already queued.
 */
#include "settings/storage/FolderSizeCounter.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>

namespace nolu {

FolderSizeCounter::FolderSizeCounter(QObject* parent) : QObject(parent) {}

FolderSizeCounter::~FolderSizeCounter() {
  if (stop_) stop_->store(true);
}

FolderSize FolderSizeCounter::count(const QStringList& folders, const std::atomic<bool>* stop) {
  FolderSize total;
  for (const QString& folder : folders) {
    if (folder.isEmpty()) continue;
    // Links are not followed: a link out of the cache counts as nothing.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      // Returns a partial sum, so the worker in start looks at the flag again before it reports.
      if (stop && stop->load(std::memory_order_relaxed)) return total;
      it.next();
      total.bytes += it.fileInfo().size();
      ++total.files;
    }
  }
  return total;
}

void FolderSizeCounter::start(QStringList folders) {
  if (stop_) stop_->store(true);
  // A fresh flag, not the old one set back to false, which could let the stopped worker carry on.
  // The worker shares ownership, so the flag outlives the counter.
  stop_ = std::make_shared<std::atomic<bool>>(false);
  running_ = true;
  const int generation = ++generation_;
  QPointer<FolderSizeCounter> self(this);
  std::shared_ptr<std::atomic<bool>> stop = stop_;
  QThreadPool::globalInstance()->start([self, stop, folders, generation] {
    const FolderSize size = count(folders, stop.get());
    if (stop->load()) return;
    // Posted to the application object because the counter may be gone by now; `self` is checked
    // only when the call runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, size, generation] {
          // If count 1 has queued its result when start begins count 2, the numbers differ: result
          // 1 is dropped and running_ stays true.
          if (!self || self->generation_ != generation) return;
          self->running_ = false;
          Q_EMIT self->finished(size.bytes, size.files);
        },
        Qt::QueuedConnection);
  });
}

QString formatByteSize(qint64 bytes) {
  // Negative sizes show as "0 B". KB is cut to whole units (1536 gives "1 KB"), while 1572864
  // gives "1.5 MB".
  if (bytes < 1024) return QString::number(std::max<qint64>(0, bytes)) + QStringLiteral(" B");
  if (bytes < 1024 * 1024) return QString::number(bytes / 1024) + QStringLiteral(" KB");
  const double mb = double(bytes) / (1024.0 * 1024.0);
  if (mb < 1024) return QString::number(mb, 'f', 1) + QStringLiteral(" MB");
  return QString::number(mb / 1024.0, 'f', 1) + QStringLiteral(" GB");
}

}  // namespace nolu
