/*
 * Drives the login page, loaded from QML into a QQuickView, and checks both what it shows and what
 * reaches the development server. SetUp() makes the container and the QR service, then a route
 * page whose scope gets factories for the two controllers, and show() hands that page to the QML
 * root as its `route`. A test therefore calls show() before it looks up or clicks an item. Items
 * are found by objectName, input is given by setting properties and invoking signals, and
 * waitFor() runs the event loop until the server's answer has taken effect.
 */
#include "auth/SignInTestSupport.h"
#include "auth/login/LoginController.h"
#include "auth/login/QrLoginController.h"
#include "auth/login/QrLoginService.h"
#include "core/Container.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/nav/RoutePage.h"
#include "core/routes/AppRoutes.h"
#include "core/routes/BindingScope.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

using namespace nolu;
using namespace nolu::test;

namespace {

// Walks the visual tree depth first and returns the first match. It follows childItems() and not
// QObject children because items made by a Repeater or view have a visual parent but need not be
// QObject children of it. A null root gives null.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

// The real login page in an offscreen window, its controllers talking to the
// development back end.
class SignInSceneTest : public SignInFixture {
 public:
  void SetUp() override {
    SignInFixture::SetUp();
    Translations::app().setTables(loadTranslations());
    Container::setApp(&container);
    qrService = std::make_unique<QrLoginService>(auth.get(), &clock);
    // This is a copy, so clearing its binding leaves the route table alone. Without a binding, the
    // page's controllers come from the factories registered below, which use this fixture's
    // services and clock.
    RouteEntry entry = *AppRoutes::find(AppRoutes::all(), "/login");
    entry.binding = nullptr;
    page = std::make_unique<RoutePage>(1, entry, RouteArguments{"/login", "/login", {}, {}}, container);
    BindingScope& scope = page->scope();
    scope.lazy<LoginController>([this] {
      LoginController::Options o;
      o.auth = auth.get();
      o.links = links();
      o.clock = &clock;
      return std::make_unique<LoginController>(std::move(o));
    });
    scope.lazy<QrLoginController>([this] {
      QrLoginController::Options o;
      o.auth = auth.get();
      // Passed as a function that reads the member at each call, so the controller doesn't keep a
      // pointer of its own from here.
      o.service = [this] { return qrService.get(); };
      o.clock = &clock;
      return std::make_unique<QrLoginController>(std::move(o));
    });
    scope.expose<LoginController>("loginController");
    scope.expose<QrLoginController>("qrController");
  }
  void TearDown() override {
    // Users go before what they use: the view holds the page as a property, the page's controllers
    // point at the QR service and auth service, and the base TearDown() destroys the auth service
    // last.
    view.reset();
    page.reset();
    qrService.reset();
    // Translations::app() outlives the test, so a locale set by one test would otherwise change
    // the texts the next one compares.
    Translations::app().setLocale(std::nullopt);
    Translations::app().setTables(AppTranslations{});
    // The container is a member of this fixture; the application-wide pointer to it must be
    // cleared before it dies.
    Container::setApp(nullptr);
    SignInFixture::TearDown();
  }

  void show(int width, int height = 820) {
    view = std::make_unique<QQuickView>();
    view->engine()->addImportPath("qrc:/");
    // Must come before setSource(), which creates the root object: initial properties are applied
    // during that creation, so the page's bindings see `route` from the start.
    view->setInitialProperties({{"route", QVariant::fromValue<QObject*>(page.get())}});
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(width, height);
    view->setSource(QUrl("qrc:/Nolu/auth/qml/LoginPage.qml"));
    ASSERT_EQ(view->status(), QQuickView::Ready);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }
  QQuickItem* item(const char* name) { return findItem(view->rootObject(), QString::fromLatin1(name)); }
  LoginController* controller() { return container.find<LoginController>(); }
  QrLoginController* qr() { return container.find<QrLoginController>(); }
  void type(const char* field, const QString& text) { item(field)->setProperty("text", text); }
  // Emits the item's clicked signal directly, with no mouse event. That would work on a disabled
  // item too, hence the isEnabled() check first.
  void click(const char* name) {
    QQuickItem* target = item(name);
    ASSERT_NE(target, nullptr) << name;
    ASSERT_TRUE(target->isEnabled()) << name;
    QMetaObject::invokeMethod(target, "clicked");
  }
  // The short wait lets pending changes be drawn. The image is returned in any case, but written
  // to disk only when NOLU_SAVE_SCREENSHOTS names a folder.
  QImage grab(const QString& file) {
    QTest::qWait(50);
    QImage image = view->grabWindow();
    const QString folder = qEnvironmentVariable("NOLU_SAVE_SCREENSHOTS");
    if (!folder.isEmpty()) image.save(QDir(folder).filePath(file));
    return image;
  }

  Container container;
  std::unique_ptr<QrLoginService> qrService;
  std::unique_ptr<RoutePage> page;
  std::unique_ptr<QQuickView> view;
};

TEST_F(SignInSceneTest, TheFormSignsInAndAWrongPasswordShowsTheServersMessage) {
  show(1100);
  ASSERT_NE(controller(), nullptr);
  EXPECT_TRUE(item("accountField")->isVisible());
  EXPECT_TRUE(item("loginButton")->isVisible());
  grab("login-en.png");

  type("accountField", "demo");
  type("passwordField", "wrong");
  click("loginButton");
  ASSERT_TRUE(waitFor([&] { return item("loginErrorBox")->isVisible(); }));
  EXPECT_EQ(item("loginErrorBox")->property("text").toString(), "invalid account or password");
  EXPECT_TRUE(item("crossRegionButton")->isVisible());
  grab("login-error.png");

  type("passwordField", "pw-demo-1");
  click("loginButton");
  // The links only record the navigation in `route`; the login page stays loaded, so its items can
  // still be read below.
  ASSERT_TRUE(waitFor([&] { return route == "/home"; }));
  EXPECT_TRUE(auth->isLoggedIn());
  EXPECT_GE(imConnects, 1);
  EXPECT_FALSE(item("loginErrorBox")->isVisible());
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
  // Both fields are filled, so an empty field can't be what holds the request back.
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
  // Item positions are in logical units while the grabbed image is in device pixels. At a ratio of
  // 2, an item at x 100 and 200 wide is cut from pixel 200, 400 wide.
  const qreal dpr = shot.devicePixelRatio();
  const QImage cut = shot.copy(
      QRect(int(origin.x() * dpr), int(origin.y() * dpr), int(code->width() * dpr), int(code->height() * dpr)));
  const QString path = QDir(dir.path()).filePath("panel.png");
  cut.save(path);
  QProcess zbar;
  // Needs the zbarimg program on the path; if it can't start, waitForFinished() returns false and
  // the test fails. With --raw it prints the bare text, and trimmed() drops the line end.
  zbar.start("zbarimg", {"--raw", "-q", path});
  ASSERT_TRUE(zbar.waitForFinished(20'000));
  EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), qr()->qrText());

  ASSERT_TRUE(server->authFlows()->confirmQrSession(server->authFlows()->lastQrSessionId(), "10001"));
  // Polls are timed by the manual clock. Let the one under way finish, then move the clock one
  // interval so that the next poll can find the confirmed session.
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

}  // namespace
