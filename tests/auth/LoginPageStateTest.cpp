/*
 * Drives the login page's state object through its setters, as a page would, and checks both its
 * own getters and the effect behind them: calls counted by the server, polling by the QR
 * controller, and form texts kept in formMemory. SetUp() builds the controllers, and make() puts a
 * LoginPageState on top of them. Work that finishes on the event loop is awaited with waitFor(),
 * while effects that must be immediate are asserted right after the call. The two tests at the end
 * need no fixture and run tables through plain functions.
 */
#include "auth/SignInTestSupport.h"
#include "auth/login/LoginController.h"
#include "auth/login/LoginPageState.h"
#include "auth/login/QrLoginController.h"
#include "auth/login/QrLoginService.h"
#include "auth/login/SignInViews.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "support/QtPrinters.h"

using namespace nolu;
using namespace nolu::test;

namespace {

// The login page's rules without the page: a real login controller and QR
// controller against the development back end.
class LoginPageStateTest : public SignInFixture {
 protected:
  // The base fixture goes first, because auth, clock, formMemory and links() are used below.
  void SetUp() override {
    SignInFixture::SetUp();
    Translations::app().setTables(loadTranslations());
    LoginControllerDeps o{
        .auth = *auth,
        .links = links(),
        .google = nullptr,
    };
    login = std::make_unique<LoginController>(clock, formMemory, std::move(o));
    login->onInit();
    // The auth methods may arrive after onInit() has returned. A non-empty region shows that they
    // are in, so the tests start from a settled controller.
    ASSERT_TRUE(waitFor([&] { return login->authMethods().region != ""; }));
    qrService = std::make_unique<QrLoginService>(*auth, clock);
    QrLoginControllerDeps q{
        .auth = *auth,
        .service = *qrService,
    };
    qr = std::make_unique<QrLoginController>(clock, std::move(q));
  }
  // Users go before what they use: the state before both controllers, the QR controller before its
  // service, and all of them before the base fixture ends. If SetUp() stopped at its assertion,
  // the later pointers are still null and resetting them does nothing.
  void TearDown() override {
    state.reset();
    qr.reset();
    login.reset();
    qrService.reset();
    // The tables are set on the app-wide instance, so they would otherwise stay in place for the
    // tests that follow.
    Translations::app().setTables(AppTranslations{});
    SignInFixture::TearDown();
  }

  // The returned reference lasts until the next make() or TearDown(). On a second call the new
  // state is built before the old one is destroyed, so both briefly share the controllers.
  LoginPageState& make(LoginEntryMode mode = LoginEntryMode::normal) {
    LoginPageStateDeps o{.entryMode = mode, .login = *login, .qr = *qr};
    state = std::make_unique<LoginPageState>(std::move(o));
    return *state;
  }

  std::unique_ptr<LoginController> login;
  std::unique_ptr<QrLoginService> qrService;
  std::unique_ptr<QrLoginController> qr;
  std::unique_ptr<LoginPageState> state;
};

TEST_F(LoginPageStateTest, WithoutTheAgreementNothingIsSentTheErrorShowsAndTheQrPanelCloses) {
  LoginPageState& s = make();
  s.setWindowWidth(1280);
  s.toggleQrPanel();
  EXPECT_TRUE(s.qrShown());
  EXPECT_TRUE(s.qrMode());
  // Polling has to be seen running first, or the later check that it stopped would prove nothing.
  ASSERT_TRUE(waitFor([&] { return qr->isPolling(); }));

  s.setAgreementAccepted(false);
  EXPECT_FALSE(s.qrPanelVisible());
  EXPECT_FALSE(s.qrActive());
  EXPECT_FALSE(qr->isPolling());  // unticking stops the QR login

  s.setAccount("demo");
  s.setPassword("pw-demo-1");
  s.submit();  // e.g. Enter in the password field
  EXPECT_EQ(s.agreementError(), i18n("auth_app_agreement_required"));
  EXPECT_EQ(server->callCount("/auth/login"), 0);
  // This backs up the zero call count: a request still on its way would not have been counted by
  // the server yet.
  EXPECT_FALSE(login->loading());

  // Ticking clears the error; the next submit signs in with the form's texts.
  s.setAgreementAccepted(true);
  EXPECT_EQ(s.agreementError(), "");
  s.submit();
  // Waiting for loading to end as well keeps the checks below from running in the middle of the
  // submit.
  ASSERT_TRUE(waitFor([&] { return auth->isLoggedIn() && !login->loading(); }));
  EXPECT_EQ(server->callCount("/auth/login"), 1);
  const LoginFormCredentials kept = QCoro::waitFor(formMemory.load(AppRegion::global));
  EXPECT_EQ(kept.account, "demo");
  EXPECT_EQ(kept.password, "pw-demo-1");
}

TEST_F(LoginPageStateTest, TheQrControllerRunsExactlyWhileItsPanelShowsOnAWideWindow) {
  LoginPageState& s = make();
  s.setWindowWidth(1100);
  EXPECT_TRUE(s.wideWindow());
  EXPECT_FALSE(s.qrActive());  // nothing runs before the panel opens

  s.toggleQrPanel();
  EXPECT_TRUE(s.qrActive());
  ASSERT_TRUE(waitFor([&] { return qr->isPolling(); }));
  // Kept to tell a restart from a resumed run: after the window widens again the number must be
  // higher.
  const int generation = qr->generation();

  // Narrowing below 720 stops it; widening again restarts it while the
  // panel flag stays set.
  s.setWindowWidth(719);
  EXPECT_FALSE(s.wideWindow());
  // The flag alone survives the narrow window. qrShown(), qrMode() and qrActive() also depend on
  // the width, so they turn false while this stays true.
  EXPECT_TRUE(s.qrPanelVisible());
  EXPECT_FALSE(s.qrShown());
  EXPECT_FALSE(s.qrMode());
  EXPECT_FALSE(s.qrActive());
  EXPECT_FALSE(qr->isPolling());
  // The limit is inclusive: 719 is narrow and 720 is already wide.
  s.setWindowWidth(720);
  EXPECT_TRUE(s.qrActive());
  ASSERT_TRUE(waitFor([&] { return qr->isPolling(); }));
  EXPECT_GT(qr->generation(), generation);

  // Closing the panel stops it; a width change while closed starts nothing.
  s.toggleQrPanel();
  EXPECT_FALSE(s.qrActive());
  EXPECT_FALSE(qr->isPolling());
  s.setWindowWidth(1300);
  EXPECT_FALSE(s.qrActive());
  EXPECT_FALSE(qr->isPolling());
}

TEST_F(LoginPageStateTest, TheRememberedAccountFillsEmptyFieldsAndAForcedFillReplacesBoth) {
  // Both regions get different texts, so a fill from the wrong region would show up as a wrong
  // value.
  QCoro::waitFor(formMemory.remember({"demo", "pw-demo-1"}, AppRegion::global));
  QCoro::waitFor(formMemory.remember({"cn-user", "pw-cn"}, AppRegion::cn));
  LoginPageState& s = make();

  // Not forced: only the empty field is filled.
  s.setAccount("typed");
  s.prefillSavedCredentials(false);
  // The remembered values are loaded asynchronously. The password is the field that changes, so
  // its arrival shows that the fill has run and the account can be checked.
  ASSERT_TRUE(waitFor([&] { return s.password() == "pw-demo-1"; }));
  EXPECT_EQ(s.account(), "typed");

  // Choosing a region replaces both with that region's remembered values...
  s.chooseRegion(int(AppRegion::cn));
  ASSERT_TRUE(waitFor([&] { return s.account() == "cn-user"; }));
  EXPECT_EQ(s.password(), "pw-cn");
  EXPECT_EQ(login->region(), AppRegion::cn);

  // ...and a region with nothing remembered empties them.
  QCoro::waitFor(formMemory.remember({"", ""}, AppRegion::global));
  s.chooseRegion(int(AppRegion::global));
  // The fields still hold the cn values at this point, so they can only become empty through the
  // forced fill.
  ASSERT_TRUE(waitFor([&] { return s.account().isEmpty(); }));
  EXPECT_EQ(s.password(), "");
}

TEST_F(LoginPageStateTest, TheEyeAndRememberTogglesStartHiddenAndOnAndReachTheSignIn) {
  LoginPageState& s = make();
  EXPECT_TRUE(s.passwordObscured());
  s.togglePasswordObscured();
  EXPECT_FALSE(s.passwordObscured());
  EXPECT_TRUE(s.rememberCredentials());
  s.setRememberCredentials(false);
  s.setAccount("demo");
  s.setPassword("pw-demo-1");
  s.submit();
  ASSERT_TRUE(waitFor([&] { return auth->isLoggedIn() && !login->loading(); }));
  // Not remembered: nothing was stored for the region.
  const LoginFormCredentials kept = QCoro::waitFor(formMemory.load(AppRegion::global));
  EXPECT_EQ(kept.account, "");
  EXPECT_EQ(kept.password, "");
}

TEST(LoginEntryModeTest, QrScanNeedsBothSidAndQtInTheArgumentsOrElseTheQuery) {
  struct Case {
    const char* name;
    QVariant arguments;
    QMap<QString, QString> query;
    LoginEntryMode expected;
  };
  const QVariantMap both{{"sid", "s1"}, {"qt", "t1"}};
  // Both values must come from the same source, so sid in the arguments and qt in the query do not
  // add up. Each is judged as text after trimming: two spaces count as blank, while the numbers 7
  // and 8 pass as "7" and "8".
  const Case cases[] = {
      {"no parameters", QVariant(), {}, LoginEntryMode::normal},
      {"both in the arguments", both, {}, LoginEntryMode::qrScan},
      {"both in the query", QVariant(), {{"sid", "s1"}, {"qt", "t1"}}, LoginEntryMode::qrScan},
      {"sid only", QVariantMap{{"sid", "s1"}}, {}, LoginEntryMode::normal},
      {"blank qt", QVariantMap{{"sid", "s1"}, {"qt", "  "}}, {}, LoginEntryMode::normal},
      {"blank query sid", QVariant(), {{"sid", " "}, {"qt", "t1"}}, LoginEntryMode::normal},
      {"split between the two", QVariantMap{{"sid", "s1"}}, {{"qt", "t1"}}, LoginEntryMode::normal},
      {"arguments that are not a map", QVariant(QStringLiteral("sid=s1&qt=t1")), {}, LoginEntryMode::normal},
      {"numbers count as text", QVariantMap{{"sid", 7}, {"qt", 8}}, {}, LoginEntryMode::qrScan},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loginEntryModeOf(RouteArguments{"/login", "/login", c.arguments, c.query}), c.expected) << c.name;
  }
  // The address the program was started with, when the route has neither.
  const RouteArguments plain{"/login", "/login", QVariant(), {}};
  EXPECT_EQ(loginEntryModeOf(plain, QUrl("nolu://auth/qr-login?sid=s1&qt=t1")), LoginEntryMode::qrScan);
  // %20 decodes to a single space, so qt is blank here just as in the table.
  EXPECT_EQ(loginEntryModeOf(plain, QUrl("nolu://auth/qr-login?sid=s1&qt=%20")), LoginEntryMode::normal);
  EXPECT_EQ(loginEntryModeOf(plain, QUrl()), LoginEntryMode::normal);
}

TEST(SignInViewsTest, ScrollToShowMovesTheLeastThatShowsTheSpan) {
  struct Case {
    const char* name;
    double contentY, view, content, top, bottom, margin, expected;
  };
  // The margin is kept on the side that was out of view. Below: 700 + 16 - 500 = 216. Above: 300 -
  // 16 = 284. A span of 700 cannot fit a view of 500, so its top wins: 600 - 16 = 584. The result
  // is then held between 0 and content minus view: 790 + 16 - 500 = 306 becomes 800 - 500 = 300,
  // and 5 - 16 = -11 becomes 0. Content shorter than the view leaves only 0.
  const Case cases[] = {
      {"already shown", 100, 500, 2000, 200, 300, 16, 100},
      {"below the view", 0, 500, 2000, 600, 700, 16, 216},
      {"above the view", 400, 500, 2000, 300, 350, 16, 284},
      {"taller than the view: its top", 0, 500, 2000, 600, 1300, 16, 584},
      {"kept within the content", 0, 500, 800, 700, 790, 16, 300},
      {"never above the start", 50, 500, 2000, 5, 40, 16, 0},
      {"content shorter than the view", 0, 500, 300, 200, 280, 16, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(SignInViews::scrollToShow(c.contentY, c.view, c.content, c.top, c.bottom, c.margin), c.expected)
        << c.name;
  }
}

}  // namespace
