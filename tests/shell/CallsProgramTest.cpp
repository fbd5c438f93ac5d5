// Calls in the program's own assembly, from the signed-in home page against
// the development back end and its Janus room, with the test tone: a caller
// rings, the incoming view is answered with Enter (declined with Escape in
// the second run), the overlay's controls work by mouse and keyboard, the
// minimised bar stays over another chat and brings the overlay back.
#include "DevServer.h"
#include "auth/login/LoginController.h"
#include "calls/media/CallAudioPipeline.h"
#include "calls/media/GstRuntime.h"
#include "calls/media/JanusMediaRoom.h"
#include "im/ImService.h"
#include "shell/ProgramAgainstDevServer.h"
#include "shell/calls/CallAssembly.h"
#include "support/QtPrinters.h"
#include "support/QuickScene.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QTest>
#include <memory>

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

  // Signs in from the login page and waits for home and the IM link.
  bool signIn() {
    if (!QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kCallWaitMs)) return false;
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    if (!QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kCallWaitMs)) return false;
    ImService* im = container.find<ImService>();
    return im && QTest::qWaitFor([&] { return im->isAuthenticated(); }, kCallWaitMs);
  }
  CallController* calls() { return callControllerOf(container); }
  CallState state() { return calls() && calls()->currentCall() ? calls()->currentCall()->state() : CallState::idle; }
  bool shows(const char* name) {
    return QTest::qWaitFor([&] { return findVisible(window, QString::fromLatin1(name)) != nullptr; }, kCallWaitMs);
  }
  bool gone(const char* name) {
    return QTest::qWaitFor([&] { return findVisible(window, QString::fromLatin1(name)) == nullptr; }, kCallWaitMs);
  }
  void click(const char* name) {
    QQuickItem* item = findVisible(window, QString::fromLatin1(name));
    ASSERT_NE(item, nullptr) << name;
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
  }
  // Moves the keyboard to a control as Tab would, and presses a key there.
  void keyOn(const char* name, Qt::Key key) {
    QQuickItem* item = findVisible(window, QString::fromLatin1(name));
    ASSERT_NE(item, nullptr) << name;
    item->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, key);
  }
  QString accessibleName(const char* name) {
    QQuickItem* item = findVisible(window, QString::fromLatin1(name));
    QAccessibleInterface* a11y = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return a11y ? a11y->text(QAccessible::Name) : QString();
  }

  QQuickWindow* window = nullptr;
};

TEST_F(CallsProgram, ARingIsAnsweredWithEnterAndTheOverlayBarAndControlsWorkOverTheRealRoom) {
  window = showProgram({1280, 720});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signIn());
  ASSERT_NE(calls(), nullptr);

  const QString callId = server->calls()->ringFrom(server->startUserId(), QStringLiteral("u7"), QStringLiteral("Lin"));
  ASSERT_TRUE(shows("incomingCallView"));
  test::saveSceneShot(window, QStringLiteral("program-incoming-1280"), 2);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state() == CallState::active; }, kCallWaitMs));
  ASSERT_TRUE(shows("callOverlay"));
  EXPECT_TRUE(gone("incomingCallView"));

  // Both sides hear each other over the room.
  auto* room = qobject_cast<JanusMediaRoom*>(calls()->room());
  ASSERT_NE(room, nullptr);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return room->hasLocalParticipant() && room->pipeline()->lastLevelDb() > kAudibleLevelDb; }, kCallWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return server->calls()->callerLevelDb(callId) > kAudibleLevelDb; }, kCallWaitMs));
  test::saveSceneShot(window, QStringLiteral("program-overlay-1280"), 2);

  for (const char* control : {"callMute", "callSpeaker", "callMinimize", "callHangUp"})
    EXPECT_FALSE(accessibleName(control).isEmpty()) << control;

  // Mute by mouse: the caller hears silence; unmute by keyboard.
  click("callMute");
  EXPECT_TRUE(calls()->isMuted());
  EXPECT_TRUE(QTest::qWaitFor([&] { return server->calls()->callerLevelDb(callId) < -70.0; }, kCallWaitMs));
  keyOn("callMute", Qt::Key_Return);
  EXPECT_FALSE(calls()->isMuted());
  // Speaker by keyboard, then by mouse.
  keyOn("callSpeaker", Qt::Key_Space);
  EXPECT_TRUE(calls()->isSpeakerOn());
  click("callSpeaker");
  EXPECT_FALSE(calls()->isSpeakerOn());

  // Minimised by keyboard; the bar stays while another chat opens.
  keyOn("callMinimize", Qt::Key_Return);
  ASSERT_TRUE(shows("minimizedCallBar"));
  EXPECT_TRUE(gone("callOverlay"));
  ASSERT_TRUE(openConversation(window, QStringLiteral("Demo Agent"), kCallWaitMs));
  EXPECT_NE(findVisible(window, QStringLiteral("minimizedCallBar")), nullptr);
  test::saveSceneShot(window, QStringLiteral("program-bar-over-chat-1280"), 4);
  click("minimizedCallBar");
  ASSERT_TRUE(shows("callOverlay"));

  // Hung up by keyboard: both ends go and the room is gone from Janus.
  const QString roomName = server->calls()->roomOf(callId);
  keyOn("callHangUp", Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server->calls()->hasCall(callId); }, kCallWaitMs));
  EXPECT_TRUE(gone("callOverlay"));
  // The back end ends the call first and asks Janus to destroy the room
  // after: the room goes soon after the call, not with it.
  bool roomGone = false;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        auto listed = std::make_shared<std::optional<dev::DevJanus::Reply>>();
        server->calls()->janus().listParticipants(roomName, [listed](const dev::DevJanus::Reply& r) { *listed = r; });
        if (!QTest::qWaitFor([&] { return listed->has_value(); }, kCallWaitMs)) return false;
        roomGone = !(*listed)->error.isEmpty();  // no such room any more
        return roomGone;
      },
      kCallWaitMs));
  EXPECT_TRUE(roomGone);
}

TEST_F(CallsProgram, ARingIsDeclinedWithEscape) {
  window = showProgram({1280, 720});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signIn());
  const QString callId = server->calls()->ringFrom(server->startUserId(), QStringLiteral("u7"), QStringLiteral("Lin"));
  ASSERT_TRUE(shows("incomingCallView"));
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(gone("incomingCallView"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !server->calls()->hasCall(callId); }, kCallWaitMs));
  EXPECT_FALSE(calls()->hasActiveCall());
}

// A call from a chat: a text agent's chat offers none; in the chat of the
// user's voice agent the composer's voice call entry calls the agent; its card shows once the agent is in the
// room, and the card's hang-up ends the call at the back end.
TEST_F(CallsProgram, TheVoiceCallEntryOfAnAgentsChatCallsTheAgent) {
  const QString me = server->startUserId();
  const QString agent = server->agents()->addAgent(me, QStringLiteral("Receptionist"), 4);
  ASSERT_FALSE(server->messaging()->createSession("private", {me, agent}, QStringLiteral("Receptionist")).isEmpty());
  window = showProgram({1280, 720});
  ASSERT_NE(window, nullptr);
  auto openPanel = [&] {
    ASSERT_TRUE(shows("chat_attachment_menu_toggle_button"));
    ASSERT_TRUE(
        test::waitUntilAtRest(findVisible(window, QStringLiteral("chat_attachment_menu_toggle_button")), kCallWaitMs));
    click("chat_attachment_menu_toggle_button");
    ASSERT_TRUE(shows("chat_attachment_menu_file_button"));
  };
  // A text agent's chat offers no voice call.
  ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Demo Agent"), kCallWaitMs));
  ASSERT_NO_FATAL_FAILURE(openPanel());
  EXPECT_EQ(findVisible(window, QStringLiteral("chat_attachment_menu_voice_call_button")), nullptr);
  ASSERT_TRUE(shell->navigator().pop());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kCallWaitMs));
  ASSERT_TRUE(openConversation(window, QStringLiteral("Receptionist"), kCallWaitMs));
  ASSERT_NO_FATAL_FAILURE(openPanel());
  ASSERT_TRUE(shows("chat_attachment_menu_voice_call_button"));
  ASSERT_TRUE(test::waitUntilAtRest(findVisible(window, QStringLiteral("chat_attachment_menu_voice_call_button")),
                                    kCallWaitMs));
  test::saveSceneShot(window, QStringLiteral("program-attach-1280"), 4);
  keyOn("chat_attachment_menu_voice_call_button", Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state() == CallState::aiDelegated; }, kCallWaitMs));
  ASSERT_TRUE(shows("aiCallCard"));
  EXPECT_TRUE(calls()->currentCall()->isSelfStartedAiCall());
  const QString callId = calls()->currentCall()->callId();
  EXPECT_TRUE(server->calls()->hasCall(callId));
  test::saveSceneShot(window, QStringLiteral("program-agent-card-1280"), 2);
  click("callHangUp");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !server->calls()->hasCall(callId); }, kCallWaitMs));
  EXPECT_TRUE(gone("aiCallCard"));
}

// Without a voice agent the picker offers to make one: the creation page
// opens over the chat that was open, which stays under it.
TEST_F(CallsProgram, TheCreateLinkOfTheAgentPickerOpensTheCreationOverTheOpenChat) {
  window = showProgram({1280, 720});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Demo Agent"), kCallWaitMs));
  const int depth = shell->navigator().depth();
  server->calls()->ringFrom(server->startUserId(), QStringLiteral("u7"), QStringLiteral("Lin"));
  ASSERT_TRUE(shows("incomingAnswerWithAi"));
  click("incomingAnswerWithAi");
  ASSERT_TRUE(shows("createVoiceAgent"));
  click("createVoiceAgent");
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/agent/create"); }, kCallWaitMs));
  EXPECT_TRUE(gone("voiceAgentPicker"));
  ASSERT_EQ(shell->navigator().depth(), depth + 1);
  EXPECT_EQ(shell->navigator().pages()[depth - 1]->path(), QStringLiteral("/chat"));
  ASSERT_TRUE(shell->navigator().pop());
  EXPECT_EQ(currentRoute(), QStringLiteral("/chat"));
}

}  // namespace
}  // namespace nolu
