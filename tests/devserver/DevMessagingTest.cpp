/*
 * Runs a development messaging server inside the test process and drives it the way real clients
 * do: over the IM WebSocket link, over HTTP, and by direct calls on its messaging object. The
 * fixture builds a fresh server with three users for a test. ImClient gathers incoming frames in a
 * list from which the test takes them by kind. Tests usually change state by a direct call or a
 * client frame, then compare the frames, HTTP replies and stored counts. To show that something
 * was not sent, they put a ping round trip before counting frames.
 */
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "core/json/Json.h"

#include "DevDemoAgent.h"
#include "DevMessageIds.h"
#include "DevServer.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <algorithm>
#include <map>
#include <memory>

using namespace nolu;
using nolu::dev::DevMessaging;
using nolu::dev::DevServer;

namespace {

// Upper bound for one wait. The waits return as soon as their condition holds, so the full five
// seconds pass only when something fails to arrive.
constexpr int kWaitMs = 5000;

// A missing key, a value of another type or a non-object yields an empty string, so a malformed
// frame fails an ordinary comparison in the test instead of throwing.
std::string str(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : "";
}

// One client connection of the IM link: every frame it receives is kept until
// a test takes it.
class ImClient {
 public:
  // The handler is attached before the socket opens, so no early frame is missed. The handler
  // keeps this object's address, so a client has to stay where it was built. The constructor runs
  // the event loop until the link is up or the wait expires, and connected_ holds the outcome.
  explicit ImClient(const QString& url) {
    QObject::connect(&socket_, &QWebSocket::textMessageReceived,
                     [this](const QString& text) { frames_.append(Json::parse(text.toStdString())); });
    socket_.open(QUrl(url));
    connected_ = QTest::qWaitFor([this] { return socket_.state() == QAbstractSocket::ConnectedState; }, kWaitMs);
  }

  // Signs the connection in and returns the payload of the ack, not the whole frame. The same user
  // may sign in on several connections at once, which is how the tests play several devices.
  Json auth(const std::string& token) {
    send("auth", {{"token", token}, {"device_id", "windows_test"}, {"platform", "windows"}}, 1);
    return take("auth_ack")["payload"];
  }

  // With the default null, the frame has no seq field at all, which differs from sending a null
  // one. The pull_sync test relies on this when it checks that the reply has no seq either.
  void send(const std::string& cmd, const Json& payload, const Json& seq = nullptr) {
    Json frame = {{"cmd", cmd}};
    if (!seq.is_null()) frame["seq"] = seq;
    frame["payload"] = payload;
    socket_.sendTextMessage(QString::fromStdString(frame.dump()));
  }

  // The first received frame of this kind (the whole frame), removed from the
  // list; a null Json (and a test failure) when none arrives.
  Json take(const std::string& cmd) {
    qsizetype at = -1;
    // The condition is tested before any waiting, so a frame that came in earlier is returned at
    // once. Frames of other kinds keep their place in the list, which means take() checks order
    // within one kind but not between kinds.
    const bool found = QTest::qWaitFor(
        [&] {
          at = indexOf(cmd);
          return at >= 0;
        },
        kWaitMs);
    EXPECT_TRUE(found) << "no " << cmd << " arrived";
    return found ? frames_.takeAt(at) : Json();
  }

  // Frames sent to this connection before now have all arrived after this:
  // the server answers the ping behind them on the same connection.
  void barrier() {
    send("ping", Json::object(), 42);
    // Taking the pong out of the list matters: left there, it would satisfy the next barrier()
    // before that one's own ping was answered.
    take("pong");
  }

  // Counts what has been received so far and does not run the event loop. Call barrier() first
  // when a zero has to cover frames the server may just have sent.
  int count(const std::string& cmd) const {
    int n = 0;
    for (const Json& f : frames_) n += str(f, "cmd") == cmd ? 1 : 0;
    return n;
  }

  bool connected_ = false;

 private:
  // Searches from the oldest frame on, so repeated takes of one kind return frames in the order of
  // arrival.
  qsizetype indexOf(const std::string& cmd) const {
    for (qsizetype i = 0; i < frames_.size(); ++i) {
      if (str(frames_[i], "cmd") == cmd) return i;
    }
    return -1;
  }

  QWebSocket socket_;
  QList<Json> frames_;
};

// Fixture state is rebuilt for every test, so ids, inbox numbers and scripted server behaviour do
// not carry over from one test to the next.
class DevMessagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevServer::Settings settings;
    settings.userName = "alice";
    settings.password = "alice pass";
    // The server asks for the time through this function on demand, so a test moves the server's
    // clock just by changing now_.
    settings.nowMs = [this] { return now_; };
    server_ = std::make_unique<DevServer>(settings);
    ASSERT_TRUE(server_->start());
    // The demo agent stays silent unless a test switches it on; otherwise its replies would
    // disturb message and push counts. Its session with alice exists all the same and shows up in
    // session lists and unread snapshots.
    msg().setDemoAgentEnabled(false);
    // With no delays the agent tests need not wait for simulated thinking time.
    msg().setAgentDelays(0, 0);
    // Alice comes from the server settings and not from addUser(), so her id has to be read out of
    // a session grant.
    alice_ = userIdOf("alice");
    bob_ = server_->addUser("bob", "bob pass");
    carol_ = server_->addUser("carol", "carol pass");
    ASSERT_FALSE(bob_.isEmpty());
    ASSERT_FALSE(carol_.isEmpty());
    HttpClientOptions options;
    options.baseUrl = server_->baseUrl();
    // Refusals such as 401, 403 and 404 must come back as normal results, because the tests
    // compare their status and body code.
    options.acceptAllStatuses = true;
    http_ = std::make_unique<HttpClient>(options, nullptr, &Clock::app());
  }

  DevMessaging& msg() { return *server_->messaging(); }

  // Issues a session on the server directly, with no password or login request. Another call asks
  // for another session, so two clients of one user do not have to share a token.
  Json grant(const QString& name) { return Json::parse(server_->issueSessionFor(name).toStdString()); }
  std::string tokenOf(const QString& name) { return str(grant(name), "access_token"); }
  QString userIdOf(const QString& name) { return QString::fromStdString(str(grant(name)["user"], "id")); }

  // Returns a connected and authenticated client. It is held by pointer because the client's frame
  // handler refers to the object's address.
  std::unique_ptr<ImClient> signIn(const QString& name) {
    auto client = std::make_unique<ImClient>(server_->imUrl());
    EXPECT_TRUE(client->connected_);
    const Json ack = client->auth(tokenOf(name));
    EXPECT_EQ(ack.value("code", -1), 0);
    return client;
  }

  QString group() { return msg().createSession("group", {alice_, bob_, carol_}, "team"); }

  std::string idOf(const Json& message) { return str(message, "msg_id"); }

  // Status 0 with a null body means that the request itself failed and there was no HTTP answer to
  // look at.
  struct Reply {
    int status = 0;
    Json body;
  };
  // A null QString leaves its parameter out of the query, while an empty but non-null one is sent
  // as an empty value; the test tables use both. An empty token sends the request without an
  // Authorization header.
  Reply history(const std::string& token, const QString& sessionId, const QString& beforeId = {},
                const QString& limit = {}) {
    HttpRequest request = HttpRequest::get("/messages/history");
    request.query = {{"session_id", sessionId}};
    if (!beforeId.isNull()) request.query.append({"before_id", beforeId});
    if (!limit.isNull()) request.query.append({"limit", limit});
    if (!token.empty()) request.headers.set("Authorization", "Bearer " + QString::fromStdString(token));
    // Blocks on a nested event loop until the coroutine has finished, so other events, including
    // client frames, are still handled meanwhile.
    const HttpResult result = QCoro::waitFor(http_->send(request));
    EXPECT_TRUE(result.ok());
    if (!result.ok()) return {};
    return {result.response().statusCode, result.response().data};
  }

  Reply detail(const std::string& token, const QString& sessionId) {
    HttpRequest request = HttpRequest::get("/sessions/detail");
    request.query = {{"session_id", sessionId}};
    request.headers.set("Authorization", "Bearer " + QString::fromStdString(token));
    const HttpResult result = QCoro::waitFor(http_->send(request));
    EXPECT_TRUE(result.ok());
    if (!result.ok()) return {};
    return {result.response().statusCode, result.response().data};
  }

  // Server time in milliseconds. It is declared before server_ and so destroyed after it, which
  // keeps the clock function valid for the server's whole life.
  qint64 now_ = 1'700'000'000'000;
  std::unique_ptr<DevServer> server_;
  std::unique_ptr<HttpClient> http_;
  QString alice_, bob_, carol_;
};

TEST_F(DevMessagingTest, InboxSeqCountsPerUserAndAuthAckCarriesTheLatest) {
  const QString sid = group();
  msg().postMessage(sid, bob_, 1, "one");
  msg().postMessage(sid, bob_, 1, "two");
  msg().postMessage(sid, alice_, 1, "three");
  // A direct post counts in the inbox of the other members but not in the sender's. Alice
  // therefore has "one" and "two", bob has only "three", and carol, who wrote nothing so far, has
  // all three.
  EXPECT_EQ(msg().latestInboxSeq(alice_), 2);
  EXPECT_EQ(msg().latestInboxSeq(bob_), 1);
  EXPECT_EQ(msg().latestInboxSeq(carol_), 3);

  auto alice = signIn("alice");
  ImClient fresh(server_->imUrl());
  // Carol connects after the posts, so the number in her ack comes from the stored inbox and not
  // from pushes she has seen.
  EXPECT_EQ(fresh.auth(tokenOf("carol"))["latest_inbox_seq"], 3);

  // Moving the clock separates this post from the earlier ones, so created_at can match only if
  // the server read the time when posting.
  now_ += 5000;
  const Json posted = msg().postMessage(sid, carol_, 1, "four");
  const Json push = alice->take("push_msg")["payload"];
  EXPECT_EQ(push["inbox_seq"], 3);
  EXPECT_EQ(push["session_type"], "group");
  EXPECT_EQ(push["msg_id"], posted["msg_id"]);
  EXPECT_TRUE(dev::isServerMsgId(QString::fromStdString(idOf(push))));
  EXPECT_EQ(push["created_at"], now_);
  EXPECT_EQ(push["sender_id"], carol_.toStdString());
  EXPECT_EQ(push["content"], "four");
  EXPECT_EQ(fresh.count("push_msg"), 0) << "the sender gets no push of its own post";
}

TEST_F(DevMessagingTest, PullSyncPagesTheInboxAndEndsWithTheUnreadSnapshot) {
  // Alice's inbox will hold five entries, numbers 1 to 3 from the group and 4 to 5 from the
  // private session. With pages of two, that takes three pulls.
  msg().setPullSyncPageSize(2);
  const QString sid = group();
  const QString other = msg().createSession("private", {alice_, bob_});
  for (int i = 0; i < 3; ++i) msg().postMessage(sid, bob_, 1, QString::number(i));
  for (int i = 0; i < 2; ++i) msg().postMessage(other, bob_, 1, QString::number(i));
  auto alice = signIn("alice");

  struct Page {
    Json since;
    std::vector<int> seqs;
    bool hasMore;
  };
  // The position is exclusive: since 2 gives 3 and 4, and since 4 gives the single entry 5 with
  // nothing after it. It may be a string or a number. At the end, since 5 gives an empty last
  // page, and text that is no number reads from the start like "0".
  const Page pages[] = {
      {"0", {1, 2}, true}, {"2", {3, 4}, true}, {4, {5}, false}, {"5", {}, false}, {"junk", {1, 2}, true}};
  for (const Page& page : pages) {
    alice->send("pull_sync", {{"last_inbox_seq", page.since}});
    const Json reply = alice->take("pull_sync_resp");
    EXPECT_FALSE(reply.contains("seq")) << "pull_sync carries no seq, so neither does its reply";
    const Json& p = reply["payload"];
    std::vector<int> seqs;
    for (const Json& m : p["messages"]) seqs.push_back(m["inbox_seq"].get<int>());
    EXPECT_EQ(seqs, page.seqs) << page.since.dump();
    EXPECT_EQ(p["has_more"], page.hasMore) << page.since.dump();
    EXPECT_EQ(p.contains("unread_snapshot"), !page.hasMore) << page.since.dump();
    if (!page.hasMore) {
      // Pulling messages does not mark them read, so both last pages report the same counts. A
      // session without unread messages is listed with 0 instead of being left out.
      EXPECT_EQ(p["unread_snapshot"][sid.toStdString()], 3);
      EXPECT_EQ(p["unread_snapshot"][other.toStdString()], 2);
      EXPECT_EQ(p["unread_snapshot"][msg().demoSessionId().toStdString()], 0);
    }
  }
}

TEST_F(DevMessagingTest, HeldPushesStillLandInTheInbox) {
  const QString sid = group();
  auto alice = signIn("alice");
  msg().setPushHeld(alice_, true);
  const Json held = msg().postMessage(sid, bob_, 1, "while away");
  // The push would have been sent on this connection before the pong, so the zero below means it
  // was held and not merely late.
  alice->barrier();
  EXPECT_EQ(alice->count("push_msg"), 0);

  alice->send("pull_sync", {{"last_inbox_seq", "0"}});
  const Json page = alice->take("pull_sync_resp")["payload"];
  ASSERT_EQ(page["messages"].size(), 1u);
  EXPECT_EQ(page["messages"][0]["msg_id"], held["msg_id"]);

  msg().setPushHeld(alice_, false);
  msg().postMessage(sid, bob_, 1, "back");
  // The held message used number 1. The first push to arrive carries 2, so releasing the hold does
  // not replay the earlier one; a client gets it by pull_sync.
  EXPECT_EQ(alice->take("push_msg")["payload"]["inbox_seq"], 2);
}

TEST_F(DevMessagingTest, SendMsgIsStoredOncePerClientMsgId) {
  const QString sid = group();
  auto alice = signIn("alice");
  auto aliceLaptop = signIn("alice");
  auto bob = signIn("bob");
  msg().postMessage(sid, bob_, 1, "hi");  // alice's inbox seq 1
  // Both devices drop the push of "hi" here, so the pushes taken and counted later can belong only
  // to "hello".
  alice->take("push_msg");
  aliceLaptop->take("push_msg");

  now_ += 1000;
  const Json send = {{"session_id", sid.toStdString()},
                     {"client_msg_id", "c-1"},
                     {"msg_type", 1},
                     {"content", "hello"},
                     {"extra", {{"k", "v"}}}};
  alice->send("send_msg", send, 11);
  const Json first = alice->take("send_ack");
  EXPECT_EQ(first["seq"], 11);
  EXPECT_EQ(first["payload"]["client_msg_id"], "c-1");
  // A message sent over the link also takes a number in the sender's own inbox, unlike a direct
  // postMessage(). "hi" was 1, so "hello" is 2, and the laptop's push below carries the same
  // number.
  EXPECT_EQ(first["payload"]["inbox_seq"], 2);
  EXPECT_EQ(first["payload"]["created_at"], now_);

  alice->send("send_msg", send, 12);  // a resend after a lost ack
  const Json second = alice->take("send_ack");
  EXPECT_EQ(second["payload"]["msg_id"], first["payload"]["msg_id"]);
  // The resend is answered with the stored message's id and number. A new number here would leave
  // alice's inbox with two entries for one message.
  EXPECT_EQ(second["payload"]["inbox_seq"], 2);
  EXPECT_EQ(msg().countWithClientMsgId("c-1"), 1);

  const Json pushed = bob->take("push_msg")["payload"];
  EXPECT_EQ(pushed["msg_id"], first["payload"]["msg_id"]);
  EXPECT_EQ(pushed["client_msg_id"], "c-1");
  EXPECT_EQ(pushed["extra"]["k"], "v");
  EXPECT_EQ(aliceLaptop->take("push_msg")["payload"]["inbox_seq"], 2) << "the sender's other device";
  // The barriers make sure that a second push caused by the resend would already be in the lists
  // when they are counted.
  bob->barrier();
  aliceLaptop->barrier();
  alice->barrier();
  EXPECT_EQ(bob->count("push_msg"), 0);
  EXPECT_EQ(aliceLaptop->count("push_msg"), 0);
  EXPECT_EQ(alice->count("push_msg"), 0) << "the sending connection has the ack";
  // Two messages are stored, "hi" by bob and "hello" by alice. Own messages are not unread, so bob
  // and alice have one each and carol has two.
  EXPECT_EQ(msg().unreadCount(bob_, sid), 1);
  EXPECT_EQ(msg().unreadCount(carol_, sid), 2);
  EXPECT_EQ(msg().unreadCount(alice_, sid), 1) << "her own message is not unread";
}

TEST_F(DevMessagingTest, SendScriptNacksDropsAndHoldsAcks) {
  const QString sid = group();
  auto alice = signIn("alice");
  // Uses the same seq for every send, so the tests below tell the answers apart by client_msg_id.
  auto sendMsg = [&](const std::string& clientId) {
    alice->send("send_msg", {{"session_id", sid.toStdString()}, {"client_msg_id", clientId}, {"content", "x"}}, 1);
  };

  msg().nackNextSends(1, 4005, "send too fast");
  sendMsg("n-1");
  const Json nack = alice->take("send_nack")["payload"];
  // The whole payload is compared, so an added or missing field fails as well as a wrong value.
  EXPECT_EQ(nack, (Json{{"client_msg_id", "n-1"}, {"code", 4005}, {"msg", "send too fast"}}));
  EXPECT_EQ(msg().countWithClientMsgId("n-1"), 0);
  // A refused send leaves nothing stored under its client id, so the same id can be sent again and
  // is accepted as new.
  sendMsg("n-1");
  EXPECT_EQ(alice->take("send_ack")["payload"]["client_msg_id"], "n-1") << "only the next send was refused";

  msg().dropNextAcks(1);
  sendMsg("d-1");
  alice->barrier();
  EXPECT_EQ(alice->count("send_ack"), 0);
  EXPECT_EQ(msg().countWithClientMsgId("d-1"), 1) << "stored although not acknowledged";
  // The retry finds the stored message: this time it is acknowledged, and the count stays at one.
  sendMsg("d-1");
  EXPECT_EQ(alice->take("send_ack")["payload"]["client_msg_id"], "d-1");
  EXPECT_EQ(msg().countWithClientMsgId("d-1"), 1);

  msg().setAutoAck(false);
  sendMsg("h-1");
  alice->barrier();
  EXPECT_EQ(alice->count("send_ack"), 0);
  // Switching acks on again releases the one held back for "h-1"; the client does not send the
  // message a second time.
  msg().setAutoAck(true);
  EXPECT_EQ(alice->take("send_ack")["payload"]["client_msg_id"], "h-1");
}

TEST_F(DevMessagingTest, OnlyMembersReadAndPostInASession) {
  const QString sid = msg().createSession("private", {alice_, bob_});
  msg().postMessage(sid, bob_, 1, "private words");
  // A direct call has no connection to send a nack to, so a refused post shows as a null result.
  EXPECT_TRUE(msg().postMessage(sid, carol_, 1, "intruder").is_null());
  auto carol = signIn("carol");

  struct Case {
    std::string sessionId, content;
    int code;
    std::string text;
  };
  // An unknown session gets the same answer as one carol does not belong to. In the last case the
  // content is blank too, and the membership error shows that membership is checked before
  // content.
  const Case sends[] = {
      {sid.toStdString(), "let me in", 4003, "not a member of this session"},
      {"no-such-session", "hello", 4003, "not a member of this session"},
      {msg().demoSessionId().toStdString(), "  ", 4003, "not a member of this session"},
  };
  for (const Case& c : sends) {
    carol->send("send_msg",
                {{"session_id", c.sessionId}, {"client_msg_id", "x-" + c.sessionId}, {"content", c.content}}, 2);
    const Json nack = carol->take("send_nack")["payload"];
    EXPECT_EQ(nack["code"], c.code) << c.sessionId;
    EXPECT_EQ(nack["msg"], c.text) << c.sessionId;
  }
  auto bob = signIn("bob");
  // Bob is a member, so his whitespace-only message gets past the membership check and is refused
  // for its content.
  bob->send("send_msg", {{"session_id", sid.toStdString()}, {"client_msg_id", "e"}, {"content", " \n "}}, 3);
  EXPECT_EQ(bob->take("send_nack")["payload"]["msg"], "message content rejected");
  EXPECT_EQ(msg().messagesOf(sid).size(), 1);

  const std::string firstId = idOf(msg().messagesOf(sid).first());
  carol->send("session_read", {{"session_id", sid.toStdString()}, {"last_read_msg_id", firstId}}, 4);
  EXPECT_EQ(carol->take("session_read_ack")["payload"]["code"], 4003);
  // Carol is still no member, yet the code is now 4001 and not 4003: the form of the message id is
  // checked before membership.
  carol->send("session_read", {{"session_id", sid.toStdString()}, {"last_read_msg_id", "abc"}}, 5);
  EXPECT_EQ(carol->take("session_read_ack")["payload"]["code"], 4001);

  struct Rest {
    std::string token;
    QString sessionId, beforeId;
    int status;
    qint64 code;
  };
  // A missing token and an unknown one both give 401. Unlike a send over the link, reading an
  // unknown session is told apart from reading a foreign one, 404 against 403. An empty session id
  // or a before_id such as "m12" is a bad request, while " 0 " is accepted despite its spaces.
  const Rest reads[] = {
      {tokenOf("carol"), sid, {}, 403, 4003}, {"", sid, {}, 401, 401},
      {"not-a-token", sid, {}, 401, 401},     {tokenOf("bob"), "404404", {}, 404, 4004},
      {tokenOf("bob"), "", {}, 400, 10003},   {tokenOf("bob"), sid, "m12", 400, 10003},
      {tokenOf("bob"), sid, " 0 ", 200, 0},
  };
  for (const Rest& r : reads) {
    const Reply reply = history(r.token, r.sessionId, r.beforeId);
    EXPECT_EQ(reply.status, r.status) << r.sessionId.toStdString() << " " << r.beforeId.toStdString();
    EXPECT_EQ(reply.body.value("code", Json(-1)), r.code) << r.sessionId.toStdString();
  }
}

TEST_F(DevMessagingTest, SessionReadClearsUnreadAndTellsOtherDevicesAndMembers) {
  const QString sid = group();
  QList<Json> posted;
  for (int i = 0; i < 3; ++i) posted << msg().postMessage(sid, bob_, 1, QString::number(i));
  auto phone = signIn("alice");
  auto laptop = signIn("alice");
  auto bob = signIn("bob");
  EXPECT_EQ(msg().unreadCount(alice_, sid), 3);

  // Reading up to the second of three messages leaves one unread, so the count goes from 3 to 1
  // and not to 0.
  phone->send("session_read", {{"session_id", sid.toStdString()}, {"last_read_msg_id", idOf(posted[1])}}, 7);
  const Json ack = phone->take("session_read_ack");
  EXPECT_EQ(ack["seq"], 7);
  EXPECT_EQ(ack["payload"]["code"], 0);
  EXPECT_EQ(ack["payload"]["last_read_msg_id"], idOf(posted[1]));
  EXPECT_EQ(msg().unreadCount(alice_, sid), 1);

  // The reader's other device gets the new unread count along with the position, so it need not
  // work the count out itself.
  const Json mine = laptop->take("session_read_sync")["payload"];
  EXPECT_EQ(mine["reader_id"], alice_.toStdString());
  EXPECT_EQ(mine["last_read_msg_id"], idOf(posted[1]));
  EXPECT_EQ(mine["unread_count"], 1);
  const Json receipt = bob->take("session_read_sync")["payload"];
  EXPECT_EQ(receipt["reader_id"], alice_.toStdString());
  EXPECT_FALSE(receipt.contains("unread_count")) << "another reader's count is not bob's business";

  // An older position changes nothing and is answered with the stored one.
  phone->send("session_read", {{"session_id", sid.toStdString()}, {"last_read_msg_id", idOf(posted[0])}}, 8);
  EXPECT_EQ(phone->take("session_read_ack")["payload"]["last_read_msg_id"], idOf(posted[1]));
  EXPECT_EQ(msg().unreadCount(alice_, sid), 1);
  phone->barrier();
  laptop->barrier();
  // The phone is the connection that did the reading and has its ack, so it gets no sync. The
  // laptop's list is empty because its one sync was taken above and the older position caused no
  // other.
  EXPECT_EQ(phone->count("session_read_sync"), 0);
  EXPECT_EQ(laptop->count("session_read_sync"), 0);
}

TEST_F(DevMessagingTest, HistoryPagesNewestFirstWithBeforeId) {
  const QString sid = group();
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(idOf(msg().postMessage(sid, bob_, 1, QString::number(i))));
  const std::string token = tokenOf("alice");

  struct Case {
    QString before, limit;
    std::vector<std::string> expected;
    bool hasMore;
  };
  // A before_id of "0", an empty one and a missing one all start at the newest message. Otherwise
  // the page starts just below the given id: before ids[3] with limit 2 gives ids[2] and ids[1],
  // and ids[0] remains, so has_more is true. A limit that is no number falls back to one that
  // holds all five here.
  const Case cases[] = {
      {"0", "2", {ids[4], ids[3]}, true},
      {QString::fromStdString(ids[3]), "2", {ids[2], ids[1]}, true},
      {QString::fromStdString(ids[1]), "2", {ids[0]}, false},
      {{}, "500", {ids[4], ids[3], ids[2], ids[1], ids[0]}, false},
      {"", "junk", {ids[4], ids[3], ids[2], ids[1], ids[0]}, false},
  };
  for (const Case& c : cases) {
    const Reply reply = history(token, sid, c.before, c.limit);
    ASSERT_EQ(reply.status, 200);
    std::vector<std::string> got;
    for (const Json& m : reply.body["data"]["messages"]) got.push_back(idOf(m));
    EXPECT_EQ(got, c.expected) << c.before.toStdString() << " limit " << c.limit.toStdString();
    EXPECT_EQ(reply.body["data"]["has_more"], c.hasMore) << c.before.toStdString();
  }
}

TEST_F(DevMessagingTest, MemberChangesPushTheirEventAndLeaveTheLineToTheClients) {
  const QString sid = msg().createSession("group", {alice_, bob_}, "team");
  auto alice = signIn("alice");
  auto carol = signIn("carol");

  msg().addMember(sid, carol_);
  // The event goes to the existing member and to the one just added, so carol learns of the
  // session without asking for it.
  for (ImClient* c : {alice.get(), carol.get()}) {
    const Json event = c->take("session_member_changed")["payload"];
    EXPECT_EQ(event["action"], "add");
    EXPECT_EQ(event["session_id"], sid.toStdString());
    EXPECT_EQ(event["title"], "team");
  }
  EXPECT_TRUE(msg().messagesOf(sid).isEmpty()) << "each client writes its own line";

  msg().removeMember(sid, carol_);
  // Carol still gets the event of her own removal; without it her client would go on showing the
  // session.
  for (ImClient* c : {alice.get(), carol.get()}) {
    const Json event = c->take("session_member_changed")["payload"];
    EXPECT_EQ(event["action"], "remove");
    EXPECT_EQ(event["removed_user_ids"], Json::array({carol_.toStdString()}));
  }
  EXPECT_EQ(history(tokenOf("carol"), sid).status, 403) << "a removed member no longer reads the session";
  const Reply lines = history(tokenOf("alice"), sid);
  EXPECT_EQ(lines.body["data"]["messages"].size(), 0u);
  // Member events take no inbox number, so a client does not find them through pull_sync.
  EXPECT_EQ(msg().latestInboxSeq(alice_), 0);

  msg().dissolveSession(sid);
  const Json gone = alice->take("session_member_changed")["payload"];
  EXPECT_EQ(gone["action"], "dissolve");
  EXPECT_TRUE(gone["removed_user_ids"].empty()) << "no ids: the session ends for everyone";
  alice->send("send_msg", {{"session_id", sid.toStdString()}, {"client_msg_id", "late"}, {"content", "anyone?"}}, 1);
  // A dissolved session is answered with 4004, which a former member can tell from the 4003 given
  // for a session that never existed.
  EXPECT_EQ(alice->take("send_nack")["payload"]["code"], 4004);
}

// A removal that names no one leaves each client to ask the detail, which
// refuses the removed member and knows no unknown session.
TEST_F(DevMessagingTest, ARemovalNamingNoOneLeavesTheDetailRefusingTheRemovedMember) {
  const QString sid = msg().createSession("group", {alice_, bob_}, "team");
  auto bob = signIn("bob");
  // From here on the event leaves removed_user_ids empty. A dissolve event has an empty list too,
  // so a client has to go by the action to tell them apart.
  msg().setRemovalsNamed(false);
  msg().removeMember(sid, bob_);
  const Json event = bob->take("session_member_changed")["payload"];
  EXPECT_EQ(event["action"], "remove");
  EXPECT_TRUE(event["removed_user_ids"].empty());

  struct Case {
    std::string token;
    QString sessionId;
    int status;
    qint64 code;
  };
  // The same removed user gets 403 for the real session and 404 for an unknown one, and alice's
  // 200 shows that the session itself lives on.
  const Case cases[] = {
      {tokenOf("bob"), sid, 403, 4003}, {tokenOf("bob"), "404404", 404, 4004}, {tokenOf("alice"), sid, 200, 0}};
  for (const Case& c : cases) {
    const Reply reply = detail(c.token, c.sessionId);
    EXPECT_EQ(reply.status, c.status) << c.sessionId.toStdString();
    EXPECT_EQ(reply.body.value("code", Json(-1)), c.code) << c.sessionId.toStdString();
  }
}

// A person is sent by nickname and user name as two fields: in a session's
// peer, among its members and in the profile; a nickname changed in the
// profile is what the sessions send from then on.
TEST_F(DevMessagingTest, PeopleAreSentWithTheirNicknamesAndTheirUserNamesApart) {
  msg().seedSessions(alice_, 4, 0);  // private sessions with peers 1-3, a group with peer4 and member4
  const auto person = [](const Json& p) {
    return QString::fromStdString(str(p, "nickname") + " @" + str(p, "username"));
  };
  const Json list = msg().sessionList(alice_, "50", "0").data["list"];
  QStringList peers, groups;
  for (const Json& s : list) {
    // Private sessions carry a peer and groups do not. The title is joined to the peer's names so
    // that one comparison also shows that a private session is titled with the nickname.
    if (s.contains("peer"))
      peers << person(s["peer"]) + u'=' + QString::fromStdString(str(s, "title"));
    else
      groups << QString::fromStdString(str(s, "session_id"));
  }
  // Sorting keeps the comparison independent of the order in which the list returns its sessions.
  peers.sort();
  EXPECT_EQ(peers, QStringList({"Demo Agent @demo-agent=Demo Agent", "Peer 1 @peer1=Peer 1", "Peer 2 @peer2=Peer 2",
                                "Peer 3 @peer3=Peer 3"}));
  ASSERT_EQ(groups.size(), 1);

  const auto membersOf = [&](const QString& sid) {
    QStringList out;
    const Json detail = msg().sessionDetail(alice_, sid).data;
    for (const Json& m : detail["members"]) out << person(m);
    return out;
  };
  // Members are compared unsorted, so their order counts as well: alice first, then the others.
  // The next line relies on it when it takes index 1 as Peer 4.
  EXPECT_EQ(membersOf(groups[0]), QStringList({"Demo @alice", "Peer 4 @peer4", "Member 4 @member4"}));
  const QString peer4 = msg().membersOf(groups[0]).value(1);
  const Json profile = msg().userProfile(alice_, peer4).data;
  EXPECT_EQ(str(profile, "nickname"), "Peer 4");
  EXPECT_EQ(str(profile, "username"), "peer4");

  // Bob's nickname is his user name until he sets one.
  const QString sid = msg().createSession("group", {alice_, bob_}, "team");
  EXPECT_EQ(membersOf(sid), QStringList({"Demo @alice", "bob @bob"}));
  HttpRequest rename = HttpRequest::put("/users/profile", {{"nickname", "Bobby"}, {"introduction", ""}});
  rename.headers.set("Authorization", "Bearer " + QString::fromStdString(tokenOf("bob")));
  const HttpResult renamed = QCoro::waitFor(http_->send(rename));
  ASSERT_TRUE(renamed.ok());
  ASSERT_EQ(renamed.response().statusCode, 200);
  // The session was created before the rename and still shows the new nickname, so a session must
  // not keep its own copy of the old one.
  EXPECT_EQ(membersOf(sid), QStringList({"Demo @alice", "Bobby @bob"}));
  EXPECT_EQ(str(msg().userProfile(alice_, bob_).data, "nickname"), "Bobby");
}

TEST_F(DevMessagingTest, RequestHandlersActAsTheAuthenticatedUser) {
  QString seenUser;
  // The reply goes out under the command name with "_resp" added and repeats the request's seq.
  // The handler records the user it was called for, so the test can compare that with the user id
  // claimed in the payload.
  server_->imServer()->setRequestHandler("whoami", [&](const dev::ImRequest& r) -> std::optional<Json> {
    seenUser = r.userId;
    return Json{{"user_id", r.userId.toStdString()}};
  });
  ImClient anonymous(server_->imUrl());
  anonymous.send("whoami", {{"user_id", bob_.toStdString()}}, 1);
  auto alice = signIn("alice");
  // The payload names bob on purpose. The answer must name alice, because identity comes from the
  // connection's sign-in and not from what the frame says.
  alice->send("whoami", {{"user_id", bob_.toStdString()}}, 77);
  const Json reply = alice->take("whoami_resp");
  EXPECT_EQ(reply["seq"], 77);
  EXPECT_EQ(reply["payload"]["user_id"], alice_.toStdString());
  // Ping is answered even before sign-in, so the barrier works on this connection too and shows
  // that the earlier request was passed over.
  anonymous.barrier();
  EXPECT_EQ(anonymous.count("whoami_resp"), 0) << "nothing but auth and ping before auth";
  EXPECT_EQ(seenUser, alice_);
  // The result is the number of connections reached: alice has one signed in, carol has none, and
  // the anonymous one counts for nobody.
  EXPECT_EQ(server_->imServer()->pushTo(alice_, "{}"), 1);
  EXPECT_EQ(server_->imServer()->pushTo(carol_, "{}"), 0);
}

// ---- the demo agent ----

TEST_F(DevMessagingTest, DemoAgentStreamsItsReplyAndReportsDelivery) {
  msg().setDemoAgentEnabled(true);
  const QString demo = msg().demoSessionId();
  ASSERT_FALSE(demo.isEmpty());
  EXPECT_EQ(msg().membersOf(demo), (QStringList{alice_, msg().agentUserId()}));
  auto alice = signIn("alice");
  QSignalSpy finished(&msg(), &DevMessaging::agentReplyFinished);

  // Two rounds are needed because the agent sends the chunks of every second reply out of order;
  // one round would test only the sorted case.
  for (int round = 0; round < 2; ++round) {
    const std::string clientId = "demo-" + std::to_string(round);
    alice->send("send_msg", {{"session_id", demo.toStdString()}, {"client_msg_id", clientId}, {"content", "hi there"}},
                1);
    const std::string trigger = str(alice->take("send_ack")["payload"], "msg_id");
    const Json queued = alice->take("agent_delivery_status")["payload"];
    EXPECT_EQ(queued["trigger_msg_id"], trigger);
    EXPECT_EQ(queued["status"], "queued");
    const Json received = alice->take("agent_delivery_status")["payload"];
    EXPECT_EQ(received["trigger_msg_id"], trigger);
    EXPECT_EQ(received["status"], "received");
    // A client orders status reports by revision, so it has to rise from queued to received and
    // again to responded.
    EXPECT_GT(received["revision"].get<int>(), queued["revision"].get<int>());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == round + 1; }, kWaitMs));

    const Json finish = alice->take("stream_finish")["payload"];
    const std::string text = dev::DevDemoAgent::replyText("hi there").toStdString();
    EXPECT_EQ(finish["final_content"], text);
    EXPECT_EQ(finish["sender_id"], msg().agentUserId().toStdString());
    EXPECT_EQ(finish["sender_type"], 2);
    EXPECT_GT(finish["inbox_seq"].get<int>(), 0);
    std::vector<int> seqs;
    std::map<int, std::string> pieces;
    // This loop takes what is already there and does not wait. It depends on the chunks reaching
    // the client ahead of the stream_finish taken above.
    while (alice->count("stream_chunk") > 0) {
      const Json chunk = alice->take("stream_chunk")["payload"];
      EXPECT_EQ(chunk["msg_id"], finish["msg_id"]);
      seqs.push_back(chunk["chunk_seq"].get<int>());
      pieces[seqs.back()] = str(chunk, "delta_content");
    }
    ASSERT_GE(seqs.size(), 3u);
    std::string joined;
    // The map iterates by chunk_seq, so the pieces join in the right order even when two arrived
    // swapped.
    for (const auto& [seq, piece] : pieces) joined += piece;
    EXPECT_EQ(joined, text) << "chunks by chunk_seq make the final text";
    EXPECT_EQ(std::is_sorted(seqs.begin(), seqs.end()), round == 0) << "every second reply swaps two chunks";
    const Json responded = alice->take("agent_delivery_status")["payload"];
    EXPECT_EQ(responded["status"], "responded");
    EXPECT_GT(responded["revision"].get<int>(), received["revision"].get<int>());
  }
  // A streamed reply is stored as one message, however many chunks it was sent in.
  EXPECT_EQ(msg().messagesOf(demo).size(), 4) << "two questions, two stored replies";
  EXPECT_EQ(msg().messagesOf(demo).last()["sender_type"], 2);
}

// Asked to play "offline", the agent's program has no channel: the failure
// comes as a batch report with the channel code, and no answer follows.
TEST_F(DevMessagingTest, DemoAgentOfflineReportsItsChannelDownInABatch) {
  msg().setDemoAgentEnabled(true);
  const QString demo = msg().demoSessionId();
  auto alice = signIn("alice");
  // The keyword is picked out of a longer text and in different case.
  alice->send("send_msg", {{"session_id", demo.toStdString()}, {"client_msg_id", "off-1"}, {"content", "go Offline"}},
              1);
  const std::string trigger = str(alice->take("send_ack")["payload"], "msg_id");
  const Json items = alice->take("agent_delivery_status_batch")["payload"]["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["trigger_msg_id"], trigger);
  EXPECT_EQ(items[0]["status"], "failed");
  EXPECT_EQ(items[0]["code"], "agent_api_channel_unavailable");
  EXPECT_EQ(items[0]["scope"], "direct");
  EXPECT_EQ(items[0]["session_id"], demo.toStdString());
  // Once the pong is back, the zeros below show that the failure came neither as a single status
  // report nor with the start of an answer.
  alice->barrier();
  EXPECT_EQ(alice->count("agent_delivery_status"), 0);
  EXPECT_EQ(alice->count("stream_chunk"), 0);
  EXPECT_EQ(msg().messagesOf(demo).size(), 1) << "the question only";
}

TEST_F(DevMessagingTest, DemoAgentWithoutStreamingPushesOneMessageAndNeverAnswersItself) {
  msg().setDemoAgentEnabled(true);
  msg().setDemoAgentStreaming(false);
  auto alice = signIn("alice");
  QSignalSpy stored(&msg(), &DevMessaging::messageStored);
  // The agent also reacts to a post made directly on the server. Alice gets no push of her own
  // post, so the first push_msg to arrive is the agent's reply.
  msg().postMessage(msg().demoSessionId(), alice_, 1, "ping?");
  const Json reply = alice->take("push_msg")["payload"];
  EXPECT_EQ(reply["sender_type"], 2);
  EXPECT_EQ(reply["content"], dev::DevDemoAgent::replyText("ping?").toStdString());
  alice->barrier();
  EXPECT_EQ(alice->count("stream_chunk"), 0);
  EXPECT_EQ(stored.size(), 2) << "the question and one answer, no answer to the answer";
}

TEST(DevDemoAgentChunks, ChunksJoinToTheTextAndKeepSurrogatePairs) {
  // The cases cover no text, text too short for three chunks, exactly three characters, ordinary
  // text, and four emoji that each take two UTF-16 units.
  const QString cases[] = {QString(), QStringLiteral("ab"), QStringLiteral("abc"),
                           QStringLiteral("Hello from the demo agent, a somewhat longer reply text"),
                           QStringLiteral("\U0001F600\U0001F600\U0001F600\U0001F600")};
  for (const QString& text : cases) {
    const QStringList chunks = dev::DevDemoAgent::splitIntoChunks(text);
    EXPECT_EQ(chunks.join(QString()), text);
    // The size counts UTF-16 units, so the four emoji count as 8 and must also give at least three
    // chunks. "ab" is exempt, since two units cannot fill three non-empty chunks.
    if (text.size() >= 3) {
      EXPECT_GE(chunks.size(), 3) << text.toStdString();
    }
    for (const QString& c : chunks) {
      // Together with the join above, this means that an empty text must give an empty list and
      // not a list with one empty chunk.
      EXPECT_FALSE(c.isEmpty());
      // A chunk ending in a high surrogate would cut a character in two, and a client showing the
      // stream piece by piece would briefly display a broken one.
      EXPECT_FALSE(c.back().isHighSurrogate()) << text.toStdString();
    }
  }
}

}  // namespace
