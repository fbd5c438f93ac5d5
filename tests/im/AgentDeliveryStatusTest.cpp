/*
 * Feeds server packets into an assembled IM service and checks what becomes of an agent's delivery
 * status, retry, delegate and bind replies. A test stores a trigger message, pushes JSON frames
 * through the inbound router and waits for its chains to go idle. It then compares the stored row
 * with the copy in the open window, and often the session's output state and the toasts as well.
 * Time passes only when a test advances clock_, so grace periods are checked to the millisecond.
 * The second fixture builds on the first and also records the store's update announcements.
 */
#include "SignedInClient.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "im/ImService.h"
#include "im/MessageRows.h"
#include "im/PlainMessagingDeps.h"
#include "im/agents/AgentDeliveryStatus.h"
#include "im/agents/AgentOutputStates.h"
#include "im/agents/InboundAgentReplies.h"
#include "im/store/LocalDb.h"
#include "im/store/LocalStoreChangeBus.h"
#include "im/window/MessageWindow.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <optional>
#include <vector>

using namespace nolu;

namespace {

// The IM service as the app composes it, on a store in a temporary folder,
// chat "s1" open, no link: packets go straight into the dispatcher.
class AgentDeliveryStatusTest : public test::SignedInClient {
 public:
  // The feature pointers are borrowed from im_, so they can be taken only after assembleOffline
  // has succeeded; ASSERT_NO_FATAL_FAILURE stops the setup here if it did not. Session s1 is
  // entered last, which is why a trigger in s1 has a window copy and one in s2 does not.
  void SetUp() override {
    FrameScheduler::setApp(&frames_);
    ASSERT_NO_FATAL_FAILURE(assembleOffline(QStringLiteral("u1"), false));
    window_ = &im_->features().window;
    delivery_ = &im_->features().delivery;
    outputs_ = &im_->features().outputs;
    window_->enterSession(QStringLiteral("s1"));
  }

  // The service goes first, while the frame scheduler is still registered. frames_ is a member of
  // this fixture and is destroyed before the base class's im_, so leaving either step out would
  // let a dead scheduler be reached.
  void TearDown() override {
    im_.reset();
    FrameScheduler::setApp(nullptr);
  }

  // Sends one packet as JSON text and returns when both the stream and the main chain are idle, so
  // the caller can check results directly. The limit is 5 s of real time, apart from clock_. A
  // failed ASSERT here leaves only this helper; the calling test runs on.
  void deliver(const char* cmd, Json payload) {
    const Json frame{{"cmd", cmd}, {"seq", 1}, {"payload", std::move(payload)}};
    InboundRouter& router = im_->router();
    router.onMessage(QByteArray::fromStdString(frame.dump()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !router.isChainBusy(InboundChain::Stream) && !router.isChainBusy(InboundChain::Main); }, 5000));
  }

  // A user's message that triggers the agent: stored, and shown in the window
  // when it belongs to the open chat.
  void addTrigger(const QString& msgId, const QString& sessionId = QStringLiteral("s1")) {
    // The row has no agent_delivery_status of its own, so storedStatus reads it as "" until a
    // report is applied. The "success" here is the message's own status and is not what these
    // tests compare.
    const Json row{{"msg_id", msgId.toStdString()},
                   {"session_id", sessionId.toStdString()},
                   {"sender_id", "u1"},
                   {"content", "question"},
                   {"status", "success"},
                   {"created_at", clock_.nowMs()}};
    // Announced by the store: the open chat (s1) shows it.
    ASSERT_TRUE(QCoro::waitFor(db_.storeNewMessage(messageRow(row))).hasValue());
  }

  // The generation is fixed at 1, so the revision alone orders the reports of one trigger: 3 beats
  // 1, and a 2 that comes after 3 is stale.
  static Json report(const QString& trigger, const char* status, qint64 revision, const char* session = "s1") {
    return Json{{"trigger_msg_id", trigger.toStdString()},
                {"status", status},
                {"session_id", session},
                {"dispatch_generation", 1},
                {"revision", revision}};
  }

  // Keeps two outcomes apart: "<no row>" when the read fails or finds nothing, and an empty string
  // when the row exists but holds no status. A test that expects "" therefore cannot pass because
  // the message is missing.
  QString storedStatus(const QString& msgId) {
    auto row = QCoro::waitFor(db_.getMessageByMsgId(msgId));
    if (!row.hasValue() || !row.value()) return QStringLiteral("<no row>");
    const Json& value = (*row.value())["agent_delivery_status"];
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
  }

  // Reads the window's copy, which can differ from the store's. A message of a session that is not
  // open gives "<not in window>" instead of an empty status.
  QString windowStatus(const QString& msgId) const {
    auto m = window_->windowMessage(msgId);
    return m ? m->agent_delivery_status.value_or(QString()) : QStringLiteral("<not in window>");
  }

  // Writes the output state directly, with no packet. The entry is kept per session and names its
  // trigger, so a report about one trigger can be told from work on another in the same session.
  void agentWorksOn(const QString& trigger, const QString& sessionId = QStringLiteral("s1")) {
    outputs_->set(sessionId, Json{{"trigger_msg_id", trigger.toStdString()}, {"state", "running"}});
  }

  FrameScheduler frames_{FrameScheduler::Mode::Manual};
  // These three point into im_ and must not be used after TearDown has reset it.
  MessageWindow* window_ = nullptr;
  AgentDeliveryStatus* delivery_ = nullptr;
  AgentOutputStates* outputs_ = nullptr;
};

}  // namespace

// The gate is first called directly with pairs of reports, then filled to its limit, and last
// exercised through real packets, where a refused report must leave both store and window
// untouched.
TEST_F(AgentDeliveryStatusTest, RevisionGateDropsStaleReports) {
  struct Case {
    const char* name;
    // The first report carries g1 and r1, the second g2 and r2; a 0 stands for a number that is
    // not given. Generations are compared first, so 6/1 passes after 5/4, while 5/2 does not.
    qint64 g1, r1, g2, r2;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"older generation", 5, 0, 3, 0, false},
      {"same generation, older revision", 5, 4, 5, 2, false},
      {"same generation, same revision", 5, 4, 5, 4, false},
      {"same generation, no revision", 5, 4, 5, 0, true},
      {"no generation after a generation", 5, 4, 0, 0, false},
      {"newer generation, lower revision", 5, 4, 6, 1, true},
      {"neither after neither", 0, 0, 0, 0, true},
      {"same generation, newer revision", 2, 1, 2, 3, true},
  };
  for (const Case& c : cases) {
    // The case name doubles as the message id, so each case starts with no remembered entry and
    // its first report must be accepted.
    const QString trigger = QString::fromUtf8(c.name);
    ASSERT_TRUE(delivery_->acceptDeliveryRevision(trigger, Json{{"dispatch_generation", c.g1}, {"revision", c.r1}}))
        << c.name;
    EXPECT_EQ(delivery_->acceptDeliveryRevision(trigger, Json{{"dispatch_generation", c.g2}, {"revision", c.r2}}),
              c.accepted)
        << c.name;
  }

  // The gate remembers the newest 4096 messages: the oldest one's entry goes,
  // so a late report of it counts again.
  const Json newer{{"dispatch_generation", 2}, {"revision", 9}};
  const Json older{{"dispatch_generation", 1}, {"revision", 1}};
  ASSERT_TRUE(delivery_->acceptDeliveryRevision(QStringLiteral("first"), newer));
  // i runs from 1 to 4095, which together with "first" makes 4096 entries. The entries left by the
  // cases above are older, so they are pushed out before "first" is.
  for (int i = 1; i < AgentDeliveryStatus::kRevisionCap; ++i)
    delivery_->acceptDeliveryRevision(QStringLiteral("m%1").arg(i), newer);
  // A refused report does not renew the entry's place: "first" is still the oldest, and the next
  // new id pushes it out. If the refusal counted as use, the last check of this block would fail.
  EXPECT_FALSE(delivery_->acceptDeliveryRevision(QStringLiteral("first"), older));
  delivery_->acceptDeliveryRevision(QStringLiteral("one more"), newer);
  EXPECT_EQ(delivery_->revisionCount(), AgentDeliveryStatus::kRevisionCap);
  EXPECT_TRUE(delivery_->acceptDeliveryRevision(QStringLiteral("first"), older));

  // Through the packets: a late "received" never undoes "responded".
  addTrigger("500");
  deliver("agent_delivery_status", report("500", "received", 1));
  EXPECT_EQ(storedStatus("500"), "received");
  deliver("agent_delivery_status", report("500", "responded", 3));
  // Revisions arrive as 1, 3, 2. The last one belongs to the same generation but is below 3, so it
  // is dropped before it reaches the store or the window.
  deliver("agent_delivery_status", report("500", "received", 2));
  EXPECT_EQ(storedStatus("500"), "responded");
  EXPECT_EQ(windowStatus("500"), "responded");
}

// The chunk opens a stream in s1 that is never finished here. It names the session and its own
// msg_id 9510 but not the trigger, so the timeout of 510 is set aside because of the session it
// belongs to.
TEST_F(AgentDeliveryStatusTest, TimeoutWhileTheReplyStreamsIsDiscarded) {
  addTrigger("510");
  deliver("stream_chunk", Json{{"msg_id", "9510"},
                               {"session_id", "s1"},
                               {"delta_content", "working on it"},
                               {"chunk_seq", 1},
                               {"sender_id", "agent1"},
                               {"sender_type", 2}});
  test::LogCapture log;
  deliver("agent_delivery_status", report("510", "timeout", 1));
  EXPECT_EQ(storedStatus("510"), "");
  EXPECT_EQ(windowStatus("510"), "");
  // The empty statuses alone would also fit a timeout that is merely held back for the grace
  // period; the log line shows that it was discarded.
  EXPECT_TRUE(log.contains("⏭️ agent_delivery_status timeout discarded (streaming active) msg_id=510 session=s1"));
}

// Each case runs on one timeline: "received" and then a timeout at 0 s, the case's own event at 5
// s, a check 1 ms before 20 s, another at 20 s and the last at 40 s. The expected values follow
// from whether the event cancels the grace, restarts it or leaves it alone.
TEST_F(AgentDeliveryStatusTest, HeldBackTimeoutFollowsTheTwentySecondGrace) {
  struct Case {
    const char* name;
    // What happens 5 s into the grace (nothing when empty).
    std::function<void(AgentDeliveryStatusTest&, const QString& trigger)> meanwhile;
    const char* atEnd;   // stored status 20 s after the timeout report
    const char* later;   // 40 s after it
    bool outputCleared;  // the agent no longer shows as working
  };
  const std::vector<Case> cases = {
      {"no sign of the agent: applied after 20 s", {}, "timeout", "timeout", true},
      {"a chunk of the session cancels it",
       [](AgentDeliveryStatusTest& t, const QString& trigger) {
         // For trigger 601 this chunk has msg_id 9601 and no mention of 601. The session is what
         // links it to the pending timeout.
         t.deliver("stream_chunk", Json{{"msg_id", "9" + trigger.toStdString()},
                                        {"session_id", "s1"},
                                        {"delta_content", "x"},
                                        {"sender_id", "agent1"},
                                        {"sender_type", 2}});
       },
       "received", "received", false},
      {"a newer responded cancels it",
       [](AgentDeliveryStatusTest& t, const QString& trigger) {
         // Revision 3 is above the timeout's 2, so the gate lets it through; the new status is
         // stored and the pending timeout must not overwrite it later.
         t.deliver("agent_delivery_status", report(trigger, "responded", 3));
       },
       "responded", "responded", false},
      {"a newer responded in a batch cancels it",
       [](AgentDeliveryStatusTest& t, const QString& trigger) {
         t.deliver("agent_delivery_status_batch", Json{{"items", Json::array({report(trigger, "responded", 3)})}});
       },
       "responded", "responded", false},
      {"a second timeout inside the grace starts it again",
       [](AgentDeliveryStatusTest& t, const QString& trigger) {
         // The new grace starts at 5 s and ends at 25 s. The status is therefore still "received"
         // at 20 s and has become "timeout" by the check at 40 s.
         t.deliver("agent_delivery_status", report(trigger, "timeout", 3));
       },
       "received", "timeout", true},
      {"a stale responded changes nothing",
       [](AgentDeliveryStatusTest& t, const QString& trigger) {
         // Revision 1 is below the timeout's 2. The gate has to refuse it before anything is
         // cancelled, or a late packet could stop a valid timeout.
         t.deliver("agent_delivery_status", report(trigger, "responded", 1));
       },
       "timeout", "timeout", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh id per case, 600 to 605, keeps the revisions remembered for one case from refusing
    // the reports of the next.
    const QString trigger = QString::number(600 + n++);
    addTrigger(trigger);
    // Storing "received" first gives the later checks a visible value: as long as it is there, the
    // held-back timeout has not been written.
    deliver("agent_delivery_status", report(trigger, "received", 1));
    // This must come before the timeout report, because the sign that the agent is working on this
    // trigger is what makes the report wait.
    agentWorksOn(trigger);
    deliver("agent_delivery_status", report(trigger, "timeout", 2));
    EXPECT_TRUE(delivery_->isGracePending(trigger)) << c.name;
    EXPECT_EQ(storedStatus(trigger), "received") << c.name;

    clock_.advance(5000);
    if (c.meanwhile) c.meanwhile(*this, trigger);
    // With a grace of 20000 ms this advances 14999, which lands on 19999 ms after the report.
    // Where "timeout" is expected at the end, the row must still read "received"; the other cases
    // have settled by now. The std::string makes this a comparison of text, not of pointers.
    clock_.advance(AgentDeliveryStatus::kGraceMs - 5000 - 1);
    EXPECT_EQ(storedStatus(trigger), c.atEnd == std::string("timeout") ? "received" : c.atEnd) << c.name;
    clock_.advance(1);
    // Advancing the clock fires the timer, but the write to the store finishes later on the event
    // loop, so the status is polled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedStatus(trigger) == c.atEnd; }, 2000))
        << c.name << ": " << storedStatus(trigger).toStdString();
    clock_.advance(AgentDeliveryStatus::kGraceMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedStatus(trigger) == c.later; }, 2000))
        << c.name << ": " << storedStatus(trigger).toStdString();
    EXPECT_EQ(windowStatus(trigger), c.later) << c.name;
    // The output state goes away only in the cases where the timeout is really applied. A
    // "responded" or a chunk leaves it in place, so it is removed by hand below.
    EXPECT_EQ(!outputs_->contains("s1"), c.outputCleared) << c.name;
    EXPECT_FALSE(delivery_->isGracePending(trigger)) << c.name;
    outputs_->remove("s1");
    // A stream of a case must not hold back the next one's timeout.
    deliver("stream_finish",
            Json{{"msg_id", "9" + trigger.toStdString()}, {"session_id", "s1"}, {"final_content", "done"}});
  }
}

// The stored status is built from the status and the code together, giving
// "failed:channel_unavailable" instead of plain "failed". The output state of s1 is cleared
// because it names trigger 700, the one that failed.
TEST_F(AgentDeliveryStatusTest, OfflineChannelIsStoredAsSuchAndRemindsTheUserOnce) {
  addTrigger("700");
  agentWorksOn("700");
  Json failed = report("700", "failed", 1);
  failed["code"] = "agent_api_channel_unavailable";
  failed["scope"] = "direct";
  deliver("agent_delivery_status", failed);
  EXPECT_EQ(storedStatus("700"), "failed:channel_unavailable");
  EXPECT_EQ(windowStatus("700"), "failed:channel_unavailable");
  EXPECT_EQ(agentToasts_.size(), 1);
  EXPECT_FALSE(outputs_->contains("s1"));

  // The output state of another trigger stays; a stream in flight mutes the reminder.
  addTrigger("701");
  agentWorksOn("other");
  deliver("stream_chunk", Json{{"msg_id", "9701"},
                               {"session_id", "s1"},
                               {"delta_content", "x"},
                               {"sender_id", "agent1"},
                               {"sender_type", 2}});
  // Only the trigger changes, so the second report can keep revision 1: the gate counts per
  // trigger. The toast count staying at 1 is thus due to the open stream and not to a dropped
  // report, as the stored status confirms.
  failed["trigger_msg_id"] = "701";
  deliver("agent_delivery_status", failed);
  EXPECT_EQ(storedStatus("701"), "failed:channel_unavailable");
  EXPECT_EQ(agentToasts_.size(), 1);
  EXPECT_TRUE(outputs_->contains("s1"));
}

// One batch mixes usable and unusable items. The string is skipped, and so is the final entry for
// 800, whose empty status must not count as its last report; "responded" with revision 2 remains.
// The remaining triggers show that a timeout is held back and a failure applied just as for single
// reports.
TEST_F(AgentDeliveryStatusTest, BatchStoresTheLastReportOfEachTrigger) {
  addTrigger("800");
  addTrigger("801");
  addTrigger("802", QStringLiteral("s2"));
  agentWorksOn("801");
  agentWorksOn("802", QStringLiteral("s2"));
  deliver("agent_delivery_status_batch",
          Json{{"items", Json::array({report("800", "received", 1), "not an object", report("800", "responded", 2),
                                      report("801", "timeout", 1), report("802", "failed", 1, "s2"),
                                      Json{{"trigger_msg_id", "800"}, {"status", ""}}})}});
  EXPECT_EQ(storedStatus("800"), "responded");
  EXPECT_EQ(windowStatus("800"), "responded");
  EXPECT_EQ(storedStatus("801"), "");  // held back: the agent works on it
  EXPECT_TRUE(delivery_->isGracePending("801"));
  // Message 802 belongs to s2, which is not open, so the store is the only place to look. Its
  // output state is cleared while that of s1 stays, since 801 is still in its grace.
  EXPECT_EQ(storedStatus("802"), "failed");
  EXPECT_FALSE(outputs_->contains("s2"));
  EXPECT_TRUE(outputs_->contains("s1"));
  // The failure of 802 carries no channel code, so it brings up no offline reminder.
  EXPECT_TRUE(agentToasts_.isEmpty());
}

// Both forms of the report map "failed" with the channel code alike: the
// stored status names the offline channel and the user is reminded once.
TEST_F(AgentDeliveryStatusTest, OfflineChannelInABatchIsStoredAndRemindedAsInASingleReport) {
  for (const char* form : {"agent_delivery_status", "agent_delivery_status_batch"}) {
    SCOPED_TRACE(form);
    const bool batch = QByteArray(form).endsWith("batch");
    // The ids differ per form because both rounds send generation 1 and revision 1. With the same
    // ids, the batch would be refused as a repeat of the single reports.
    const QString a = batch ? QStringLiteral("910") : QStringLiteral("900");
    const QString b = batch ? QStringLiteral("911") : QStringLiteral("901");
    agentToasts_.clear();
    addTrigger(a);
    addTrigger(b);
    agentWorksOn(a);
    auto down = [](const QString& trigger, const char* scope) {
      Json r = report(trigger, "failed", 1);
      r["code"] = "agent_api_channel_unavailable";
      r["scope"] = scope;
      return r;
    };
    if (batch) {
      deliver(form, Json{{"items", Json::array({down(a, "direct"), down(b, "direct")})}});
    } else {
      deliver(form, down(a, "direct"));
      // The second single report uses the delegate scope, while the batch sends both as direct.
      // Either way the two failures must end in one reminder.
      deliver(form, down(b, "delegate"));
    }
    for (const QString& id : {a, b}) {
      EXPECT_EQ(storedStatus(id), "failed:channel_unavailable") << id.toStdString();
      EXPECT_EQ(windowStatus(id), "failed:channel_unavailable") << id.toStdString();
    }
    EXPECT_EQ(agentToasts_, QStringList{i18n("chat_agent_offline_reminder")});
    EXPECT_FALSE(outputs_->contains("s1"));
  }
}

namespace {

// Retry, delegate and bind replies on the same composition.
class AgentRepliesTest : public AgentDeliveryStatusTest {
 public:
  // The base setup has to run first, since it creates im_ and opens the store. Only
  // LocalMessageUpdated is recorded, as "session/message" in order of arrival. With context_ as
  // the receiver, the connection ends with this fixture, before the base class's db_ is destroyed.
  void SetUp() override {
    AgentDeliveryStatusTest::SetUp();
    replies_ = &im_->features().replies;
    QObject::connect(&db_.changes(), &LocalStoreChangeBus::changed, &context_, [this](const LocalStoreChange& change) {
      if (const auto* u = std::get_if<LocalMessageUpdated>(&change)) updates_ << u->sid + "/" + u->msgId;
    });
  }

  // A session without a delegate gives a null Json, so a comparison with an expected entry simply
  // fails.
  Json delegateOf(const char* sessionId) const { return replies_->delegateOf(sessionId).value_or(Json()); }

  InboundAgentReplies* replies_ = nullptr;
  QObject context_;
  QStringList updates_;
};

}  // namespace

// The ack carries just a message id, so the session in each recorded update has to come from the
// stored row. That is why 901 is announced under s2 although s1 is open.
TEST_F(AgentRepliesTest, AcceptedRetryQueuesTheDeliveryAgain) {
  addTrigger("900");
  addTrigger("901", QStringLiteral("s2"));
  for (const char* id : {"900", "901"}) {
    ASSERT_TRUE(QCoro::waitFor(db_.setDeliveryStatusAnnounced(id, "failed")).hasValue());
  }
  updates_.clear();  // the failures above were announced too

  deliver("retry_msg_ack", Json{{"msg_id", "901"}, {"code", 0}});
  EXPECT_EQ(storedStatus("901"), "queued");  // also when the window does not hold it
  // The id is trimmed before the lookup: " 900 " finds message 900.
  deliver("retry_msg_ack", Json{{"msg_id", " 900 "}, {"code", 0}});
  EXPECT_EQ(storedStatus("900"), "queued");
  EXPECT_EQ(windowStatus("900"), "queued");
  // The store announces each stored row to its own session's listeners.
  EXPECT_EQ(updates_, (QStringList{"s2/901", "s1/900"}));

  // Refusals only tell the user.
  deliver("retry_msg_ack", Json{{"msg_id", "900"}, {"code", 5}, {"msg", " agent busy "}});
  deliver("retry_msg_ack", Json{{"msg_id", "900"}, {"code", 5}});
  // The first refusal shows its own text, trimmed. The second has none and falls back to the
  // common error. Neither writes to the store, so the number of updates stays at 2.
  EXPECT_EQ(agentToasts_, (QStringList{"agent busy", i18n("common_error")}));
  EXPECT_EQ(updates_.size(), 2);

  // No chat open: stored and announced all the same.
  ASSERT_TRUE(QCoro::waitFor(db_.updateAgentDeliveryStatusByMsgId("901", "failed")).hasValue());
  window_->leaveSession();
  deliver("retry_msg_ack", Json{{"msg_id", "901"}, {"code", 0}});
  EXPECT_EQ(storedStatus("901"), "queued");
  // Setting 901 back to "failed" with updateAgentDeliveryStatusByMsgId added no entry here, unlike
  // setDeliveryStatusAnnounced above; the one new entry comes from the retry.
  EXPECT_EQ(updates_, (QStringList{"s2/901", "s1/900", "s2/901"}));
}

// Follows the entries of several sessions through acks, an error and two lists. The points to keep
// are where the reply limit comes from when a packet gives none, and when an entry disappears.
TEST_F(AgentRepliesTest, DelegatesFollowAcksAndLists) {
  deliver("delegate_ack",
          Json{{"session_id", "s1"}, {"agent_id", " a1 "}, {"active", true}, {"max_consecutive_replies", 3}});
  EXPECT_EQ(
      delegateOf("s1"),
      (Json{{"agent_id", "a1"}, {"active", true}, {"max_consecutive_replies", 3}, {"channel_unavailable", false}}));

  deliver("agent_delivery_error",
          Json{{"session_id", "s1"}, {"scope", "delegate"}, {"code", "agent_api_channel_unavailable"}});
  EXPECT_EQ(delegateOf("s1")["channel_unavailable"], true);
  EXPECT_EQ(delegateOf("s1")["last_error_code"], "agent_api_channel_unavailable");
  EXPECT_EQ(delivery_->lastDeliveryError().value_or(Json())["scope"], "delegate");
  EXPECT_TRUE(agentToasts_.isEmpty());

  // No limit keeps the current one; a new entry drops the channel mark.
  deliver("delegate_ack",
          Json{{"session_id", "s1"}, {"agent_id", "a2"}, {"active", true}, {"max_consecutive_replies", 0}});
  EXPECT_EQ(
      delegateOf("s1"),
      (Json{{"agent_id", "a2"}, {"active", true}, {"max_consecutive_replies", 3}, {"channel_unavailable", false}}));
  // Session s3 has no earlier entry to take a limit from, so the default of 10 applies.
  deliver("delegate_ack", Json{{"session_id", "s3"}, {"agent_id", "a3"}, {"active", true}});
  EXPECT_EQ(delegateOf("s3")["max_consecutive_replies"], 10);
  // Raises the limit of s3 to 7 so that the list below can show that it is forgotten: the list
  // names s3 without a limit and the result is 10 again.
  deliver("delegate_ack",
          Json{{"session_id", "s3"}, {"agent_id", "a3"}, {"active", true}, {"max_consecutive_replies", 7}});
  deliver("delegate_ack", Json{{"session_id", "s1"}, {"agent_id", "a2"}, {"active", "true"}});
  EXPECT_FALSE(replies_->hasDelegate("s1"));  // only the boolean true is active

  // A list is the whole truth; later entries of a session win.
  deliver(
      "delegate_list_resp",
      Json{{"delegates",
            Json::array({Json{{"session_id", "s4"}, {"agent_id", "a4"}, {"max_consecutive_replies", 5}},
                         Json{{"session_id", "s5"}, {"agent_id", " "}}, Json{{"session_id", "s4"}, {"agent_id", "a9"}},
                         Json{{"session_id", "s3"}, {"agent_id", "a3"}}})}});
  // Sessions s3 and s4 remain. The entry of s5 has a blank agent id and is left out, and the two
  // entries of s4 merge into one.
  EXPECT_EQ(replies_->delegateCount(), 2);
  EXPECT_EQ(delegateOf("s4")["agent_id"], "a9");
  EXPECT_EQ(delegateOf("s4")["max_consecutive_replies"], 5);   // from the list's earlier entry
  EXPECT_EQ(delegateOf("s3")["max_consecutive_replies"], 10);  // not from before the list
  // A reply without a "delegates" field counts as an empty list and removes all entries.
  deliver("delegate_list_resp", Json::object());
  EXPECT_EQ(replies_->delegateCount(), 0);
}

// A waiter is found by command and seq together. Its outcome comes from the payload: a non-empty
// error fails it, with a trimmed code put in front as in "E42: no such run", and otherwise the
// whole payload becomes the value.
TEST_F(AgentRepliesTest, BindReplyCompletesItsWaiter) {
  struct Case {
    const char* name;
    Json payload;
    std::optional<RequestOutcome> outcome;  // none: the waiter keeps waiting
    Json seq = 0;                           // the request's own seq when 0
  };
  const std::vector<Case> cases = {
      {"error with a code", Json{{"error", "no such run"}, {"code", " E42 "}},
       RequestOutcome::failure("E42: no such run")},
      {"error without a code", Json{{"error", "no such run"}}, RequestOutcome::failure("no such run")},
      {"an empty error is none", Json{{"error", ""}, {"bound", true}},
       RequestOutcome::success(Json{{"error", ""}, {"bound", true}})},
      {"a payload that is no map", Json::array({1, 2}),
       RequestOutcome::failure(i18n("session_list_bind_reply_malformed"))},
      {"a seq that is no integer", Json{{"bound", true}}, std::nullopt, "seq"},
  };
  qint64 seq = 100;
  for (const Case& c : cases) {
    ++seq;
    std::optional<RequestOutcome> got;
    ASSERT_TRUE(im_->pendingRequests().expect("agent_session_bind_resp", seq, 60000, "timed out",
                                              [&got](const RequestOutcome& o) { got = o; }));
    // The frame is built by hand because deliver() sends seq 1, while a reply has to carry the seq
    // its waiter was registered with.
    InboundRouter& router = im_->router();
    // The case's seq value is just a switch and is never sent. In the last case the number 105
    // goes out as the string "105", which must not match the waiter.
    const Json frame{{"cmd", "agent_session_bind_resp"},
                     {"seq", c.seq == Json(0) ? Json(seq) : Json(std::to_string(seq))},
                     {"payload", c.payload}};
    router.onMessage(QByteArray::fromStdString(frame.dump()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !router.isChainBusy(InboundChain::Main); }, 5000));
    ASSERT_EQ(got.has_value(), c.outcome.has_value()) << c.name;
    // Being answered and being pending exclude each other: a completed waiter is no longer
    // registered, and an ignored frame leaves it in place.
    EXPECT_EQ(im_->pendingRequests().isPending("agent_session_bind_resp", seq), !c.outcome) << c.name;
    if (!c.outcome) continue;
    EXPECT_EQ(got->ok, c.outcome->ok) << c.name;
    EXPECT_EQ(got->error, c.outcome->error) << c.name;
    EXPECT_EQ(got->value, c.outcome->value) << c.name;
  }
}
