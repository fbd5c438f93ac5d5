// Calls against the development back end and its Janus, through the real
// link, controller and media room: a person rings and is talked with, an
// agent answers and goes, the media server dies. The controller's timers run
// on the manual clock, the media in real time.
#include "calls/controller/CallController.h"
#include "calls/controller/ImCallLink.h"
#include "calls/media/CallAudioPipeline.h"
#include "calls/media/DesktopAudioOutput.h"
#include "calls/media/GstRuntime.h"
#include "calls/media/JanusMediaRoom.h"
#include "im/ImService.h"
#include "im/TestImSignIn.h"

#include "CallFixture.h"
#include "DevServer.h"

#include <QDir>
#include <QTest>

using namespace nolu;
using namespace nolu::test;
using nolu::dev::DevCalls;
using nolu::dev::DevJanus;
using nolu::dev::DevServer;

namespace {

// Bounds in real milliseconds for QTest::qWaitFor, which returns as soon as its condition holds,
// so only a failing wait takes the full time.
constexpr int kWaitMs = 10'000;
constexpr int kHearWithinMs = 5'000;

// The threads of this process.
int threadCount() {
  // Linux keeps one directory per thread under /proc/self/task, so the number of entries is the
  // number of threads. Where that path does not exist the list is empty and the result 0.
  return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Holds both ends of a call in one process, so client and server make progress only while the Qt
// event loop turns, which the waits see to. Members are destroyed in reverse order: the controller
// is declared last so that it goes before the link, the room factory and the other neighbours it
// was given.
class CallsOverDevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevServer::Settings settings;
    settings.userName = QStringLiteral("alice");
    settings.password = QStringLiteral("secret pass");
    server = std::make_unique<DevServer>(settings);
    ASSERT_TRUE(server->start());
    // The server is not given the manual clock, so this delay passes in real time, well within
    // kWaitMs.
    server->calls()->setAgentJoinDelayMs(100);
    const Json session = Json::parse(server->issueSessionFor(QStringLiteral("alice")).toStdString());
    token = QString::fromStdString(session["access_token"].get<std::string>());

    auto signIn = std::make_shared<test::TestImSignIn>();
    // The stub reports the token as valid for any length of time and a refresh as ready without
    // doing anything, so the one token issued above serves the first sign-in and the reconnection
    // after a dropped link alike.
    signIn->tokenValidFor = [](qint64) { return true; };
    signIn->freshToken = [](bool) -> QCoro::Task<TokenRefreshStatus> { co_return TokenRefreshStatus::ready; };
    signIn->token = [this] { return token; };
    signIn->deviceId = [] { return QStringLiteral("windows_test-device"); };
    im = std::make_unique<ImService>(clock, ImServiceDeps(std::move(signIn)), test::quietFollowUps());
    link = std::make_unique<ImCallLink>(*im);
    toasts.attachHost();
    controller = std::make_unique<CallController>(
        CallControllerNeighbours{clock, [](const QString& flag) { return flag == QLatin1String("voice_call"); }, toasts,
                                 translations, permissions, *link, screens, rooms, audio, wakeLock, channels});
    controller->onInit();
    // Hands call packets from the link's router to the controller. It is set before connectTo, so
    // that no packet of the new connection can arrive without a receiver.
    im->router().fastPath().call = [this](const QString& cmd, const Json& payload) {
      controller->onCallPacket(cmd, payload);
    };
    im->connectTo(server->imUrl());
    // The tests ring or dial right away, which needs a signed-in link; a failure here is fatal, so
    // the test body does not run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return im->isAuthenticated(); }, kWaitMs));
  }

  void TearDown() override {
    // The controller goes first, while the link and the room factory it uses still exist.
    // Pipelines stop on threads of their own, so the counts are then waited down to zero; a
    // leftover would otherwise be counted in the next test of this process.
    controller.reset();
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
          return CallAudioPipeline::liveCount() == 0 && runningStopThreads() == 0 && JanusMediaRoom::liveCount() == 0;
        },
        kWaitMs));
  }

  CallPacketSender sender() {
    return [this](const Json& p) { return im->sendPacket(p, true); };
  }
  // A call that was never started or is already cleared reads as idle, so a test can poll the
  // state without a null check.
  CallState state() const { return controller->currentCall() ? controller->currentCall()->state() : CallState::idle; }
  JanusMediaRoom* room() const { return qobject_cast<JanusMediaRoom*>(controller->room()); }
  // The order of the checks matters: the room may be null before the call has one, and the
  // pipeline is only asked for a level once the user has joined. The level is that of the sound
  // received here, not of the user's own tone.
  bool heard() const {
    return room() && room()->hasLocalParticipant() && room()->pipeline()->lastLevelDb() > kAudibleLevelDb;
  }
  QStringList toastTexts() const {
    QStringList out;
    for (int i = 0; i < toasts.count(); ++i) out << toasts.messageAt(i);
    return out;
  }
  // The participants Janus lists in a room; -1 when the room is gone.
  int janusParticipants(const QString& roomName) {
    std::optional<DevJanus::Reply> listed;
    server->calls()->janus().listParticipants(roomName, [&](const DevJanus::Reply& r) { listed = r; });
    // No answer in time gives -2, kept apart from the -1 of an error reply, so that a silent Janus
    // does not pass for a closed room.
    if (!QTest::qWaitFor([&] { return listed.has_value(); }, kWaitMs)) return -2;
    if (!listed->error.isEmpty()) return -1;
    return int(listed->data.value("participants", DevJanus::Json::array()).size());
  }
  bool waitForTeardown() {
    return QTest::qWaitFor(
        [] {
          return CallAudioPipeline::liveCount() == 0 && runningStopThreads() == 0 && JanusMediaRoom::liveCount() == 0;
        },
        kWaitMs);
  }
  // A call of the user to an agent that answers in the room.
  bool agentCallAnswered() {
    // Starting the call does not yet mean that anybody answered; only the change to aiDelegated,
    // awaited next, counts as that.
    QCoro::waitFor(controller->startDirectAiCall("agent7", "Echo", sender()));
    return QTest::qWaitFor([&] { return state() == CallState::aiDelegated; }, kWaitMs);
  }

  ManualClock clock;
  SystemClock mediaClock;
  std::unique_ptr<DevServer> server;
  QString token;
  std::unique_ptr<ImService> im;
  std::unique_ptr<ImCallLink> link;
  FrameScheduler frames;
  ToastService toasts{clock, frames};
  Translations translations;
  FakePermissions permissions;
  RecordingScreens screens;
  // Audio runs on the system clock, since the manual one stands still between advances. A
  // generated tone replaces the microphone, so the other side has a steady sound to measure.
  JanusMediaRoomFactory rooms{mediaClock, CallAudioDevices::testTone(440)};
  DesktopAudioOutput audio;
  RecordingWakeLock wakeLock;
  NativeChannels channels;
  std::unique_ptr<CallController> controller;
};

TEST_F(CallsOverDevServerTest, APersonRingsIsAnsweredBothHearEachOtherAMuteFallsSilentAndAHangUpLeavesJanusEmpty) {
  const QString callId = server->calls()->ringFrom(server->startUserId(), QStringLiteral("u42"), QStringLiteral("Lin"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return state() == CallState::ringing; }, kWaitMs));
  EXPECT_EQ(controller->currentCall()->peerName(), QStringLiteral("Lin"));
  EXPECT_EQ(screens.shown, 1);

  QCoro::waitFor(controller->answer(sender()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return state() == CallState::active; }, kWaitMs));
  // Each side hears the other's tone.
  EXPECT_TRUE(QTest::qWaitFor([&] { return heard(); }, kHearWithinMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return server->calls()->callerLevelDb(callId) > kAudibleLevelDb; }, kHearWithinMs))
      << server->calls()->callerLevelDb(callId);
  EXPECT_FALSE(controller->isMuted());
  EXPECT_TRUE(controller->isWakelockOn());

  controller->toggleMute();
  // The far side takes a moment to measure the silence, so its level is polled until it drops
  // below -70 dB.
  EXPECT_TRUE(QTest::qWaitFor([&] { return server->calls()->callerLevelDb(callId) < -70.0; }, kHearWithinMs))
      << server->calls()->callerLevelDb(callId);
  EXPECT_TRUE(heard());  // the caller still heard here

  // Read while the server still has the call: the name is needed below, after hasCall has turned
  // false.
  const QString roomName = server->calls()->roomOf(callId);
  controller->hangUp(sender());
  // Checked without a wait, as the call ends locally before the server has confirmed anything.
  EXPECT_EQ(state(), CallState::ended);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server->calls()->hasCall(callId); }, kWaitMs));
  // The room, and everybody in it, gone (Janus ends a room after its last
  // participant's hang-up is handled).
  EXPECT_TRUE(QTest::qWaitFor([&] { return janusParticipants(roomName) == -1; }, kWaitMs))
      << janusParticipants(roomName);
  EXPECT_TRUE(waitForTeardown());
}

TEST_F(CallsOverDevServerTest, AnAgentsParticipantMakesTheCallDelegatedAndItsAbsenceFor15SecondsEndsIt) {
  ASSERT_TRUE(agentCallAnswered());
  const QString callId = server->calls()->lastCallId();
  EXPECT_TRUE(server->calls()->agentJoined(callId));
  EXPECT_TRUE(QTest::qWaitFor([&] { return heard(); }, kHearWithinMs));

  // Gone and back within 15 s: the call goes on.
  server->calls()->agentLeaves(callId);
  // The absence has to be seen by the room before the clock moves. Advanced earlier, the clock
  // would pass the time before the countdown had begun.
  ASSERT_TRUE(QTest::qWaitFor([&] { return room()->remoteParticipantCount() == 0; }, kWaitMs));
  clock.advance(CallController::kAiGoneMs - 1'000);
  server->calls()->agentRejoins(callId);
  ASSERT_TRUE(QTest::qWaitFor([&] { return room()->remoteParticipantCount() == 1; }, kWaitMs));
  // With the 15 s of the test's name, the clock now stands 14 + 15 = 29 s after the departure. A
  // countdown that the return had not cancelled would have ended the call by now.
  clock.advance(CallController::kAiGoneMs);
  EXPECT_EQ(state(), CallState::aiDelegated);

  // Gone for good.
  server->calls()->agentLeaves(callId);
  ASSERT_TRUE(QTest::qWaitFor([&] { return room()->remoteParticipantCount() == 0; }, kWaitMs));
  clock.advance(CallController::kAiGoneMs);
  EXPECT_EQ(state(), CallState::ended);
  // Comparing the whole list also proves that the short absence earlier showed no toast.
  EXPECT_EQ(toastTexts(), QStringList{"call_network_lost"});
}

TEST_F(CallsOverDevServerTest, AMediaServerThatDiesEndsTheCallAndLeavesNoPipelineOrThreadBehind) {
  // A first call brings GStreamer's own lasting threads up.
  ASSERT_TRUE(agentCallAnswered());
  controller->hangUp(sender());
  // The ended call is cleared by a timer on the manual clock, so without this step it would still
  // be the current one when the second call starts.
  clock.advance(CallController::kClearEndedMs);
  ASSERT_TRUE(waitForTeardown());
  // Counted only after the teardown; threads of the first call still stopping would raise the
  // baseline and could hide a leak.
  const int threadsBetweenCalls = threadCount();

  ASSERT_TRUE(agentCallAnswered());
  // Shows that a pipeline is running now, so that the zero awaited below means something.
  EXPECT_GE(CallAudioPipeline::liveCount(), 1);
  server->calls()->janus().kill();
  ASSERT_TRUE(QTest::qWaitFor([&] { return state() == CallState::ended; }, kWaitMs));
  EXPECT_EQ(toastTexts(), QStringList{"call_network_lost"});
  EXPECT_TRUE(waitForTeardown());
  // Fewer threads than before are fine, as lasting ones may end too. The count is polled because a
  // thread can outlive the object counts by a moment.
  EXPECT_TRUE(QTest::qWaitFor([&] { return threadCount() <= threadsBetweenCalls; }, kWaitMs))
      << threadCount() << " threads, " << threadsBetweenCalls << " between the calls";
}

TEST_F(CallsOverDevServerTest, AHangUpWhileTheLinkIsDownReachesTheServerOnceItIsBack) {
  ASSERT_TRUE(agentCallAnswered());
  const QString callId = server->calls()->lastCallId();
  server->imServer()->dropConnections();
  // The client must have noticed the loss first, or the hang-up would go out on a connection it
  // still believes in.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !im->isAuthenticated(); }, kWaitMs));
  controller->hangUp(sender());
  EXPECT_EQ(state(), CallState::ended);
  EXPECT_TRUE(toastTexts().contains("call_ended_offline"));
  // The user's side is over while the server still has the call, which proves that the hang-up has
  // not got through yet.
  EXPECT_TRUE(server->calls()->hasCall(callId));

  // The back-off runs on the manual clock, so no amount of real waiting would bring the link back.
  clock.advance(30'000);  // the link's back-off
  ASSERT_TRUE(QTest::qWaitFor([&] { return im->isAuthenticated(); }, kWaitMs));
  // Nobody hangs up a second time here: the packet given to the link while it was down is what
  // ends the call.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !server->calls()->hasCall(callId); }, kWaitMs));
}

}  // namespace
