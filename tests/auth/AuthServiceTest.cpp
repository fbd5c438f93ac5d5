/*
 * Runs the auth service against an in-process development server, with a manual clock shared by
 * both sides. The fixture writes the server's address into a profile file, builds the service over
 * it and replaces the service's neighbours with callbacks that append to one event list. Tests
 * sign in through real HTTP requests, then check the service's state, the server's call counts,
 * the profile file and the order of events. Starting the service again over the same folder plays
 * a restart. Time moves only when a test advances the clock, while network replies still need the
 * Qt event loop, hence the mix of clock.advance and qWaitFor.
 */
#include "DevServer.h"
#include "auth/AuthService.h"
#include "auth/AuthTestNeighbours.h"
#include "auth/AuthTestSupport.h"
#include "auth/SavedAccountStore.h"
#include "core/Clock.h"
#include "core/i18n/Translations.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTest>

using namespace nolu;
using namespace nolu::test;
using Json = nlohmann::ordered_json;

namespace {

// Lifetime the server gives its access tokens. The timing tests subtract from it, so a value of
// 300 or less would break their arithmetic.
constexpr qint64 kTtlSec = 3600;

// The IM link's endpoints among the other neighbours' events, in order.
struct EventLink final : SignInLink {
  // Holds a reference to the fixture's list, so the link must not be used after the fixture is
  // gone.
  explicit EventLink(QStringList& events) : events(events) {}
  void sendReAuth() override {}
  void setWsEndpoint(const QString& url) override { events << "ws:" + url; }
  QCoro::Task<> reloadForUser() override { co_return; }
  QStringList& events;
};

// The fixture owns everything the service points to: clock, translations, file and clients.
// TearDown ends the service explicitly instead of leaving it to member order, because clients is
// declared after auth and would otherwise be destroyed first.
class AuthServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dev::DevServerSettings s;
    s.password = "pw-demo-1";
    s.accessTokenTtlSec = kTtlSec;
    // Server and client read the same clock, so one advance ages a token equally on both sides.
    s.nowMs = [this] { return clock.nowMs(); };
    server = std::make_unique<dev::DevServer>(s);
    ASSERT_TRUE(server->start());
    // The profile signs in against the development back end.
    auto file = ProfileLocalStore::load(sessionFile(dir));
    // This local file hides the member of the same name. startService loads the folder afresh, so
    // both values have to be written before it runs.
    QCoro::waitFor(file->setValue("app_api_endpoint", server->baseUrl()));
    QCoro::waitFor(file->setValue("app_region", QString("global")));
    startService();
    EXPECT_EQ(events, (QStringList{"ns:-"}));  // nobody signed in: no user database
    // Start-up events are dropped here so that tests see only what they cause themselves.
    events.clear();
  }

  void TearDown() override {
    // The service goes first, because it was handed raw pointers to the clients.
    if (auth) auth->onClose();
    auth.reset();
    clients.clear();
  }

  // A new service over the profile folder, as at start-up.
  void startService(std::unique_ptr<SecretStore> secrets = std::make_unique<NoSecretStore>()) {
    // The old service must be gone before the file is replaced below, as its storage works on the
    // old file's raw pointer.
    if (auth) auth->onClose();
    auth.reset();
    // Loading from disk means the new service knows only what was really persisted, not what the
    // previous one held in memory.
    file = ProfileLocalStore::load(sessionFile(dir));
    AuthServiceDeps o = test::quietAuthServiceDeps(std::make_shared<EventLink>(events));
    o.currentRoute = [this] { return route; };
    // Moves the route as real navigation would, and counts the calls so that a test can tell one
    // sign-out from several.
    o.navigateToLogin = [this] {
      ++loginNavigations;
      route = "/login";
    };
    o.resetUserServices = [this]() -> QCoro::Task<> {
      events << "reset";
      // Sleeps on the manual clock, so the reset stays suspended until a test advances 1000 ms.
      if (slowReset) co_await sleepFor(clock, 1000);
    };
    o.switchUserNamespace = [this](std::optional<QString> id) -> QCoro::Task<> {
      events << "ns:" + id.value_or("-");
      // The event is recorded before the throw, so a failed attempt still appears in the list.
      // Switching to no user cannot fail here, which leaves the way back to signed out open.
      if (id && failNamespaceFor == *id) throw std::runtime_error("database unavailable");
      co_return;
    };
    o.deviceIdentityId = [] { return QString("windows_test-device"); };
    auth = std::make_unique<AuthService>(
        clock, translations, std::make_unique<AuthStorage>(ProfileKeyValueStore(file.get()), std::move(secrets)),
        std::move(o));
    QCoro::waitFor(auth->init());
  }

  // Signs in with the two steps the service offers: post the credentials, then apply the reply.
  // "login failed" is the fallback message for a reply that brings none of its own.
  ApiResult<> signIn(const QString& account, const QString& password) {
    Json body = auth->deviceInfoPayload();
    body["account"] = account.toStdString();
    body["password"] = password.toStdString();
    HttpResult reply = QCoro::waitFor(auth->postWithTimeout("/auth/login", body));
    return QCoro::waitFor(auth->applyAuthGrant(std::move(reply), "login failed"));
  }
  ApiResult<> signInDemo() { return signIn("demo", server->password()); }

  // The reply is checked but not applied, so registering does not sign the new user in. The
  // password is "pw-" plus the name. An ASSERT inside a helper ends only the helper, not the
  // calling test.
  void registerUser(const QString& name) {
    Json body = Json::object();
    body["username"] = name.toStdString();
    body["email"] = (name + "@example.test").toStdString();
    body["password"] = "pw-" + name.toStdString();
    ASSERT_TRUE(QCoro::waitFor(auth->postWithTimeout("/auth/register", body)).ok());
  }

  // The fixture keeps ownership; the returned pointer is good until TearDown.
  HttpClient* attachedClient() {
    clients.push_back(std::make_unique<HttpClient>(HttpClientOptions{}, nullptr, &clock));
    auth->attachHttpClient(clients.back().get());
    return clients.back().get();
  }

  // Uses the queued read, so changes to the list that are still pending are finished first.
  QList<SavedAccount> savedAccounts() { return QCoro::waitFor(auth->savedAccounts()->readAllQueued()); }
  // Reads the file on disk, not the loaded store, to prove that values were written.
  Json storedFile() { return readJsonFile(sessionFile(dir)); }

  ManualClock clock{1'700'000'000'000};
  Translations translations;
  QTemporaryDir dir;
  std::unique_ptr<dev::DevServer> server;
  std::unique_ptr<ProfileLocalStore> file;
  std::unique_ptr<AuthService> auth;
  std::vector<std::unique_ptr<HttpClient>> clients;
  QString route = "/home";
  int loginNavigations = 0;
  QStringList events;
  QString failNamespaceFor;
  bool slowReset = false;
};

// Records what each request carried when it left (after the auth hooks).
struct RequestLog {
  struct Sent {
    bool authRetry;
    QString authorization;
  };
  std::vector<Sent> sent;
  // Call this on a client that is already attached, so the auth hooks have set the header and the
  // retry flag by the time the request is recorded. The hook keeps a pointer to this log, which
  // must outlive the client's requests.
  void attachTo(HttpClient* client) {
    HttpInterceptor i;
    i.onRequest = [this](HttpRequest r) -> QCoro::Task<InterceptorVerdict> {
      sent.push_back({r.flag(kAuthRetry), r.headers.value("Authorization")});
      co_return InterceptorVerdict::next(std::move(r));
    };
    client->addInterceptor(std::move(i));
  }
};

}  // namespace

TEST_F(AuthServiceTest, SignInStoresTheSessionAndANewServiceRestoresIt) {
  const ApiResult<> result = signInDemo();
  ASSERT_TRUE(result.ok) << result.message.toStdString();
  EXPECT_TRUE(auth->isLoggedIn());
  EXPECT_EQ(auth->currentUser()->username, "demo");
  // The clock stands still during sign-in, so the expiry is exact: 1'700'000'000'000 + 3'600'000 =
  // 1'700'003'600'000.
  EXPECT_EQ(auth->accessExpiresAtMs(), clock.nowMs() + kTtlSec * 1000);
  // The order counts: per-user services are reset first, then the IM link learns its endpoint, and
  // the new user's namespace opens last.
  EXPECT_EQ(events, (QStringList{"reset", "ws:" + server->imUrl(), "ns:" + *auth->currentUserId()}));
  const Json stored = storedFile();
  EXPECT_EQ(stored["access_token"], auth->accessToken()->toStdString());
  EXPECT_EQ(stored["user_id"], auth->currentUserId()->toStdString());
  EXPECT_EQ(stored["username_modified"], false);
  ASSERT_EQ(savedAccounts().size(), 1);
  EXPECT_EQ(savedAccounts()[0].refreshToken, *auth->refreshToken());

  const QString userId = *auth->currentUserId();
  const QString token = *auth->accessToken();
  server->resetCallCounts();
  events.clear();
  startService();
  EXPECT_TRUE(auth->isLoggedIn());
  EXPECT_EQ(auth->currentUserId(), userId);
  EXPECT_EQ(auth->accessToken(), token);
  // A restore opens the user's namespace only. Nothing is reset, and with a full hour left on the
  // token no refresh is sent.
  EXPECT_EQ(events, (QStringList{"ns:" + userId}));
  EXPECT_EQ(server->callCount("/auth/refresh"), 0);
}

TEST_F(AuthServiceTest, RejectedSignInChangesNothingAndReportsTheServerMessage) {
  const ApiResult<> wrong = signIn("demo", "not-the-password");
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.code, 10001);
  // The server's own text wins over the "login failed" fallback passed by signIn.
  EXPECT_EQ(wrong.message, "invalid account or password");
  EXPECT_FALSE(auth->isLoggedIn());
  EXPECT_TRUE(events.isEmpty());
}

TEST_F(AuthServiceTest, AStoredSessionThatExpiredRefreshesOnceBeforeTheFirstRequest) {
  ASSERT_TRUE(signInDemo().ok);
  // The service is closed before time moves, so its refresh timer cannot fire and the one refresh
  // counted below belongs to start-up.
  auth->onClose();
  auth.reset();
  // 3660 s pass on a 3600 s token, so it has been expired for a minute when the new service reads
  // it.
  clock.advance((kTtlSec + 60) * 1000);
  server->resetCallCounts();
  startService();
  EXPECT_EQ(server->callCount("/auth/refresh"), 1);
  EXPECT_TRUE(auth->isLoggedIn());
  EXPECT_FALSE(auth->isAccessTokenExpired());

  HttpClient* client = attachedClient();
  const HttpResult profile = QCoro::waitFor(client->send(HttpRequest::get("/users/profile")));
  EXPECT_TRUE(profile.ok());
  // Still one: the request used the token from start-up and did not trigger a refresh of its own.
  EXPECT_EQ(server->callCount("/auth/refresh"), 1);
  // The saved account follows the new tokens.
  EXPECT_EQ(savedAccounts()[0].accessToken, *auth->accessToken());
}

TEST_F(AuthServiceTest, ConcurrentUnauthorizedRepliesShareOneRefreshAndAreEachReplayedOnce) {
  ASSERT_TRUE(signInDemo().ok);
  HttpClient* client = attachedClient();
  RequestLog log;
  log.attachTo(client);
  server->expireAllAccessTokens();  // the server refuses the token the client still trusts
  server->resetCallCounts();

  std::vector<QCoro::Task<HttpResult>> requests;
  // QCoro tasks start running when created, so all ten requests are under way before the first is
  // awaited.
  for (int i = 0; i < 10; ++i) requests.push_back(client->send(HttpRequest::get("/users/profile")));
  for (auto& r : requests) EXPECT_TRUE(QCoro::waitFor(r).ok());

  EXPECT_EQ(server->callCount("/auth/refresh"), 1);
  // Ten refused requests plus ten replays make 20; a second replay of any of them would raise the
  // count.
  EXPECT_EQ(server->callCount("/users/profile"), 20);
  ASSERT_EQ(log.sent.size(), 20u);
  int replays = 0;
  for (const auto& s : log.sent) {
    if (!s.authRetry) continue;
    ++replays;
    // A replay has to carry the refreshed token, not the one its first attempt left with.
    EXPECT_EQ(s.authorization, "Bearer " + *auth->accessToken());
  }
  EXPECT_EQ(replays, 10);
  EXPECT_TRUE(auth->isLoggedIn());
}

TEST_F(AuthServiceTest, UnauthorizedReplaysSignOutToLoginOnce) {
  ASSERT_TRUE(signInDemo().ok);
  HttpClient* client = attachedClient();
  // The override refuses this route whatever the token, so the refresh succeeds and the replays
  // still come back with 401.
  server->overrideRoute("/users/profile",
                        dev::DevHttpResponse::json(401, R"({"code":401,"msg":"unauthorized","data":null})"));
  LogCapture log;
  std::vector<QCoro::Task<HttpResult>> requests;
  for (int i = 0; i < 10; ++i) requests.push_back(client->send(HttpRequest::get("/users/profile")));
  for (auto& r : requests) {
    const HttpResult result = QCoro::waitFor(r);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().statusCode(), 401);
  }
  // Every request has ended; the one sign-out it started finishes next.
  ASSERT_TRUE(QTest::qWaitFor([&] { return loginNavigations > 0; }));

  EXPECT_EQ(server->callCount("/auth/refresh"), 1);
  EXPECT_FALSE(auth->isLoggedIn());
  EXPECT_EQ(loginNavigations, 1);
  // filter keeps the lines containing the text, so ten failing replays must have logged the
  // detection just once.
  EXPECT_EQ(log.lines().filter("🔒 401 Unauthorized detected").size(), 1);
  EXPECT_EQ(server->callCount("/auth/logout"), 0);  // an invalid session is cleared locally
}

TEST_F(AuthServiceTest, ASkipAuthRefreshRequestCarriesTheTokenButIsNeverRefreshedOrReplayed) {
  ASSERT_TRUE(signInDemo().ok);
  HttpClient* client = attachedClient();
  server->expireAllAccessTokens();
  server->resetCallCounts();
  HttpRequest request = HttpRequest::get("/users/profile");
  // The flag turns off the recovery from a 401 but not the bearer header, which is why the header
  // is still checked below.
  request.setFlag(kSkipAuthRefresh);
  const HttpResult result = QCoro::waitFor(client->send(request));
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(server->callCount("/users/profile"), 1);
  EXPECT_EQ(server->callCount("/auth/refresh"), 0);
  EXPECT_EQ(server->lastRequest("/users/profile").header("authorization"), ("Bearer " + *auth->accessToken()).toUtf8());
}

TEST_F(AuthServiceTest, TheRefreshTimerFiresFiveMinutesBeforeExpiry) {
  ASSERT_TRUE(signInDemo().ok);
  const QString before = *auth->accessToken();
  server->resetCallCounts();
  // Advances 3'299'999 ms, one millisecond short of the point where 300 s remain.
  clock.advance((kTtlSec - 300) * 1000 - 1);
  EXPECT_EQ(auth->httpClient()->inFlightCount(), 0);
  clock.advance(1);
  // The timer starts its request within the advance itself; only the reply needs the event loop,
  // so that is awaited next.
  EXPECT_EQ(auth->httpClient()->inFlightCount(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return auth->accessToken() != before; }));
  EXPECT_EQ(server->callCount("/auth/refresh"), 1);
  // The new lifetime counts from the advanced clock, not from the time of the sign-in.
  EXPECT_EQ(auth->accessExpiresAtMs(), clock.nowMs() + kTtlSec * 1000);
}

TEST_F(AuthServiceTest, RefreshOutcomesFollowTheReply) {
  struct Case {
    const char* name;
    std::optional<dev::DevHttpResponse> reply;  // none: the connection drops
    TokenRefreshStatus expected;
  };
  // Only a reply that clearly refuses the session, by HTTP 401 or by code 10002 even under HTTP
  // 200, makes it invalid. Server errors, incomplete data and lost connections are temporary, so a
  // network problem does not cost the user the session.
  const Case cases[] = {
      {"http 401", dev::DevHttpResponse::json(401, R"({"code":401,"msg":"no"})"), TokenRefreshStatus::invalidSession},
      {"code 10002", dev::DevHttpResponse::json(200, R"({"code":10002,"msg":"used"})"),
       TokenRefreshStatus::invalidSession},
      {"http 500", dev::DevHttpResponse::json(500, "oops"), TokenRefreshStatus::temporaryFailure},
      {"no data", dev::DevHttpResponse::json(200, R"({"code":0,"msg":"ok"})"), TokenRefreshStatus::temporaryFailure},
      {"empty tokens", dev::DevHttpResponse::json(200, R"({"code":0,"data":{"access_token":"","refresh_token":"r"}})"),
       TokenRefreshStatus::temporaryFailure},
      {"no reply", std::nullopt, TokenRefreshStatus::temporaryFailure},
  };
  ASSERT_TRUE(signInDemo().ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reply) {
      server->overrideRoute("/auth/refresh", *c.reply);
    } else {
      server->dropRoute("/auth/refresh");
    }
    // The argument true forces a request even though the token is still fresh; without it no case
    // would reach the server.
    EXPECT_EQ(QCoro::waitFor(auth->ensureFreshToken(true)), c.expected);
    EXPECT_TRUE(auth->isLoggedIn());  // the caller decides what an outcome means
  }
  // The last case left the refresh route dropped, so normal replies must be restored before the
  // part below can succeed.
  server->clearRouteOverrides();
  // Without force a token with ten minutes left needs no request; four minutes left refreshes.
  server->resetCallCounts();
  // 3000 s pass and 600 s remain, which is above the 300 s limit.
  clock.advance((kTtlSec - 600) * 1000);
  EXPECT_EQ(QCoro::waitFor(auth->ensureFreshToken()), TokenRefreshStatus::ready);
  EXPECT_EQ(server->callCount("/auth/refresh"), 0);
  // Another 359 s leave 241 s, below the limit. The timer and the explicit call both want a
  // refresh now, and the count of one shows they share it.
  clock.advance(360 * 1000 - 1000);  // the timer would fire here too; let the explicit call race it
  EXPECT_EQ(QCoro::waitFor(auth->ensureFreshToken()), TokenRefreshStatus::ready);
  EXPECT_EQ(server->callCount("/auth/refresh"), 1);
}

TEST_F(AuthServiceTest, TimerKeepsTheSessionOnTemporaryFailuresAndEndsItWhenInvalid) {
  ASSERT_TRUE(signInDemo().ok);
  server->overrideRoute("/auth/refresh", dev::DevHttpResponse::json(503, "busy"));
  server->resetCallCounts();
  LogCapture log;
  // Counts failed refreshes through the log, since a temporary failure changes neither the session
  // nor the route.
  auto failures = [&] { return log.lines().filter("❌ Refresh error: ").size(); };
  clock.advance((kTtlSec - 300) * 1000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return failures() == 1; }));
  // One millisecond short of the retry, so no request may be under way yet.
  clock.advance(29'999);
  EXPECT_EQ(auth->httpClient()->inFlightCount(), 0);
  clock.advance(1);  // retried every 30 s
  ASSERT_TRUE(QTest::qWaitFor([&] { return failures() == 2; }));
  EXPECT_EQ(server->callCount("/auth/refresh"), 2);
  EXPECT_TRUE(auth->isLoggedIn());

  server->overrideRoute("/auth/refresh", dev::DevHttpResponse::json(401, R"({"code":10002,"msg":"invalid"})"));
  // The third attempt gets a definite refusal, and this time the timer's refresh ends the session
  // and leads to the login page.
  clock.advance(30'000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return loginNavigations == 1; }));
  EXPECT_FALSE(auth->isLoggedIn());
  EXPECT_EQ(storedFile().contains("access_token"), false);
}

TEST_F(AuthServiceTest, LocaleAndBearerHeadersGoOutOnEveryAttachedClient) {
  ASSERT_TRUE(signInDemo().ok);
  HttpClient* first = attachedClient();
  HttpClient* second = attachedClient();
  ASSERT_TRUE(QCoro::waitFor(first->send(HttpRequest::get("/users/profile"))).ok());
  {
    const auto sent = server->lastRequest("/users/profile");
    EXPECT_EQ(sent.header("x-app-locale"), "zh-CN");  // no interface locale chosen yet
    EXPECT_EQ(sent.header("authorization"), ("Bearer " + *auth->accessToken()).toUtf8());
  }
  // Changed after both clients were attached: the locale header is worked out per request, not
  // fixed when a client is attached.
  translations.setLocale(SupportedLocale{"English", "en", "US", "English"});
  ASSERT_TRUE(QCoro::waitFor(second->send(HttpRequest::get("/users/profile"))).ok());
  EXPECT_EQ(server->lastRequest("/users/profile").header("x-app-locale"), "en-US");
  // The service's own client carries the locale but no automatic bearer.
  QCoro::waitFor(auth->loadAuthMethods("cn"));
  EXPECT_EQ(server->lastRequest("/auth/methods").header("x-app-locale"), "en-US");
  EXPECT_TRUE(server->lastRequest("/auth/methods").header("authorization").isEmpty());
}

TEST_F(AuthServiceTest, BaseUrlChangesReachEveryAttachedClient) {
  HttpClient* a = attachedClient();
  HttpClient* b = attachedClient();
  EXPECT_EQ(a->baseUrl(), server->baseUrl());
  // Surrounding spaces are trimmed before the URL is passed on.
  EXPECT_TRUE(auth->setApiBaseUrl("  https://api.example.test/v1 "));
  for (HttpClient* c : {auth->httpClient(), a, b}) EXPECT_EQ(c->baseUrl(), "https://api.example.test/v1");
  HttpClient* late = attachedClient();
  // A client attached after the change starts with the current URL, not the one from start-up.
  EXPECT_EQ(late->baseUrl(), "https://api.example.test/v1");
  EXPECT_TRUE(auth->setApiBaseUrl("   "));  // nothing to change
  // A refused URL returns false and leaves the clients on the previous one, while the blank value
  // above counts as success without a change.
  EXPECT_FALSE(auth->setApiBaseUrl("no-host"));
  EXPECT_EQ(b->baseUrl(), "https://api.example.test/v1");
}

TEST_F(AuthServiceTest, SignOutTellsTheServerAndKeepsTheRegionAndTheExpiredAccountEntry) {
  ASSERT_TRUE(signInDemo().ok);
  // Puts both endpoints in the file, so that their removal at sign-out can be told from their
  // never having been stored.
  QCoro::waitFor(saveEndpoints(ProfileKeyValueStore(file.get()), server->baseUrl(), "ws://127.0.0.1:1/ws"));
  // Copied now because sign-out discards the token, and the logout request must still have carried
  // it.
  const QString token = *auth->accessToken();
  events.clear();
  QCoro::waitFor(auth->logout());
  EXPECT_EQ(server->lastRequest("/auth/logout").header("authorization"), ("Bearer " + token).toUtf8());
  EXPECT_FALSE(auth->isLoggedIn());
  EXPECT_EQ(events, (QStringList{"reset", "ns:-"}));
  const Json stored = storedFile();
  EXPECT_EQ(stored["app_region"], "global");
  EXPECT_FALSE(stored.contains("app_api_endpoint"));
  EXPECT_FALSE(stored.contains("user_id"));
  ASSERT_EQ(savedAccounts().size(), 1);
  // The account stays listed so the user can pick it again, but without tokens it will need a new
  // sign-in.
  EXPECT_EQ(savedAccounts()[0].refreshToken, "");
  EXPECT_EQ(auth->apiBaseUrl(), server->baseUrl());  // the URL in use stays
}

TEST_F(AuthServiceTest, SignOutWithTheNetworkDownStillSignsOut) {
  ASSERT_TRUE(signInDemo().ok);
  server->dropRoute("/auth/logout");
  LogCapture log;
  QCoro::waitFor(auth->logout());
  // The failed notice is only logged; the local sign-out goes ahead regardless.
  EXPECT_TRUE(log.contains("Logout notify ignored: "));
  EXPECT_TRUE(log.contains("✅ Logged out"));
  EXPECT_FALSE(auth->isLoggedIn());
}

TEST_F(AuthServiceTest, RequestsWaitWhileASessionIsBeingInstalledAndLeaveWithItsToken) {
  HttpClient* client = attachedClient();
  slowReset = true;
  // Runs at once up to the slow reset and stays suspended there, so the session is half installed
  // when the request below starts.
  auto applying = auth->applyAuthPayload(Json::parse(server->issueSessionFor("demo").toStdString()));
  auto request = client->send(HttpRequest::get("/users/profile"));
  // Gives the request a chance to leave; without this the zero below would prove little.
  QCoreApplication::processEvents();
  EXPECT_EQ(client->inFlightCount(), 0);  // held at the gate
  // Ends the reset's 1000 ms sleep, which lets the sign-in finish and the held request go out.
  clock.advance(1000);
  EXPECT_TRUE(QCoro::waitFor(applying));
  const HttpResult reply = QCoro::waitFor(request);
  EXPECT_TRUE(reply.ok());
  EXPECT_EQ(server->lastRequest("/users/profile").header("authorization"), ("Bearer " + *auth->accessToken()).toUtf8());
}

TEST_F(AuthServiceTest, APayloadIsCheckedWholeBeforeAnythingChanges) {
  ASSERT_TRUE(signInDemo().ok);
  const QString token = *auth->accessToken();
  events.clear();
  // The tokens are usable in all three payloads and only the user part is wrong: absent, with a
  // malformed avatar_url, or not an object. Tokens taken over before the user was checked would
  // show up here.
  for (const char* payload : {R"({"access_token":"a","refresh_token":"r"})",
                              R"({"access_token":"a","refresh_token":"r","user":{"id":"9","avatar_url":5}})",
                              R"({"access_token":"a","refresh_token":"r","user":"9"})"}) {
    SCOPED_TRACE(payload);
    EXPECT_FALSE(QCoro::waitFor(auth->applyAuthPayload(Json::parse(payload))));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(auth->accessToken(), token);
  }
}

TEST_F(AuthServiceTest, AFailureHalfwayThroughASignInEndsSignedOutInsteadOfHalfApplied) {
  ASSERT_TRUE(signInDemo().ok);
  registerUser("carol");
  QCoro::waitFor(auth->logout());
  // The session issued here only serves to learn carol's id, so that opening her namespace can be
  // made to fail.
  failNamespaceFor = QString::fromStdString(
      Json::parse(server->issueSessionFor("carol").toStdString())["user"]["id"].get<std::string>());
  const ApiResult<> result = signIn("carol", "pw-carol");
  EXPECT_FALSE(result.ok);
  // The exception from the namespace switch does not escape; it comes back as an ordinary failed
  // result with this code.
  EXPECT_EQ(result.code, 50001);
  EXPECT_FALSE(auth->isLoggedIn());
  EXPECT_EQ(auth->accessToken(), std::nullopt);
  EXPECT_FALSE(storedFile().contains("access_token"));
  // The attempt for carol is followed by a switch to no user, so no namespace is left open for a
  // session that does not exist.
  EXPECT_EQ(events.last(), "ns:-");
}

TEST_F(AuthServiceTest, TheIMEndpointOfAnAnswerIsUsedWithOrWithoutARegionAndOnlyWhenSafe) {
  ASSERT_TRUE(signInDemo().ok);
  Json payload = Json::parse(server->issueSessionFor("demo").toStdString());
  // With neither region nor IM endpoint in the answer, the endpoint stored at sign-in must stay
  // and the link must hear nothing.
  payload.erase("ws_endpoint");
  events.clear();
  ASSERT_TRUE(QCoro::waitFor(auth->applyAuthPayload(payload)));
  EXPECT_EQ(storedFile()["app_ws_endpoint"], server->imUrl().toStdString());  // neither: untouched
  EXPECT_FALSE(events.filter("ws:").size());

  // No region, as the development back end answers: the named endpoint still
  // becomes the link's and is kept for the next start and the saved account.
  payload["ws_endpoint"] = "wss://im.example.test/ws";
  events.clear();
  ASSERT_TRUE(QCoro::waitFor(auth->applyAuthPayload(payload)));
  EXPECT_EQ(storedFile()["app_ws_endpoint"], "wss://im.example.test/ws");
  // Naming an IM endpoint alone must not disturb the API address.
  EXPECT_EQ(storedFile()["app_api_endpoint"], server->baseUrl().toStdString());
  EXPECT_TRUE(events.contains("ws:wss://im.example.test/ws"));
  ASSERT_EQ(savedAccounts().size(), 1);
  EXPECT_EQ(savedAccounts().first().wsEndpoint, "wss://im.example.test/ws");

  payload = Json::parse(server->issueSessionFor("demo").toStdString());
  payload["region"] = "global";
  payload["ws_endpoint"] = "ws://im.example.test/ws";  // would carry the token in clear
  events.clear();
  ASSERT_TRUE(QCoro::waitFor(auth->applyAuthPayload(payload)));
  EXPECT_EQ(storedFile()["app_api_endpoint"], server->baseUrl().toStdString());
  EXPECT_EQ(storedFile()["app_ws_endpoint"], "wss://im.example.test/ws");  // the clear one is refused
  EXPECT_FALSE(events.contains("reset"));  // same user: per-user services keep their state
}

TEST_F(AuthServiceTest, SwitchingToASavedAccountAndBack) {
  ASSERT_TRUE(signInDemo().ok);
  const QString demoId = *auth->currentUserId();
  registerUser("bob");
  // Puts demo aside rather than logging out: the saved entry keeps its tokens, which is what lets
  // the switch below succeed without a password.
  QCoro::waitFor(auth->suspendForAccountAdd());
  EXPECT_FALSE(auth->isLoggedIn());
  ASSERT_TRUE(signIn("bob", "pw-bob").ok);
  const QString bobId = *auth->currentUserId();
  ASSERT_EQ(savedAccounts().size(), 2);

  server->resetCallCounts();
  EXPECT_EQ(QCoro::waitFor(auth->switchToSavedAccount(demoId)), AccountSwitchOutcome::success);
  EXPECT_EQ(auth->currentUserId(), demoId);
  EXPECT_EQ(server->callCount("/auth/refresh"), 1);  // restored sessions are checked at once
  // Leaving an account by switching must not notify the server, or its saved session would no
  // longer be usable for the way back.
  EXPECT_EQ(server->callCount("/auth/logout"), 0);
  EXPECT_EQ(QCoro::waitFor(auth->switchToSavedAccount(bobId)), AccountSwitchOutcome::success);
  EXPECT_EQ(auth->currentUserId(), bobId);
  HttpClient* client = attachedClient();
  EXPECT_TRUE(QCoro::waitFor(client->send(HttpRequest::get("/users/profile"))).ok());
  // Choosing the account already in use counts as success. An unknown id asks for a sign-in, and a
  // blank one is a plain failure.
  EXPECT_EQ(QCoro::waitFor(auth->switchToSavedAccount(bobId)), AccountSwitchOutcome::success);
  EXPECT_EQ(QCoro::waitFor(auth->switchToSavedAccount("nobody")), AccountSwitchOutcome::needLogin);
  EXPECT_EQ(QCoro::waitFor(auth->switchToSavedAccount("  ")), AccountSwitchOutcome::failed);
}

TEST_F(AuthServiceTest, ARefusedSavedSessionHasItsTokensBlankedAndNeedsASignIn) {
  ASSERT_TRUE(signInDemo().ok);
  const QString demoId = *auth->currentUserId();
  registerUser("bob");
  QCoro::waitFor(auth->suspendForAccountAdd());
  ASSERT_TRUE(signIn("bob", "pw-bob").ok);
  const QString bobId = *auth->currentUserId();

  server->overrideRoute("/auth/refresh", dev::DevHttpResponse::json(401, R"({"code":10002,"msg":"invalid"})"));
  // Contrast with a failed switch: a refused session ends signed out and waiting for a sign-in,
  // not back on bob.
  EXPECT_EQ(QCoro::waitFor(auth->switchToSavedAccount(demoId)), AccountSwitchOutcome::needLogin);
  EXPECT_FALSE(auth->isLoggedIn());
  for (const SavedAccount& a : savedAccounts()) {
    // Compares two conditions at once: demo's token must be empty and bob's must not be.
    EXPECT_EQ(a.refreshToken.isEmpty(), a.userId == demoId) << a.userId.toStdString();
  }
  EXPECT_FALSE(auth->isSwitchingAccount());
}

TEST_F(AuthServiceTest, AFailedSwitchReturnsToThePreviousAccountAndItsServer) {
  ASSERT_TRUE(signInDemo().ok);
  const QString demoId = *auth->currentUserId();
  registerUser("bob");
  QCoro::waitFor(auth->suspendForAccountAdd());
  // The put-aside account lives in the other region, on another address of the server.
  SavedAccount demo = *QCoro::waitFor(auth->findSavedAccount(demoId));
  demo.region = "cn";
  demo.apiEndpoint = QString("http://localhost:%1/v1").arg(server->port());
  demo.wsEndpoint = "wss://cn.example.test/ws";
  // Rewrites the saved entry while demo is put aside, so the switch later picks up these
  // addresses.
  QCoro::waitFor(auth->savedAccounts()->upsert(demo));
  ASSERT_TRUE(signIn("bob", "pw-bob").ok);
  const QString bobId = *auth->currentUserId();
  // Has to follow bob's sign-in, which stores the server's own IM endpoint and would overwrite
  // this one.
  QCoro::waitFor(saveEndpoints(ProfileKeyValueStore(file.get()), server->baseUrl(), "wss://global.example.test/ws"));
  HttpClient* client = attachedClient();

  // demo's session is accepted but his namespace fails to open, so the switch breaks off and has
  // to be undone.
  failNamespaceFor = demoId;
  EXPECT_EQ(QCoro::waitFor(auth->switchToSavedAccount(demoId)), AccountSwitchOutcome::failed);
  EXPECT_TRUE(auth->isLoggedIn());
  EXPECT_EQ(auth->currentUserId(), bobId);
  // Everything tied to the region must return to bob's values: the URL in use, the attached
  // client, the stored endpoints and the IM link.
  EXPECT_EQ(auth->apiBaseUrl(), server->baseUrl());
  EXPECT_EQ(client->baseUrl(), server->baseUrl());
  const Json stored = storedFile();
  EXPECT_EQ(stored["app_region"], "global");
  EXPECT_EQ(stored["app_api_endpoint"], server->baseUrl().toStdString());
  EXPECT_EQ(stored["app_ws_endpoint"], "wss://global.example.test/ws");
  EXPECT_EQ(events.filter("ws:").last(), "ws:wss://global.example.test/ws");
  // A real request proves that bob's token and address fit together again, beyond the fields
  // compared above.
  EXPECT_TRUE(QCoro::waitFor(client->send(HttpRequest::get("/users/profile"))).ok());
  EXPECT_FALSE(auth->isSwitchingAccount());
}

TEST_F(AuthServiceTest, AuthMethodsAskTheRegionAndAStalledSignInRequestTimesOut) {
  ApiResult<AuthMethods> methods = QCoro::waitFor(auth->loadAuthMethods("cn"));
  ASSERT_TRUE(methods.ok);
  EXPECT_EQ(methods.data->region, "cn");
  EXPECT_EQ(server->lastRequest("/auth/methods").queryValue("region"), "cn");
  methods = QCoro::waitFor(auth->loadAuthMethods(""));
  ASSERT_TRUE(methods.ok);
  // An empty region leaves the parameter out entirely instead of sending it blank.
  EXPECT_TRUE(server->lastRequest("/auth/methods").query.isEmpty());

  server->stallRoute("/auth/login");
  auto pending = auth->postWithTimeout("/auth/login", Json::object());
  // Waits until the server holds the request, so that the 15 s below run out while waiting for the
  // reply.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->stalledCount() == 1; }));
  clock.advance(15'000);
  const HttpResult reply = QCoro::waitFor(pending);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().kind, HttpErrorKind::ReceiveTimeout);
  // A timeout gets its own translated message in place of the fallback.
  EXPECT_EQ(QCoro::waitFor(auth->applyAuthGrant(reply, "login failed")).message, i18n("auth_error_timeout"));
}

TEST_F(AuthServiceTest, WithASecretStoreTheSessionSurvivesARestartWithoutTokensInTheFile) {
  auto secrets = std::make_unique<FakeSecretStore>(true);
  auto entries = secrets->entries;
  // Replaces the service that SetUp started without a secret store, while nobody is signed in yet.
  startService(std::move(secrets));
  ASSERT_TRUE(signInDemo().ok);
  const QString token = *auth->accessToken();
  const Json stored = storedFile();
  EXPECT_FALSE(stored.contains("access_token"));
  EXPECT_FALSE(stored.contains("refresh_token"));
  // The saved list is one string value in the file, so a text search covers each account in it.
  EXPECT_FALSE(QString::fromStdString(stored["saved_accounts_v1"].get<std::string>()).contains(token));

  // A second store sharing the same entries plays the system's secret store, which outlives the
  // process.
  auto again = std::make_unique<FakeSecretStore>(true);
  again->entries = entries;
  startService(std::move(again));
  EXPECT_TRUE(auth->isLoggedIn());
  EXPECT_EQ(auth->accessToken(), token);
  EXPECT_EQ(savedAccounts()[0].accessToken, token);
}
