#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace nolu {

// Gives the allocator's free memory back to the system a moment after a page
// closes. A closed page's memory is freed, but the allocator keeps the free
// pages for later (glibc returns only the top of the main heap by itself, and
// nothing of the worker threads' arenas): a chat of rich rows leaves several
// MB of free heap resident. The release runs on a pool thread once the delay
// has passed with no further close (a burst of closes gives one release), so
// the UI thread never waits for it. Steps added with `addStep` drop what a
// closed page leaves held (a script collection, an idle engine) on the UI
// thread first, each in an event-loop turn of its own so what one step
// deletes later is gone before the next and before the trim.
class FreeHeapRelease : public QObject {
  Q_OBJECT
 public:
  // Long enough for the page's exit transition and its deferred deletes.
  static constexpr int kDelayMs = 1500;

  // `release` runs on a pool thread; the default trims the C heap.
  explicit FreeHeapRelease(std::function<void()> release = trimCHeap, int delayMs = kDelayMs,
                           QObject* parent = nullptr);
  ~FreeHeapRelease() override;

  // Runs on the UI thread before each release; quick work only.
  void addStep(std::function<void()> step);
  // Runs on the pool thread after the steps, before the release: waits for
  // what a step started on another thread (a worker dropping its engine and
  // ending), so the release finds it freed.
  void addWaitBeforeRelease(std::function<void()> wait);
  // Starts (or restarts) the delay before the next release.
  void schedule();
  // A page opened over Home: from then on glibc's sizes are fixed (below),
  // so what the first chat frees goes back as a later chat's does. Start-up
  // keeps glibc's own sizes and its warm heap pages.
  void pageOpened();
  // Waiting for the delay or running the steps.
  bool pending() const { return timer_.isActive() || nextStep_ >= 0; }
  // The longest a single step (or the release's start, which empties the
  // UI thread's block cache) kept the UI thread in the last release, ms.
  double longestStepMs() const { return longestStepMs_; }
  // Releases that have run to their end.
  int releases() const { return finished_->load(); }

  // Every heap's free pages, and the calling thread's own heap end.
  static void trimCHeap();
  // Large blocks (decoded pictures, big buffers) get pages of their own,
  // given back to the system when freed. glibc otherwise raises that size
  // each time such a block is freed, and later ones then come from the heap,
  // whose freed space small data then cuts up and keeps resident: a closed
  // chat's pictures left ~4 MB so. Process-wide; set by `fixAllocatorSizes`.
  static constexpr std::size_t kOwnPagesFromBytes = 128 * 1024;
  static void giveLargeBlocksTheirOwnPages();
  // A worker thread's heap gives its emptied end back to the system as its
  // work frees it, all of it. glibc raises the size past which it does with
  // the one above (to twice it, up to 64 MB), and malloc_trim never returns
  // a thread heap's end: the workers' heaps kept what a chat's work had used
  // (~3 MB after 20 chats). Then each kept glibc's own 128 KB below that size
  // and its spare end (below), and small blocks freed without merging
  // (glibc's fast lists, a thread's cache emptied as it ends) never made the
  // free that shrinks the end: after 20 chats a dozen thread heaps kept up
  // to 130 KB of free end each. Process-wide, set with the one above; the
  // main heap's end is given back at each release anyway.
  static void giveBackEmptiedThreadHeaps();
  // glibc shrinks a thread heap's end only when a free there leaves this
  // much free in one piece.
  static constexpr std::size_t kShrinkingFreeBytes = 64 * 1024;
  // Makes that free on the calling thread's heap: its free end goes back to
  // the system now, not at a later large free that may never come. For a
  // thread whose work is done for now (a release on its own thread).
  static void giveBackThisThreadsHeapEnd();
  // glibc keeps a thread's last freed small blocks for its next requests
  // (up to 7 of each size to 1,032 bytes), in use as far as the heap knows:
  // scattered over the pages a closed chat freed, each one kept its page
  // from the trim. This gives them back to the heap and fills the cache with
  // blocks taken together, so a few pages hold them. Microseconds; for the
  // calling thread (the UI thread, before a release).
  static constexpr std::size_t kCachedSizes = 64;
  static constexpr std::size_t kCachedPerSize = 7;
  static constexpr std::size_t cachedSize(std::size_t i) { return 24 + 16 * i; }
  static void emptyThisThreadsBlockCache();
  // The large blocks' and the thread heaps' sizes, once per process.
  static void fixAllocatorSizes();
  // While a page is open a heap keeps glibc's own spare end past its last
  // block, so that a growing heap does not ask the system for every few
  // pages; from a release on until the next page opens it keeps none, so
  // that what the release's frees empty goes back whole.
  static constexpr std::size_t kSpareHeapEndBytes = 128 * 1024;
  static void keepSpareHeapEnds(bool keep);

 private:
  void run();
  // Step `nextStep_`, then the next in a later turn; the release after the
  // last.
  void runStep();
  void startRelease();

  std::function<void()> release_;
  std::vector<std::function<void()>> steps_;
  std::vector<std::function<void()>> waits_;
  int nextStep_ = -1;  // -1: no release under way
  double longestStepMs_ = 0;
  QTimer timer_;
  std::shared_ptr<std::atomic<int>> finished_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace nolu
