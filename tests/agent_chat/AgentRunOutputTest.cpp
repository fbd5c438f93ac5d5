// The state of an agent's run per session as the server reports it: stale and
// out-of-order reports, the guard of a run being stopped, the withdrawal of a
// stopped partial reply, the end of a run, the reply to a state query, the
// stop acknowledgement and the expiry of forgotten states, on a manual clock
// with the development back end as the link's far end.
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include "AgentStateFixture.h"
#include "DevAgentLiveState.h"

using namespace nolu;
using nolu::test::AgentStateEndToEnd;

namespace {

class AgentRunOutputTest : public AgentStateEndToEnd {};

// One packet and the state expected after it. The fields are the members of a JSON object without
// its braces. The expected text reads state, run id, generation/revision, so "running A 3/0" is
// run A in generation 3 without a revision, and "-" means nothing is stored.
struct ScriptStep {
  const char* packet;  // "status", "get_resp" or "stop_ack"
  const char* fields;
  const char* expect;  // the stored state afterwards
};

// The steps share one session and build on each other, so their order is part of the case.
struct Script {
  const char* name;
  std::vector<ScriptStep> steps;
};

// Runs each script from an empty state and compares the stored state after every step, which also
// catches a report that should have been dropped but changed something.
TEST_F(AgentRunOutputTest, ReportScriptsKeepOnlyTheNewestStateOfTheRun) {
  // Generation outranks time: with generation 3 stored, reports of generation 0 and 2 lose despite
  // the time 9000, and generation 4 wins with the time 1000. Within one run the revision decides:
  // after 5, another 5 and the string "4" are dropped, while 0 counts as unknown and is taken. A
  // stored stopping state is stricter, as there a report of the same run with revision 0, or one
  // without a run id, is held off.
  const std::vector<Script> scripts = {
      {"an unnumbered or older generation is dropped; a newer one wins even with an older time",
       {{"status", R"("state":"running","run_id":"A","dispatch_generation":3,"updated_at":5000)", "running A 3/0"},
        {"status", R"("state":"queued","run_id":"B","dispatch_generation":0,"updated_at":9000)", "running A 3/0"},
        {"status", R"("state":"queued","run_id":"B","dispatch_generation":2,"updated_at":9000)", "running A 3/0"},
        {"status", R"("state":"queued","run_id":"B","dispatch_generation":4,"updated_at":1000)", "queued B 4/0"}}},
      {"another run of the same generation is dropped",
       {{"status", R"("state":"running","run_id":"A","dispatch_generation":2)", "running A 2/0"},
        {"status", R"("state":"running","run_id":"B","dispatch_generation":2)", "running A 2/0"}}},
      {"a revision that is not newer is dropped; an unknown revision is taken",
       {{"status", R"("state":"running","run_id":"A","dispatch_generation":1,"revision":5)", "running A 1/5"},
        {"status", R"("state":"streaming","run_id":"A","dispatch_generation":1,"revision":5)", "running A 1/5"},
        {"status", R"("state":"streaming","run_id":"A","dispatch_generation":1,"revision":"4")", "running A 1/5"},
        {"status", R"("state":"streaming","run_id":"A","dispatch_generation":1,"revision":0)", "streaming A 1/0"}}},
      {"without generations an older report is dropped",
       {{"status", R"("state":"running","run_id":"A","updated_at":5000)", "running A 0/0"},
        {"status", R"("state":"queued","run_id":"A","updated_at":4000)", "running A 0/0"},
        {"status", R"("state":"queued","run_id":"A","updated_at":6000)", "queued A 0/0"}}},
      {"a report without session or state is ignored",
       {{"status", R"("state":"","run_id":"A")", "-"}, {"status", R"("state":"  ","run_id":"A")", "-"}}},
      {"stopping: a newer revision of the same run gets through",
       {{"status", R"("state":"stopping","run_id":"A","dispatch_generation":1,"revision":6)", "stopping A 1/6"},
        {"status", R"("state":"running","run_id":"A","dispatch_generation":1,"revision":7)", "running A 1/7"}}},
      {"stopping: the same run without a revision is held off",
       {{"status", R"("state":"stopping","run_id":"A","dispatch_generation":1,"revision":6)", "stopping A 1/6"},
        {"status", R"("state":"running","run_id":"A","dispatch_generation":1,"revision":0)", "stopping A 1/6"}}},
      {"stopping: another known run gets through",
       {{"status", R"("state":"stopping","run_id":"A","dispatch_generation":1,"revision":6)", "stopping A 1/6"},
        {"status", R"("state":"running","run_id":"B","dispatch_generation":2,"revision":1)", "running B 2/1"}}},
      {"stopping: a report without a run id is held off",
       {{"status", R"("state":"stopping","run_id":"A","revision":6)", "stopping A 0/6"},
        {"status", R"("state":"running","revision":7)", "stopping A 0/6"}}},
      {"stopping: the run's terminal report removes it",
       {{"status", R"("state":"stopping","run_id":"A","dispatch_generation":1,"revision":6)", "stopping A 1/6"},
        {"status", R"("state":"completed","run_id":"A","dispatch_generation":1,"revision":7)", "-"}}},
      {"a terminal report of another run or without a state changes nothing",
       {{"status", R"("state":"failed","run_id":"A")", "-"},
        {"status", R"("state":"running","run_id":"A")", "running A 0/0"},
        {"status", R"("state":"stopped","run_id":"B")", "running A 0/0"},
        {"status", R"("state":" completed ","run_id":"A")", "-"}}},
      {"a state query's reply: active applies the status, an older resolution keeps the state",
       {{"get_resp", R"("active":true,"status":{"session_id":"S","state":"running","run_id":"A","updated_at":5000})",
         "running A 0/0"},
        {"get_resp", R"("active":false,"resolved_at":4000)", "running A 0/0"},
        {"get_resp", R"("active":false,"resolved_at":6000)", "-"}}},
      {"a state query's reply without a time ends the run",
       {{"status", R"("state":"running","run_id":"A","updated_at":5000)", "running A 0/0"},
        {"get_resp", R"("active":"true","status":{"state":"running"})", "-"}}},
      {"an accepted stop marks the run as stopping; the refusal of a run with a stream removes it",
       {{"status", R"("state":"streaming","run_id":"A","stream_msg_id":"m1","can_stop":true)", "streaming A 0/0"},
        {"stop_ack", R"("accepted":true,"run_id":"A","updated_at":7000)", "stopping A 0/0"},
        {"stop_ack", R"("accepted":false,"msg":"busy")", "-"}}},
      {"a refused stop of a run without a stream keeps it",
       {{"status", R"("state":"running","run_id":"A")", "running A 0/0"},
        {"stop_ack", R"("accepted":false)", "running A 0/0"},
        {"stop_ack", R"("accepted":"true")", "running A 0/0"}}},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    // Without this the first step would be judged against the state the previous script left
    // behind.
    outputs().remove(session_);
    int n = 0;
    for (const ScriptStep& step : script.steps) {
      Json p = report(QString::fromUtf8(step.fields));
      // The nested status carries a session id of its own, which has to match the fixture's
      // session. Setting it in every row also means that the row with "active":"true" ends the run
      // because a string is not taken as true, not because the session is absent.
      if (p.contains("status")) p["status"]["session_id"] = session_.toStdString();
      const std::string kind = step.packet;
      // The kinds exclude each other, so exactly one of these three calls runs for each step.
      if (kind == "status") runs().applyAgentOutputStatus(p);
      if (kind == "get_resp") runs().applyAgentOutputGetResp(p);
      if (kind == "stop_ack") runs().applyAgentOutputStopAck(p);
      EXPECT_EQ(stored(session_), QString::fromUtf8(step.expect)) << "step " << n;
      ++n;
    }
  }
}

// An accepted stop edits the stored state in place: the state becomes stopping, the stop is no
// longer offered and the acknowledgement's time replaces 5000. No toast appears for it; only
// refusals are told to the user.
TEST_F(AgentRunOutputTest, StopAcknowledgementEditsTheStateAndTellsTheUserOfARefusal) {
  runs().applyAgentOutputStatus(report(R"("state":"running","run_id":"A","can_stop":true,"updated_at":5000)"));
  runs().applyAgentOutputStopAck(report(R"("accepted":true,"run_id":"A","updated_at":7000)"));
  const Json s = *outputs().stateOf(session_);
  EXPECT_EQ(s["state"], "stopping");
  EXPECT_EQ(s["can_stop"], false);
  EXPECT_EQ(s["updated_at"], 7000);
  EXPECT_TRUE(toasts_.isEmpty());

  // The server's reason is shown trimmed. The second refusal has an empty reason and falls back to
  // the translated text, so the list below holds two toasts in this order.
  runs().applyAgentOutputStopAck(report(R"("accepted":false,"msg":" agent busy ")"));
  runs().applyAgentOutputStopAck(report(R"("accepted":false,"msg":"")"));
  EXPECT_EQ(toasts_,
            (QStringList{QStringLiteral("agent busy"), i18n(QStringLiteral("chat_agent_output_stop_failed"))}));

  // An accepted stop without a state marks nothing.
  runs().applyAgentOutputStopAck(report(R"("accepted":true)", QStringLiteral("other")));
  EXPECT_FALSE(outputs().contains(QStringLiteral("other")));
}

// Numbers and strings are converted into each other where a field needs it: run id 7 becomes "7",
// generation "3" becomes 3, revision 2.0 becomes 2 and the time "5000" becomes 5000. Texts are
// trimmed and a null reason becomes empty. The stop flag is strict: the string "true" is stored as
// false.
TEST_F(AgentRunOutputTest, StoredStateKeepsTheThirteenFieldsReadLeniently) {
  runs().applyAgentOutputStatus(report(
      R"("state":" streaming ","run_id":7,"dispatch_generation":"3","revision":2.0,"scope":"direct","owner_id":" u1 ",)"
      R"("agent_id":"a1","trigger_msg_id":"t1","stream_msg_id":"","can_stop":"true","stop_reason":null,"updated_at":"5000")"));
  const Json s = *outputs().stateOf(session_);
  // Comparing the whole object also fails on a field too many or too few. The session id was not
  // among the fields above, yet it is part of the stored state.
  EXPECT_EQ(s, Json::parse(QStringLiteral(R"({"state":"streaming","run_id":"7","session_id":"%1",)"
                                          R"("dispatch_generation":3,"revision":2,"scope":"direct","owner_id":"u1",)"
                                          R"("agent_id":"a1","trigger_msg_id":"t1","stream_msg_id":"",)"
                                          R"("can_stop":false,"stop_reason":"","updated_at":5000})")
                               .arg(session_)
                               .toStdString()));
}

TEST_F(AgentRunOutputTest, StoppingThatNamesAStreamingReplyWithdrawsIt) {
  // A fatal failure inside a helper only leaves the helper; this macro makes it end the test too,
  // before later checks run on a chat that is not streaming.
  ASSERT_NO_FATAL_FAILURE(streamInOpenChat(QStringLiteral("m9")));
  runs().applyAgentOutputStatus(report(R"("state":"streaming","run_id":"A","revision":1,"stream_msg_id":"m9")"));

  // A stopping report naming a reply that no longer streams is late: ignored.
  runs().applyAgentOutputStatus(report(R"("state":"stopping","run_id":"A","revision":2,"stream_msg_id":"m404")"));
  // The late report left no trace, not even its revision: the stored one is still 1.
  EXPECT_EQ(stored(session_), QStringLiteral("streaming A 0/1"));

  // This names the reply that does stream, so the state changes and the partial reply is withdrawn
  // from the stream tracking, the chat window and the stored texts alike.
  runs().applyAgentOutputStatus(report(R"("state":"stopping","run_id":"A","revision":3,"stream_msg_id":"m9")"));
  EXPECT_EQ(stored(session_), QStringLiteral("stopping A 0/3"));
  EXPECT_FALSE(streams().streamingMsgIds().contains(QStringLiteral("m9")));
  EXPECT_FALSE(windowShows(QStringLiteral("m9")));
  EXPECT_TRUE(im_->features().texts.currentText(QStringLiteral("m9")).isEmpty());
}

TEST_F(AgentRunOutputTest, TheRunsEndEndsItsStreamAndTheAgentsComposing) {
  ASSERT_NO_FATAL_FAILURE(streamInOpenChat(QStringLiteral("m9")));
  SessionActivity composing;
  composing.session_id = session_;
  composing.kind = QStringLiteral("composing");
  composing.active = true;
  // The same id is the agent id of the report below, which is how the run's end finds this
  // activity.
  composing.actor_id = bob_;
  composing.actor_type = QStringLiteral("agent");
  composing.updated_at = clock_.nowMs();
  activity().applyActivity(composing);
  runs().applyAgentOutputStatus(
      report(QStringLiteral(R"("state":"streaming","run_id":"A","stream_msg_id":"m9","agent_id":"%1")").arg(bob_)));
  // Makes sure a stream is in flight beforehand, or its absence at the end would prove nothing.
  ASSERT_TRUE(runs().hasAgentStreamInFlight(session_));

  // The terminal report names neither the stream nor the agent: the stored
  // state's are used.
  runs().applyAgentOutputStatus(report(R"("state":"completed","run_id":"A")"));
  EXPECT_EQ(stored(session_), QStringLiteral("-"));
  EXPECT_FALSE(streams().streamingMsgIds().contains(QStringLiteral("m9")));
  EXPECT_FALSE(runs().hasAgentStreamInFlight(session_));
  EXPECT_TRUE(activity().activitiesOf(session_).empty());
}

TEST_F(AgentRunOutputTest, AnInactiveQueryReplyEndsTheSessionsStreams) {
  ASSERT_NO_FATAL_FAILURE(streamInOpenChat(QStringLiteral("m9")));
  runs().applyAgentOutputStatus(report(R"("state":"streaming","run_id":"A","stream_msg_id":"m9","updated_at":5000)"));
  // A resolution time of 0 counts as unknown, so it is not held to be older than the stored 5000,
  // and the reply ends both the run's state and its stream.
  runs().applyAgentOutputGetResp(report(R"("active":false,"resolved_at":0)"));
  EXPECT_EQ(stored(session_), QStringLiteral("-"));
  EXPECT_FALSE(streams().streamingMsgIds().contains(QStringLiteral("m9")));
}

// Three states with different ages share one timer: one reported now, one long overdue and one
// without a server time. The clock moves to the last millisecond before each limit and then over
// it.
TEST_F(AgentRunOutputTest, ForgottenStatesExpireNinetySecondsAfterTheirReport) {
  const qint64 now = clock_.nowMs();
  const QString fresh = QStringLiteral("s-fresh");
  const QString old = QStringLiteral("s-old");
  const QString timeless = QStringLiteral("s-timeless");
  runs().applyAgentOutputStatus(report(QStringLiteral(R"("state":"running","updated_at":%1)").arg(now), fresh));
  EXPECT_EQ(runs().pruneDelayMs(), AgentRunOutput::kStateLifetimeMs);
  // Long past: the delay never falls below a second.
  runs().applyAgentOutputStatus(report(QStringLiteral(R"("state":"running","updated_at":%1)").arg(now - 500'000), old));
  // The old state is the next one due, so it sets the delay. It is overdue already, and the delay
  // is raised to the lower bound instead of going negative.
  EXPECT_EQ(runs().pruneDelayMs(), AgentRunOutput::kPruneMinDelayMs);

  clock_.advance(1000);
  EXPECT_FALSE(outputs().contains(old));
  // No server time: it expires 90 s after it came in, like the others.
  runs().applyAgentOutputStatus(report(R"("state":"running")", timeless));
  // The prune that removed the old state must leave the others and stay armed for them.
  EXPECT_TRUE(outputs().contains(fresh));
  EXPECT_TRUE(outputs().contains(timeless));
  EXPECT_TRUE(runs().isPruneArmed());

  // Together with the 1000 ms already passed this is one millisecond short of the lifetime of the
  // fresh state.
  clock_.advance(AgentRunOutput::kStateLifetimeMs - 1000 - 1);
  EXPECT_TRUE(outputs().contains(fresh));
  clock_.advance(1);
  EXPECT_FALSE(outputs().contains(fresh));
  EXPECT_TRUE(outputs().contains(timeless));
  // The timeless state came in 1000 ms after the fresh one, so it runs out 1000 ms later. With
  // nothing left to expire the timer is no longer armed.
  clock_.advance(1000);
  EXPECT_FALSE(outputs().contains(timeless));
  EXPECT_FALSE(runs().isPruneArmed());

  // Alone, a state without a server time still arms the timer: the agent
  // never looks busy for good.
  runs().applyAgentOutputStatus(report(R"("state":"running")", timeless));
  EXPECT_TRUE(runs().isPruneArmed());
  clock_.advance(AgentRunOutput::kStateLifetimeMs);
  EXPECT_FALSE(outputs().contains(timeless));
}

TEST_F(AgentRunOutputTest, AStateOutlivesItsTimeWhileItsReplyStillStreams) {
  // The stream must be tracked before the clock moves, since it is what holds the state past its
  // lifetime.
  markStreamingElsewhere(QStringLiteral("m9"), session_);
  runs().applyAgentOutputStatus(report(R"("state":"streaming","run_id":"A","stream_msg_id":"m9")"));
  clock_.advance(AgentRunOutput::kStateLifetimeMs + 5000);
  EXPECT_EQ(stored(session_), QStringLiteral("streaming A 0/0"));
  // The state is overdue but kept, so the check is repeated at the shortest interval until the
  // stream ends.
  EXPECT_EQ(runs().pruneDelayMs(), AgentRunOutput::kPruneMinDelayMs);

  runs().endStreamTracking(QStringLiteral("m9"));
  // With the stream no longer tracked, the next check finds nothing that holds the state and
  // removes it.
  clock_.advance(AgentRunOutput::kPruneMinDelayMs);
  EXPECT_EQ(stored(session_), QStringLiteral("-"));
}

TEST_F(AgentRunOutputTest, DeletingTheStreamedReplyTakesItsRunStateWithIt) {
  const QString other = QStringLiteral("s2");
  runs().applyAgentOutputStatus(report(R"("state":"streaming","run_id":"A","stream_msg_id":"m1")"));
  // This state is stopping and names no stream, the second way in which a deleted message can
  // match a state.
  runs().applyAgentOutputStatus(report(R"("state":"stopping","run_id":"B")", other));
  // The state names m1 as its streamed reply, so deleting m2 must leave it alone.
  runs().clearAgentOutputForDeletedMessage(QStringLiteral("m2"), session_);
  EXPECT_EQ(stored(session_), QStringLiteral("streaming A 0/0"));
  // The store removes the reply: its state goes.
  ASSERT_TRUE(QCoro::waitFor(db_->removeMessage(session_, QStringLiteral("m1"))).hasValue());
  // The store's news of the removal reaches the run state through the event loop, so the test
  // waits for it instead of comparing at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return stored(session_) == QStringLiteral("-"); }, kWaitMs));
  // Stopping without a stream: any deleted message of the session ends it.
  runs().clearAgentOutputForDeletedMessage(QStringLiteral("x"), other);
  EXPECT_EQ(stored(other), QStringLiteral("-"));
}

// The same three kinds of packet as in the scripts, but sent as frames by the server, which shows
// that each frame type is routed to its handler.
TEST_F(AgentRunOutputTest, ReportsArriveThroughTheLinksRouter) {
  connectLink();
  const Json status = report(R"("state":"running","run_id":"A","dispatch_generation":1,"revision":1)");
  ims().push(dev::ImSocketServer::frame(QStringLiteral("agent_output_status"), clock_.nowMs(), status));
  // The next frame depends on this one: an accepted stop marks nothing while no state is stored.
  ASSERT_TRUE(QTest::qWaitFor([&] { return outputs().contains(session_); }, kWaitMs));
  ims().push(dev::ImSocketServer::frame(QStringLiteral("agent_output_stop_ack"), clock_.nowMs(),
                                        report(R"("accepted":true,"run_id":"A")")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return stored(session_).startsWith(QStringLiteral("stopping")); }, kWaitMs));
  ims().push(
      dev::ImSocketServer::frame(QStringLiteral("agent_output_get_resp"), clock_.nowMs(), report(R"("active":false)")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !outputs().contains(session_); }, kWaitMs));
}

// A run that starts while the link is down is learned of by asking. After the new sign-in the
// client queries the open session and announces its composing state again, without either being
// triggered by the test.
TEST_F(AgentRunOutputTest, AfterTheLinkSignsInAgainTheOpenSessionsRunIsAskedForAndRestored) {
  connectLink();
  enter(session_);
  // Set before the link drops, so any composing frame seen after the reconnect is a repeat and not
  // the first announcement.
  activity().setComposing(session_, true);
  dropLink();
  // The run starts while the link is down: its report never arrives.
  msg().liveState().runStarted(session_, bob_, QStringLiteral("t1"), QStringLiteral("a question"));
  // Drops the frames of the first connection, so the checks below see only what is sent from here
  // on.
  ims().clearReceived();
  ASSERT_TRUE(awaitReconnect());
  ASSERT_TRUE(QTest::qWaitFor([&] { return outputs().contains(session_); }, kWaitMs));
  // One entry is added for each query received, so the comparison with a list of one fails both
  // when no query was sent and when it was sent twice.
  QStringList asked;
  for (const QByteArray& frame : ims().receivedOf(QStringLiteral("agent_output_get"))) {
    const Json f = Json::parse(frame.toStdString());
    EXPECT_EQ(f["payload"], Json({{"session_id", session_.toStdString()}}));
    EXPECT_TRUE(f["seq"].is_number_integer());
    asked << session_;
  }
  EXPECT_EQ(asked, QStringList{session_});
  // The user is still composing there, and the server hears it again.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Looks through all activity frames received so far, as the wanted one need not be the
        // first.
        for (const QByteArray& frame : ims().receivedOf(QStringLiteral("session_activity_set"))) {
          const Json p = Json::parse(frame.toStdString())["payload"];
          if (p["kind"] == "composing" && p["active"] == true && p["session_id"] == session_.toStdString()) return true;
        }
        return false;
      },
      kWaitMs));
  const Json s = *outputs().stateOf(session_);
  // These values come from the run started during the outage, so they can only have arrived after
  // the reconnect.
  EXPECT_EQ(s["state"], "running");
  EXPECT_EQ(s["trigger_msg_id"], "t1");
  EXPECT_EQ(s["agent_id"], bob_.toStdString());

  // Its end, reported on the live link, clears it.
  msg().liveState().runEnded(session_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !outputs().contains(session_); }, kWaitMs));
}

}  // namespace
