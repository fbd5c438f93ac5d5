// A ring while the program's window is in the tray rings on the desktop: the
// Linux notifications against a notification service of the test's own on a
// private session bus. Answer shows the window with the call; Decline ends it.
#include "PrivateNotificationBus.h"
#include "ProgramAgainstDevServer.h"
#include "calls/media/CallAudioPipeline.h"
#include "calls/media/GstRuntime.h"
#include "calls/media/JanusMediaRoom.h"
#include "core/platform/Platform.h"
#include "im/ImService.h"
#include "shell/calls/CallAssembly.h"
#include "shell/desktop/linux/FreedesktopNotifications.h"

using namespace nolu;
using namespace nolu::test;

namespace {

// An upper bound, not a delay: qWaitFor returns as soon as its condition holds.
constexpr int kRingWaitMs = 20'000;

// Puts the program on a private bus where the test plays the notification service: it reads what
// was shown and invokes actions as the user would.
class CallNotificationProgram : public ProgramAgainstDevServer {
 protected:
  void SetUp() override {
    // Set ahead of the base SetUp, so it is in place before anything of the program is built.
    qputenv("NOLU_CALL_AUDIO", "test");
    ProgramAgainstDevServer::SetUp();
    QString why;
    // Without a private bus the test is skipped, not failed. TearDown still runs then, although
    // nothing was installed.
    if (!bus.start(&why)) GTEST_SKIP() << why.toStdString();
    service = bus.serve();
    Platform::app().install<DesktopNotifications>(std::make_unique<FreedesktopNotifications>(
        bus.connect(QStringLiteral("program")), QStringLiteral("Nolu"), QStringLiteral("nolu")));
  }
  void TearDown() override {
    // The program goes first, so that the notifications are not uninstalled while it still runs.
    ProgramAgainstDevServer::TearDown();
    Platform::app().uninstall<DesktopNotifications>();
    qunsetenv("NOLU_CALL_AUDIO");
    // These counts are process-wide, and media may finish stopping only after the program is gone;
    // leftovers would reach into the next test.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
          return CallAudioPipeline::liveCount() == 0 && runningStopThreads() == 0 && JanusMediaRoom::liveCount() == 0;
        },
        kRingWaitMs));
  }
  bool signedInInTheTray() {
    if (!QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kRingWaitMs)) return false;
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    ImService* im = nullptr;
    if (!QTest::qWaitFor(
            [&] {
              // The service is looked up on each poll, as it may not be registered yet; both the
              // page and the IM link have to be up.
              return currentRoute() == QStringLiteral("/home") && (im = container.find<ImService>()) &&
                     im->isAuthenticated();
            },
            kRingWaitMs))
      return false;
    Q_EMIT platform.window->closeRequested();
    // Read straight after the signal, so the window has to be hidden by the signal's own handlers.
    return !platform.window->visible;
  }
  // No controller and no current call both read as idle, so waiting for idle also covers a call
  // that was removed.
  CallState state() {
    CallController* calls = callControllerOf(container);
    return calls && calls->currentCall() ? calls->currentCall()->state() : CallState::idle;
  }

  PrivateNotificationBus bus;
  // Declared after the bus, so it is destroyed before it.
  std::unique_ptr<NotificationServer> service;
};

TEST_F(CallNotificationProgram, ARingInTheTrayIsAnsweredFromItsNotification) {
  ASSERT_NE(showProgram({1280, 800}), nullptr);
  ASSERT_TRUE(signedInInTheTray());
  server->calls()->ringFrom(server->startUserId(), QStringLiteral("u7"), QStringLiteral("Lin"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !service->shown.isEmpty(); }, kRingWaitMs));
  const NotificationServer::Shown& shown = service->shown.last();
  EXPECT_EQ(shown.body, QStringLiteral("Lin"));
  EXPECT_TRUE(shown.actions.contains(QStringLiteral("answer")));
  EXPECT_TRUE(shown.actions.contains(QStringLiteral("decline")));

  // The test's service numbers notifications from 41: with one shown, 1 + 40 gives its id.
  service->invoke(uint(service->shown.size()) + 40, QStringLiteral("answer"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return state() == CallState::active; }, kRingWaitMs));
  EXPECT_TRUE(platform.window->visible);
  callControllerOf(container)->hangUp(callAssemblyOf(container)->sender());
}

TEST_F(CallNotificationProgram, ARingInTheTrayIsDeclinedFromItsNotificationAndTakenBackWhenItEnds) {
  ASSERT_NE(showProgram({1280, 800}), nullptr);
  ASSERT_TRUE(signedInInTheTray());
  const QString first = server->calls()->ringFrom(server->startUserId(), QStringLiteral("u7"), QStringLiteral("Lin"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->shown.size() == 1; }, kRingWaitMs));
  service->invoke(41, QStringLiteral("decline"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !server->calls()->hasCall(first); }, kRingWaitMs));
  // Declining ends the call without bringing the window out of the tray, unlike answering.
  EXPECT_FALSE(platform.window->visible);

  // A caller who gives up takes the notification back.
  ASSERT_TRUE(QTest::qWaitFor([&] { return state() == CallState::idle; }, kRingWaitMs));
  // The back end may drop the first call before the program does, hence the wait for idle before
  // ringing again.
  const QString second = server->calls()->ringFrom(server->startUserId(), QStringLiteral("u8"), QStringLiteral("Ana"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->shown.size() == 2; }, kRingWaitMs));
  // Plays the caller giving up: the pushed state carries the id of the second call, whose
  // notification is number 42.
  server->imServer()->pushTo(server->startUserId(),
                             dev::ImSocketServer::frame(QStringLiteral("call:state"), {},
                                                        {{"call_id", second.toStdString()}, {"reason", "timeout"}}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return service->closed.contains(42u); }, kRingWaitMs));
}

}  // namespace
