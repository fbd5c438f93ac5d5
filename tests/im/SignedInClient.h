#pragma once

// The signed-in client the IM tests share: the auth port of a user who stays
// signed in, "alice" signed in on the development back end, the user's store
// in a temporary folder with the IM service as the app assembles it over it,
// and direct reads and writes of that store.

#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "im/ImService.h"
#include "im/PlainMessagingDeps.h"
#include "im/TestImSignIn.h"
#include "im/store/DbResult.h"
#include "im/store/LocalDb.h"
#include "im/store/Sqlite.h"

#include "DevServer.h"
#include "support/platform/FakePreferenceStore.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

namespace nolu::test {

// ---------------------------------------------------------------- the store

// The value of a store call; a failure fails the test and gives T{}.
template <class T>
T storeOk(QCoro::Task<DbResult<T>> task) {
  auto result = QCoro::waitFor(std::move(task));
  EXPECT_TRUE(result.hasValue()) << result.error().toStdString();
  return result.hasValue() ? std::move(result).value() : T{};
}

inline std::vector<Json> storeRows(LocalDb& db, const QString& query) {
  return storeOk(db.withDatabase<std::vector<Json>>([query](SqliteDatabase& sqlite) {
    std::vector<Json> out;
    auto q = sqlite.prepare(query);
    while (q.step()) out.push_back(q.rowObject());
    return out;
  }));
}

// The first column of the first row (a COUNT); -1 when there is no row.
inline qint64 storeCount(LocalDb& db, const QString& query) {
  const std::vector<Json> r = storeRows(db, query);
  return r.empty() ? -1 : r[0].begin()->get<qint64>();
}

inline void storeExec(LocalDb& db, const QString& statement) {
  storeOk(db.withDatabase<Done>([statement](SqliteDatabase& sqlite) {
    sqlite.exec(statement);
    return Done{};
  }));
}

// ---------------------------------------------------------------- signed in

// The auth port of a user who stays signed in: every token is fresh and
// nothing signs the user out. The token and the user are read at each use;
// without a user function the port names no user.
inline std::shared_ptr<TestImSignIn> signedInAuth(std::function<QString()> token, std::function<QString()> userId,
                                                  const QString& deviceId = QStringLiteral("windows_test-device")) {
  auto auth = std::make_shared<TestImSignIn>();
  auth->tokenValidFor = [](qint64) { return true; };
  auth->freshToken = [](bool) -> QCoro::Task<TokenRefreshStatus> { co_return TokenRefreshStatus::ready; };
  auth->token = std::move(token);
  auth->route = [] { return QStringLiteral("/home"); };
  auth->deviceId = [deviceId] { return deviceId; };
  if (userId) auth->userId = std::move(userId);
  return auth;
}

// A sign-in of the given user without a link (no token).
inline ImServiceDeps offlineAs(const QString& userId) {
  auto auth = std::make_shared<TestImSignIn>();
  auth->userId = [userId] { return userId; };
  return ImServiceDeps(std::move(auth));
}

// A request interceptor that signs every REST call with the token.
inline HttpInterceptor bearerAuth(std::function<QString()> token) {
  HttpInterceptor bearer;
  bearer.onRequest = [token = std::move(token)](HttpRequest request) -> QCoro::Task<InterceptorVerdict> {
    request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token());
    co_return InterceptorVerdict::next(std::move(request));
  };
  return bearer;
}

// "alice" signed in on a development back end on a free port.
struct SignedInServer {
  std::unique_ptr<dev::DevServer> server;
  QString token;
  QString userId;
};

// Starts the back end (server times from nowMs when given) and takes a grant
// for alice; an empty server when it did not start.
inline SignedInServer startSignedInServer(std::function<qint64()> nowMs = {}) {
  dev::DevServer::Settings settings;
  settings.userName = "alice";
  settings.password = "alice pass";
  if (nowMs) settings.nowMs = std::move(nowMs);
  SignedInServer out;
  out.server = std::make_unique<dev::DevServer>(settings);
  if (!out.server->start()) {
    ADD_FAILURE() << "the development back end did not start";
    out.server.reset();
    return out;
  }
  const Json grant = Json::parse(out.server->issueSessionFor("alice").toStdString());
  out.token = QString::fromStdString(grant["access_token"].get<std::string>());
  out.userId = QString::fromStdString(grant["user"]["id"].get<std::string>());
  return out;
}

// Points a REST client at the back end and signs its requests as the
// signed-in user.
inline void signClientIn(HttpClient& client, const SignedInServer& signedIn) {
  client.setBaseUrl(signedIn.server->baseUrl());
  const QString token = signedIn.token;
  client.addInterceptor(bearerAuth([token] { return token; }));
}

// ---------------------------------------------------------------- the client

// A user's store in a temporary folder and the IM service as the app
// assembles it over that store, on a manual clock.
class SignedInClient : public ::testing::Test {
 protected:
  void TearDown() override {
    im_.reset();
    server_.reset();
  }

  // Without a link: opens the store as the user's and assembles the service
  // signed in as that user. persistPrefs: the features keep their per-user
  // values in prefs_ (else nowhere).
  void assembleOffline(const QString& userId = QStringLiteral("u1"), bool persistPrefs = true) {
    ASSERT_TRUE(QCoro::waitFor(db_.switchUserNamespace(userId)).hasValue());
    MessagingDeps deps = plainMessagingDeps(db_, clock_, persistPrefs ? &prefs_ : nullptr);
    deps.agentToast = [this](const QString& text) { agentToasts_ << text; };
    im_ = assembleImService(offlineAs(userId), std::move(deps));
  }

  // Alice signed in on the development back end: server_, token_, alice_.
  void startServer(std::function<qint64()> nowMs = {}) {
    SignedInServer signedIn = startSignedInServer(std::move(nowMs));
    ASSERT_TRUE(signedIn.server);
    server_ = std::move(signedIn.server);
    token_ = signedIn.token;
    alice_ = signedIn.userId;
  }

  // The service's auth as alice on the back end (her token, her id).
  ImServiceDeps signedInDeps(const QString& deviceId, qint64 jitterMs = 0) {
    ImServiceDeps deps(signedInAuth([this] { return token_; }, [this] { return alice_; }, deviceId));
    deps.reconnectJitterMs = [jitterMs] { return jitterMs; };
    return deps;
  }

  template <class T>
  T ok(QCoro::Task<DbResult<T>> task) {
    return storeOk(std::move(task));
  }
  std::vector<Json> rows(const QString& query) { return storeRows(db_, query); }
  qint64 count(const QString& query) { return storeCount(db_, query); }
  void exec(const QString& statement) { storeExec(db_, statement); }

  dev::DevMessaging& msg() { return *server_->messaging(); }
  dev::ImSocketServer& ims() { return *server_->imServer(); }

  ManualClock clock_;
  QTemporaryDir dir_;
  LocalDb db_{LocalDbDeps{dir_.path()}};
  test::FakePreferenceStore prefs_;
  std::unique_ptr<dev::DevServer> server_;
  std::unique_ptr<ImService> im_;
  QString token_;
  QString alice_;
  // What the agent side told the user (offline agent, refused retry).
  QStringList agentToasts_;
};

}  // namespace nolu::test
