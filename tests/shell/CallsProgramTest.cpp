// Calls in the program's own assembly: signed in from the login page against
// the development back end, a person rings, the call is answered through the
// registered controller and talked over the back end's Janus room with the
// test tone, then hung up.
#include "DevServer.h"
#include "auth/login/LoginController.h"
#include "calls/media/CallAudioPipeline.h"
#include "calls/media/GstRuntime.h"
#include "calls/media/JanusMediaRoom.h"
#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "shell/ProgramAgainstDevServer.h"
#include "shell/calls/CallAssembly.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QTest>

namespace nolu {
namespace {

constexpr int kCallWaitMs = 20'000;

class CallsProgram : public test::ProgramAgainstDevServer {
 protected:
  void SetUp() override {
    // The audio setting of the program: a tone and a level meter.
    qputenv("NOLU_CALL_AUDIO", "test:523");
    ProgramAgainstDevServer::SetUp();
  }
  void TearDown() override {
    ProgramAgainstDevServer::TearDown();
    qunsetenv("NOLU_CALL_AUDIO");
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
          return CallAudioPipeline::liveCount() == 0 && runningStopThreads() == 0 && JanusMediaRoom::liveCount() == 0;
        },
        kCallWaitMs));
  }
};

TEST_F(CallsProgram, ASignedInUserIsRungAnswersTalksAndHangsUp) {
  ASSERT_NE(showProgram({1280, 720}), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kCallWaitMs));
  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kCallWaitMs));
  ImService* im = container.find<ImService>();
  ASSERT_NE(im, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return im->isAuthenticated(); }, kCallWaitMs));
  CallController* calls = callControllerOf(container);
  ASSERT_NE(calls, nullptr);

  const QString callId = server->calls()->ringFrom(server->startUserId(), QStringLiteral("u7"), QStringLiteral("Lin"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return calls->currentCall() && calls->currentCall()->state() == CallState::ringing; }, kCallWaitMs));
  // Until the call screens come, the ring says so.
  ToastService* toasts = ToastService::app();
  ASSERT_NE(toasts, nullptr);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return toasts->count() > 0 && toasts->messageAt(0) == i18n("conversations_not_available_yet"); },
      kCallWaitMs));

  const CallPacketSender send = [im](const Json& p) { return im->sendPacket(p, true); };
  QCoro::waitFor(calls->answer(send));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return calls->currentCall() && calls->currentCall()->state() == CallState::active; }, kCallWaitMs));
  auto* room = qobject_cast<JanusMediaRoom*>(calls->room());
  ASSERT_NE(room, nullptr);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return room->hasLocalParticipant() && room->pipeline()->lastLevelDb() > kAudibleLevelDb; }, kCallWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return server->calls()->callerLevelDb(callId) > kAudibleLevelDb; }, kCallWaitMs));

  const QString roomName = server->calls()->roomOf(callId);
  calls->hangUp(send);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server->calls()->hasCall(callId); }, kCallWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !calls->hasCurrentCall(); }, kCallWaitMs));
  std::optional<dev::DevJanus::Reply> listed;
  server->calls()->janus().listParticipants(roomName, [&](const dev::DevJanus::Reply& r) { listed = r; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return listed.has_value(); }, kCallWaitMs));
  EXPECT_FALSE(listed->error.isEmpty());  // no such room any more
}

}  // namespace
}  // namespace nolu
