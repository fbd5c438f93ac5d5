// The development back end keeps what its users made across a restart of
// its own, in a state folder; a reset state hands out new user ids, and two
// servers never share one state.
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "core/json/Json.h"

#include "DevFriends.h"
#include "DevGateway.h"
#include "DevMessaging.h"
#include "DevObjectStore.h"
#include "DevServer.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

using namespace nolu;
using nolu::dev::DevServer;

namespace devstate_test {

struct Reply {
  int status = 0;
  Json body;
  // -1 covers a body without a numeric code, including the null body of a failed request, and
  // can't pass for the success code 0.
  qint64 code() const { return body.is_object() && body["code"].is_number() ? body["code"].get<qint64>() : -1; }
  // A reference into this Reply: name the Reply when the data is used in a later statement, as
  // group and agent are below.
  const Json& data() const { return body["data"]; }
};

// A restart happens inside one process: the second start() of a test destroys the server, which
// writes its state, and opens a new one over the same folder. Nothing is started in a SetUp(), so
// a test calls start() before it touches server_ or client_.
class DevStateTest : public ::testing::Test {
 protected:
  // A server over the test's state folder, as `make run` starts one.
  void start(qint64 firstUserId = 10001) {
    // Both go before the new server is made. Had the old server still held the folder, the new one
    // couldn't start, as TwoServersNeverShareAState shows.
    client_.reset();
    server_.reset();  // writes the state as a stopped program does
    DevServer::Settings settings;
    settings.stateFolder = dir_.filePath(QStringLiteral("state"));
    settings.userName = "alice";
    settings.demoFriendAcceptMs = 0;
    // Where the ids of a new state begin. The reset test passes 20001 to keep clear of the ids
    // that began at 10001.
    settings.firstUserId = firstUserId;
    server_ = std::make_unique<DevServer>(settings);
    ASSERT_TRUE(server_->start()) << server_->startError().toStdString();
    // Must be repeated at each start, as it is set on the new server object. The tests post the
    // agent's messages themselves.
    server_->messaging()->setDemoAgentEnabled(false);
    HttpClientOptions options;
    options.baseUrl = server_->baseUrl();
    options.acceptAllStatuses = true;
    client_ = std::make_unique<HttpClient>(options, nullptr, &Clock::app());
  }

  Reply call(HttpRequest request, const QString& token) {
    if (!token.isEmpty()) request.headers.set("Authorization", "Bearer " + token);
    const HttpResult result = QCoro::waitFor(client_->send(request));
    EXPECT_TRUE(result.ok());
    if (!result.ok()) return {};
    return {result.response().statusCode, result.response().data};
  }
  Reply login(const QString& password) {
    return call(HttpRequest::post("/auth/login", Json{{"account", "alice"}, {"password", password.toStdString()}}), {});
  }
  // Asks the server for its password, as the settings give none; this works for a new state and a
  // kept one alike. Each call is another sign-in.
  QString signIn() {
    const Reply r = login(server_->password());
    EXPECT_EQ(r.code(), 0) << r.body.dump();
    return QString::fromStdString(r.data().value("access_token", std::string()));
  }
  // The session list entry of a session; null when not listed.
  Json listed(const QString& token, const QString& sessionId) {
    // One request for up to 200 entries, with no paging: a session past those would read as not
    // listed.
    const Reply r = call(HttpRequest::get("/sessions/list?limit=200"), token);
    for (const Json& s : r.data()["list"])
      if (s["session_id"] == sessionId.toStdString()) return s;
    return nullptr;
  }
  QStringList history(const QString& token, const QString& sessionId) {
    const Reply r = call(HttpRequest::get("/messages/history?limit=50&session_id=" + sessionId), token);
    QStringList out;
    for (const Json& m : r.data()["messages"]) out << QString::fromStdString(m.value("content", std::string()));
    return out;
  }

  // What the agent API socket at `url` answers an agent's program that
  // signs in with `key` ("" when nothing came).
  static std::string linkAgent(const QString& url, const std::string& agentId, const std::string& key) {
    // The handlers are in place before open(), and the auth frame waits for the connected signal,
    // as nothing can be sent earlier.
    QWebSocket socket;
    QString answer;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) { answer = text; });
    QObject::connect(&socket, &QWebSocket::connected, [&] {
      socket.sendTextMessage(
          QString::fromStdString(Json{{"type", "auth"}, {"agent_id", agentId}, {"api_key", key}}.dump()));
    });
    socket.open(QUrl(url));
    if (!QTest::qWaitFor([&] { return !answer.isEmpty(); }, 10'000)) return {};
    // With exceptions off, broken JSON gives a discarded value. That is no object, so it ends as
    // an empty string, like a timeout.
    const Json frame = Json::parse(answer.toStdString(), nullptr, false);
    return frame.is_object() ? frame.value("type", std::string()) : std::string();
  }

  // Declared first and so destroyed last: the server writes its state while being destroyed and
  // needs the folder to be there still.
  QTemporaryDir dir_;
  std::unique_ptr<DevServer> server_;
  std::unique_ptr<HttpClient> client_;
};

TEST_F(DevStateTest, WhatAUserMadeIsThereAfterARestart) {
  start();
  // Kept as copies, since the second start() destroys the server they came from.
  const QString password = server_->password();
  const QString aliceId = server_->startUserId();
  const QString linId = server_->demoFriendId();
  QString token = signIn();
  // This one stays unused until after the restart, because a refresh token works only once.
  const QString refresh =
      QString::fromStdString(login(password).data()["refresh_token"].get<std::string>());  // a second device

  // Alice befriends Lin, makes a group with her, pins the demo chat; Lin
  // writes to the group and to the demo chat's agent; an attachment is kept;
  // an agent is made.
  ASSERT_EQ(call(HttpRequest::post("/friends/request", Json{{"to_user_id", linId.toStdString()}}), token).code(), 0);
  const Reply group =
      call(HttpRequest::post("/sessions/create_group",
                             Json{{"name", "Trip"}, {"member_ids", Json::array({linId.toStdString()})}}),
           token);
  ASSERT_EQ(group.code(), 0) << group.body.dump();
  const QString groupId = QString::fromStdString(group.data()["session_id"].get<std::string>());
  const QString demo = server_->messaging()->demoSessionId();
  ASSERT_EQ(
      call(HttpRequest::post("/sessions/pin", Json{{"session_id", demo.toStdString()}, {"is_pinned", true}}), token)
          .code(),
      0);
  // Lin writes it and Alice doesn't read it before the restart, so her entry for the group must
  // still say one unread.
  ASSERT_FALSE(server_->messaging()->postMessage(groupId, linId, 1, "see you at nine").is_null());
  const Json before = server_->messaging()->postMessage(demo, server_->messaging()->agentUserId(), 2, "hello alice");
  const QString objectKey = server_->objectStore()->storeObject(aliceId, "plan.txt", "text/plain", "the plan");
  ASSERT_FALSE(objectKey.isEmpty());
  const Reply agent =
      call(HttpRequest::post("/agents/create", Json{{"agent_name", "Helper"}, {"provider_type", 3}}), token);
  ASSERT_EQ(agent.code(), 0) << agent.body.dump();
  // The key is taken from the create answer, as the program of an agent would keep it; the
  // restarted server has to accept this very text.
  const std::string agentKey = agent.data().value("api_key", std::string());
  const std::string agentId = agent.data().value("id", std::string());
  const QString agentEndpoint = QString::fromStdString(agent.data().value("api_endpoint", std::string()));
  ASSERT_TRUE(agentEndpoint.startsWith(QLatin1String("ws://127.0.0.1:"))) << agent.body.dump();

  start();
  // The same account and password; a sign-in kept from before still refreshes.
  EXPECT_EQ(server_->password(), password);
  EXPECT_EQ(server_->startUserId(), aliceId);
  EXPECT_EQ(server_->demoFriendId(), linId);
  EXPECT_EQ(call(HttpRequest::post("/auth/refresh", Json{{"refresh_token", refresh.toStdString()}}), {}).code(), 0);
  token = signIn();

  EXPECT_TRUE(history(token, groupId).contains("see you at nine"));
  EXPECT_TRUE(history(token, demo).contains("hello alice"));
  const Json groupEntry = listed(token, groupId);
  ASSERT_FALSE(groupEntry.is_null());
  EXPECT_EQ(groupEntry["title"], "Trip");
  EXPECT_EQ(groupEntry["unread"], 1);
  EXPECT_EQ(listed(token, demo)["is_pinned"], true);
  const Reply friends = call(HttpRequest::get("/friends/list"), token);
  EXPECT_NE(friends.body.dump().find(linId.toStdString()), std::string::npos) << friends.body.dump();
  const Reply agents = call(HttpRequest::get("/agents/list"), token);
  EXPECT_NE(agents.body.dump().find("Helper"), std::string::npos);
  EXPECT_EQ(server_->objectStore()->objectBytes(objectKey), QByteArray("the plan"));
  // The agent's program, set up before, links up again as it was set up:
  // at the same address, with the same key.
  EXPECT_EQ(linkAgent(agentEndpoint, agentId, agentKey), "auth_ok");
  // Without this check, a server that accepts any key would pass the one above.
  EXPECT_EQ(linkAgent(agentEndpoint, agentId, "not the key"), "auth_failed");

  // New ids go on from the old ones: nothing made now can be taken for
  // something of before.
  const Json after = server_->messaging()->postMessage(demo, server_->messaging()->agentUserId(), 2, "again");
  // Compared as numbers: as text, "9" would count as greater than "10".
  EXPECT_GT(QString::fromStdString(after["msg_id"]).toLongLong(),
            QString::fromStdString(before["msg_id"]).toLongLong());
  const Reply second = call(HttpRequest::post("/sessions/create_group", Json{{"name", "Second"}}), token);
  EXPECT_NE(second.data()["session_id"], groupId.toStdString());

  // The file keeps no live token and no agent key, only their hashes and hints.
  server_->state().flush();
  // Joins the files under the folder, whatever their names, after the flush above has written the
  // latest changes. A token in a side file is found this way too.
  QByteArray stored;
  QDirIterator files(dir_.path(), QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile f(files.next());
    if (f.open(QIODevice::ReadOnly)) stored += f.readAll();
  }
  EXPECT_FALSE(stored.contains(refresh.toUtf8()));
  EXPECT_FALSE(stored.contains(token.toUtf8()));
  // contains() is true for an empty text, so a missing key would fail the next check for the wrong
  // reason.
  ASSERT_FALSE(agentKey.empty());
  EXPECT_FALSE(stored.contains(QByteArray::fromStdString(agentKey)));
}

TEST_F(DevStateTest, TheGatewaysWalletSettingsAndTopUpsAreThereAfterARestart) {
  start();
  QString token = signIn();
  // 20 digits before the point and 3 after it. A double keeps about 15 to 17 digits and a 64-bit
  // integer ends below 1.9e19, so a balance that passed through either would come back changed.
  server_->gateway()->setBalance(server_->startUserId(), QStringLiteral("98765432109876543210.015"));
  // The keys of model_map aren't in alphabetical order, o3 before claude-opus-4-8, so that sorting
  // them on the way would show in the dump() comparison.
  const Json settings = {{"default_model", "gpt-5"},
                         {"model_map", {{"o3", "gpt-5"}, {"claude-opus-4-8", "qwen3-coder"}}}};
  ASSERT_EQ(call(HttpRequest::put("/gateway/relay-settings", settings), token).code(), 0);
  const Reply order = call(
      HttpRequest::post("/gateway/wallet/topup", Json{{"amount", "10.50"}, {"currency", "USD"}, {"channel", "paypal"}}),
      token);
  ASSERT_EQ(order.code(), 0) << order.body.dump();
  const Reply before = call(HttpRequest::get("/gateway/wallet/topups"), token);

  start();
  token = signIn();
  EXPECT_EQ(server_->gateway()->balanceOf(server_->startUserId()), QStringLiteral("98765432109876543210.015"))
      << "every digit, as a text";
  const Reply kept = call(HttpRequest::get("/gateway/relay-settings"), token);
  EXPECT_EQ(kept.data()["default_model"], "gpt-5");
  EXPECT_EQ(kept.data()["model_map"].dump(), settings["model_map"].dump()) << "in its order";
  EXPECT_EQ(call(HttpRequest::get("/gateway/wallet/topups"), token).body, before.body);
  // Order numbers go on from the old ones.
  const Reply next = call(
      HttpRequest::post("/gateway/wallet/topup", Json{{"amount", "1"}, {"currency", "USD"}, {"channel", "paypal"}}),
      token);
  EXPECT_NE(next.data()["pay_url"], order.data()["pay_url"]);
}

// When another program took the agent API socket's old port meanwhile, the
// socket takes another, and the agents kept from before name that one.
TEST_F(DevStateTest, KeptAgentsNameTheAgentSocketWhenItsOldPortWasTaken) {
  start();
  const QString token = signIn();
  const Reply made =
      call(HttpRequest::post("/agents/create", Json{{"agent_name", "Helper"}, {"provider_type", 3}}), token);
  ASSERT_EQ(made.code(), 0) << made.body.dump();
  const QUrl before(QString::fromStdString(made.data().value("api_endpoint", std::string())));
  // Stopped by hand, not by start(): the port must be free before squatter can take it, and taken
  // before the next server looks for one. squatter holds it to the end of the test.
  client_.reset();
  server_.reset();
  QTcpServer squatter;
  ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, quint16(before.port())));

  start();
  const Reply agents = call(HttpRequest::get("/agents/list"), signIn());
  const std::string listed = agents.body.dump();
  const QString now = server_->agentApiSocket()->url();
  EXPECT_NE(QUrl(now).port(), before.port());
  EXPECT_NE(listed.find(now.toStdString()), std::string::npos) << listed;
  EXPECT_EQ(listed.find(before.toString().toStdString()), std::string::npos) << listed;
}

TEST_F(DevStateTest, AChangeIsWrittenSoonWithoutAStop) {
  start();
  const QString token = signIn();
  // The count is compared while the server runs and the test doesn't call flush(), so a rise means
  // the server wrote by itself.
  const int before = server_->state().flushCount();
  ASSERT_EQ(
      call(HttpRequest::post("/sessions/mute", Json{{"session_id", server_->messaging()->demoSessionId().toStdString()},
                                                    {"is_muted", true}}),
           token)
          .code(),
      0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return server_->state().flushCount() > before; }, 5'000));
}

TEST_F(DevStateTest, AResetStateStartsAnewWithUserIdsOfItsOwn) {
  start();
  const QString oldId = server_->startUserId();
  const QString demo = server_->messaging()->demoSessionId();
  server_->messaging()->postMessage(demo, server_->messaging()->agentUserId(), 2, "from the old state");
  // reset() refuses a folder that a server still uses, so the server has to go first. client_
  // stays until start() replaces it.
  server_.reset();
  QString error;
  ASSERT_TRUE(dev::DevStateStore::reset(dir_.filePath(QStringLiteral("state")), &error)) << error.toStdString();

  start(20001);
  EXPECT_TRUE(server_->freshState());
  EXPECT_NE(server_->startUserId(), oldId);
  const QString token = signIn();
  EXPECT_FALSE(history(token, server_->messaging()->demoSessionId()).contains("from the old state"));
}

TEST_F(DevStateTest, TwoServersNeverShareAState) {
  start();
  DevServer::Settings settings;
  settings.stateFolder = dir_.filePath(QStringLiteral("state"));
  // server_ holds the folder in this same process, so the refusal must work within a process and
  // not just between two.
  DevServer second(settings);
  EXPECT_FALSE(second.start());
  EXPECT_TRUE(second.startError().contains(settings.stateFolder)) << second.startError().toStdString();
  QString error;
  // Reset is refused as well, or it would take the state from under server_ while it runs.
  EXPECT_FALSE(dev::DevStateStore::reset(settings.stateFolder, &error));
}

}  // namespace devstate_test
