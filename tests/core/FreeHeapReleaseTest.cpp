#include "core/memory/FreeHeapRelease.h"

#include <gtest/gtest.h>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace nolu {
namespace {

struct Calls {
  std::atomic<int> count{0};
  std::atomic<bool> offMainThread{true};
};

std::function<void()> counting(const std::shared_ptr<Calls>& calls) {
  QThread* main = QThread::currentThread();
  return [calls, main] {
    if (QThread::currentThread() == main) calls->offMainThread = false;
    calls->count.fetch_add(1);
  };
}

// A burst of closes gives one release after the delay, off the UI thread; a
// later close gives another.
TEST(FreeHeapRelease, ABurstOfClosesReleasesOnceAfterTheDelayAndALaterCloseAgain) {
  auto calls = std::make_shared<Calls>();
  FreeHeapRelease release(counting(calls), 30);
  EXPECT_FALSE(release.pending());
  for (int i = 0; i < 5; ++i) release.schedule();
  EXPECT_TRUE(release.pending());
  EXPECT_EQ(calls->count.load(), 0);  // nothing before the delay
  ASSERT_TRUE(QTest::qWaitFor([&] { return release.releases() == 1; }, 5000));
  EXPECT_EQ(calls->count.load(), 1);
  EXPECT_TRUE(calls->offMainThread.load());
  EXPECT_FALSE(release.pending());

  release.schedule();
  ASSERT_TRUE(QTest::qWaitFor([&] { return release.releases() == 2; }, 5000));
  EXPECT_EQ(calls->count.load(), 2);
}

// Steps run on the UI thread before the release, one event-loop turn apart:
// what a step deletes later is gone by the next step and by the release. The
// waits run after the steps, off the UI thread, and the release after them.
TEST(FreeHeapRelease, StepsRunInOrderOnTheUiThreadThenTheWaitsOffItBeforeTheRelease) {
  QThread* main = QThread::currentThread();
  std::vector<QString> order;
  QPointer<QObject> dropped;
  std::atomic<bool> droppedBeforeRelease{false};
  FreeHeapRelease release(
      [&] {
        droppedBeforeRelease = dropped.isNull();
        order.push_back(QStringLiteral("release"));
      },
      0);
  release.addStep([&] {
    EXPECT_EQ(QThread::currentThread(), main);
    order.push_back(QStringLiteral("first"));
    dropped = new QObject;
    dropped->deleteLater();
  });
  release.addStep([&] {
    EXPECT_EQ(QThread::currentThread(), main);
    EXPECT_TRUE(dropped.isNull());
    order.push_back(QStringLiteral("second"));
  });
  std::atomic<bool> waitedOffMainThread{false};
  release.addWaitBeforeRelease([&] {
    waitedOffMainThread = QThread::currentThread() != main;
    order.push_back(QStringLiteral("wait"));
  });
  release.schedule();
  ASSERT_TRUE(QTest::qWaitFor([&] { return release.releases() == 1; }, 5000));
  EXPECT_FALSE(release.pending());
  EXPECT_TRUE(droppedBeforeRelease.load());
  EXPECT_TRUE(waitedOffMainThread.load());
  EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("wait"),
                                         QStringLiteral("release")}));
  EXPECT_GE(release.longestStepMs(), 0);
}

// The object may go while its release still runs; the release ends anyway,
// and the C heap's own trim is safe to call at any time.
TEST(FreeHeapRelease, GoingBeforeTheReleaseEndsIsSafe) {
  auto calls = std::make_shared<Calls>();
  {
    FreeHeapRelease release(
        [calls] {
          FreeHeapRelease::trimCHeap();
          calls->count.fetch_add(1);
        },
        0);
    release.schedule();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !release.pending(); }, 5000));
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return calls->count.load() == 1; }, 5000));
}

// glibc's own heap: under the address sanitizer its allocator serves every
// block and glibc's figures stay still.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// Mapped memory of the allocator, bytes.
std::size_t mappedBytes() { return mallinfo2().hblkhd; }

// A block the compiler may not drop: filled and kept through a volatile.
void* volatile kept = nullptr;
void* filledBlock(std::size_t bytes) {
  kept = std::malloc(bytes);
  std::memset(kept, 1, bytes);
  return kept;
}

// Once a larger block was freed, glibc takes later picture-sized blocks from
// the heap; with the policy each still gets its own pages, returned at free.
// Exits 0 when it holds.
[[noreturn]] void largeBlockGetsPagesOfItsOwn() {
  FreeHeapRelease::giveLargeBlocksTheirOwnPages();
  std::free(filledBlock(8 << 20));             // would raise glibc's own size to 8 MB
  constexpr std::size_t picture = 600 * 1024;  // a 480 x 320 picture decoded
  static_assert(picture > FreeHeapRelease::kOwnPagesFromBytes);
  const std::size_t before = mappedBytes();
  void* block = filledBlock(picture);
  const std::size_t during = mappedBytes();
  std::free(block);
  const std::size_t after = mappedBytes();
  // Mapped while held, and back to the system at once.
  std::_Exit(during >= before + picture && during - after >= picture ? 0 : 1);
}

// What a worker thread fills its heap with before it frees it all, and
// whether it then goes on running (a store's thread: it gives its heap's end
// back when its work is done for now) or ends (a pool's idle thread).
struct WorkerHeapUse {
  std::size_t blocks = 0, bytes = 0;
  bool goesOn = true;
};
// A chat's worth of large blocks: glibc's sizes, raised by a freed picture,
// would keep them all.
constexpr WorkerHeapUse kChatOfBlocks{256, 32 * 1024};  // 8 MB

// Pages of [from, to) resident, of those whole inside it. Takes no heap
// block: one left in a thread's cache above the blocks would keep them from
// the heap's end.
std::size_t residentPages(std::uintptr_t from, std::uintptr_t to) {
  const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
  from = (from + page - 1) / page * page;
  to = to / page * page;
  std::size_t resident = 0;
  unsigned char in[256];
  for (std::uintptr_t at = from; at < to;) {
    const std::size_t pages = std::min<std::size_t>(std::size(in), (to - at) / page);
    if (mincore(reinterpret_cast<void*>(at), pages * page, in) != 0) return (to - from) / page;
    resident += std::size_t(std::count_if(in, in + pages, [](unsigned char c) { return c & 1; }));
    at += pages * page;
  }
  return resident;
}

// A worker thread fills its heap with blocks and frees them all: whether the
// pages the blocks filled went back to the system once its work was done,
// or once it ended (malloc_trim never returns a thread heap's end).
bool workerHeapGivenBack(WorkerHeapUse use) {
  std::uintptr_t from = UINTPTR_MAX, to = 0;
  std::size_t filled = 0, left = 0;
  std::thread worker([&] {
    {
      std::vector<void*> blocks;
      blocks.reserve(use.blocks);  // below the blocks: a live chunk above them would keep the end
      for (std::size_t i = 0; i < use.blocks; ++i) {
        blocks.push_back(filledBlock(use.bytes));
        from = std::min(from, std::uintptr_t(blocks.back()));
        to = std::max(to, std::uintptr_t(blocks.back()) + use.bytes);
      }
      filled = residentPages(from, to);
      while (!blocks.empty()) {
        std::free(blocks.back());
        blocks.pop_back();
      }
    }
    if (!use.goesOn) return;
    FreeHeapRelease::giveBackThisThreadsHeapEnd();
    left = residentPages(from, to);
  });
  worker.join();
  if (!use.goesOn) left = residentPages(from, to);
  return filled > 0 && left <= filled / 10;
}

// With the policy all of it goes back, whatever the blocks' size: large ones
// as they are freed, small ones merged as they are freed (not kept on glibc's
// fast lists), the last few the thread's own cache held as it ends, and the
// last part below the size of a free that shrinks a heap's end when the
// thread's work is done. Exits 0 when it holds, else the number of the first
// use that kept its heap.
[[noreturn]] void emptiedThreadHeapIsGivenBack() {
  std::free(filledBlock(8 << 20));  // raises glibc's own sizes to 8 and 16 MB
  FreeHeapRelease::giveLargeBlocksTheirOwnPages();
  FreeHeapRelease::giveBackEmptiedThreadHeaps();
  FreeHeapRelease::keepSpareHeapEnds(false);  // as from a release on
  const WorkerHeapUse uses[] = {
      kChatOfBlocks,
      {50, 2048},         // 100 KB: below glibc's own 128 KB, the end it kept
      {200, 512, false},  // 100 KB, some in the thread's cache
      {1600, 64, false},  // 100 KB of blocks the size of glibc's fast lists
  };
  for (std::size_t i = 0; i < std::size(uses); ++i) {
    if (!workerHeapGivenBack(uses[i])) std::_Exit(int(i) + 1);
  }
  std::_Exit(0);
}

// The first page opened fixes the sizes before any release has run, so the
// first chat's worker heaps go back as later chats' do; with no release (the
// measured baseline) glibc keeps its own. Exits 0 when it holds.
[[noreturn]] void aPageOpenedFixesTheSizes(bool releasing) {
  std::free(filledBlock(8 << 20));
  FreeHeapRelease release(releasing ? std::function<void()>(FreeHeapRelease::trimCHeap) : std::function<void()>());
  release.pageOpened();
  std::_Exit(workerHeapGivenBack(kChatOfBlocks) == releasing && release.releases() == 0 ? 0 : 1);
}

// While a page is open a thread's heap keeps a spare end past its last
// block; from a release on it keeps none, until the next page opens. Exits 0
// when it holds.
[[noreturn]] void spareHeapEndsGoFromAReleaseToTheNextPage() {
  constexpr WorkerHeapUse kWithinTheSpareEnd{50, 2048};  // 100 KB
  FreeHeapRelease release(FreeHeapRelease::trimCHeap, 0);
  release.pageOpened();
  const bool keptWhileOpen = !workerHeapGivenBack(kWithinTheSpareEnd);
  release.schedule();
  const bool released = QTest::qWaitFor([&] { return release.releases() == 1; }, 5000);
  const bool givenBackAfter = workerHeapGivenBack(kWithinTheSpareEnd);
  release.pageOpened();
  const bool keptAgain = !workerHeapGivenBack(kWithinTheSpareEnd);
  std::_Exit(keptWhileOpen && released && givenBackAfter && keptAgain ? 0 : 1);
}

// A thread frees a chat's small blocks, each between larger ones: glibc's
// cache keeps the last of each size, one on each of many pages among free
// space. Pages of the blocks' span left resident after the trim, of those
// filled, in percent, with or without the cache emptied first.
int cachedBlocksLeftAfterTheTrim(bool emptied) {
  constexpr std::size_t kHeld = FreeHeapRelease::kCachedSizes * FreeHeapRelease::kCachedPerSize;
  constexpr std::size_t kBetween = 8 * 1024;
  // Not on the heap: a block here would be one of the sizes cached.
  static void* small[kHeld];
  static void* between[kHeld];
  for (std::size_t i = 0; i < kHeld; ++i) {
    between[i] = filledBlock(kBetween);
    small[i] = filledBlock(FreeHeapRelease::cachedSize(i / FreeHeapRelease::kCachedPerSize));
  }
  // Kept, as the rest of a program's heap above: the span stays in the heap.
  const auto from = std::uintptr_t(between[0]), to = std::uintptr_t(filledBlock(kBetween));
  const std::size_t filled = residentPages(from, to);
  for (void* block : between) std::free(block);
  for (void* block : small) std::free(block);
  if (emptied) FreeHeapRelease::emptyThisThreadsBlockCache();
  malloc_trim(0);
  return filled ? int(residentPages(from, to) * 100 / filled) : 100;
}

[[noreturn]] void threadsCachedBlocksGoBackWhenEmptied(bool emptied) {
  FreeHeapRelease::giveLargeBlocksTheirOwnPages();
  FreeHeapRelease::giveBackEmptiedThreadHeaps();
  FreeHeapRelease::keepSpareHeapEnds(false);
  const int left = cachedBlocksLeftAfterTheTrim(emptied);
  // Emptied, the fresh blocks the cache holds keep a few pages (7 % here);
  // not emptied, the blocks kept 42 %.
  std::_Exit(emptied ? (left <= 15 ? 0 : 1) : (left >= 25 ? 0 : 1));
}

// In a process of its own: a heap others' tests left free space in would
// serve the block without asking the system, policy or not.
TEST(FreeHeapReleaseDeathTest, LargeBlocksGetPagesOfTheirOwnEvenAfterALargerOneWasFreed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(largeBlockGetsPagesOfItsOwn(), ::testing::ExitedWithCode(0), "");
}

// In a process of its own: glibc's sizes are process-wide, and the worker
// must get a fresh heap of its own.
TEST(FreeHeapReleaseDeathTest, AWorkerThreadsEmptiedHeapGoesBackToTheSystem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(emptiedThreadHeapIsGivenBack(), ::testing::ExitedWithCode(0), "");
}

TEST(FreeHeapReleaseDeathTest, HeapsKeepASpareEndOnlyWhileAPageIsOpen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(spareHeapEndsGoFromAReleaseToTheNextPage(), ::testing::ExitedWithCode(0), "");
}

// In a process of its own, on its main thread's heap: without emptying the
// cache its blocks keep a good part of the pages (the fault this prevents).
TEST(FreeHeapReleaseDeathTest, AThreadsCachedSmallBlocksGoBackToTheHeapWhenItsCacheIsEmptied) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(threadsCachedBlocksGoBackWhenEmptied(true), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(threadsCachedBlocksGoBackWhenEmptied(false), ::testing::ExitedWithCode(0), "");
}

TEST(FreeHeapReleaseDeathTest, TheFirstPageOpenedFixesTheSizesUnlessNothingIsReleased) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(aPageOpenedFixesTheSizes(true), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(aPageOpenedFixesTheSizes(false), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace nolu
