#pragma once
// The settings services' world: the development back end on a free port, an
// auth service over a temporary profile folder pointed at it and signed in
// as its start account, and the app's texts.
#include "DevServer.h"
#include "DevSettingsApi.h"
#include "auth/AuthService.h"
#include "auth/AuthTestNeighbours.h"
#include "auth/AuthTestSupport.h"
#include "core/Clock.h"
#include "core/i18n/Translations.h"
#include "support/SceneTexts.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

namespace nolu::test {

class SettingsFixture : public ::testing::Test {
 public:
  void SetUp() override {
    dev::DevServerSettings s;
    s.password = "pw-demo-1";
    server = std::make_unique<dev::DevServer>(s);
    ASSERT_TRUE(server->start());
    file = ProfileLocalStore::load(sessionFile(dir));
    QCoro::waitFor(file->setValue("app_api_endpoint", server->baseUrl()));
    QCoro::waitFor(file->setValue("app_region", QString("global")));
    AuthServiceDeps o = test::quietAuthServiceDeps();
    o.currentRoute = [this] { return route; };
    o.navigateToLogin = [this] { route = "/login"; };
    o.deviceIdentityId = [] { return QString("linux_test-device"); };
    auth = std::make_unique<AuthService>(
        clock, Translations::app(),
        std::make_unique<AuthStorage>(ProfileKeyValueStore(file.get()), std::make_unique<NoSecretStore>()),
        std::move(o));
    QCoro::waitFor(auth->init());
    signIn("demo");
  }

  void TearDown() override {
    if (auth) auth->onClose();
    auth.reset();
  }

  void signIn(const QString& name) {
    const QByteArray data = server->issueSessionFor(name);
    ASSERT_FALSE(data.isEmpty()) << name.toStdString();
    ASSERT_TRUE(QCoro::waitFor(auth->applyAuthPayload(Json::parse(data.toStdString()))));
  }
  QString userId() const { return auth->currentUserId().value_or(QString()); }
  // A client of a service, pointed at the server and carrying the sign-in.
  void attach(HttpClient* client) { auth->attachHttpClient(client); }

  // Answers the path with this envelope (HTTP status and raw body).
  void answer(const QString& path, const QByteArray& body, int status = 200) {
    server->overrideRoute(path, dev::DevHttpResponse::json(status, body));
  }
  dev::DevSettingsApi& api() { return *server->settingsApi(); }

  template <class F>
  static bool waitFor(F condition) {
    return QTest::qWaitFor(condition, 10'000);
  }

  ScopedAppTexts texts;
  ManualClock clock{1'700'000'000'000};
  QTemporaryDir dir;
  std::unique_ptr<dev::DevServer> server;
  std::unique_ptr<ProfileLocalStore> file;
  std::unique_ptr<AuthService> auth;
  QString route = "/home";
};

}  // namespace nolu::test
