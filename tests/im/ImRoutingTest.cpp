/*
 * Exercises the path of an IM frame: encoding outgoing ones, decoding inbound text, matching
 * replies to waiting requests, and routing packets to their owners. Time comes from a ManualClock,
 * so timeouts, slow owners and lag are exact and cost no real waiting; the tests with large frames
 * instead spin the Qt event loop, since their parsing finishes on a worker. Router tests hook
 * callbacks that append tagged strings to one vector, and the order of that vector is what they
 * mostly assert. Request tests collect outcomes likewise, and a request has to be registered
 * before its reply is fed in.
 */
#include "core/Clock.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonText.h"
#include "im/packets/ImFrame.h"
#include "im/packets/PendingRequests.h"
#include "im/routing/InboundRouter.h"

#include "LogCapture.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTest>
#include <random>
#include <stdexcept>

using namespace nolu;

namespace {

// Frames share seq 1 unless a caller passes another, so the router tests also show that equal seqs
// are not merged. Passing nullopt leaves the key out.
QByteArray frame(const char* cmd, Json payload = Json::object(), std::optional<qint64> seq = 1) {
  return encodeImFrame(makeImFrame(QString::fromLatin1(cmd), seq, std::move(payload)));
}

TEST(ImFrameTest, WritesKeysInWireOrderAndLeavesOutAbsentSeq) {
  // The keys go in as token, device_id, platform, which is not alphabetical: a Json type that
  // sorted its keys would put device_id first and fail the comparison.
  Json payload = Json::object();
  payload["token"] = "t";
  payload["device_id"] = "d";
  payload["platform"] = "windows";
  EXPECT_EQ(encodeImFrame(makeImFrame("auth", 1, payload)),
            R"({"cmd":"auth","seq":1,"payload":{"token":"t","device_id":"d","platform":"windows"}})");
  EXPECT_EQ(encodeImFrame(makeImFrame("pull_sync", std::nullopt, {{"last_inbox_seq", "25"}})),
            R"({"cmd":"pull_sync","payload":{"last_inbox_seq":"25"}})");
  // A payload that was not given is still written, as an empty object; of the optional parts just
  // seq can vanish from the text.
  EXPECT_EQ(encodeImFrame(makeImFrame("ping", 5)), R"({"cmd":"ping","seq":5,"payload":{}})");
}

// The results fit max(now, last + 1). Replies are matched by kind and seq, so two requests of one
// kind sent in the same microsecond would be confused if both took the bare clock value.
TEST(ImFrameTest, RequestSeqsStayDistinctWithinOneMicrosecond) {
  RequestSeqCounter seqs(1000);
  EXPECT_EQ(seqs.next(900), 1001);   // a clock behind the start still moves on
  EXPECT_EQ(seqs.next(5000), 5000);  // the clock wins when it is ahead
  EXPECT_EQ(seqs.next(5000), 5001);  // same microsecond: +1
  EXPECT_EQ(seqs.next(5000), 5002);
}

TEST(ImFrameTest, ReplySeqKeyFollowsIntAndNumberRules) {
  struct Case {
    const char* seq;
    SeqRule rule;
    std::optional<qint64> key;
  } cases[] = {
      {"42", SeqRule::Int, 42},
      {"42", SeqRule::Number, 42},
      {"42.0", SeqRule::Int, std::nullopt},
      {"42.0", SeqRule::Number, 42},
      {"42.9", SeqRule::Number, 42},
      {"\"42\"", SeqRule::Number, std::nullopt},
      {"null", SeqRule::Int, std::nullopt},
      {"18446744073709551615", SeqRule::Int, std::nullopt},
      {"1e300", SeqRule::Number, std::nullopt},
      {"1712345678901234", SeqRule::Int, 1712345678901234},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replySeqKey(Json::parse(c.seq), c.rule), c.key) << c.seq;
  }
}

// An empty cmd does not prove that decoding failed, because an object with a null cmd gives one
// too. Whether packet is set tells the two apart. A cmd that is not a string is turned into its
// text, so 7 becomes "7".
TEST(ImFrameTest, DecodeGivesCmdOnlyForObjects) {
  struct Case {
    QByteArray text;
    QString cmd;
    bool packet;
  } cases[] = {
      {R"({"cmd":"pong"})", "pong", true},
      {R"({"cmd":7,"payload":{}})", "7", true},
      {R"({"cmd":null})", "", true},
      {R"({"cmd":" pong "})", " pong ", true},  // not trimmed
      {R"(["cmd","pong"])", "", false},
      {"not json", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    const InboundFrame decoded = decodeImFrame(c.text);
    EXPECT_EQ(decoded.cmd, c.cmd) << c.text.toStdString();
    EXPECT_EQ(decoded.packet.has_value(), c.packet) << c.text.toStdString();
  }
}

class PendingRequestsTest : public ::testing::Test {
 protected:
  ManualClock clock_;
  // Built from clock_, so it has to be declared after it: members are constructed in the order of
  // their declaration.
  PendingRequests pending_{clock_};
  std::vector<RequestOutcome> outcomes_;

  void expect(const char* kind, qint64 seq, qint64 timeoutMs = 15000) {
    // ASSERT_TRUE leaves just this helper when it fails; the calling test records the failure and
    // runs on.
    ASSERT_TRUE(pending_.expect(kind, seq, timeoutMs, "timed out",
                                [this](const RequestOutcome& o) { outcomes_.push_back(o); }));
  }
  // Takes the seq as JSON text so that a test can choose between 77 and 77.0, which parse to
  // different number types. The result tells whether a waiting request was found.
  bool reply(const char* kind, const std::string& seqText, Json payload) {
    Json f = Json::object();
    f["cmd"] = kind;
    f["seq"] = Json::parse(seqText);
    f["payload"] = std::move(payload);
    return pending_.complete(kind, f);
  }
};

TEST_F(PendingRequestsTest, FractionSeqMatchesNumberKindsOnly) {
  struct Case {
    const char* kind;
    bool matched;
  } cases[] = {
      {"agent_skill_enable_resp", false}, {"agent_create_folder_resp", false}, {"audit_list_spans_resp", true},
      {"agent_file_list_resp", true},     {"agent_skill_refresh_resp", true},
  };
  for (const Case& c : cases) {
    // Each kind gets the fraction first and the integer second. An Int kind refuses 77.0 and must
    // leave the request waiting, so 77 still resolves it; a Number kind is resolved by 77.0, and
    // 77 then finds nobody. Either way one request gives one outcome, hence five outcomes and
    // nothing pending at the end.
    expect(c.kind, 77);
    EXPECT_EQ(reply(c.kind, "77.0", Json::object()), c.matched) << c.kind;
    EXPECT_EQ(reply(c.kind, "77", Json::object()), !c.matched) << c.kind;  // the integer always matches
  }
  EXPECT_EQ(outcomes_.size(), std::size(cases));
  EXPECT_EQ(pending_.pendingCount(), 0);
}

TEST_F(PendingRequestsTest, RepliesResolveAsTheirKindSays) {
  // A reply that arrives is not yet a success: without a folder in the payload this kind fails
  // with a translated text.
  expect("agent_create_folder_resp", 1);
  EXPECT_TRUE(reply("agent_create_folder_resp", "1", Json::object()));
  ASSERT_FALSE(outcomes_.back().ok);
  EXPECT_EQ(outcomes_.back().error, i18n("chat_agent_create_folder_no_folder"));

  // Here a payload of the wrong shape still counts as ok, and the failure sits in the value as
  // error_code. Callers of this kind have to look there and not at ok alone.
  expect("audit_get_manifest_resp", 2);
  EXPECT_TRUE(reply("audit_get_manifest_resp", "2", "not a map"));
  ASSERT_TRUE(outcomes_.back().ok);
  EXPECT_EQ(outcomes_.back().value["error_code"], "AUDIT_INTERNAL");

  expect("agent_skill_upload_resp", 3);
  EXPECT_TRUE(reply("agent_skill_upload_resp", "3", {{"error", "quota"}}));
  EXPECT_EQ(outcomes_.back().error, QStringLiteral("quota"));

  // Two entries go in and one comes out: the bare 5 is no file object and is left out without
  // failing the whole list.
  expect("agent_file_list_resp", 4);
  EXPECT_TRUE(
      reply("agent_file_list_resp", "4", {{"files", Json::array({{{"name", "a"}}, 5})}, {"current_path", "/x"}}));
  EXPECT_EQ(outcomes_.back().value["files"].size(), 1u);
  EXPECT_EQ(outcomes_.back().value["current_path"], "/x");

  // A second reply to the same seq finds nobody.
  EXPECT_FALSE(reply("agent_file_list_resp", "4", Json::object()));
}

TEST_F(PendingRequestsTest, UnansweredRequestFailsAfterItsTimeout) {
  expect("agent_skill_enable_resp", 9, 15000);
  // Pins the boundary: at 14999 ms the request still waits, and the next millisecond, exactly
  // 15000, fails it.
  clock_.advance(14999);
  EXPECT_TRUE(outcomes_.empty());
  clock_.advance(1);
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_EQ(outcomes_[0].error, QStringLiteral("timed out"));
  EXPECT_FALSE(reply("agent_skill_enable_resp", "9", Json::object()));  // too late
}

TEST_F(PendingRequestsTest, DisconnectFailsSixGroupsAndLeavesTheRest) {
  expect("agent_session_bind_resp", 1);
  expect("agent_file_list_resp", 2);
  expect("audit_list_spans_resp", 3);
  expect("agent_session_bindings_list_resp", 4);
  // Two of the four requests end here and two stay, audit_list_spans_resp among them. Code that
  // waits on a request therefore cannot count on a disconnect to end it.
  pending_.onDisconnected();
  ASSERT_EQ(outcomes_.size(), 2u);
  EXPECT_EQ(pending_.pendingCount(), 2);
  EXPECT_TRUE(pending_.isPending("audit_list_spans_resp", 3));
  bool sawBindFailure = false;
  for (const RequestOutcome& o : outcomes_) {
    // An outcome of a disconnect may also be ok, so just the failed ones are compared with the
    // disconnect text.
    if (!o.ok) sawBindFailure = o.error == PendingRequests::disconnectedText();
  }
  EXPECT_TRUE(sawBindFailure);
}

// A router with a slow main-chain owner and recording owners elsewhere.
class InboundRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router_.fastPath().pong = [this] { seen_.push_back("fast:pong"); };
    router_.fastPath().call = [this](const QString& cmd, const Json&) { seen_.push_back("fast:" + cmd.toStdString()); };
    router_.fastPath().reply = [this](const QString& kind, const Json&) {
      seen_.push_back("fast:" + kind.toStdString());
    };
    router_.fastPath().pushAck = [this](const QString& id) { seen_.push_back("ack:" + id.toStdString()); };
    // The "main:" tag says that a registered handler ran, not which chain ran it: stream_chunk
    // carries it too, although it goes through the stream chain.
    for (const char* kind : {"push_msg", "stream_chunk", "stream_finish", "send_ack", "friend_event", "kicked"}) {
      router_.setHandler(kind, [this](const InboundPacket& p) -> QCoro::Task<> {
        seen_.push_back("main:" + p.cmd.toStdString());
        co_return;
      });
    }
  }

  // Makes an owner that holds its chain for ms of clock time, with "start:" and "end:" marking the
  // span. Both p and the captures are used again after the co_await, and a coroutine frame does
  // not own either here, so the packet and the handler's closure must outlive the wait.
  void slowOwner(const char* kind, qint64 ms) {
    router_.setHandler(kind, [this, ms](const InboundPacket& p) -> QCoro::Task<> {
      seen_.push_back("start:" + p.cmd.toStdString());
      co_await sleepFor(clock_, ms);
      seen_.push_back("end:" + p.cmd.toStdString());
    });
  }

  ManualClock clock_;
  InboundRouter router_{clock_};
  std::vector<std::string> seen_;
};

TEST_F(InboundRouterTest, FastKindsAndStreamChainRunWhileMainChainWaits) {
  slowOwner("pull_sync_resp", 5000);
  router_.onMessage(frame("pull_sync_resp"));
  router_.onMessage(frame("send_ack"));
  router_.onMessage(frame("pong"));
  router_.onMessage(frame("call:ring", {{"call_id", "c"}}));
  router_.onMessage(frame("agent_skill_enable_resp"));
  // The acknowledgement goes out on arrival while the handler still waits behind pull_sync_resp.
  // The numeric id 123 is passed on as text.
  router_.onMessage(frame("push_msg", {{"msg_id", 123}}));
  router_.onMessage(frame("stream_chunk"));
  EXPECT_EQ(seen_, (std::vector<std::string>{"start:pull_sync_resp", "fast:pong", "fast:call:ring",
                                             "fast:agent_skill_enable_resp", "ack:123", "main:stream_chunk"}));
  // The running pull_sync_resp is not counted, just those behind it.
  EXPECT_EQ(router_.queuedCount(), 2);  // send_ack and push_msg wait in order

  seen_.clear();
  // Advancing the clock resumes the sleeping owner, and the packets queued behind it run before
  // advance returns.
  clock_.advance(5000);
  EXPECT_EQ(seen_, (std::vector<std::string>{"end:pull_sync_resp", "main:send_ack", "main:push_msg"}));
  EXPECT_FALSE(router_.isChainBusy(InboundChain::Main));
}

TEST_F(InboundRouterTest, LagOverThresholdIsLogged) {
  test::LogCapture log;
  slowOwner("pull_sync_resp", 1500);
  router_.onMessage(frame("pull_sync_resp"));
  // Lag is the time from arrival to the packet's turn: send_ack comes in at 0 and starts at 1500.
  // The slow owner's own running time is not what is reported.
  router_.onMessage(frame("send_ack"));
  clock_.advance(1500);
  EXPECT_TRUE(log.contains("⚠️ downstream lag cmd=send_ack queue=1500ms"));
}

TEST_F(InboundRouterTest, DispatcherDropsWhatItCannotHandle) {
  test::LogCapture log;
  struct Case {
    QByteArray text;
    const char* logFragment;  // nullptr: dropped without a line; "": a line of any wording
    const char* handled;      // nullptr: no owner ran
  } cases[] = {
      {R"({"cmd":"friend_event","payload":[1]})", nullptr, nullptr},  // map payload needed
      {R"({"cmd":"friend_event"})", nullptr, "main:friend_event"},    // missing payload = empty map
      {R"({"cmd":"no_such_kind","payload":{}})", nullptr, nullptr},   // unknown kind: silent
      {R"({"cmd":"push_revoke","payload":{}})", "", nullptr},         // no messages handler yet
      {R"(["agent_file_list_resp"])", "❌ Parse error: ", nullptr},    // not an object
      {"{\"cmd\":\"kicked\"", "❌ Parse error: ", nullptr},            // truncated
  };
  for (const Case& c : cases) {
    log.clear();
    // One router serves all the cases, so the records are emptied between them and a dropped frame
    // must leave nothing behind that changes the next.
    seen_.clear();
    router_.onMessage(c.text);
    if (c.logFragment) {
      EXPECT_FALSE(log.lines().isEmpty()) << c.text.toStdString();
      EXPECT_TRUE(log.contains(c.logFragment)) << c.text.toStdString();
    } else {
      EXPECT_TRUE(log.lines().isEmpty()) << c.text.toStdString() << " " << log.lines().join('|').toStdString();
    }
    EXPECT_EQ(seen_, c.handled ? std::vector<std::string>{c.handled} : std::vector<std::string>{})
        << c.text.toStdString();
  }
}

TEST_F(InboundRouterTest, PushMsgWithoutIdIsQueuedWithoutAck) {
  router_.onMessage(frame("push_msg", {{"msg_id", ""}}));
  router_.onMessage(frame("push_msg", Json::object()));
  EXPECT_EQ(seen_, (std::vector<std::string>{"main:push_msg", "main:push_msg"}));
}

// A queued kind waits as text and is decoded when its turn comes; a text
// that names another kind further on (a repeated "cmd": the last one counts)
// still goes where that kind goes, once.
TEST_F(InboundRouterTest, RepeatedCmdKeyRoutesByTheKindTheTextEndsWith) {
  router_.fastPath().pushAck = nullptr;  // push_msg only waits in its chain, as with the sync features
  slowOwner("pull_sync_resp", 1000);
  router_.onMessage(frame("pull_sync_resp"));
  // The text is queued as send_ack, the kind it names first. Decoding at its turn yields pong,
  // which then goes to the fast path, so "fast:pong" appears after "end:pull_sync_resp" and not on
  // arrival.
  router_.onMessage(R"({"cmd":"send_ack","payload":{},"cmd":"pong"})");
  router_.onMessage(R"({"cmd":"push_msg","payload":{},"cmd":"stream_chunk"})");
  router_.onMessage(R"({"cmd":"push_msg","seq":1,"payload":{"msg_id":"7"}})");
  router_.onMessage(R"({"cmd":"friend_event","payload":{},"cmd":"kicked"})");
  EXPECT_EQ(router_.queuedCount(), 4);
  clock_.advance(1000);
  EXPECT_EQ(seen_, (std::vector<std::string>{"start:pull_sync_resp", "end:pull_sync_resp", "fast:pong",
                                             "main:stream_chunk", "main:push_msg", "main:kicked"}));
  EXPECT_EQ(router_.queuedCount(), 0);
}

TEST_F(InboundRouterTest, ResetChainsLetsNewPacketsPassOldOnes) {
  slowOwner("pull_sync_resp", 1000);
  router_.onMessage(frame("pull_sync_resp"));
  router_.onMessage(frame("send_ack"));
  router_.resetChains();
  // The new packet runs while the old owner is still suspended, so after a reset two main-chain
  // owners can overlap. Owners must not assume that the chain excludes this.
  router_.onMessage(frame("kicked"));
  EXPECT_EQ(seen_, (std::vector<std::string>{"start:pull_sync_resp", "main:kicked"}));
  clock_.advance(1000);  // the old item still runs to its end, and its follower too
  EXPECT_EQ(seen_.back(), "main:send_ack");
}

// A frame of a quarter megabyte or more is parsed on a worker: the thread
// that read it goes on at once, and it and every frame read after it (small
// ones, a broken large one) still take the fast path and their chain in the
// order they were read.
TEST_F(InboundRouterTest, LargeFramesAreParsedOffTheThreadAndEveryFrameKeepsItsTurn) {
  // The filler alone reaches the threshold, so whatever JSON surrounds it the frame is large
  // enough for the worker.
  const std::string filler(std::size_t(InboundRouter::kOffThreadParseBytes), 'x');
  router_.onMessage(frame("push_msg", {{"msg_id", 1}, {"filler", filler}}));
  router_.onMessage(frame("pong"));
  router_.onMessage(frame("send_ack"));
  router_.onMessage(frame("push_msg", {{"msg_id", 2}}));
  router_.onMessage("[\"" + QByteArray::fromStdString(filler) + "\"]");           // large, not an object
  router_.onMessage("{\"cmd\":\"kicked\"," + QByteArray::fromStdString(filler));  // large, cut short
  router_.onMessage(frame("call:ring", {{"call_id", "c"}}));
  router_.onMessage(frame("stream_chunk", {{"text", filler}}));
  router_.onMessage(frame("stream_chunk"));
  // Even pong waits here, since it was read after a frame still being parsed. The waiting frames
  // count as queued, and framesRead moves on only when a frame's turn comes.
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(router_.queuedCount(), 9);
  EXPECT_EQ(router_.framesRead(), 0);

  // Nine entries from nine frames is a coincidence: each push_msg leaves two, its ack and its
  // handler, while the two broken large frames leave none.
  const std::vector<std::string> expected = {
      "ack:1",         "main:push_msg",  "fast:pong",         "main:send_ack",    "ack:2",
      "main:push_msg", "fast:call:ring", "main:stream_chunk", "main:stream_chunk"};
  // The worker runs in real time, which the ManualClock cannot move, so this processes Qt events
  // until the entries are there or ten seconds pass.
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen_.size() >= expected.size(); }, 10000)) << seen_.size();
  EXPECT_EQ(seen_, expected);
  EXPECT_EQ(router_.queuedCount(), 0);
  EXPECT_EQ(router_.framesRead(), 9);

  // Nothing waits any more: a small frame goes at once again.
  seen_.clear();
  router_.onMessage(frame("pong"));
  EXPECT_EQ(seen_, std::vector<std::string>{"fast:pong"});
}

// Frames read before the chains were reset keep their turn behind a large
// one; frames read after the reset do not wait for them.
TEST_F(InboundRouterTest, ResetChainsLetsNewFramesPassOnesWaitingForALargeParse) {
  const std::string filler(std::size_t(InboundRouter::kOffThreadParseBytes), 'x');
  router_.onMessage(frame("push_msg", {{"msg_id", 1}, {"filler", filler}}));
  router_.onMessage(frame("send_ack"));
  router_.resetChains();
  // Overtakes the large frame without waiting for its parse; send_ack, read before the reset,
  // still comes after push_msg.
  router_.onMessage(frame("kicked"));
  EXPECT_EQ(seen_, std::vector<std::string>{"main:kicked"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen_.size() >= 4; }, 10000)) << seen_.size();
  EXPECT_EQ(seen_, (std::vector<std::string>{"main:kicked", "ack:1", "main:push_msg", "main:send_ack"}));
}

// Generated bad input: nothing escapes, nothing stalls, and a good frame
// after the storm is still handled.
TEST_F(InboundRouterTest, MalformedFramesNeverStopTheChains) {
  test::LogCapture log;
  // Replaces the recording owner from SetUp. at() throws when the key is missing, and
  // get<std::string>() throws when the value is the number 5.
  router_.setHandler("send_ack", [this](const InboundPacket& p) -> QCoro::Task<> {
    // An owner reading a payload of the wrong shape throws inside the guard.
    seen_.push_back("send_ack:" + p.payload.at("client_msg_id").get<std::string>());
    co_return;
  });
  // The co_return is never reached but makes the lambda a coroutine; without it the exception
  // would leave the call itself instead of being carried by the task.
  router_.setHandler("friend_event", [](const InboundPacket&) -> QCoro::Task<> {
    throw std::runtime_error("owner failed");
    co_return;
  });

  // Besides broken syntax the list holds valid JSON of the wrong shape, and brackets nested 100000
  // deep, which a parser recursing without a limit could answer with a stack overflow.
  std::vector<QByteArray> frames = {
      "",
      "{",
      "}",
      "null",
      "42",
      "\"text\"",
      "[]",
      "{\"cmd\":}",
      "\xff\xfe",
      "{\"cmd\":\"\\ud800\"}",
      R"({"cmd":"send_ack","payload":"x"})",
      R"({"cmd":"send_ack","payload":{"client_msg_id":5}})",
      R"({"cmd":"send_ack","payload":null})",
      R"({"cmd":["send_ack"],"payload":{}})",
      R"({"cmd":"friend_event","payload":{}})",
      R"({"cmd":"pong\u0000"})",
      R"({"cmd":"\u0070ong"})",
      R"({"cmd":"push_msg","payload":{"msg_id":{"a":[1,2]}}})",
      R"({"cmd":"call:ring","payload":7})",
      R"({"cmd":"agent_create_folder_resp","seq":"x","payload":[]})",
      QByteArray(100000, '[') + QByteArray(100000, ']'),
      QByteArray(3000, '{'),
  };
  const QByteArray valid[] = {
      frame("send_ack", {{"client_msg_id", "c1"}, {"nested", {{"a", Json::array({1, 2.5, "é", nullptr})}}}}),
      frame("stream_chunk", {{"text", "日本語 \xF0\x9F\x98\x80"}}), frame("push_msg", {{"msg_id", "9"}}),
      frame("agent_file_list_resp", {{"files", Json::array()}}, 99)};
  // The fixed seed yields the same frames on each run, so a failure can be repeated.
  std::mt19937 rng(20240611);
  for (const QByteArray& v : valid) {
    for (int i = 0; i < 60; ++i) {
      // The length is at most size - 1, so the closing brace is always lost. A third of the cuts
      // stay as they are, a third get one random byte, and a third end in an escape with three hex
      // digits where JSON needs four.
      QByteArray cut = v.left(int(rng() % v.size()));
      if (i % 3 == 1 && !cut.isEmpty()) cut[int(rng() % cut.size())] = char(rng() % 256);
      if (i % 3 == 2) cut += QByteArray("\\u00") + char('0' + rng() % 10);
      frames.push_back(cut);
    }
  }
  for (const QByteArray& f : frames) router_.onMessage(f);
  EXPECT_FALSE(router_.isChainBusy(InboundChain::Main));
  EXPECT_FALSE(router_.isChainBusy(InboundChain::Stream));
  EXPECT_TRUE(log.contains("❌ Parse error: "));

  // Both chains must still deliver, which shows more than that they are idle.
  seen_.clear();
  router_.onMessage(frame("send_ack", {{"client_msg_id", "after"}}));
  router_.onMessage(frame("stream_chunk"));
  EXPECT_EQ(seen_, (std::vector<std::string>{"send_ack:after", "main:stream_chunk"}));
}

}  // namespace
