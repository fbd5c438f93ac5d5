#include "core/memory/FreeHeapRelease.h"

#include <gtest/gtest.h>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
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

// A worker thread fills its heap with a chat's worth of small blocks and
// frees them all: whether its heap's emptied end went back to the system as
// it was freed (glibc's raised size keeps it, and malloc_trim never returns
// it).
bool workerHeapGivenBack() {
  constexpr std::size_t kBlocks = 256, kBlock = 32 * 1024;  // 8 MB in all
  std::size_t during = 0, after = 0;
  std::thread worker([&] {
    std::vector<void*> blocks;
    blocks.reserve(kBlocks);  // below the blocks: a live chunk above them would keep the end
    for (std::size_t i = 0; i < kBlocks; ++i) blocks.push_back(filledBlock(kBlock));
    during = mallinfo2().arena;
    while (!blocks.empty()) {
      std::free(blocks.back());
      blocks.pop_back();
    }
    after = mallinfo2().arena;
  });
  worker.join();
  return during > after && during - after >= kBlocks * kBlock / 2;
}

// With the policy it goes back. Exits 0 when it holds.
[[noreturn]] void emptiedThreadHeapIsGivenBack() {
  std::free(filledBlock(8 << 20));  // raises glibc's own sizes to 8 and 16 MB
  FreeHeapRelease::giveLargeBlocksTheirOwnPages();
  FreeHeapRelease::giveBackEmptiedThreadHeaps();
  std::_Exit(workerHeapGivenBack() ? 0 : 1);
}

// The first page opened fixes the sizes before any release has run, so the
// first chat's worker heaps go back as later chats' do; with no release (the
// measured baseline) glibc keeps its own. Exits 0 when it holds.
[[noreturn]] void aPageOpenedFixesTheSizes(bool releasing) {
  std::free(filledBlock(8 << 20));
  FreeHeapRelease release(releasing ? std::function<void()>(FreeHeapRelease::trimCHeap) : std::function<void()>());
  release.pageOpened();
  std::_Exit(workerHeapGivenBack() == releasing && release.releases() == 0 ? 0 : 1);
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

TEST(FreeHeapReleaseDeathTest, TheFirstPageOpenedFixesTheSizesUnlessNothingIsReleased) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(aPageOpenedFixesTheSizes(true), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(aPageOpenedFixesTheSizes(false), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace nolu
