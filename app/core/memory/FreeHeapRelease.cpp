#include "core/memory/FreeHeapRelease.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <algorithm>
#include <cstdlib>
#include <mutex>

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

void FreeHeapRelease::addStep(std::function<void()> step) { steps_.push_back(std::move(step)); }

void FreeHeapRelease::addWaitBeforeRelease(std::function<void()> wait) { waits_.push_back(std::move(wait)); }

void FreeHeapRelease::schedule() { timer_.start(); }

void FreeHeapRelease::pageOpened() {
  if (!release_) return;
  fixAllocatorSizes();
  keepSpareHeapEnds(true);
}

void FreeHeapRelease::keepSpareHeapEnds(bool keep) {
#if defined(__GLIBC__)
  mallopt(M_TOP_PAD, keep ? int(kSpareHeapEndBytes) : 0);
#else
  (void)keep;
#endif
}

void FreeHeapRelease::trimCHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
  // The pool thread's own heap: malloc_trim leaves its end.
  giveBackThisThreadsHeapEnd();
#endif
}

void FreeHeapRelease::giveLargeBlocksTheirOwnPages() {
#if defined(__GLIBC__)
  // Setting it fixes the size (glibc's own raising stops).
  mallopt(M_MMAP_THRESHOLD, int(kOwnPagesFromBytes));
#endif
}

void FreeHeapRelease::giveBackEmptiedThreadHeaps() {
#if defined(__GLIBC__)
  // malloc_trim returns a thread arena's free chunks but never its top: only
  // a free in that arena shrinks it, past the threshold and down to the pad.
  mallopt(M_TRIM_THRESHOLD, 0);
  // Small blocks are merged as they are freed, so that the free reaching the
  // end is one that shrinks it; the thread's cache still serves most blocks.
  mallopt(M_MXFAST, 0);
#endif
}

void FreeHeapRelease::giveBackThisThreadsHeapEnd() {
#if defined(__GLIBC__)
  // Taken from the end and freed back into it: the free that shrinks it.
  void* volatile block = std::malloc(kShrinkingFreeBytes);
  std::free(block);
#endif
}

void FreeHeapRelease::emptyThisThreadsBlockCache() {
#if defined(__GLIBC__)
  constexpr std::size_t kHeld = kCachedSizes * kCachedPerSize;
  // On the stack: a heap block here would be one of the sizes moved.
  void* volatile cached[kHeld];
  void* volatile fresh[kHeld];
  // The cache hands out its own blocks first, newest first.
  for (std::size_t i = 0; i < kHeld; ++i) cached[i] = std::malloc(cachedSize(i / kCachedPerSize));
  // Then the heap: taken one after the other, close together.
  for (std::size_t i = 0; i < kHeld; ++i) fresh[i] = std::malloc(cachedSize(i / kCachedPerSize));
  // These fill the cache again; the cache full, the earlier ones go back to
  // the heap and merge with the free space around them.
  for (std::size_t i = 0; i < kHeld; ++i) std::free(fresh[i]);
  for (std::size_t i = 0; i < kHeld; ++i) std::free(cached[i]);
#endif
}

void FreeHeapRelease::fixAllocatorSizes() {
  static std::once_flag fixed;
  std::call_once(fixed, [] {
    giveLargeBlocksTheirOwnPages();
    giveBackEmptiedThreadHeaps();
  });
}

void FreeHeapRelease::run() {
  // A release under way goes on; the delay's end starts the next one after.
  if (nextStep_ >= 0) return;
  if (release_) keepSpareHeapEnds(false);
  longestStepMs_ = 0;
  nextStep_ = 0;
  runStep();
}

void FreeHeapRelease::runStep() {
  QElapsedTimer took;
  took.start();
  if (nextStep_ >= int(steps_.size())) {
    nextStep_ = -1;
    // Its start on this thread counts as a step.
    startRelease();
    longestStepMs_ = std::max(longestStepMs_, took.nsecsElapsed() / 1e6);
    return;
  }
  steps_[std::size_t(nextStep_)]();
  longestStepMs_ = std::max(longestStepMs_, took.nsecsElapsed() / 1e6);
  ++nextStep_;
  // Queued behind the deferred deletes the step posted.
  QMetaObject::invokeMethod(this, &FreeHeapRelease::runStep, Qt::QueuedConnection);
}

void FreeHeapRelease::startRelease() {
  if (!release_) return;
  // Set by the first page opened, unless none was.
  fixAllocatorSizes();
  // The steps' frees were the last on this thread.
  emptyThisThreadsBlockCache();
  // The counter is shared: the object may go before the pool thread ends.
  QThreadPool::globalInstance()->start([waits = waits_, release = release_, finished = finished_] {
    for (const auto& wait : waits) wait();
    release();
    finished->fetch_add(1);
  });
}

}  // namespace nolu
