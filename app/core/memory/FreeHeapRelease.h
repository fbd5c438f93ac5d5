#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

namespace nolu {

// Gives the allocator's free memory back to the system a moment after a page
// closes. A closed page's memory is freed, but the allocator keeps the free
// pages for later (glibc returns only the top of the main heap by itself, and
// nothing of the worker threads' arenas): a chat of rich rows leaves several
// MB of free heap resident. The release runs on a pool thread once the delay
// has passed with no further close (a burst of closes gives one release), so
// the UI thread never waits for it.
class FreeHeapRelease : public QObject {
  Q_OBJECT
 public:
  // Long enough for the page's exit transition and its deferred deletes.
  static constexpr int kDelayMs = 1500;

  // `release` runs on a pool thread; the default trims the C heap.
  explicit FreeHeapRelease(std::function<void()> release = trimCHeap, int delayMs = kDelayMs,
                           QObject* parent = nullptr);
  ~FreeHeapRelease() override;

  // Starts (or restarts) the delay before the next release.
  void schedule();
  bool pending() const { return timer_.isActive(); }
  // Releases that have run to their end.
  int releases() const { return finished_->load(); }

  static void trimCHeap();

 private:
  void run();

  std::function<void()> release_;
  QTimer timer_;
  std::shared_ptr<std::atomic<int>> finished_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace nolu
