#include "SendTestFixture.h"

#include "im/link/LinkResumeFeed.h"
#include "im/streams/InboundStreams.h"

using namespace nolu;
using nolu::test::SendEndToEnd;

namespace {

// The app's messaging assembly (the function makeImService calls) against
// the development back end.
class MessagingAssemblyTest : public SendEndToEnd {
 protected:
  void SetUp() override {
    assembled_ = true;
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

// Every collaborator the running app always has is assigned; the hooks that
// wait for an owner are named.
TEST_F(MessagingAssemblyTest, LeavesNoRequiredCollaboratorEmpty) {
  EXPECT_EQ(missingCollaborators(*im_), QStringList());
  EXPECT_EQ(optionalCollaborators(),
            (QStringList{"streams.plainPreview", "streams.showApprovalNotice", "sendRoad.startLocalInference"}));
  EXPECT_FALSE(streams().neighbours().showApprovalNotice);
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
