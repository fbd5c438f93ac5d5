// The mirror of an agent's work queue: snapshots in their three forms, item
// changes, operation results and the orders they apply, the local hold, and
// the cancel that waits for its outcome; against the development back end's
// link on the manual clock.
#include "AgentStateFixture.h"
#include "agent_chat/queue/AgentWorkQueue.h"
#include "im/agents/AgentQueueRequests.h"

using namespace nolu;
using nolu::test::AgentStateEndToEnd;

namespace {

class AgentWorkQueueTest : public AgentStateEndToEnd {
 protected:
  AgentWorkQueue& queue() { return agent_->queue; }
  AgentQueueRequests& requests() { return im_->features().queue; }

  Json payload(const QString& fields) {
    Json p = Json::parse(QStringLiteral("{%1}").arg(fields).toStdString());
    if (!p.contains("session_id")) p["session_id"] = session_.toStdString();
    return p;
  }
  // "event:state:position" per item in run order.
  QString listed(const QString& sessionId = QString()) {
    QStringList out;
    for (const QueueItem& i : queue().queueOf(sessionId.isEmpty() ? session_ : sessionId))
      out << QStringLiteral("%1:%2:%3").arg(i.event_id, i.state).arg(i.queue_position);
    return out.join(QLatin1Char(' '));
  }
  QueueItem item(const QString& eventId) {
    for (const QueueItem& i : queue().queueOf(session_))
      if (i.event_id == eventId) return i;
    return QueueItem();
  }
  void threePlaced() {
    queue().applyQueueSnapshot(payload(
        R"("queued":[{"event_id":"a","position":1},{"event_id":"b","position":2},{"event_id":"c","position":3}])"));
  }
  std::vector<Json> sent(const char* kind) {
    std::vector<Json> out;
    for (const QByteArray& f : ims().receivedOf(QString::fromLatin1(kind))) out.push_back(Json::parse(f.toStdString()));
    return out;
  }
};

TEST_F(AgentWorkQueueTest, SnapshotFormsAreReadAsSentAndKeptInRunOrder) {
  // items holds an object: no event-form items; the running and queued
  // forms are still read, the running item after every placed one.
  queue().applyQueueSnapshot(payload(
      R"("items":{"x":1},"events":[{"event_id":"e0","state":"queued"}],"running":[" r1 ",""],
         "running_items":[{"event_id":"r1","title":"Working on it"}],
         "queued":[{"event_id":"q1","position":1,"content":"   ","summary":"Do the thing"},
                   {"event_id":"q2","position":"2","actions":[{"type":"cancel"},"stop","cancel"," "]},
                   {"position":3}])"));
  EXPECT_EQ(listed(), QStringLiteral("q1:queued:1 q2:queued:2 r1:running:0"));
  EXPECT_EQ(item("r1").content_preview, QStringLiteral("Working on it"));
  EXPECT_EQ(item("r1").actions, QStringList{QStringLiteral("stop")});
  EXPECT_EQ(item("q1").actions, QStringList{QStringLiteral("cancel")});
  EXPECT_EQ(item("q1").content, QStringLiteral("Do the thing"));  // blank content takes the preview
  EXPECT_EQ(item("q2").actions, (QStringList{QStringLiteral("cancel"), QStringLiteral("stop")}));

  // The event form: terminal states and items without an id are skipped; the
  // snapshot's session wins over an item's own.
  queue().applyQueueSnapshot(payload(
      R"("items":[{"event_id":"e1","state":"queued","queue_position":2,"session_id":"other"},
                  {"event_id":"e2","state":"completed"},{"state":"queued"},
                  {"event_id":"e3","state":"running","actions":[]}])"));
  EXPECT_EQ(listed(), QStringLiteral("e1:queued:2 e3:running:0"));
  EXPECT_TRUE(item("e3").actions.isEmpty());
  EXPECT_FALSE(queue().hasQueue(QStringLiteral("other")));

  // An empty snapshot removes the session's entry; one without a session
  // is ignored.
  queue().applyQueueSnapshot(payload(R"("session_id":"  ")"));
  EXPECT_TRUE(queue().hasQueue(session_));
  queue().applyQueueSnapshot(payload(R"("queued":[])"));
  EXPECT_FALSE(queue().hasQueue(session_));
}

TEST_F(AgentWorkQueueTest, EventStatesInsertReplaceAndRemoveOneItem) {
  threePlaced();
  queue().applyEventState(payload(R"("event_id":"b","state":"queued","queue_position":5,"content":"new text")"));
  EXPECT_EQ(listed(), QStringLiteral("a:queued:1 c:queued:3 b:queued:5"));
  EXPECT_EQ(item("b").content, QStringLiteral("new text"));
  queue().applyEventState(payload(R"("event_id":"d","state":"running")"));
  EXPECT_EQ(listed(), QStringLiteral("a:queued:1 c:queued:3 b:queued:5 d:running:0"));
  // A terminal state (spaces around it) removes; one for an unknown item and
  // a state without an id change nothing.
  queue().applyEventState(payload(R"("event_id":"a","state":" completed ")"));
  queue().applyEventState(payload(R"("event_id":"zz","state":"failed")"));
  queue().applyEventState(payload(R"("event_id":"","state":"queued")"));
  EXPECT_EQ(listed(), QStringLiteral("c:queued:3 b:queued:5 d:running:0"));
}

TEST_F(AgentWorkQueueTest, OperationResultsApplyOnlyWhenAccepted) {
  threePlaced();
  // An accepted cancel of the middle item renumbers the rest.
  queue().applyEventCancelResult(payload(R"("canceled":true,"event_id":"b")"));
  EXPECT_EQ(listed(), QStringLiteral("a:queued:1 c:queued:2"));
  // A refusal shows the server's text and changes nothing; none without text.
  queue().applyEventCancelResult(payload(R"("ok":false,"event_id":"a","msg":" busy ")"));
  queue().applyQueueReorderResult(payload(R"("ok":false)"));
  EXPECT_EQ(toasts_, QStringList{QStringLiteral("busy")});
  EXPECT_EQ(listed(), QStringLiteral("a:queued:1 c:queued:2"));
  // A reorder result with applied ids counts as accepted even with ok false.
  queue().applyQueueReorderResult(payload(R"("ok":false,"applied_event_ids":["c"," ","a"])"));
  EXPECT_EQ(listed(), QStringLiteral("c:queued:1 a:queued:2"));
  // A clear removes the whole entry, the running item too.
  queue().applyEventState(payload(R"("event_id":"r","state":"running")"));
  queue().applyQueueClearResult(payload(R"("canceled_event_ids":[])"));
  EXPECT_FALSE(queue().hasQueue(session_));
}

TEST_F(AgentWorkQueueTest, AnOrderRanksItsIdsAndPutsTheRestAfterThem) {
  struct Case {
    QStringList ids;
    const char* expected;
  };
  const Case cases[] = {
      {{"b", "a"}, "b:queued:1 a:queued:2 c:queued:3"},
      {{"b"}, "b:queued:1 a:queued:2 c:queued:3"},
      {{"x", "c"}, "c:queued:2 a:queued:3 b:queued:4"},  // an unknown id still takes its rank
      {{"c", "c", "a"}, "c:queued:1 a:queued:3 b:queued:4"},
  };
  for (const Case& c : cases) {
    threePlaced();
    queue().applyQueueOrder(session_, c.ids);
    EXPECT_EQ(listed(), QString::fromLatin1(c.expected)) << c.ids.join(',').toStdString();
  }
}

TEST_F(AgentWorkQueueTest, HoldsShowAtOnceAndTheServersAnswerWins) {
  connectLink();
  threePlaced();
  ims().ignoreRequests(QStringLiteral("event_hold"));
  auto first = requests().setEventHold(QStringLiteral("b"), true, QStringLiteral("manual"), session_);
  EXPECT_TRUE(item("b").held);
  EXPECT_EQ(item("b").held_reason, QStringLiteral("manual"));
  // A second hold for the same item answers the first as unanswered, which
  // asks for the server's queue.
  auto second = requests().setEventHold(QStringLiteral("b"), true, QStringLiteral("editing"), session_);
  EXPECT_EQ(item("b").held_reason, QStringLiteral("editing"));
  const QueueRequestResult r1 = QCoro::waitFor(std::move(first));
  EXPECT_TRUE(r1.timedOut);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("queue_snapshot_query").empty(); }, kWaitMs));
  // The answer of the second: held false clears the reason.
  requests().applyEventHoldResult(payload(R"("ok":true,"event_id":"b","held":false)"));
  const QueueRequestResult r2 = QCoro::waitFor(std::move(second));
  EXPECT_TRUE(r2.ok);
  EXPECT_FALSE(item("b").held);
  EXPECT_TRUE(item("b").held_reason.isEmpty());
}

TEST_F(AgentWorkQueueTest, AHoldWithoutAnAnswerAsksForTheQueueAfterFiveSeconds) {
  connectLink();
  threePlaced();
  ims().ignoreRequests(QStringLiteral("event_hold"));
  ims().clearReceived();
  auto hold = requests().setEventHold(QStringLiteral("a"), true, QStringLiteral("manual"), session_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("event_hold").empty(); }, kWaitMs));
  clock_.advance(4999);
  QTest::qWait(50);
  EXPECT_TRUE(sent("queue_snapshot_query").empty());
  clock_.advance(1);
  const QueueRequestResult r = QCoro::waitFor(std::move(hold));
  EXPECT_TRUE(r.timedOut);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("queue_snapshot_query").empty(); }, kWaitMs));
  EXPECT_EQ(sent("queue_snapshot_query").front()["payload"]["session_id"], session_.toStdString());
}

TEST_F(AgentWorkQueueTest, ACancelThatMustBeConfirmedWaitsForItsOutcome) {
  threePlaced();
  // Refused by the link: false at once.
  using Outcome = AgentWorkQueue::CancelOutcome;
  EXPECT_EQ(QCoro::waitFor(queue().cancelAndConfirm(item("a"), session_)), Outcome::Refused);
  connectLink();
  ims().ignoreRequests(QStringLiteral("event_cancel"));
  auto accepted = queue().cancelAndConfirm(item("a"), session_);
  queue().applyEventCancelResult(payload(R"("accepted":true,"event_id":"a")"));
  EXPECT_EQ(QCoro::waitFor(std::move(accepted)), Outcome::Done);
  auto ended = queue().cancelAndConfirm(item("b"), session_);
  queue().applyEventState(payload(R"("event_id":"b","state":"canceled")"));
  EXPECT_EQ(QCoro::waitFor(std::move(ended)), Outcome::Done);
  auto refused = queue().cancelAndConfirm(item("c"), session_);
  queue().applyEventCancelResult(payload(R"("ok":false,"event_id":"c","msg":"running")"));
  EXPECT_EQ(QCoro::waitFor(std::move(refused)), Outcome::Refused);
  auto unanswered = queue().cancelAndConfirm(item("c"), session_);
  clock_.advance(AgentWorkQueue::kCancelWaitMs);
  EXPECT_EQ(QCoro::waitFor(std::move(unanswered)), Outcome::Refused);
}

TEST_F(AgentWorkQueueTest, PacketsReachTheMirrorThroughTheLinkAndSignOutEmptiesIt) {
  connectLink();
  ims().push(dev::ImSocketServer::frame(QStringLiteral("queue_snapshot"), 1,
                                        Json{{"session_id", session_.toStdString()},
                                             {"queued", Json::array({Json{{"event_id", "q"}, {"position", 1}}})}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return queue().countOf(session_) == 1; }, kWaitMs));
  // A payload that is no object is ignored before the handler runs.
  ims().push(dev::ImSocketServer::frame(QStringLiteral("event_state"), 2, Json::array()));
  queue().resetForSignOut();
  EXPECT_FALSE(queue().hasQueue(session_));
}

}  // namespace
