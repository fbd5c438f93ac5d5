#include "SceneWaits.h"
#include "auth/SignInTestSupport.h"
#include "auth/login/AccountSwitchController.h"
#include "auth/login/AgreementSections.h"
#include "auth/login/ChangePasswordController.h"
#include "auth/login/LoginController.h"
#include "auth/login/LoginPageState.h"
#include "auth/login/PhoneLoginController.h"
#include "auth/login/QrLoginController.h"
#include "auth/login/QrLoginService.h"
#include "auth/login/RegisterController.h"
#include "auth/login/SignInViews.h"
#include "core/CommonViewsTestScene.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/dialogs/DialogService.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/nav/RoutePage.h"
#include "core/platform/Platform.h"
#include "core/prefs/FeatureFlagService.h"
#include "core/routes/BindingScope.h"
#include "core/text/OutsideText.h"
#include "core/toast/ToastService.h"
#include "shell/routes/AppRoutes.h"
#include "support/KeyboardButtons.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {

// The real login page in an offscreen window, its controllers talking to the
// development back end.
class SignInSceneTest : public SignInFixture {
 public:
  void SetUp() override {
    SignInFixture::SetUp();
    Translations::app().setTables(loadTranslations());
    Container::setApp(&container);
    qrService = std::make_unique<QrLoginService>(*auth, clock);
    // The flag service is registered by turnOnServerFlags().
    RouteEntry entry = *AppRoutes::find(AppRoutes::all(), "/login");
    entry.binding = nullptr;
    page = std::make_unique<RoutePage>(1, entry, RouteArguments{"/login", "/login", {}, {}}, container);
    BindingScope& scope = page->scope();
    bindLoginRoute(scope, container, *qrService);
  }
  void TearDown() override {
    view.reset();
    // Any warning of the QML engine (a binding loop, a type error) fails the
    // page's test.
    EXPECT_TRUE(qmlWarnings.warnings.isEmpty()) << qmlWarnings.warnings.join("\n").toStdString();
    other.reset();
    page.reset();
    qrService.reset();
    Translations::app().setLocale(std::nullopt);
    Translations::app().setTables(AppTranslations{});
    Container::setApp(nullptr);
    SignInFixture::TearDown();
  }

  // Another sign-in page on its own route, its controller made by `make`.
  template <class T>
  void openOther(const QString& path, const QString& key, std::function<std::unique_ptr<T>()> make) {
    RouteEntry entry = *AppRoutes::find(AppRoutes::all(), path);
    entry.binding = nullptr;
    other = std::make_unique<RoutePage>(2, entry, RouteArguments{path, path, {}, {}}, container);
    other->scope().lazy<T>(std::move(make));
    other->scope().expose<T>(key);
    show(900, 760, other.get(), "qrc:/Nolu/Auth/qml/" + entry.page + ".qml");
  }

  void show(int width, int height = 820, RoutePage* route = nullptr,
            const QString& url = "qrc:/Nolu/Auth/qml/LoginPage.qml") {
    view = std::make_unique<QQuickView>();
    SignInViews::provide(*view->engine(), Translations::app(), Platform::app(), applyLocale);
    view->engine()->addImportPath("qrc:/");
    view->setInitialProperties({{"route", QVariant::fromValue<QObject*>(route ? route : page.get())}});
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(width, height);
    view->setSource(QUrl(url));
    ASSERT_EQ(view->status(), QQuickView::Ready);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }
  QQuickItem* item(const char* name) { return findItem(view->rootObject(), QString::fromLatin1(name)); }
  LoginController* controller() { return container.find<LoginController>(); }
  QrLoginController* qr() { return container.find<QrLoginController>(); }
  void type(const char* field, const QString& text) { item(field)->setProperty("text", text); }
  void click(const char* name) {
    QQuickItem* target = item(name);
    ASSERT_NE(target, nullptr) << name;
    ASSERT_TRUE(target->isEnabled()) << name;
    QMetaObject::invokeMethod(target, "clicked");
  }
  // Registers the feature flag service; the server's public flags (region
  // choice, registration) then show their gated parts of the page.
  void turnOnServerFlags() {
    FeatureFlagServiceDeps flagSetup{
        .store = std::nullopt,
        .isLoggedIn = [] { return false; },
        .attachClient = [this](HttpClient& client) { auth->attachHttpClient(&client); },
        .network = nullptr,
        .scheduleFirstFetch = [](std::function<void()> fetch) { fetch(); },
    };
    flags = container.put(std::make_unique<FeatureFlagService>(clock, std::move(flagSetup)));
    ASSERT_TRUE(waitFor([this] { return flags->isEnabled("region_select") && flags->isEnabled("auth_register"); }));
  }
  QImage grab(const QString& file) {
    EXPECT_TRUE(test::waitForFrame(view.get()));
    QImage image = view->grabWindow();
    const QString folder = qEnvironmentVariable("NOLU_SAVE_SCREENSHOTS");
    if (!folder.isEmpty()) image.save(QDir(folder).filePath(file));
    return image;
  }

  QmlWarningCapture qmlWarnings;
  FeatureFlagService* flags = nullptr;
  Container container{FrameScheduler::app()};
  std::unique_ptr<QrLoginService> qrService;
  std::unique_ptr<RoutePage> page;
  std::unique_ptr<RoutePage> other;
  // The toast layer of the scenes that show one (the program's shell makes
  // its own); declared before the view, which goes first.
  FrameScheduler toastFrames{FrameScheduler::Mode::Manual};
  ToastService toasts{clock, toastFrames};
  std::unique_ptr<QQuickView> view;
};

TEST_F(SignInSceneTest, TheFormSignsInAndAWrongPasswordShowsTheServersMessage) {
  show(1100);
  ASSERT_NE(controller(), nullptr);
  EXPECT_TRUE(item("accountField")->isVisible());
  EXPECT_TRUE(item("loginButton")->isVisible());
  // The error box is made with the first error only.
  EXPECT_EQ(item("loginErrorBox"), nullptr);
  grab("login-en.png");

  type("accountField", "demo");
  type("passwordField", "wrong");
  click("loginButton");
  ASSERT_TRUE(waitFor([&] { return item("loginErrorBox") && item("loginErrorBox")->isVisible(); }));
  EXPECT_EQ(item("loginErrorBox")->property("text").toString(), "invalid account or password");
  EXPECT_TRUE(item("crossRegionButton")->isVisible());
  EXPECT_EQ(item("crossRegionButton")->property("text").toString(), "Switch to China mainland");
  grab("login-error.png");
  // A language chosen on the page names the other region in that language
  // too (it kept the name of the language the page was made in).
  Translations::app().setLocale(parseSupportedLocale("zh_CN"));
  EXPECT_EQ(item("crossRegionButton")->property("text").toString(), QStringLiteral("切换到中国大陆"));
  Translations::app().setLocale(std::nullopt);

  type("passwordField", "pw-demo-1");
  click("loginButton");
  ASSERT_TRUE(waitFor([&] { return route == "/home"; }));
  EXPECT_TRUE(auth->isLoggedIn());
  EXPECT_GE(imConnects, 1);
  EXPECT_FALSE(item("loginErrorBox")->isVisible());
}

// Remember me, then the login page again (after a sign-out): the password
// comes back where a keyring keeps it; without one the account does, and the
// page says, from the start, that the password is not kept.
TEST_F(SignInSceneTest, RememberMeBringsThePasswordBackWhereAKeyringKeepsItAndSaysSoWhereNone) {
  struct Case {
    bool keyring;
    QString passwordAfter;
  };
  for (const Case& c : {Case{true, QStringLiteral("pw-demo-1")}, Case{false, QString()}}) {
    SCOPED_TRACE(c.keyring ? "keyring" : "no keyring");
    secrets->setAnswers(c.keyring);
    secrets->entries->clear();
    const QString savedAccount = QStringLiteral("login_saved_account_global@default");
    prefs.remove(savedAccount);
    const auto loginPageAgain = [&] {
      view.reset();
      page.reset();
      RouteEntry entry = *AppRoutes::find(AppRoutes::all(), "/login");
      entry.binding = nullptr;
      page = std::make_unique<RoutePage>(1, entry, RouteArguments{"/login", "/login", {}, {}}, container);
      bindLoginRoute(page->scope(), container, *qrService);
      route = "/login";
      show(1100);
    };
    const auto noteShown = [&] { return item("passwordNotKeptNote")->isVisible(); };
    loginPageAgain();
    ASSERT_TRUE(item("rememberBox")->property("checked").toBool());
    EXPECT_TRUE(waitFor([&] { return noteShown() == !c.keyring; }));
    type("accountField", "demo");
    type("passwordField", "pw-demo-1");
    click("loginButton");
    ASSERT_TRUE(waitFor([&] { return route == "/home"; }));

    ASSERT_TRUE(waitFor([&] { return prefs.value(savedAccount).has_value(); }));
    loginPageAgain();
    ASSERT_TRUE(waitFor([&] { return item("accountField")->property("text").toString() == "demo"; }));
    EXPECT_EQ(item("passwordField")->property("text").toString(), c.passwordAfter);
    EXPECT_EQ(noteShown(), !c.keyring);
    grab(c.keyring ? "login-remembered.png" : "login-no-keyring.png");
    // Unticked, the box promises nothing, so the note goes.
    if (!c.keyring) {
      item("rememberBox")->setProperty("checked", false);
      QMetaObject::invokeMethod(item("rememberBox"), "toggled");
      EXPECT_FALSE(noteShown());
    }
  }
}

TEST_F(SignInSceneTest, WithoutTheAgreementNothingIsSentAndTheQrPanelCloses) {
  show(1100);
  click("qrToggle");
  ASSERT_TRUE(waitFor([&] { return qr()->isPolling(); }));
  QMetaObject::invokeMethod(item("agreementLine"), "toggled", Q_ARG(bool, false));
  EXPECT_FALSE(item("loginButton")->isEnabled());
  EXPECT_FALSE(item("qrPanel")->isVisible());
  EXPECT_FALSE(qr()->isPolling());
  // Enter in the password field still reaches the gate.
  type("accountField", "demo");
  type("passwordField", "pw-demo-1");
  QMetaObject::invokeMethod(item("passwordField"), "accepted");
  EXPECT_EQ(server->callCount("/auth/login"), 0);
  grab("login-agreement.png");
}

TEST_F(SignInSceneTest, TheQrPanelShowsACodeThatDecodesToTheServersTextAndSignsInWhenConfirmed) {
  show(1100);
  EXPECT_TRUE(item("qrToggle")->isVisible());
  click("qrToggle");
  ASSERT_TRUE(waitFor([&] { return !qr()->qrText().isEmpty() && item("qrCode")->isVisible(); }));
  EXPECT_FALSE(item("accountField")->isVisible());  // QR mode hides the form
  const QImage shot = grab("login-qr.png");
  QQuickItem* code = item("qrCode");
  const QPointF origin = code->mapToScene(QPointF(0, 0));
  const qreal dpr = shot.devicePixelRatio();
  const QImage cut = shot.copy(
      QRect(int(origin.x() * dpr), int(origin.y() * dpr), int(code->width() * dpr), int(code->height() * dpr)));
  const QString path = QDir(dir.path()).filePath("panel.png");
  cut.save(path);
  QProcess zbar;
  zbar.start("zbarimg", {"--raw", "-q", path});
  ASSERT_TRUE(zbar.waitForFinished(20'000));
  EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), qr()->qrText());

  ASSERT_TRUE(server->authFlows()->confirmQrSession(server->authFlows()->lastQrSessionId(), "10001"));
  ASSERT_TRUE(waitFor([&] { return !qr()->pollInFlight(); }));
  clock.advance(qr()->pollIntervalMs());
  ASSERT_TRUE(waitFor([&] { return route == "/home"; }));
  EXPECT_TRUE(auth->isLoggedIn());

  // A narrow window offers no QR panel and stops a running one.
  view->resize(600, 820);
  EXPECT_TRUE(waitFor([&] { return !item("qrToggle")->isVisible(); }));
}

TEST_F(SignInSceneTest, TheLoginPageInChinese) {
  Translations::app().setLocale(parseSupportedLocale("zh_CN"));
  show(1100);
  EXPECT_EQ(item("loginButton")->property("text").toString(), QString::fromUtf8("登录"));
  grab("login-zh.png");
  view->resize(600, 820);
  grab("login-zh-narrow.png");
}

TEST_F(SignInSceneTest, TheLanguageMenuListsEveryLanguageWhenItOpens) {
  show(1100);
  // The menu is made when the chip is first tapped.
  QQuickItem* chip = item("languageChip");
  ASSERT_NE(chip, nullptr);
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, chip->mapToScene(chip->boundingRect().center()).toPoint());
  QObject* menu = chip->findChild<QObject*>("languageMenu");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->property("opened").toBool() || menu->property("visible").toBool());
  const QVariantList languages = SignInViews::languages();
  ASSERT_FALSE(languages.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("count").toInt() == languages.size(); }, 5000));
  QQuickItem* first = nullptr;
  QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->property("text").toString(), languages.front().toMap().value("label").toString());

  // With no language saved the interface is in English, and its row is the
  // checked one; after a choice, the chosen row is.
  const auto checkedRows = [&] {
    QStringList out;
    for (int i = 0; i < languages.size(); ++i) {
      QQuickItem* row = nullptr;
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
      if (row && row->property("checked").toBool()) out << languages.at(i).toMap().value("tag").toString();
    }
    return out;
  };
  EXPECT_EQ(checkedRows(), QStringList{QStringLiteral("en_US")});
  const auto choose = [&](int index) {
    if (!menu->property("opened").toBool())
      QTest::mouseClick(view.get(), Qt::LeftButton, {}, chip->mapToScene(chip->boundingRect().center()).toPoint());
    QQuickItem* row = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isVisible(); }, 5000));
    ASSERT_TRUE(test::waitUntilAtRest(row, 5000));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, row->mapToScene(row->boundingRect().center()).toPoint());
  };
  choose(1);
  EXPECT_EQ(Translations::app().effectiveLocale().tag(), QStringLiteral("zh_CN"));
  EXPECT_EQ(checkedRows(), QStringList{QStringLiteral("zh_CN")});
  choose(0);
  EXPECT_EQ(Translations::app().effectiveLocale().tag(), QStringLiteral("en_US"));
  EXPECT_EQ(checkedRows(), QStringList{QStringLiteral("en_US")});
}

TEST_F(SignInSceneTest, TheRegionChipOpensItsSheetOnTheCurrentRegionAndReportsTheChoice) {
  QTemporaryDir qml;
  const QString file = QDir(qml.path()).filePath("Scene.qml");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "import QtQuick\nimport Nolu\nimport Nolu.Auth\nItem { RegionSelector { objectName: \"selector\"; region: 1 } "
        "}\n");
  }
  view = std::make_unique<QQuickView>();
  SignInViews::provide(*view->engine(), Translations::app(), Platform::app(), applyLocale);
  view->engine()->addImportPath("qrc:/");
  view->setResizeMode(QQuickView::SizeRootObjectToView);
  view->resize(420, 640);
  view->setSource(QUrl::fromLocalFile(file));
  ASSERT_EQ(view->status(), QQuickView::Ready);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  QQuickItem* selector = item("selector");
  ASSERT_NE(selector, nullptr);
  QSignalSpy chosen(selector, SIGNAL(chosen(int)));

  // The sheet is made on the first tap and follows the chip's region.
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, selector->mapToScene(selector->boundingRect().center()).toPoint());
  QObject* sheet = selector->findChild<QObject*>("regionSheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->property("region").toInt(), 1);
  selector->setProperty("region", 0);
  EXPECT_EQ(sheet->property("region").toInt(), 0);
  // The sheet's rows live in the window's overlay, outside the page.
  auto row = [&] { return findItem(view->contentItem(), "regionRow1"); };
  ASSERT_TRUE(waitFor([&] { return row() != nullptr; }));
  QMetaObject::invokeMethod(row(), "clicked");
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.first().first().toInt(), 1);
  EXPECT_TRUE(waitFor([&] { return !sheet->property("visible").toBool(); }));
}

TEST_F(SignInSceneTest, RegistrationPageSendsACodeAndRegisters) {
  openOther<RegisterController>("/register", "registerController",
                                [this] { return std::make_unique<RegisterController>(*auth, links(), clock); });
  auto* c = container.find<RegisterController>();
  ASSERT_NE(c, nullptr);
  turnOnServerFlags();  // the header's region chip appears on the shown page
  type("registerEmail", "fresh@example.com");
  type("registerPassword", "pw-fresh");
  click("registerSendCode");
  ASSERT_TRUE(waitFor([&] { return c->countdown() > 0; }));
  grab("register.png");
  type("registerCode", server->authFlows()->lastCode("register", "fresh@example.com"));
  click("registerButton");
  ASSERT_TRUE(waitFor([&] { return route == "/home"; }));
  EXPECT_EQ(auth->currentUser()->email, "fresh@example.com");
}

// The sign-in pages' plain buttons answer Return as they answer Space (the
// key went on to the page's own Return, which signs in), and are ringed
// while they hold the keyboard: the password's eye, "Send code".
TEST_F(SignInSceneTest, ReturnPressesTheFocusedEyeAndSendCodeButtonsWhichShowTheirRing) {
  show(900);
  type("passwordField", "secret pass");
  ASSERT_TRUE(waitFor([&] { return item("passwordFieldEye") != nullptr; }));
  QQuickItem* eye = item("passwordFieldEye");
  test::pressOnFocused(view.get(), eye, Qt::Key_Return);
  EXPECT_TRUE(test::focusRingShown(eye));
  EXPECT_TRUE(item("passwordField")->property("revealed").toBool());
  QTest::keyClick(view.get(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_FALSE(item("passwordField")->property("revealed").toBool());
  EXPECT_FALSE(auth->currentUser().has_value());

  view.reset();
  openOther<RegisterController>("/register", "registerController",
                                [this] { return std::make_unique<RegisterController>(*auth, links(), clock); });
  auto* c = container.find<RegisterController>();
  ASSERT_NE(c, nullptr);
  type("registerEmail", "fresh@example.com");
  QQuickItem* send = item("registerSendCode");
  ASSERT_TRUE(waitFor([&] { return send->isEnabled(); }));
  send->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_TRUE(test::focusRingShown(send));
  QTest::keyClick(view.get(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return c->countdown() > 0; }));
  EXPECT_FALSE(server->authFlows()->lastCode("register", "fresh@example.com").isEmpty());

  // The phone page's sign-in button keeps the keyboard while its request
  // runs and after it failed (a disabled one dropped it).
  view.reset();
  openOther<PhoneLoginController>("/phone-login", "phoneController", [this] {
    PhoneLoginControllerDeps o = phoneDeps();
    return std::make_unique<PhoneLoginController>(clock, std::move(o));
  });
  auto* phone = container.find<PhoneLoginController>();
  ASSERT_TRUE(waitFor([&] { return phone->authMethodsLoaded(); }));
  type("phoneNumber", "13800138000");
  // The code field's hint says what goes in it (it read a bare "6").
  EXPECT_EQ(item("phoneCode")->property("placeholder").toString(), i18n("phone_login_code_hint"));
  type("phoneCode", "123456");
  QQuickItem* submit = item("phoneSubmit");
  ASSERT_TRUE(waitFor([&] { return phone->canSubmit(); }));
  server->stallRoute(QStringLiteral("/auth/phone/login-code"));
  submit->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(view.get(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return server->stalledCount() == 1; }));
  EXPECT_TRUE(phone->isSubmitting());
  EXPECT_TRUE(submit->hasActiveFocus());
  server->clearRouteOverride(QStringLiteral("/auth/phone/login-code"));
  server->releaseStalled(QStringLiteral("/auth/phone/login-code"));
  ASSERT_TRUE(waitFor([&] { return !phone->isSubmitting(); }));
  EXPECT_FALSE(auth->currentUser().has_value()) << "no code was sent to that phone";
  EXPECT_TRUE(submit->hasActiveFocus());
}

TEST_F(SignInSceneTest, PhonePageShowsTheCaptchaPictureTheServerAsksFor) {
  openOther<PhoneLoginController>("/phone-login", "phoneController", [this] {
    PhoneLoginControllerDeps o = phoneDeps();
    return std::make_unique<PhoneLoginController>(clock, std::move(o));
  });
  auto* c = container.find<PhoneLoginController>();
  ASSERT_TRUE(waitFor([&] { return c->authMethodsLoaded(); }));
  type("phoneNumber", "138 0013-8000");
  EXPECT_EQ(item("phoneNumber")->property("text").toString(), "13800138000");
  click("phoneSendCode");
  ASSERT_TRUE(waitFor([&] { return c->captchaRequired() && !c->captchaImage().isEmpty(); }));
  ASSERT_TRUE(waitFor([&] { return item("phoneCaptchaImage")->isVisible(); }));
  grab("phone-captcha.png");
}

TEST_F(SignInSceneTest, PasswordAndAccountPages) {
  signInDemo();
  openOther<ChangePasswordController>("/change-password", "changePasswordController", [this] {
    return std::make_unique<ChangePasswordController>(*auth, links(), formMemory, clock);
  });
  type("changePassword", "a1");
  type("changeConfirm", "a2");
  click("changeSubmit");
  EXPECT_EQ(item("changeErrorBox")->property("text").toString(), i18n("auth_error_password_mismatch"));
  grab("change-password.png");

  view.reset();
  openOther<AccountSwitchController>("/settings/accounts", "accountSwitchController", [this] {
    AccountSwitchControllerDeps l = switchDeps();
    return std::make_unique<AccountSwitchController>(*auth, l, clock);
  });
  ASSERT_TRUE(waitFor([&] { return item("accountTile") != nullptr; }));
  EXPECT_TRUE(item("accountCurrentMark")->isVisible());
  grab("accounts.png");
}

TEST_F(SignInSceneTest, TheQrConfirmDialogNamesTheAskingDevice) {
  view = std::make_unique<QQuickView>();
  SignInViews::provide(*view->engine(), Translations::app(), Platform::app(), applyLocale);
  view->engine()->addImportPath("qrc:/");
  view->setInitialProperties({{"deviceLabel", "web_desktop"}, {"deviceLocation", "203.0.113.7"}, {"width", 360}});
  view->setSource(QUrl("qrc:/Nolu/Auth/qml/QrLoginConfirmDialog.qml"));
  ASSERT_EQ(view->status(), QQuickView::Ready);
  view->resize(360, 260);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  EXPECT_TRUE(item("qrConfirmDevice")->isVisible());
  EXPECT_EQ(item("qrConfirmDevice")->property("text").toString(),
            i18n("login_qr_confirm_device").arg(isolatedName(u"web_desktop")));
  EXPECT_EQ(item("qrConfirmLocation")->property("text").toString(),
            i18n("login_qr_confirm_location").arg(isolatedName(u"203.0.113.7")));
  grab("qr-confirm.png");
  // By keyboard: the button holding it is ringed, and Return runs that one.
  const auto ringed = [](QQuickItem* button) {
    for (QQuickItem* ring : button->childItems())
      if (QString::fromLatin1(ring->metaObject()->className()).startsWith(QLatin1String("FocusRing")))
        return ring->isVisible();
    return false;
  };
  QQuickItem* reject = item("qrRejectButton");
  QQuickItem* confirm = item("qrConfirmButton");
  QSignalSpy rejected(reject, SIGNAL(clicked()));
  QSignalSpy confirmed(confirm, SIGNAL(clicked()));
  // The keyboard starts on the first button.
  ASSERT_TRUE(reject->hasActiveFocus());
  QTest::keyClick(view.get(), Qt::Key_Tab);
  ASSERT_TRUE(confirm->hasActiveFocus());
  EXPECT_TRUE(ringed(confirm));
  EXPECT_FALSE(ringed(reject));
  QTest::keyClick(view.get(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(confirmed.count(), 1);
  EXPECT_EQ(rejected.count(), 0);
  QTest::keyClick(view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_TRUE(reject->hasActiveFocus());
  EXPECT_TRUE(ringed(reject));
  QTest::keyClick(view.get(), Qt::Key_Return);
  EXPECT_EQ(rejected.count(), 1);
  EXPECT_EQ(confirmed.count(), 1);
}

// Shown over the app, the decision starts with the keyboard on its first
// button (not on the dialog, where Tab and Return do nothing yet).
TEST(QrConfirmDialogScene, TheKeyboardStartsOnTheFirstButton) {
  test::ViewScene scene("Item { DialogHost {} }", QSize(800, 600));
  auto shown = showRootDialog(QUrl(QStringLiteral("qrc:/Nolu/Auth/qml/QrLoginConfirmDialog.qml")),
                              {{QStringLiteral("deviceLabel"), QStringLiteral("web_desktop")}}, true);
  QQuickItem* reject = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (reject = scene.find(QStringLiteral("qrRejectButton"))) != nullptr; }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return reject->hasActiveFocus(); }, 1000))
      << (scene.window().activeFocusItem() ? scene.window().activeFocusItem()->objectName().toStdString() : "none");
  DialogService& dialogs = DialogService::instance();
  dialogs.close(dialogs.topDialogId(), false);
  const std::optional<QVariant> answer = QCoro::waitFor(std::move(shown));
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->toBool());
}

TEST_F(SignInSceneTest, TheAgreementsShowEverySectionWithItsTexts) {
  ASSERT_EQ(appAgreementSections().size(), 5u);
  ASSERT_EQ(userAgreementSections().size(), 12u);
  EXPECT_EQ(appAgreementSections()[1].bulletKeys.size(), 5);
  EXPECT_TRUE(appAgreementSections()[0].bulletKeys.isEmpty());
  for (const auto* list : {&appAgreementSections(), &userAgreementSections()}) {
    for (const AgreementSection& section : *list) {
      QStringList keys = section.paragraphKeys + section.bulletKeys;
      keys << section.titleKey;
      for (const QString& key : keys) EXPECT_NE(i18n(key), key) << key.toStdString();
    }
  }
  view = std::make_unique<QQuickView>();
  SignInViews::provide(*view->engine(), Translations::app(), Platform::app(), applyLocale);
  view->engine()->addImportPath("qrc:/");
  view->setResizeMode(QQuickView::SizeRootObjectToView);
  view->resize(900, 1400);
  view->setSource(QUrl("qrc:/Nolu/Auth/qml/AppAgreementPage.qml"));
  ASSERT_EQ(view->status(), QQuickView::Ready);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  grab("app-agreement.png");
}

// Where an item of the page lies in the window, to check it can be seen.
QRectF sceneRect(QQuickItem* item) { return QRectF(item->mapToScene(QPointF(0, 0)), item->size()); }
bool inWindow(QQuickItem* item, const QQuickView& view) {
  const QRectF r = sceneRect(item);
  return item->isVisible() && r.top() >= 0 && r.bottom() <= view.height() && r.left() >= 0 && r.right() <= view.width();
}

// The first window is 1280 x 720: the form and "Sign in" fit it, and a
// wrong password's error never pushes "Sign in" out of view, there or on a
// 700 px wide window.
TEST_F(SignInSceneTest, TheFormFitsTheFirstWindowAndSignInStaysInViewWithAnError) {
  show(1280, 720);
  // As in the program, the flags arrive after the page's first frame.
  turnOnServerFlags();
  EXPECT_TRUE(inWindow(item("accountField"), *view));
  EXPECT_TRUE(inWindow(item("passwordField"), *view));
  EXPECT_TRUE(inWindow(item("loginButton"), *view));
  grab("login-1280x720.png");

  type("accountField", "demo");
  type("passwordField", "wrong");
  click("loginButton");
  ASSERT_TRUE(waitFor([&] { return item("loginErrorBox") && item("loginErrorBox")->isVisible(); }));
  auto errorAndButtonShow = [&] {
    return inWindow(item("loginButton"), *view) && inWindow(item("loginErrorBox"), *view) &&
           inWindow(item("crossRegionButton"), *view);
  };
  EXPECT_TRUE(waitFor(errorAndButtonShow));
  grab("login-error-1280x720.png");

  view->resize(700, 720);
  EXPECT_TRUE(waitFor(errorAndButtonShow));
  grab("login-error-700x720.png");
}

// On a short window the card scrolls, and the field that takes focus is
// brought into view.
TEST_F(SignInSceneTest, TheFocusedFieldIsScrolledIntoViewOnAShortWindow) {
  show(1280, 360);
  QQuickItem* scroller = item("loginScroller");
  ASSERT_NE(scroller, nullptr);
  QQuickItem* password = item("passwordFieldInput");
  ASSERT_NE(password, nullptr);
  password->forceActiveFocus();
  EXPECT_TRUE(waitFor([&] { return inWindow(item("passwordField"), *view); }));
  // Scrolled to the end, then back to the account field.
  scroller->setProperty("contentY", scroller->property("contentHeight").toDouble() - scroller->height());
  item("accountFieldInput")->forceActiveFocus();
  EXPECT_TRUE(waitFor([&] { return inWindow(item("accountField"), *view); }));
  // A window made shorter keeps the focused field in view.
  view->resize(1280, 260);
  EXPECT_TRUE(waitFor([&] { return inWindow(item("accountField"), *view); }));
}

// Text from a server or a peer shows as it was sent: tags stay literal and an
// <img> in it loads nothing. A plain Text in the same scene, which Qt reads
// as rich text, shows that images do load here.
TEST_F(SignInSceneTest, ServerAndPeerTextsShowAsPlainTextAndFetchNothing) {
  QTcpServer beacon;
  ASSERT_TRUE(beacon.listen(QHostAddress::LocalHost, 0));
  QStringList requested;
  QObject::connect(&beacon, &QTcpServer::newConnection, &beacon, [&] {
    while (QTcpSocket* socket = beacon.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [&requested, socket] {
        const QByteArray head = socket->readAll();
        requested << QString::fromLatin1(head.left(head.indexOf('\r')));
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
      });
    }
  });
  const QString base = QString("http://127.0.0.1:%1/").arg(beacon.serverPort());
  const QString hostile = "<b>bold</b> <a href=\"https://example.com\">link</a><img src=\"" + base + "beacon.png\">";

  QTemporaryDir qml;
  const QString file = QDir(qml.path()).filePath("Scene.qml");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "import QtQuick\nimport Nolu\nimport Nolu.Auth\n"
        "Item {\n"
        "  property string hostile\n  property string control\n"
        "  Column {\n"
        "    width: 420\n"
        "    AuthErrorBox { objectName: \"errorBox\"; width: 420; text: hostile }\n"
        "    QrLoginConfirmDialog { width: 420; deviceLabel: hostile; deviceLocation: hostile }\n"
        "    InAppBannerView { width: 420; service: ({ title: hostile, body: hostile, hasBanner: true }) }\n"
        "    Text { objectName: \"control\"; text: control }\n"
        "  }\n"
        "  ToastHost { }\n"
        "}\n");
  }
  view = std::make_unique<QQuickView>();
  SignInViews::provide(*view->engine(), Translations::app(), Platform::app(), applyLocale);
  view->engine()->addImportPath("qrc:/");
  view->setInitialProperties({{"hostile", hostile}, {"control", "<img src=\"" + base + "control.png\">"}});
  view->setResizeMode(QQuickView::SizeRootObjectToView);
  view->resize(480, 640);
  ToastService::setApp(&toasts);
  view->setSource(QUrl::fromLocalFile(file));
  ASSERT_EQ(view->status(), QQuickView::Ready);
  showToast(hostile, true);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  ASSERT_TRUE(waitFor([&] { return requested.join(' ').contains("control.png"); }));
  // One more image through the same loader after that frame: every image the
  // frame asked for was asked for before it.
  view->rootObject()->setProperty("control", "<img src=\"" + base + "sentinel.png\">");
  ASSERT_TRUE(waitFor([&] { return requested.join(' ').contains("sentinel.png"); }));
  EXPECT_EQ(requested, QStringList({"GET /control.png HTTP/1.1", "GET /sentinel.png HTTP/1.1"}));

  // The tags show as typed, in every place that shows the text.
  QList<QQuickItem*> shown;
  std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
    if (item->objectName() != "control" && item->inherits("QQuickText") &&
        item->property("text").toString().contains("<img"))
      shown << item;
    for (QQuickItem* child : item->childItems()) collect(child);
  };
  collect(view->contentItem());
  EXPECT_EQ(shown.size(), 6);  // the error, the device and its place, the title and body, the toast
  for (QQuickItem* text : shown) {
    EXPECT_EQ(text->property("textFormat").toInt(), 0) << text->objectName().toStdString();  // Text.PlainText
  }
  grab("plain-text.png");
}
}  // namespace
