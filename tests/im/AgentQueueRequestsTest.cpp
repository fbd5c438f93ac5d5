/*
 * Checks hold and edit requests for an agent's queue over a live socket to a test server. A
 * request is started as a coroutine, the server records the frame, and the test pushes an answer,
 * advances clock_ or signs out to end it. The result lands in an optional that stays empty while
 * the request is pending. Reply timeouts run on clock_, while socket traffic takes real time and
 * is waited for.
 */
#include "core/Clock.h"
#include "core/json/JsonText.h"
#include "im/ImService.h"
#include "im/PlainMessagingDeps.h"
#include "im/agents/AgentQueueRequests.h"
#include "im/packets/ImFrame.h"
#include "im/store/LocalDb.h"
#include "support/QtPrinters.h"

#include "DevServer.h"
#include "SignedInClient.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using namespace nolu;
using nolu::dev::DevServer;

namespace {

// This limits real waiting for the event loop and the socket. The reply timeout of a request is
// separate: it passes only when clock_ is advanced.
constexpr int kQueueWaitMs = 5000;

// The coroutine starts running at the call and continues after the caller drops the returned task.
// It writes *out when the request ends, so the optional must live until then.
QCoro::Task<> collect(QCoro::Task<QueueRequestResult> task, std::optional<QueueRequestResult>* out) {
  *out = co_await std::move(task);
}

// Puts a result into one comparable string in the order ok, held, error, timedOut. A request that
// ended without an answer reads {false, false, "", true}.
std::string show(const std::optional<QueueRequestResult>& r) {
  if (!r) return "pending";
  return QStringLiteral("{%1, %2, \"%3\", %4}")
      .arg(r->ok ? "true" : "false", r->held ? "true" : "false", r->error, r->timedOut ? "true" : "false")
      .toStdString();
}

// The queue requests over a real link to the development back end, which
// records what the client writes; the answers are pushed by the test.
class AgentQueueRequestsTest : public test::SignedInClient {
 protected:
  // Assembles the service without connecting it, so a test can also look at requests made while
  // the link is down. The hook records each change of an item's held mark as "session|event|held
  // or released|reason".
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startServer());
    // Signed in on the link only: no user's store is open.
    im_ = assembleImService(ImServiceDeps(test::signedInAuth([this] { return token_; }, {})),
                            plainMessagingDeps(db_, clock_));
    queue_ = &im_->features().queue;
    queue_->setSetQueueItemHeld([this](const QString& sid, const QString& eid, bool held, const QString& reason) {
      heldCalls_ << QStringLiteral("%1|%2|%3|%4").arg(sid, eid, held ? "held" : "released", reason);
    });
  }

  void connect() {
    im_->connectTo(server_->imUrl());
    ASSERT_TRUE(QTest::qWaitFor([&] { return im_->stage() == ImConnectionStage::connected; }, kQueueWaitMs));
  }

  // The payloads of the frames of one kind the server received, once `count` arrived.
  QList<Json> written(const char* cmd, int count) {
    // EXPECT is used because ASSERT cannot leave a function that returns a value. The wait accepts
    // more than count frames, and all of them are returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ims().receivedOf(cmd).size() >= count; }, kQueueWaitMs)) << cmd;
    QList<Json> out;
    for (const QByteArray& text : ims().receivedOf(cmd)) out << Json::parse(text.toStdString());
    return out;
  }

  // Answers go out with seq 1, whatever seq the request had, so a request is matched to its answer
  // by session and event id.
  void answer(const char* cmd, Json payload) { ims().push(dev::ImSocketServer::frame(cmd, 1, payload)); }

  AgentQueueRequests* queue_ = nullptr;
  QStringList heldCalls_;
};

}  // namespace

TEST_F(AgentQueueRequestsTest, HoldIsWrittenAndSettledByTheAnswerOfItsEvent) {
  connect();
  std::optional<QueueRequestResult> result;
  // Both ids are passed with spaces around them and must be trimmed in the hook call as well as in
  // the frame.
  collect(queue_->setEventHold(" e1 ", true, "editing", " s1 "), &result);
  EXPECT_EQ(heldCalls_, QStringList{"s1|e1|held|editing"});  // shown before the answer

  const QList<Json> holds = written("event_hold", 1);
  EXPECT_EQ(holds[0]["seq"], clock_.nowMs());
  EXPECT_EQ(holds[0]["payload"],
            (Json{{"session_id", "s1"}, {"event_id", "e1"}, {"hold", true}, {"reason", "editing"}}));
  EXPECT_FALSE(result);

  answer("event_hold_result", Json{{"session_id", "s2"}, {"event_id", "e1"}, {"ok", true}, {"held", true}});
  answer("event_hold_result", Json{{"session_id", "s1"}, {"event_id", "e1"}, {"ok", true}, {"held", true}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kQueueWaitMs));
  EXPECT_EQ(show(result), "{true, true, \"\", false}");
  // Each answer also reaches the hook, with an empty reason, even the one for s2, where nothing
  // was requested. The first entry is the request's own early mark.
  EXPECT_EQ(heldCalls_, (QStringList{"s1|e1|held|editing", "s2|e1|held|", "s1|e1|held|"}));
  EXPECT_EQ(queue_->pendingHoldCount(), 0);
  EXPECT_TRUE(ims().receivedOf("queue_snapshot_query").isEmpty());
}

TEST_F(AgentQueueRequestsTest, EachRequestEndsWithExactlyOneResult) {
  connect();
  // A newer request for the same event replaces the older one at once.
  std::optional<QueueRequestResult> first, second;
  collect(queue_->setEventHold("e1", true, "manual", "s1"), &first);
  collect(queue_->setEventHold("e1", false, "manual", "s1"), &second);
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, kQueueWaitMs));
  // The replaced request ends as timed out although the clock has not moved. The newer one stays
  // pending and takes the answer.
  EXPECT_EQ(show(first), "{false, false, \"\", true}");
  EXPECT_FALSE(second);
  answer("event_hold_result", Json{{"session_id", "s1"}, {"event_id", "e1"}, {"ok", false}, {"error", "gone"}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.has_value(); }, kQueueWaitMs));
  EXPECT_EQ(show(second), "{false, false, \"gone\", false}");
  // Both failures ask for the queue again.
  const QList<Json> snapshots = written("queue_snapshot_query", 2);
  EXPECT_EQ(snapshots[0]["payload"], (Json{{"session_id", "s1"}}));

  // No answer within 5 s: timed out; a late answer finds nothing to settle.
  std::optional<QueueRequestResult> edit;
  // Content is sent exactly as typed, with its outer spaces. Trimming matters only when deciding
  // whether the text is blank, as the next test shows.
  collect(queue_->queueEdit("  new text ", "e2", "s1"), &edit);
  const QList<Json> edits = written("queue_edit", 1);
  EXPECT_EQ(edits[0]["payload"], (Json{{"session_id", "s1"}, {"event_id", "e2"}, {"content", "  new text "}}));
  // One millisecond short of the limit the edit is still open; the next advance reaches it
  // exactly.
  clock_.advance(AgentQueueRequests::kReplyTimeoutMs - 1);
  EXPECT_FALSE(edit);
  clock_.advance(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit.has_value(); }, kQueueWaitMs));
  EXPECT_EQ(show(edit), "{false, false, \"\", true}");
  answer("queue_edit_result", Json{{"session_id", "s1"}, {"event_id", "e2"}, {"ok", true}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !im_->router().isChainBusy(InboundChain::Main); }, kQueueWaitMs));
  EXPECT_EQ(show(edit), "{false, false, \"\", true}");
  EXPECT_EQ(queue_->pendingEditCount(), 0);
  EXPECT_EQ(ims().receivedOf("queue_snapshot_query").size(), 2);  // edits ask for nothing
}

TEST_F(AgentQueueRequestsTest, BadInputIsRefusedLocallyAndAClosedLinkTimesOut) {
  struct Case {
    const char* name;
    std::function<QCoro::Task<QueueRequestResult>(AgentQueueRequests&)> request;
    const char* result;
  };
  const std::vector<Case> cases = {
      {"blank session", [](AgentQueueRequests& q) { return q.setEventHold("e1", true, "manual", "  "); },
       "{false, false, \"bad_request\", false}"},
      {"blank event", [](AgentQueueRequests& q) { return q.queueEdit("text", " ", "s1"); },
       "{false, false, \"bad_request\", false}"},
      {"blank content", [](AgentQueueRequests& q) { return q.queueEdit(" \n ", "e1", "s1"); },
       "{false, false, \"empty_content\", false}"},
  };
  for (const Case& c : cases) {
    std::optional<QueueRequestResult> result;
    collect(c.request(*queue_), &result);
    // No event loop runs between the call and this check, so a refusal has to be ready at once. It
    // also comes before the hook and before anything is registered as pending.
    EXPECT_EQ(show(result), c.result) << c.name;
  }
  EXPECT_TRUE(heldCalls_.isEmpty());
  EXPECT_EQ(queue_->pendingHoldCount() + queue_->pendingEditCount(), 0);

  // The link is down: nothing is written, the caller hears after 5 s.
  std::optional<QueueRequestResult> result;
  collect(queue_->setEventHold("e1", true, "manual", "s1"), &result);
  clock_.advance(AgentQueueRequests::kReplyTimeoutMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kQueueWaitMs));
  EXPECT_EQ(show(result), "{false, false, \"\", true}");
  EXPECT_TRUE(ims().received().isEmpty());
}

TEST_F(AgentQueueRequestsTest, SignOutEndsPendingRequestsWithoutAskingTheLinkAgain) {
  connect();
  std::optional<QueueRequestResult> hold, edit;
  collect(queue_->setEventHold("e1", true, "manual", "s1"), &hold);
  collect(queue_->queueEdit("text", "e2", "s1"), &edit);
  // Waits until the edit has reached the server. The hold was sent before it, so both requests are
  // under way when the sign-out happens.
  written("queue_edit", 1);
  im_->resetForSignOut();
  ASSERT_TRUE(QTest::qWaitFor([&] { return hold.has_value() && edit.has_value(); }, kQueueWaitMs));
  // Signing out ends both requests in the same form as a timeout, without any time passing.
  EXPECT_EQ(show(hold), "{false, false, \"\", true}");
  EXPECT_EQ(show(edit), "{false, false, \"\", true}");
  EXPECT_EQ(queue_->pendingHoldCount() + queue_->pendingEditCount(), 0);

  // A frame written now arrives after anything the reset might have sent.
  im_->sendPacket(makeImFrame("ping", 1));
  written("ping", 1);
  // A hold that fails otherwise asks for the queue again, as in the replacement test; one ended by
  // sign-out must not. The ping proves that the link is still open, so a query would have been
  // seen.
  EXPECT_TRUE(ims().receivedOf("queue_snapshot_query").isEmpty());
  clock_.advance(AgentQueueRequests::kReplyTimeoutMs);  // the old timers are gone
  EXPECT_EQ(show(hold), "{false, false, \"\", true}");
}
