#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/Liveness.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QCoroTask>
#include <QQuickWindow>

using namespace nolu;

TEST(ManualClockTest, FiresDueTimersInDeadlineOrderAndRepeatsIntervals) {
  ManualClock clock(1000);
  std::vector<std::pair<std::string, qint64>> fired;
  auto a = clock.createTimer();
  auto b = clock.createTimer();
  b->setSingleShot(true);
  QObject::connect(a.get(), &Timer::timeout, [&] { fired.emplace_back("a", clock.nowMs()); });
  QObject::connect(b.get(), &Timer::timeout, [&] { fired.emplace_back("b", clock.nowMs()); });
  a->start(30);
  b->start(45);
  clock.advance(100);
  EXPECT_EQ(fired, (std::vector<std::pair<std::string, qint64>>{{"a", 1030}, {"b", 1045}, {"a", 1060}, {"a", 1090}}));
  EXPECT_EQ(clock.nowMs(), 1100);
  EXPECT_FALSE(b->isActive());
}

TEST(ManualClockTest, DestroyedOrStoppedTimersNeverFire) {
  ManualClock clock;
  int count = 0;
  auto t = clock.singleShot(10, [&] { ++count; });
  auto u = clock.singleShot(10, [&] { ++count; });
  u->stop();
  t.reset();
  clock.advance(50);
  EXPECT_EQ(count, 0);
}

TEST(ManualClockTest, SleepForResumesOnlyWhenTimeReachesTheDelay) {
  ManualClock clock;
  bool done = false;
  // The closure outlives the coroutine that reads its captures.
  const auto sleeper = [&]() -> QCoro::Task<> {
    co_await sleepFor(clock, 500);
    done = true;
  };
  auto task = sleeper();
  clock.advance(499);
  EXPECT_FALSE(done);
  clock.advance(1);
  EXPECT_TRUE(done);
}

TEST(LivenessTest, GuardEndsWithOwnerOrInvalidate) {
  LivenessGuard g;
  EXPECT_FALSE(g);
  {
    AliveFlag flag;
    g = flag.guard();
    EXPECT_TRUE(g);
    flag.invalidate();
    EXPECT_FALSE(g);
    g = flag.guard();
    EXPECT_TRUE(g);
  }
  EXPECT_FALSE(g);
}

// A callback waits for a frame swapped after it was queued: a swap whose
// notice is still on its way when the callback comes does not count.
TEST(FrameSchedulerTest, CallbackQueuedAfterASwapWaitsForTheNextFrame) {
  QQuickWindow window;
  FrameScheduler frames;
  frames.attachWindow(&window);
  QCoreApplication::processEvents();
  int first = 0, second = 0;
  frames.afterNextFrame([&] { ++first; });
  Q_EMIT window.frameSwapped();              // frame 1 swapped; its notice is queued
  frames.afterNextFrame([&] { ++second; });  // queued after frame 1
  QCoreApplication::processEvents();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(frames.pendingCount(), 1);
  Q_EMIT window.frameSwapped();
  QCoreApplication::processEvents();
  EXPECT_EQ(second, 1);
  EXPECT_EQ(frames.pendingCount(), 0);
}
