/*
 * Runs a development server inside the test process and checks its answers over real loopback
 * HTTP. The fixture starts a server with a known account and a clock read from now_, then points
 * an HttpClient at it; call() turns an exchange into a Reply, and login() builds on call(). Token
 * expiry follows now_, so it is tested without waiting. A test that needs other settings calls
 * startWith() again and takes its tokens from the new server.
 */
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "core/json/Json.h"

#include "DevServer.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using nolu::dev::DevServer;

namespace {

struct Reply {
  int status = 0;
  Json body;
  // Gives -1 when the body has no numeric code, which can't be taken for the success code 0. The
  // object check runs first so that the null body of a default Reply isn't indexed by key.
  qint64 code() const { return body.is_object() && body["code"].is_number() ? body["code"].get<qint64>() : -1; }
  std::string text(const char* key) const { return body["data"][key].get<std::string>(); }
};

class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override { startWith({}); }

  void startWith(DevServer::Settings settings) {
    settings.userName = "alice";
    settings.password = "correct horse";
    settings.email = "alice@example.test";
    // Reads now_ at each call instead of copying it, so a later change to now_ moves the running
    // server's clock. A clock given by the caller is kept.
    if (!settings.nowMs) settings.nowMs = [this] { return now_; };
    server_ = std::make_unique<DevServer>(settings);
    ASSERT_TRUE(server_->start());
    HttpClientOptions options;
    options.baseUrl = server_->baseUrl();
    // Statuses such as 401 and 404 must come back as responses to be checked, since call() counts
    // a failed result as a test failure.
    options.acceptAllStatuses = true;
    client_ = std::make_unique<HttpClient>(options, nullptr, &Clock::app());
  }

  // Takes the request by value because it may add the header. QCoro::waitFor() runs an event loop
  // until the send ends, so a test reads like blocking code. Without a response it records a
  // failure and returns a default Reply, with status 0 and code -1.
  Reply call(HttpRequest request, const QString& token = {}) {
    if (!token.isEmpty()) request.headers.set("Authorization", "Bearer " + token);
    const HttpResult result = QCoro::waitFor(client_->send(request));
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message.toStdString());
    if (!result.ok()) return {};
    return {result.response().statusCode, result.response().data};
  }

  Reply login(const QString& account, const QString& password) {
    return call(HttpRequest::post("/auth/login", Json{{"account", account.toStdString()},
                                                      {"password", password.toStdString()},
                                                      {"device_id", "d1"},
                                                      {"platform", "windows"}}));
  }

  // Milliseconds. Declared before server_, so it outlives the server whose clock reads it.
  qint64 now_ = 1'700'000'000'000;
  std::unique_ptr<DevServer> server_;
  std::unique_ptr<HttpClient> client_;
};

TEST_F(DevServerTest, LoginAnswersTheGrantOrAClearFailure) {
  const Reply ok = login(" Alice@Example.test ", "correct horse");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.code(), 0);
  const Json& data = ok.body["data"];
  EXPECT_FALSE(data["access_token"].get<std::string>().empty());
  EXPECT_FALSE(data["refresh_token"].get<std::string>().empty());
  EXPECT_EQ(data["expires_in"], 7200);
  EXPECT_EQ(data["user"]["username"], "alice");
  EXPECT_TRUE(data["user"]["id"].is_string());
  for (const char* key :
       {"email", "nickname", "introduction", "avatar_url", "username_modified", "phone_e164", "phone_country"}) {
    EXPECT_TRUE(data["user"].contains(key)) << key;
  }

  struct Case {
    QString account, password;
    int status;
    qint64 code;
  };
  // A wrong password and an unknown account get the same answer, so it doesn't tell which accounts
  // exist. An empty field is a bad request instead, 400 with 10003.
  for (const Case& c : std::vector<Case>{{"alice", "wrong", 401, 10001},
                                         {"nobody", "correct horse", 401, 10001},
                                         {"", "x", 400, 10003},
                                         {"alice", "", 400, 10003}}) {
    SCOPED_TRACE(c.account.toStdString() + "/" + c.password.toStdString());
    const Reply r = login(c.account, c.password);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.code(), c.code);
    EXPECT_FALSE(r.body["msg"].get<std::string>().empty());
  }
  // One good sign-in and four refused ones make 5, so refused calls count too.
  EXPECT_EQ(server_->callCount("/auth/login"), 5);
}

TEST_F(DevServerTest, RefreshRotatesTokensAndAUsedRefreshTokenIsInvalid) {
  const Reply first = login("alice", "correct horse");
  const QString access1 = QString::fromStdString(first.text("access_token"));
  const QString refresh1 = QString::fromStdString(first.text("refresh_token"));

  const Reply rotated = call(HttpRequest::post("/auth/refresh", Json{{"refresh_token", refresh1.toStdString()}}));
  ASSERT_EQ(rotated.code(), 0);
  const QString access2 = QString::fromStdString(rotated.text("access_token"));
  const QString refresh2 = QString::fromStdString(rotated.text("refresh_token"));
  EXPECT_NE(access2, access1);
  EXPECT_NE(refresh2, refresh1);
  EXPECT_EQ(rotated.body["data"]["user"]["username"], "alice");

  // The spent token, an unknown one and an empty one are refused alike. Trying them must not end
  // the session either: access2 still gets 200 below.
  for (const std::string& bad : {refresh1.toStdString(), std::string("unknown"), std::string()}) {
    const Reply r = call(HttpRequest::post("/auth/refresh", Json{{"refresh_token", bad}}));
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.code(), 10002);
  }
  EXPECT_EQ(call(HttpRequest::get("/users/profile"), access1).status, 401);
  EXPECT_EQ(call(HttpRequest::get("/users/profile"), access2).status, 200);

  // Sign-out ends both tokens of the session.
  EXPECT_EQ(call(HttpRequest::post("/auth/logout", Json{{"device_id", "d1"}}), access2).code(), 0);
  EXPECT_EQ(call(HttpRequest::get("/users/profile"), access2).status, 401);
  EXPECT_EQ(call(HttpRequest::post("/auth/refresh", Json{{"refresh_token", refresh2.toStdString()}})).code(), 10002);
}

TEST_F(DevServerTest, ProtectedRoutesNeedAnUnexpiredToken) {
  DevServer::Settings settings;
  settings.accessTokenTtlSec = 60;
  startWith(settings);
  const QString token = QString::fromStdString(login("alice", "correct horse").text("access_token"));
  EXPECT_EQ(login("alice", "correct horse").body["data"]["expires_in"], 60);

  const Reply profile = call(HttpRequest::get("/users/profile"), token);
  EXPECT_EQ(profile.code(), 0);
  EXPECT_EQ(profile.body["data"]["email"], "alice@example.test");
  EXPECT_EQ(call(HttpRequest::get("/users/features"), token).body["data"]["features"].size(),
            server_->settings().userFeatures.size());

  for (const char* path : {"/users/profile", "/users/features"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(call(HttpRequest::get(path)).status, 401);
    EXPECT_EQ(call(HttpRequest::get(path), "junk").status, 401);
  }
  // The lifetime is 60 s, or 60'000 ms, and now_ stands still until here. At 59'999 ms the token
  // still works; one millisecond later, at exactly 60'000, it is refused, so the end itself is no
  // longer valid.
  now_ += 59'999;
  EXPECT_EQ(call(HttpRequest::get("/users/profile"), token).status, 200);
  now_ += 1;
  EXPECT_EQ(call(HttpRequest::get("/users/profile"), token).status, 401);

  const QString fresh = QString::fromStdString(login("alice", "correct horse").text("access_token"));
  // fresh was issued at the present now_, so it is this call and not age that ends it.
  server_->expireAllAccessTokens();
  const Reply expired = call(HttpRequest::get("/users/profile"), fresh);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.code(), 401);
}

TEST_F(DevServerTest, PublicRoutesAnswerWithTheEnvelope) {
  HttpRequest methods = HttpRequest::get("/auth/methods");
  methods.query = {{"region", "cn"}};
  const Reply m = call(methods);
  EXPECT_EQ(m.body["data"],
            (Json{{"region", "cn"}, {"phone_login_enabled", false}, {"phone_register_enabled", false}}));
  server_->setFeatures({"a"}, {"b"});
  EXPECT_EQ(call(HttpRequest::get("/features")).body["data"]["features"], Json::array({"a"}));
  EXPECT_EQ(call(HttpRequest::get("/health")).code(), 0);
  EXPECT_EQ(call(HttpRequest::get("/nowhere")).status, 404);
  // The path exists but takes POST, which makes this a 405 and not the 404 of an unknown path.
  EXPECT_EQ(call(HttpRequest::get("/auth/login")).status, 405);
  EXPECT_EQ(call(HttpRequest::get("/_test/echo")).status, 404);  // test routes are off unless asked for
}

TEST_F(DevServerTest, RegisterCreatesAUserWhoCanSignIn) {
  const Reply wrong = call(HttpRequest::post(
      "/auth/register", Json{{"email", "bob@example.test"}, {"password", "pw1"}, {"email_code", "123456"}}));
  EXPECT_NE(wrong.code(), 0);  // no code was sent
  ASSERT_EQ(
      call(HttpRequest::post("/auth/send-code", Json{{"email", "bob@example.test"}, {"scene", "register"}})).code(), 0);
  // Read straight from the server in place of a mailbox. The lookup goes by scene and address, so
  // both must match the request above.
  const QString code = server_->authFlows()->lastCode("register", "bob@example.test");
  ASSERT_FALSE(code.isEmpty());
  const Reply r = call(HttpRequest::post(
      "/auth/register", Json{{"email", "bob@example.test"}, {"password", "pw1"}, {"email_code", code.toStdString()}}));
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.body["data"]["user"]["username"], "bob");
  EXPECT_EQ(login("bob@example.test", "pw1").code(), 0);
  // The email code is left out here, yet the answer is 409: a taken address is reported ahead of
  // the missing code.
  EXPECT_EQ(call(HttpRequest::post("/auth/register", Json{{"email", "bob@example.test"}, {"password", "x"}})).status,
            409);
  EXPECT_EQ(call(HttpRequest::post("/auth/register", Json{{"email", "carol@example.test"}})).code(), 10003);
}

TEST_F(DevServerTest, OverridesAndStallsReplaceARouteUntilCleared) {
  server_->overrideRoute("/health", nolu::dev::DevHttpResponse::json(503, R"({"code":50300,"msg":"down"})"));
  EXPECT_EQ(call(HttpRequest::get("/health")).code(), 50300);
  server_->clearRouteOverride("/health");
  EXPECT_EQ(call(HttpRequest::get("/health")).code(), 0);

  server_->stallRoute("/health");
  // Not sent through call(), which would wait for an answer that a stalled route doesn't give. The
  // task starts at once, so the request is under way before it is awaited.
  auto task = client_->send(HttpRequest::get("/health"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_->stalledCount() == 1; }, 5000));
  server_->stop();  // a stalled request ends when the server stops
  const HttpResult result = QCoro::waitFor(std::move(task));
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(server_->callCount("/health"), 3);
}

// The wire: several requests on one kept-alive connection, a chunked request
// body, and a request too large to accept.
TEST_F(DevServerTest, ServesKeptAliveConnectionsAndChunkedBodies) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, server_->port());
  ASSERT_TRUE(socket.waitForConnected(5000));
  // An HTTP chunk is the length in hex, then the data, with a line end after each. The first piece
  // below has 15 bytes and gets the length f, the second has 29 and gets 1d.
  auto chunk = [](const QByteArray& data) { return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n"; };
  // Sent in one write, so the GET doesn't wait for the login's answer. The server has to end the
  // body at the zero chunk and keep the bytes after it as the next request. The cuts fall inside
  // JSON strings, so only the joined body parses.
  socket.write("POST /v1/auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
               chunk(R"({"account":"ali)") + chunk(R"(ce","password":"correct horse)") + chunk(R"("})") + "0\r\n\r\n" +
               "GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n");
  QByteArray received;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        received += socket.readAll();
        return received.count("HTTP/1.1 200 OK") == 2 && received.contains("\"status\":\"up\"");
      },
      5000))
      << received.toStdString();
  EXPECT_TRUE(received.contains("access_token"));

  // No body follows, so the size in the header must be enough for the refusal. The close is
  // awaited first; what the socket received stays readable after it.
  socket.write("POST /v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999999\r\n\r\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
  EXPECT_TRUE(socket.readAll().startsWith("HTTP/1.1 400"));
}

TEST_F(DevServerTest, SettingsFileOverridesOnlyTheKeysItHas) {
  QTemporaryDir dir;
  const QString path = dir.filePath("dev.json");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"user":"zoe","password":"pw","access_token_ttl_sec":30,"features":["x"]})");
  file.close();
  DevServer::Settings base;
  // The file has no key for this list, so the base value must survive; its features key fills
  // publicFeatures.
  base.userFeatures = {"kept"};
  QString error;
  const auto settings = nolu::dev::DevServerSettings::fromJsonFile(path, base, &error);
  ASSERT_TRUE(settings.has_value()) << error.toStdString();
  EXPECT_EQ(settings->userName, QString("zoe"));
  EXPECT_EQ(settings->password, QString("pw"));
  EXPECT_EQ(settings->accessTokenTtlSec, 30);
  EXPECT_EQ(settings->publicFeatures, QStringList{"x"});
  EXPECT_EQ(settings->userFeatures, QStringList{"kept"});

  for (const QByteArray& bad : {QByteArray("[1]"), QByteArray("{"), QByteArray(R"({"user":" "})")}) {
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bad);
    file.close();
    EXPECT_FALSE(nolu::dev::DevServerSettings::fromJsonFile(path, base, &error).has_value()) << bad.toStdString();
    EXPECT_FALSE(error.isEmpty());
  }
  EXPECT_FALSE(nolu::dev::DevServerSettings::fromJsonFile(dir.filePath("missing.json"), base, &error));
}

TEST(DevServerStartTest, WithoutAPasswordARandomOneIsMadeAndTheServerBindsLoopbackOnly) {
  DevServer a;
  DevServer b;
  EXPECT_GE(a.password().size(), 10);
  EXPECT_NE(a.password(), b.password());
  ASSERT_TRUE(a.start());
  EXPECT_TRUE(a.baseUrl().startsWith("http://127.0.0.1:"));
  // a still listens on this port, so start() has to report false and not move to another port.
  DevServer::Settings taken;
  taken.port = a.port();
  EXPECT_FALSE(DevServer(taken).start());
}

}  // namespace
