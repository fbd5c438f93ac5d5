#include "SendTestFixture.h"

#include "im/PlainMessagingDeps.h"
#include "im/link/LinkResumeFeed.h"
#include "im/sessionsync/SessionSync.h"
#include "im/store/LocalDb.h"
#include "im/streams/InboundStreams.h"

#include <QTemporaryDir>

using namespace nolu;
using nolu::test::SendEndToEnd;

namespace {

// The app's messaging assembly (the function makeImService calls) against
// the development back end.
class MessagingAssemblyTest : public SendEndToEnd {
 protected:
  void SetUp() override {
    // The app's session service starts beside the IM service: not found yet.
    findSessionService_ = [] { return static_cast<SessionService*>(nullptr); };
    SendEndToEnd::SetUp();
  }

  // The frames of these kinds the server got, each for `sessionId`.
  int liveStateRequestsFor(const QString& sessionId) {
    const char* kinds[] = {"session_activity_list", "agent_output_get", "agent_toolbar_get", "queue_snapshot_query"};
    int complete = 0;
    for (const char* kind : kinds) {
      const QList<QByteArray> frames = ims().receivedOf(QString::fromLatin1(kind));
      for (const QByteArray& f : frames) {
        if (Json::parse(f.toStdString())["payload"]["session_id"] == sessionId.toStdString()) ++complete;
      }
    }
    return complete;
  }

  InboundStreams& streams() { return *im_->feature<InboundStreams>(); }
};

}  // namespace

// A required collaborator the composition leaves out is named, so the
// assembly test of the app fails instead of the rule silently doing nothing.
TEST(MessagingAssemblyDepsTest, EachRequiredCollaboratorLeftOutIsNamed) {
  QTemporaryDir dir;
  LocalDb db(LocalDb::Options{dir.path()});
  ManualClock clock;
  const auto complete = [&] {
    MessagingDeps deps = plainMessagingDeps(db, clock);
    deps.historyClient = [] { return static_cast<HttpClient*>(nullptr); };
    deps.findSessionService = [] { return static_cast<SessionService*>(nullptr); };
    return deps;
  };
  EXPECT_EQ(missingCollaborators(*assembleImService({}, complete())), QStringList());

  struct Case {
    const char* name;
    std::function<void(MessagingDeps&)> leaveOut;
    QStringList missing;
  } cases[] = {
      {"unwrap", [](MessagingDeps& d) { d.unwrapJsonText = {}; }, {"texts.unwrapJsonText"}},
      {"preview", [](MessagingDeps& d) { d.plainPreview = {}; }, {"streams.plainPreview"}},
      {"history", [](MessagingDeps& d) { d.historyClient = {}; }, {"history.client"}},
      {"sessions", [](MessagingDeps& d) { d.findSessionService = {}; }, {"sessionSync"}},
  };
  for (const Case& c : cases) {
    MessagingDeps deps = complete();
    c.leaveOut(deps);
    EXPECT_EQ(missingCollaborators(*assembleImService({}, std::move(deps))), c.missing) << c.name;
  }
  // A service with no features names every feature.
  ImService bare(clock);
  const QStringList none = missingCollaborators(bare);
  for (const char* feature : {"im.postAuth", "sync", "sessionSync", "window", "sendRoad", "streams"}) {
    EXPECT_TRUE(none.contains(QLatin1String(feature))) << feature;
  }
}

// Every collaborator the running app always has is assigned; the hooks that
// wait for an owner are named.
TEST_F(MessagingAssemblyTest, LeavesNoRequiredCollaboratorEmpty) {
  ASSERT_FALSE(im_->feature<SessionSync>() == nullptr);
  EXPECT_EQ(missingCollaborators(*im_), QStringList());
  EXPECT_EQ(optionalCollaborators(), (QStringList{"sync.approvalBanner", "streams.showApprovalNotice",
                                                  "sendRoad.startLocalInference", "queue.setQueueItemHeld"}));
  EXPECT_FALSE(streams().deps().showApprovalNotice);
}

TEST_F(MessagingAssemblyTest, EnteringAChatAsksForItsLiveStateWithoutAReconnect) {
  connectLink();
  ims().clearReceived();
  enter(session_);
  EXPECT_TRUE(QTest::qWaitFor([&] { return liveStateRequestsFor(session_) == 4; }, kWaitMs))
      << liveStateRequestsFor(session_);
  EXPECT_EQ(ims().authenticatedCount(), 1);
  EXPECT_EQ(im_->stage(), ImConnectionStage::connected);
}

TEST_F(MessagingAssemblyTest, AnAcceptedReAuthStoresTheExpiryAndAsksForTheLiveStateAgain) {
  connectLink();
  enter(session_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return liveStateRequestsFor(session_) == 4; }, kWaitMs));
  ims().clearReceived();
  tokenExpiries_.clear();
  im_->sendReAuth();
  EXPECT_TRUE(QTest::qWaitFor([&] { return liveStateRequestsFor(session_) == 4; }, kWaitMs));
  ASSERT_EQ(tokenExpiries_.size(), 1u);
  EXPECT_GT(tokenExpiries_.front(), 0);
}

TEST_F(MessagingAssemblyTest, ResumingWithALiveLinkPullsWhatWasMissed) {
  connectLink();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ims().receivedOf(QStringLiteral("pull_sync")).isEmpty(); }, kWaitMs));
  clock_.advance(InboxCursors::kPullSyncThrottleMs);
  ims().clearReceived();
  LinkResumeFeed feed(*im_);
  feed.onApplicationStateChanged(Qt::ApplicationActive);  // never left: nothing to resume
  feed.onApplicationStateChanged(Qt::ApplicationSuspended);
  feed.onApplicationStateChanged(Qt::ApplicationActive);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ims().receivedOf(QStringLiteral("pull_sync")).isEmpty(); }, kWaitMs));
  const QList<QByteArray> pulls = ims().receivedOf(QStringLiteral("pull_sync"));
  EXPECT_EQ(pulls.size(), 1);
  EXPECT_EQ(im_->stage(), ImConnectionStage::connected);  // no reconnect

  // The network coming back does the same.
  clock_.advance(InboxCursors::kPullSyncThrottleMs);
  feed.onConnectivityChanged({ConnectivityKind::None});
  feed.onConnectivityChanged({ConnectivityKind::Wifi});
  EXPECT_TRUE(QTest::qWaitFor([&] { return ims().receivedOf(QStringLiteral("pull_sync")).size() == 2; }, kWaitMs));
}

TEST_F(MessagingAssemblyTest, DroppingTheLinkMidStreamEndsItsStreamsAndAckTimers) {
  connectLink();
  enter(session_);
  ims().ignoreRequests(QStringLiteral("send_msg"));  // no ack: its timer stays armed
  send(QStringLiteral("waiting for an ack"));
  ASSERT_EQ(road().pendingAckTimerCount(), 1);
  ims().push(dev::ImSocketServer::frame("stream_chunk", 1,
                                        Json{{"msg_id", "9001"},
                                             {"delta_content", "Thinking"},
                                             {"chunk_seq", 1},
                                             {"session_id", session_.toStdString()}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return streams().streamingMsgIds().contains(QStringLiteral("9001")); }, kWaitMs));
  ASSERT_TRUE(window().windowHasMessage(QStringLiteral("9001")));

  dropLink();
  EXPECT_EQ(road().pendingAckTimerCount(), 0);
  EXPECT_TRUE(streams().streamingMsgIds().isEmpty());
}
