#include "SendTestFixture.h"
#include "im/TestImSignIn.h"

#include "im/PlainMessagingDeps.h"
#include "im/agents/AgentQueueRequests.h"
#include "im/link/LinkResumeFeed.h"
#include "im/link/NetworkReconnectService.h"
#include "im/routing/InboundRouter.h"
#include "im/send/SessionActivities.h"
#include "im/sessionlist/SessionList.h"
#include "im/sessionsync/SessionSync.h"
#include "im/store/LocalDb.h"
#include "im/streams/InboundStreams.h"
#include "im/streams/StreamingTextStore.h"
#include "support/platform/FakeDesktopServices.h"

#include "DevAgentLiveState.h"
#include "DevDemoAgent.h"
#include "DevMessaging.h"

#include <QTemporaryDir>
#include <functional>
#include <vector>

using namespace nolu;
using nolu::test::SendEndToEnd;

namespace {

// The app's messaging assembly (the function makeImService calls) against
// the development back end.
class MessagingAssemblyTest : public SendEndToEnd {
 protected:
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

  InboundStreams& streams() { return im_->features().streams; }
  SessionActivities& activities() { return im_->features().activity; }

  // The demo agent answers in its own session; its steps (the reply, then
  // one per chunk) wait here until the test runs them.
  QString startDemoAgent() {
    msg().setDemoAgentEnabled(true);
    msg().setScheduler([this](int, std::function<void()> task) { agentSteps_.push_back(std::move(task)); });
    return msg().demoSessionId();
  }
  // Runs the agent's next waiting step (a step may queue the one after it).
  void runAgentStep() {
    ASSERT_FALSE(agentSteps_.empty());
    std::function<void()> step = std::move(agentSteps_.front());
    agentSteps_.erase(agentSteps_.begin());
    step();
  }
  // Sends to the demo agent and lets its reply stream `chunks` chunks; the
  // rest of the stream waits. Returns the id of the streamed reply.
  QString startStreamedReply(const QString& demo, int chunks) {
    send(QStringLiteral("tell me a story"), std::nullopt, demo);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !agentSteps_.empty(); }, kWaitMs));
    runAgentStep();  // "received", then the first chunk
    for (int i = 1; i < chunks; ++i) runAgentStep();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !streams().streamingMsgIds().isEmpty(); }, kWaitMs));
    return streams().streamingMsgIds().isEmpty() ? QString() : *streams().streamingMsgIds().begin();
  }
  void finishAgentReply() {
    while (!agentSteps_.empty()) runAgentStep();
  }

  std::vector<std::function<void()>> agentSteps_;
};

}  // namespace

// A required collaborator the composition leaves out is named, so the
// assembly test of the app fails instead of the rule silently doing nothing.
TEST(MessagingAssemblyDepsTest, EachRequiredCollaboratorLeftOutIsNamed) {
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  ManualClock clock;
  const auto complete = [&] {
    MessagingDeps deps = plainMessagingDeps(db, clock);
    deps.historyClient = [] { return static_cast<HttpClient*>(nullptr); };
    return deps;
  };
  EXPECT_EQ(missingCollaborators(*assembleImService(test::signedOutLink(), complete())), QStringList());

  struct Case {
    const char* name;
    std::function<void(MessagingDeps&)> leaveOut;
    QStringList missing;
  } cases[] = {
      {"history", [](MessagingDeps& d) { d.historyClient = {}; }, {"history.client"}},
  };
  for (const Case& c : cases) {
    MessagingDeps deps = complete();
    c.leaveOut(deps);
    EXPECT_EQ(missingCollaborators(*assembleImService(test::signedOutLink(), std::move(deps))), c.missing) << c.name;
  }
  // A service the assembly did not make has no features at all.
  ImService bare(clock, test::signedOutLink(), test::quietFollowUps());
  EXPECT_EQ(missingCollaborators(bare), (QStringList{"messaging"}));
}

// Every collaborator the running app always has is assigned; the hooks that
// wait for an owner are named.
TEST_F(MessagingAssemblyTest, LeavesNoRequiredCollaboratorEmpty) {
  EXPECT_EQ(missingCollaborators(*im_), QStringList());
  EXPECT_EQ(optionalCollaborators(),
            (QStringList{"sync.approvalBanner", "streams.showApprovalNotice", "queue.setQueueItemHeld"}));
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

// The chat is opened while the agent is half-way through its reply: what the
// server answers to the entry's live-state requests shows up on the same
// link, with no reconnect.
TEST_F(MessagingAssemblyTest, OpeningAChatWhileTheAgentStreamsShowsItsActivityAndQueue) {
  connectLink();
  const QString demo = startDemoAgent();
  const QString streamId = startStreamedReply(demo, 2);
  ASSERT_FALSE(streamId.isEmpty());
  const QString eventId = msg().liveState().eventIdOf(demo);
  ASSERT_FALSE(eventId.isEmpty());

  // The app has no owner of the queue and output packets yet: these stand in.
  std::vector<Json> queues;
  std::vector<Json> outputs;
  im_->router().setHandler(QStringLiteral("queue_snapshot"), [&queues](InboundPacket& p) -> QCoro::Task<> {
    queues.push_back(p.payload);
    co_return;
  });
  im_->router().setHandler(QStringLiteral("agent_output_get_resp"), [&outputs](InboundPacket& p) -> QCoro::Task<> {
    outputs.push_back(p.payload);
    co_return;
  });
  ims().clearReceived();
  enter(demo);

  ASSERT_TRUE(QTest::qWaitFor([&] { return !activities().activitiesOf(demo).empty(); }, kWaitMs));
  const SessionActivity working = activities().activitiesOf(demo).front();
  EXPECT_EQ(working.actor_id, msg().agentUserId());
  EXPECT_EQ(working.actor_type, QStringLiteral("agent"));
  EXPECT_EQ(working.kind, QStringLiteral("composing"));
  EXPECT_EQ(working.ref_event_id, eventId);

  ASSERT_TRUE(QTest::qWaitFor([&] { return !queues.empty() && !outputs.empty(); }, kWaitMs));
  EXPECT_EQ(queues.front()["session_id"], demo.toStdString());
  EXPECT_EQ(queues.front()["running"], Json::array({eventId.toStdString()}));
  EXPECT_EQ(outputs.front()["active"], true);
  EXPECT_EQ(outputs.front()["status"]["stream_msg_id"], streamId.toStdString());
  EXPECT_EQ(outputs.front()["status"]["state"], "streaming");

  // The stream goes on in the open chat, on the link it started on.
  EXPECT_TRUE(window().windowHasMessage(streamId));
  EXPECT_TRUE(streams().hasAgentStreamInFlight(demo));
  EXPECT_TRUE(ims().receivedOf(QStringLiteral("auth")).isEmpty());
  EXPECT_EQ(im_->stage(), ImConnectionStage::connected);

  // Once the reply is done, the same questions find the agent idle.
  finishAgentReply();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !streams().hasAgentStreamInFlight(demo); }, kWaitMs));
  queues.clear();
  im_->features().queue.sendQueueSnapshotQuery(demo);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !queues.empty(); }, kWaitMs));
  EXPECT_EQ(queues.front()["running"], Json::array());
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
  LinkResumeFeed feed(*im_, im_->features().sessions.badge());
  feed.onApplicationStateChanged(Qt::ApplicationActive);  // never left: nothing to resume
  im_->features().sessions.badge().updateAppBadge(true);  // shown, not held
  feed.onApplicationStateChanged(Qt::ApplicationSuspended);
  feed.onApplicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(im_->features().sessions.badge().isHeld());  // until the server answers
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ims().receivedOf(QStringLiteral("pull_sync")).isEmpty(); }, kWaitMs));
  const QList<QByteArray> pulls = ims().receivedOf(QStringLiteral("pull_sync"));
  EXPECT_EQ(pulls.size(), 1);
  EXPECT_EQ(im_->stage(), ImConnectionStage::connected);  // no reconnect
  // The badge waited for that pull's answer and shows the count again.
  AppBadge& badge = im_->features().sessions.badge();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !badge.isHeld(); }, kWaitMs));

  // The network coming back does the same.
  clock_.advance(InboxCursors::kPullSyncThrottleMs);
  test::FakeConnectivity network;
  network.kinds = {ConnectivityKind::None};
  NetworkReconnectService watcher({network, clock_, [this]() -> ImService* { return im_.get(); }});
  watcher.init();
  network.report({ConnectivityKind::Wifi});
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

// The demo agent's reply is half streamed into the open chat when the link
// drops: the window's streaming row stops counting as a live stream (its text
// so far stays), the send waiting for its ack has no timer left, and the
// reply that finished meanwhile replaces the row once the link is back.
TEST_F(MessagingAssemblyTest, DroppingTheLinkMidStreamClearsTheWindowsStreamingRowsAndAckTimers) {
  connectLink();
  const QString demo = startDemoAgent();
  enter(demo);
  const QString streamId = startStreamedReply(demo, 2);
  ASSERT_FALSE(streamId.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return window().windowHasMessage(streamId); }, kWaitMs));
  const auto row = [&]() -> MessageModel {
    for (const MessageModel& m : window().messageWindow()) {
      if (m.msg_id == streamId) return m;
    }
    return MessageModel();
  };
  EXPECT_EQ(row().msg_type, 4);
  const QString streamedSoFar = streams().texts().currentText(streamId);
  EXPECT_FALSE(streamedSoFar.isEmpty());
  EXPECT_TRUE(streams().hasAgentStreamInFlight(demo));
  EXPECT_TRUE(streams().placeholders().contains(streamId) || window().windowHasMessage(streamId));

  ims().ignoreRequests(QStringLiteral("send_msg"));  // no ack: its timer stays armed
  send(QStringLiteral("and another one"), std::nullopt, demo);
  ASSERT_EQ(road().pendingAckTimerCount(), 1);

  dropLink();
  EXPECT_EQ(road().pendingAckTimerCount(), 0);
  EXPECT_TRUE(streams().streamingMsgIds().isEmpty());
  EXPECT_FALSE(streams().hasAgentStreamInFlight(demo));
  EXPECT_EQ(streams().chunkWatch().checkCount(streamId), 0);
  EXPECT_EQ(row().msg_type, 4);  // what was streamed so far stays on screen
  EXPECT_EQ(streams().texts().currentText(streamId), streamedSoFar);

  // The agent finishes while the link is down; the reconnect's pull brings
  // the final reply in place of the streaming row.
  finishAgentReply();
  ASSERT_TRUE(awaitReconnect());
  ASSERT_TRUE(QTest::qWaitFor([&] { return row().msg_type != 4 && !row().msg_id.isEmpty(); }, kWaitMs));
  EXPECT_EQ(row().content, dev::DevDemoAgent::replyText(QStringLiteral("tell me a story")));
  EXPECT_FALSE(streams().hasAgentStreamInFlight(demo));
}
