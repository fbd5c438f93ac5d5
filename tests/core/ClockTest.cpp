#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/Liveness.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QCoroTask>
#include <QQuickWindow>
#include <QTest>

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

// A start that may not wait for a frame that will not come: it waits for a
// shown window's next frame, runs at once when the window hides, is
// minimised or goes, or when the scheduler goes, and runs on the next turn
// while no window is shown. (A manual scheduler asks for no frame itself.)
TEST(FrameSchedulerTest, AStartAfterTheNextShownFrameNeverWaitsForAFrameThatWillNotCome) {
  enum class End { frame, hide, minimise, windowGoes, schedulerGoes };
  for (const End end : {End::frame, End::hide, End::minimise, End::windowGoes, End::schedulerGoes}) {
    SCOPED_TRACE(int(end));
    auto window = std::make_unique<QQuickWindow>();
    window->resize(120, 80);
    int swapped = 0;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] { ++swapped; });
    auto frames = std::make_unique<FrameScheduler>(FrameScheduler::Mode::Manual);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    frames->attachWindow(window.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return swapped > 0; }, 5000));
    QTest::qWait(20);
    const int framesBefore = swapped;
    int ran = 0;
    frames->afterNextFrameIfShown([&] { ++ran; });
    QTest::qWait(20);
    ASSERT_EQ(swapped, framesBefore) << "no frame was asked for";
    EXPECT_EQ(ran, 0) << "it waits for the shown window's next frame";
    switch (end) {
      case End::frame:
        window->update();
        EXPECT_TRUE(QTest::qWaitFor([&] { return ran == 1; }, 5000));
        break;
      case End::hide:
        window->hide();
        break;
      case End::minimise:
        window->showMinimized();
        QCoreApplication::processEvents();
        break;
      case End::windowGoes:
        window.reset();
        break;
      case End::schedulerGoes:
        frames.reset();
        break;
    }
    EXPECT_EQ(ran, 1);
    QTest::qWait(20);
    EXPECT_EQ(ran, 1) << "once";
  }
  // No window shown: the next turn; a plain callback queued meanwhile still
  // waits for the window's frame, across its hiding.
  QQuickWindow hidden;
  FrameScheduler frames(FrameScheduler::Mode::Manual);
  int plain = 0;
  frames.afterNextFrame([&] { ++plain; });
  frames.attachWindow(&hidden);
  int ran = 0;
  frames.afterNextFrameIfShown([&] { ++ran; });
  EXPECT_EQ(ran, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 1);
  hidden.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hidden));
  hidden.hide();
  EXPECT_EQ(plain, 0);
  hidden.show();
  hidden.update();
  EXPECT_TRUE(QTest::qWaitFor([&] { return plain == 1; }, 5000));
}
