#include "core/memory/FreeHeapRelease.h"

#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nolu {

FreeHeapRelease::FreeHeapRelease(std::function<void()> release, int delayMs, QObject* parent)
    : QObject(parent), release_(std::move(release)) {
  timer_.setSingleShot(true);
  timer_.setInterval(delayMs);
  connect(&timer_, &QTimer::timeout, this, &FreeHeapRelease::run);
}

FreeHeapRelease::~FreeHeapRelease() = default;

void FreeHeapRelease::schedule() { timer_.start(); }

void FreeHeapRelease::trimCHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void FreeHeapRelease::run() {
  if (!release_) return;
  // The counter is shared: the object may go before the pool thread ends.
  QThreadPool::globalInstance()->start([release = release_, finished = finished_] {
    release();
    finished->fetch_add(1);
  });
}

}  // namespace nolu
