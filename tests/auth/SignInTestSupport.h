#pragma once

#include "DevServer.h"
#include "auth/AuthService.h"
#include "auth/AuthTestNeighbours.h"
#include "auth/AuthTestSupport.h"
#include "auth/Regions.h"
#include "auth/login/AccountSwitchController.h"
#include "auth/login/LoginController.h"
#include "auth/login/LoginFormMemory.h"
#include "auth/login/LoginPageState.h"
#include "auth/login/PhoneLoginController.h"
#include "auth/login/QrLoginController.h"
#include "auth/login/QrLoginService.h"
#include "auth/login/SignInDeps.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/routes/BindingScope.h"
#include "platform/FakePreferenceStore.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

namespace nolu::test {

// The sign-in pages' world: the development back end on a free port, an
// auth service over a temporary profile folder pointed at it in both
// regions, the remembered login form in memory, and links that record what
// the controllers asked of the IM link and the navigator.
class SignInFixture : public ::testing::Test {
 public:
  void SetUp() override {
    dev::DevServerSettings s;
    s.password = "pw-demo-1";
    s.phoneLoginEnabled = true;
    s.nowMs = [this] { return clock.nowMs(); };
    server = std::make_unique<dev::DevServer>(s);
    ASSERT_TRUE(server->start());
    file = ProfileLocalStore::load(sessionFile(dir));
    QCoro::waitFor(file->setValue("app_api_endpoint", server->baseUrl()));
    QCoro::waitFor(file->setValue("app_region", QString("global")));
    startService();
  }

  void TearDown() override {
    if (auth) auth->onClose();
    auth.reset();
  }

  void startService() {
    if (auth) auth->onClose();
    auth.reset();
    file = ProfileLocalStore::load(sessionFile(dir));
    AuthServiceDeps o = test::quietAuthServiceDeps();
    o.currentRoute = [this] { return route; };
    o.navigateToLogin = [this] { route = "/login"; };
    auth = std::make_unique<AuthService>(
        clock, Translations::app(),
        std::make_unique<AuthStorage>(ProfileKeyValueStore(file.get()), std::make_unique<NoSecretStore>()),
        std::move(o));
    QCoro::waitFor(auth->init());
  }

  SignInDeps links() {
    SignInDeps l{
        .isImConnected = [this] { return imConnected; },
        .reconnectIm = [this] { ++imConnects; },
        .setWsEndpoint = [this](const QString& url) { wsEndpoint = url; },
        .refetchFeatureFlags = [] {},
        .currentRoute = [this] { return route; },
        .navigateToHome =
            [this] {
              route = "/home";
              ++homeResets;
            },
        .navigateToLogin =
            [this] {
              route = "/login";
              ++loginResets;
            },
        .notify = [this](const QString& title, const QString& message, bool) { notices << title + ": " + message; },
        .apiBaseUrlFor = [this](AppRegion) { return server->baseUrl(); },
    };
    return l;
  }

  // The sign-in pages' language switch: the interface language.
  static void applyLocale(const SupportedLocale& locale) { Translations::app().setLocale(locale); }

  // The phone page's and the accounts page's neighbours; a test puts its own
  // where it watches one.
  PhoneLoginControllerDeps phoneDeps() {
    return PhoneLoginControllerDeps{
        .auth = *auth,
        .links = links(),
        .isBindMode = [] { return false; },
        .closePage = [](bool) {},
        .replaceWithHome = [] {},
    };
  }
  AccountSwitchControllerDeps switchDeps() {
    return AccountSwitchControllerDeps{
        .signIn = links(),
        .openLoginAndWait = []() -> QCoro::Task<> { co_return; },
        .confirm = [](QString, QString) -> QCoro::Task<bool> { co_return true; },
        .toast = [](const QString&) {},
        .back = [] {},
        .holdLeave = [](std::function<void()>) { return false; },
    };
  }

  // The login route's controllers as its binding makes them, over this
  // fixture's services; `qr` gives the QR service the page's QR controller uses.
  void bindLoginRoute(BindingScope& scope, Container& container, QrLoginService& qr) {
    scope.lazy<LoginController>([this] {
      LoginControllerDeps o{
          .auth = *auth,
          .links = links(),
          .google = nullptr,
      };
      return std::make_unique<LoginController>(clock, formMemory, std::move(o));
    });
    scope.lazy<QrLoginController>([this, &qr] {
      QrLoginControllerDeps o{
          .auth = *auth,
          .service = qr,
      };
      return std::make_unique<QrLoginController>(clock, std::move(o));
    });
    scope.lazy<LoginPageState>([&container] {
      LoginPageStateDeps o{
          .login = container.need<LoginController>(),
          .qr = container.need<QrLoginController>(),
      };
      return std::make_unique<LoginPageState>(std::move(o));
    });
    scope.expose<LoginController>("loginController");
    scope.expose<QrLoginController>("qrController");
    scope.expose<LoginPageState>("loginPageState");
  }

  // Signs the start account in directly (as an earlier session would have).
  void signInDemo() {
    const QByteArray data = server->issueSessionFor("demo");
    ASSERT_TRUE(QCoro::waitFor(auth->applyAuthPayload(Json::parse(data.toStdString()))));
  }

  template <class F>
  bool waitFor(F condition) {
    return QTest::qWaitFor(condition, 10'000);
  }

  ManualClock clock{1'700'000'000'000};
  QTemporaryDir dir;
  std::unique_ptr<dev::DevServer> server;
  std::unique_ptr<ProfileLocalStore> file;
  std::unique_ptr<AuthService> auth;
  FakePreferenceStore prefs;
  std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
  LoginFormMemory formMemory{&prefs, secrets};
  QString route = "/login";
  bool imConnected = false;
  int imConnects = 0;
  int homeResets = 0;
  int loginResets = 0;
  QString wsEndpoint;
  QStringList notices;
};

}  // namespace nolu::test
