#pragma once
// A client ImService with the sync, send and session-sync features over a
// SQLite file in a temporary folder, a SessionService on the development
// back end, and a manual clock that moves only when a test waits.
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "im/ImService.h"
#include "im/readstate/ReadStates.h"
#include "im/sessionlist/SessionList.h"
#include "im/sessionsync/SessionSync.h"
#include "im/store/LocalDb.h"
#include "sessions/rest/SessionService.h"

#include "DevServer.h"
#include "SignedInClient.h"
#include "support/platform/FakePreferenceStore.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

namespace nolu::testing {

inline std::string jsonStr(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : "";
}

class SessionSyncFixture : public test::SignedInClient {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startServer([this] { return ++serverNowMs_; }));
    user_ = alice_;
    msg().setDemoAgentEnabled(false);
    QObject::connect(server_.get(), &dev::DevServer::requestReceived, &receiver_, [this](const QString& path) {
      if (path == QLatin1String("/sessions/detail")) detailTimes_.append(clock_.nowMs());
    });
    bob_ = server_->addUser("bob", "bob pass");
    ASSERT_TRUE(QCoro::waitFor(db_.switchUserNamespace(alice_)).hasValue());
    makeSessionService();
    makeImService();
  }

  void TearDown() override {
    im_.reset();
    service_.reset();
    server_.reset();
  }

  // A grant for the user; later REST calls carry its token.
  QString signIn(const QString& name) {
    const Json grant = Json::parse(server_->issueSessionFor(name).toStdString());
    token_ = QString::fromStdString(jsonStr(grant, "access_token"));
    user_ = QString::fromStdString(jsonStr(grant["user"], "id"));
    return user_;
  }

  void makeSessionService() {
    service_ = std::make_unique<SessionService>(clock_);
    service_->start(server_->baseUrl(), [this](HttpClient* client) {
      client->addInterceptor(test::bearerAuth([this] { return token_; }));
    });
  }

  void makeImService() {
    // The signed-in user follows signIn().
    ImServiceDeps options(test::signedInAuth([this] { return token_; }, [this] { return user_; },
                                             QStringLiteral("windows_sessions-test")));
    options.reconnectJitterMs = [] { return qint64(7); };
    MessagingDeps deps = plainMessagingDeps(db_, clock_, &prefs_);
    deps.sessionService = serviceStarted_ ? *service_ : unstartedSessionService();
    deps.followUps = followUps_;
    im_ = assembleImService(std::move(options), std::move(deps));
  }

  // Runs a task to its end, moving the manual clock in small steps while it
  // waits (the detail chain's pauses run on it).
  template <class T>
  T drive(QCoro::Task<T> task) {
    std::optional<T> out;
    auto done = task.then([&out](T value) { out = std::move(value); });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          if (!out) clock_.advance(5);
          return out.has_value();
        },
        20000));
    return out.value_or(T{});
  }
  void drive(QCoro::Task<> task) {
    bool finished = false;
    auto done = task.then([&finished] { finished = true; });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          if (!finished) clock_.advance(5);
          return finished;
        },
        20000));
  }

  qint64 storedSessions() { return count(QStringLiteral("SELECT COUNT(*) AS n FROM sessions")); }
  bool hasRow(const QString& sid) {
    return count(QStringLiteral("SELECT COUNT(*) AS n FROM sessions WHERE session_id = '%1'").arg(sid)) == 1;
  }
  QStringList listIds() {
    QStringList ids;
    for (const SessionModel& s : list().sessions()) ids.append(s.session_id);
    return ids;
  }

  SessionList& list() { return im_->features().sessions; }
  ReadStates& reads() { return im_->features().reads; }
  SessionSync& sync() { return im_->features().sessionSync; }

  qint64 serverNowMs_ = 1'700'000'000'000;
  std::unique_ptr<SessionService> service_;
  bool serviceStarted_ = true;  // false: the assembly gets a service not started yet
  // What the link runs after auth (a test may leave the post-auth steps out).
  std::shared_ptr<ImFollowUps> followUps_ = messagingFollowUps();
  QObject receiver_;
  QList<qint64> detailTimes_;
  QString user_;
  QString bob_;
};

}  // namespace nolu::testing
