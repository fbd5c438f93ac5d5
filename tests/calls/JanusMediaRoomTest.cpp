/*
 * Runs the Janus media room and its audio pipeline against a local Janus, without the call
 * controller. The fixture creates a room that admits two tokens, and its helpers turn the connect
 * and leave coroutines into blocking calls by running the Qt event loop until a result is set. Two
 * clients join, hear each other, mute and leave; refused joins are tried as well, and a bare
 * pipeline is stopped from its own failure signal. The counts of live pipelines and stop threads
 * tell when a teardown has really finished.
 */
#include "calls/media/CallAudioPipeline.h"
#include "calls/media/GstRuntime.h"
#include "calls/media/JanusMediaRoom.h"
#include "core/Clock.h"

#include "DevJanus.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTest>
#include <QUrlQuery>

using namespace nolu;
using nolu::dev::DevJanus;

namespace {

constexpr int kRoomWaitMs = 10'000;

// Two clients in one AudioBridge room of a Janus of our own.
class JanusMediaRoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<DevJanus::Reply> created;
    // The allowed list makes Janus check the token of each join: ta and tb are let in, and the
    // refusal test relies on others being turned away.
    janus_.roomRequest({{"request", "create"},
                        {"room", "r1"},
                        {"is_private", true},
                        {"allowed", {"ta", "tb"}},
                        {"sampling_rate", 48000},
                        {"audiolevel_ext", false}},
                       [&](const DevJanus::Reply& r) { created = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return created.has_value(); }, kRoomWaitMs));
    ASSERT_TRUE(created->error.isEmpty()) << created->error.toStdString();
  }

  QString roomUrl(const QString& identity) const {
    return janus_.clientUrl() + QStringLiteral("?room=r1&identity=") + identity;
  }

  static RoomResult connectNow(MediaRoom& room, const QString& url, const QString& token) {
    std::optional<RoomResult> result;
    // The lambda captures nothing and takes all it needs as parameters. Parameters live in the
    // coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement, with the coroutine still suspended.
    [](MediaRoom& r, QString u, QString t, std::optional<RoomResult>& out) -> QCoro::Task<> {
      out = co_await r.connect(u, t, RoomConnectOptions{});
    }(room, url, token, result);
    // A timeout becomes an ordinary failed result, so callers have just ok() to look at.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, kRoomWaitMs)) return RoomResult::failure("timed out");
    return *result;
  }

  static void disconnectNow(MediaRoom& room) {
    bool done = false;
    [](MediaRoom& r, bool& d) -> QCoro::Task<> {
      co_await r.leave();
      d = true;
    }(room, done);
    // ASSERT_TRUE needs a function that returns void, and its failure leaves this helper only, not
    // the test that called it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kRoomWaitMs));
  }

  int participantCount() {
    std::optional<DevJanus::Reply> listed;
    janus_.listParticipants(QStringLiteral("r1"), [&](const DevJanus::Reply& r) { listed = r; });
    if (!QTest::qWaitFor([&] { return listed.has_value(); }, kRoomWaitMs)) return -1;
    return int(listed->data.value("participants", DevJanus::Json::array()).size());
  }

  SystemClock clock_;
  DevJanus janus_;
};

TEST_F(JanusMediaRoomTest, TwoParticipantsHearEachOtherAndAMutedOneFallsSilent) {
  JanusMediaRoom a(clock_, CallAudioDevices::testTone(440));
  JanusMediaRoom b(clock_, CallAudioDevices::testTone(880));
  std::vector<QString> joinedSeenByA;
  // Connected before either client joins, so that no event is missed.
  QObject::connect(&a, &MediaRoom::roomEvent, [&](const RoomEvent& e) {
    if (e.kind == RoomEvent::Kind::participantConnected) joinedSeenByA.push_back(e.identity);
  });
  ASSERT_TRUE(connectNow(a, roomUrl("alice"), "ta").ok());
  const RoomResult joinedB = connectNow(b, roomUrl("bob"), "tb");
  ASSERT_TRUE(joinedB.ok()) << joinedB.error.toStdString();
  // The second to join knows of the first as soon as its join is done, so there is no wait here;
  // the first learns of the second from a later event and has to be waited for.
  EXPECT_EQ(b.remoteParticipantCount(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.remoteParticipantCount() == 1; }, kRoomWaitMs));
  EXPECT_EQ(joinedSeenByA, std::vector<QString>{"bob"});

  ASSERT_TRUE(QTest::qWaitFor([&] { return a.pipeline()->lastLevelDb() > kAudibleLevelDb; }, kRoomWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.pipeline()->lastLevelDb() > kAudibleLevelDb; }, kRoomWaitMs));

  bool muted = false;
  [](MediaRoom& r, bool& m) -> QCoro::Task<> {
    co_await r.setMicrophoneEnabled(false);
    m = true;
  }(a, muted);
  ASSERT_TRUE(QTest::qWaitFor([&] { return muted; }, kRoomWaitMs));
  // value(0) yields a default element for an empty list, so a missing publication does not read
  // out of bounds.
  EXPECT_TRUE(a.audioPublications().value(0).muted);
  EXPECT_TRUE(QTest::qWaitFor([&] { return b.pipeline()->lastLevelDb() < -70.0; }, kRoomWaitMs))
      << b.pipeline()->lastLevelDb();

  // Asked of Janus rather than of the clients: 2 before and 0 after the leaves shows that the
  // server let go of both.
  EXPECT_EQ(participantCount(), 2);
  disconnectNow(a);
  disconnectNow(b);
  EXPECT_EQ(participantCount(), 0);
  EXPECT_TRUE(
      QTest::qWaitFor([] { return CallAudioPipeline::liveCount() == 0 && runningStopThreads() == 0; }, kRoomWaitMs));
}

TEST_F(JanusMediaRoomTest, AWrongTokenOrAnAddressInTheClearIsRefused) {
  JanusMediaRoom a(clock_, CallAudioDevices::testTone(440));
  EXPECT_FALSE(connectNow(a, roomUrl("alice"), "not-allowed").ok());
  JanusMediaRoom b(clock_, CallAudioDevices::testTone(440));
  // The token is one of the allowed pair, so the refusal does not rest on it.
  EXPECT_FALSE(connectNow(b, "ws://192.0.2.1:8188/?room=r1", "ta").ok());
  // Leaving must also complete for a room that never got in, or this helper times out.
  disconnectNow(a);
  disconnectNow(b);
}

}  // namespace

namespace {

// A failure that GStreamer reports while the call runs reaches its owner,
// which may stop the pipeline from that very signal (the room does, as it
// ends the call): the stop goes through and leaves nothing behind.
TEST(CallAudioPipelineTest, APipelineStoppedFromItsOwnFailureSignalStops) {
  CallAudioPipeline pipeline(CallAudioDevices::testTone(440), {});
  QString offer;
  QObject::connect(&pipeline, &CallAudioPipeline::offerCreated, [&](const QString& sdp) { offer = sdp; });
  // The pipeline asks for negotiation by itself after the start, and the offer follows from here.
  // All handlers are connected before start(), so none of its signals is lost.
  QObject::connect(&pipeline, &CallAudioPipeline::negotiationNeeded, [&] { pipeline.createOffer(); });
  QString failure;
  QObject::connect(&pipeline, &CallAudioPipeline::failed, [&](const QString& error) {
    // The wait below takes a non-empty text as the sign of failure, so an empty message is
    // replaced.
    failure = error.isEmpty() ? QStringLiteral("failed") : error;
    pipeline.stop();
  });
  bool stopped = false;
  QObject::connect(&pipeline, &CallAudioPipeline::stopped, [&] { stopped = true; });
  ASSERT_TRUE(pipeline.start());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !offer.isEmpty(); }, kRoomWaitMs));
  // An answer that parses but that webrtcbin refuses: no media line at all.
  pipeline.setRemoteAnswer(QStringLiteral("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !failure.isEmpty(); }, kRoomWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return stopped; }, kRoomWaitMs));
  EXPECT_TRUE(
      QTest::qWaitFor([] { return CallAudioPipeline::liveCount() == 0 && runningStopThreads() == 0; }, kRoomWaitMs));
}

}  // namespace
