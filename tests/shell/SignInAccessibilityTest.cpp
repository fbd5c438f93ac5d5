/*
 * Opens the sign-in route pages in a real QQuickView window and checks what the accessibility
 * interface and the Tab key find there. A test calls open(), which builds a RoutePage, lets the
 * caller bind controllers on its scope and hands the page to show(), which loads the QML. Items
 * are then looked up by object name through item(), or read as accessible nodes. The view, the
 * page and the controllers share one container, so a test can also fetch a controller by its type.
 * item() and tree() dereference the view, so a page has to be open before either is called.
 */
#include "auth/SignInTestSupport.h"
#include "auth/login/AccountSwitchController.h"
#include "auth/login/ChangePasswordController.h"
#include "auth/login/LoginController.h"
#include "auth/login/LoginPageState.h"
#include "auth/login/PhoneLoginController.h"
#include "auth/login/QrLoginController.h"
#include "auth/login/QrLoginService.h"
#include "auth/login/RegisterController.h"
#include "auth/login/ResetPasswordController.h"
#include "auth/login/SignInViews.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "core/nav/RoutePage.h"
#include "core/platform/Platform.h"
#include "core/routes/BindingScope.h"
#include "shell/routes/AppRoutes.h"
#include "support/AccessibleTree.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {

// Each page of the sign-in flow and the home shell, as a screen reader and a
// keyboard user meet them: the real page file over its real controller,
// which talks to the development back end.
class SignInAccessibilityTest : public SignInFixture {
 public:
  // The base fixture goes first because the QR service is built from its `auth` and `clock`. The
  // text tables are loaded before a test body runs, since the expected names are looked up with
  // i18n() there.
  void SetUp() override {
    SignInFixture::SetUp();
    enableAccessibility();
    Translations::app().setTables(loadTranslations());
    Container::setApp(&container);
    qrService = std::make_unique<QrLoginService>(*auth, clock);
  }
  // Takes things down from user to used: the view's QML holds a raw pointer to the page, the page
  // was built on the container, and the QR service refers to the base fixture's `auth`. The
  // container is a plain member that outlives this method, so the app-wide pointer to it is
  // cleared here, and the shared Translations gets empty tables back.
  void TearDown() override {
    view.reset();
    page.reset();
    container.reset();
    qrService.reset();
    Translations::app().setTables(AppTranslations{});
    Container::setApp(nullptr);
    SignInFixture::TearDown();
  }

  // Opens `path` with the route's page file, its controllers bound by `bind`.
  void open(const QString& path, const std::function<void(BindingScope&)>& bind, QSize size = {1100, 820}) {
    // A test may open several pages in turn, so the old view goes before the page its `route`
    // property points to.
    view.reset();
    page.reset();
    // A copy of the table's entry, so clearing the binding leaves the route table as it was; the
    // controllers then come from `bind`. The path has to be one that AppRoutes lists, because the
    // result of find() is dereferenced at once.
    RouteEntry entry = *AppRoutes::find(AppRoutes::all(), path);
    entry.binding = nullptr;
    // The id differs for each page opened within a test: the six signed-out pages below get 1 to
    // 6, and the two signed-in ones 7 and 8.
    page = std::make_unique<RoutePage>(++pageId, entry, RouteArguments{path, path, {}, {}}, container);
    // Binding comes before show(), so the controllers are in the scope by the time the QML loads
    // and asks for them.
    bind(page->scope());
    show("qrc:/Nolu/Auth/qml/" + entry.page + ".qml", size, {{"route", QVariant::fromValue<QObject*>(page.get())}});
  }
  // The engine's setup, the import path and the initial properties all precede setSource(), which
  // creates the root object and needs them then. A failed ASSERT leaves only this helper: the test
  // is marked as failed but carries on in its caller.
  void show(const QString& url, QSize size, const QVariantMap& properties = {}) {
    view = std::make_unique<QQuickView>();
    SignInViews::provide(*view->engine(), Translations::app(), Platform::app(), applyLocale);
    view->engine()->addImportPath("qrc:/");
    view->setInitialProperties(properties);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(size);
    view->setSource(QUrl(url));
    ASSERT_EQ(view->status(), QQuickView::Ready) << url.toStdString();
    view->show();
    view->requestActivate();
    // Being exposed is not enough here: items get active keyboard focus only in an active window,
    // and the tests press Tab and compare activeFocusItem().
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  }

  void bindLogin(BindingScope& scope) { bindLoginRoute(scope, container, *qrService); }
  void bindPhone(BindingScope& scope) {
    scope.lazy<PhoneLoginController>([this] {
      PhoneLoginControllerDeps o = phoneDeps();
      return std::make_unique<PhoneLoginController>(clock, std::move(o));
    });
    scope.expose<PhoneLoginController>("phoneController");
  }

  // Searches from the window's content item rather than the page's root. It gives null for a name
  // that is not there, which the tests use both to wait for late items and to check that one was
  // not built.
  QQuickItem* item(const char* name) { return findItem(view->contentItem(), QString::fromLatin1(name)); }
  std::vector<AccessibleNode> tree() { return accessibleTree(view.get()); }

  // Members are destroyed in reverse order, so this order also puts the view before the page and
  // the container last.
  Container container{FrameScheduler::app()};
  std::unique_ptr<QrLoginService> qrService;
  std::unique_ptr<RoutePage> page;
  std::unique_ptr<QQuickView> view;
  int pageId = 0;
};

TEST_F(SignInAccessibilityTest, EveryPageNamesItsControlsAndTabReachesThemInOrder) {
  struct Page {
    const char* name;
    std::function<void()> open;
    QStringList stops;
  };
  // The names are translated as the array is built, but each `open` runs only in the loop below.
  // An ASSERT inside one of these lambdas ends that lambda, not the test, so the audit after it
  // still runs.
  const Page signedOut[] = {
      {"login",
       [&] { open("/login", [&](BindingScope& s) { bindLogin(s); }); },
       {i18n("login_account"), i18n("login_password"), i18n("a11y_show_password"), i18n("login_remember_credentials"),
        i18n("auth_app_agreement_link"), i18n("login_btn"), i18n("login_to_reset"), i18n("login_qr_toggle_show")}},
      {"login narrow",
       [&] {
         // 600 px wide instead of the default 1100 selects the narrow layout, for which three
         // names are expected against the wide page's eight.
         open("/login", [&](BindingScope& s) { bindLogin(s); }, {600, 820});
       },
       {i18n("login_account"), i18n("login_password"), i18n("login_btn")}},
      {"qr",
       [&] {
         open("/login", [&](BindingScope& s) { bindLogin(s); });
         // Invoking `clicked` below only emits the signal and moves no focus, so the focus a real
         // click would bring is set by hand first.
         item("qrToggle")->forceActiveFocus(Qt::MouseFocusReason);  // as a click gives it
         QMetaObject::invokeMethod(item("qrToggle"), "clicked");
         // Polling shows that the QR mode is running; auditing earlier could meet the page halfway
         // through the change.
         ASSERT_TRUE(waitFor([&] { return container.find<QrLoginController>()->isPolling(); }));
       },
       {i18n("login_qr_toggle_hide"), i18n("login_qr_refresh")}},
      {"register",
       [&] {
         open("/register", [&](BindingScope& s) {
           s.lazy<RegisterController>([this] { return std::make_unique<RegisterController>(*auth, links(), clock); });
           s.expose<RegisterController>("registerController");
         });
       },
       {i18n("auth_email"), i18n("auth_password"), i18n("auth_email_code"), i18n("register_btn")}},
      {"reset",
       [&] {
         open("/reset-password", [&](BindingScope& s) {
           s.lazy<ResetPasswordController>(
               [this] { return std::make_unique<ResetPasswordController>(*auth, links(), clock); });
           s.expose<ResetPasswordController>("resetController");
         });
       },
       {i18n("auth_email"), i18n("reset_new_password"), i18n("auth_email_code"), i18n("reset_btn")}},
      {"phone",
       [&] {
         open("/phone-login", [&](BindingScope& s) { bindPhone(s); });
         // The sign-in methods arrive asynchronously, so the audit waits until the page has them.
         ASSERT_TRUE(waitFor([&] { return container.find<PhoneLoginController>()->authMethodsLoaded(); }));
       },
       {i18n("phone_login_phone_label"), i18n("phone_login_code_label"), i18n("phone_login_switch_to_email")}},
  };
  for (const Page& p : signedOut) {
    SCOPED_TRACE(p.name);
    p.open();
    auditAccessiblePage(view.get(), p.stops);
  }

  // Signing in comes after the whole first table, whose pages are meant to be met without a user;
  // the pages below need one.
  signInDemo();
  const Page signedIn[] = {
      {"accounts",
       [&] {
         open("/settings/accounts", [&](BindingScope& s) {
           s.lazy<AccountSwitchController>([this] {
             AccountSwitchControllerDeps l = switchDeps();
             return std::make_unique<AccountSwitchController>(*auth, l, clock);
           });
           s.expose<AccountSwitchController>("accountSwitchController");
         });
         // The tile is built only once the account list is there, and item() returns null until
         // then.
         ASSERT_TRUE(waitFor([&] { return item("accountTile") != nullptr; }));
       },
       {i18n("account_switch_add_account")}},
      {"change password",
       [&] {
         open("/change-password", [&](BindingScope& s) {
           s.lazy<ChangePasswordController>(
               [this] { return std::make_unique<ChangePasswordController>(*auth, links(), formMemory, clock); });
           s.expose<ChangePasswordController>("changePasswordController");
         });
       },
       {i18n("auth_email_code"), i18n("reset_new_password"), i18n("reset_confirm_password"),
        i18n("me_change_password_submit")}},
  };
  for (const Page& p : signedIn) {
    SCOPED_TRACE(p.name);
    p.open();
    auditAccessiblePage(view.get(), p.stops);
  }
}

}  // namespace

namespace {

// A missing item gives null, so the caller's ASSERT reports it. Qt's accessibility cache owns the
// returned interface: do not delete it, and do not use it after its item is gone.
QAccessibleInterface* nodeFor(QQuickItem* item) { return item ? QAccessible::queryAccessibleInterface(item) : nullptr; }

// The interfaces are fetched once and read again after each action, so the checks see live state.
// The steps build on each other: the agreement has to be accepted again before the sign-in at the
// end can be pressed.
TEST_F(SignInAccessibilityTest, AssistiveActionsRunTheControlsOwnHandlersAndStatesFollow) {
  open("/login", [&](BindingScope& s) { bindLogin(s); });
  QAccessibleInterface* signIn = nodeFor(item("loginButton"));
  QAccessibleInterface* agreement = nodeFor(item("auth_app_agreement_checkbox"));
  ASSERT_TRUE(signIn && agreement);
  EXPECT_EQ(signIn->role(), QAccessible::Button);
  EXPECT_EQ(agreement->role(), QAccessible::CheckBox);
  EXPECT_TRUE(agreement->state().checked);

  // Unchecking the agreement through the tool disables "Sign in", and the
  // tree says so; checking it again enables it.
  ASSERT_TRUE(doAccessibleAction(item("auth_app_agreement_checkbox"), QAccessibleActionInterface::toggleAction()));
  // The page's property is checked as well as the node's state, since a box could change its tick
  // without the page hearing of it.
  EXPECT_FALSE(item("loginPage")->property("agreementAccepted").toBool());
  EXPECT_FALSE(agreement->state().checked);
  EXPECT_TRUE(signIn->state().disabled);
  // A press on a disabled control does nothing.
  ASSERT_TRUE(doAccessibleAction(item("loginButton"), QAccessibleActionInterface::pressAction()));
  // The action reports success even on the disabled button, so the proof that nothing happened is
  // the server's call count staying at 0.
  EXPECT_EQ(server->callCount("/auth/login"), 0);
  ASSERT_TRUE(doAccessibleAction(item("auth_app_agreement_checkbox"), QAccessibleActionInterface::pressAction()));
  EXPECT_TRUE(item("loginPage")->property("agreementAccepted").toBool());
  EXPECT_FALSE(signIn->state().disabled);

  // "Remember me" toggles the page's choice, not only the box.
  ASSERT_TRUE(doAccessibleAction(item("rememberBox"), QAccessibleActionInterface::toggleAction()));
  // The box starts ticked, so one toggle leaves the choice false.
  EXPECT_FALSE(item("loginPage")->property("rememberCredentials").toBool());

  // The password field reads as a password field and never gives out its text.
  item("accountField")->setProperty("text", "demo");
  item("passwordField")->setProperty("text", "wrong");
  // `passwordField` carries the `text` property, while the accessible node checked here belongs to
  // the input inside it.
  QAccessibleInterface* password = nodeFor(item("passwordFieldInput"));
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->text(QAccessible::Name), i18n("login_password"));
  EXPECT_TRUE(password->state().passwordEdit);
  EXPECT_FALSE(password->text(QAccessible::Value).contains("wrong"));
  ASSERT_NE(password->textInterface(), nullptr);
  // "wrong" has five characters, so 0 to 5 asks for the whole password through the text interface,
  // a second way to it besides Value.
  EXPECT_FALSE(password->textInterface()->text(0, 5).contains("wrong"));
  // The eye button shows it (then the screen shows it too) and says so; the
  // account field, which has none, builds none.
  EXPECT_EQ(item("accountFieldEye"), nullptr);
  QAccessibleInterface* eye = nodeFor(item("passwordFieldEye"));
  ASSERT_NE(eye, nullptr);
  EXPECT_EQ(eye->text(QAccessible::Name), i18n("a11y_show_password"));
  ASSERT_TRUE(doAccessibleAction(item("passwordFieldEye"), QAccessibleActionInterface::pressAction()));
  EXPECT_EQ(eye->text(QAccessible::Name), i18n("a11y_hide_password"));
  EXPECT_FALSE(password->state().passwordEdit);
  EXPECT_EQ(password->text(QAccessible::Value), "wrong");

  // A failed sign-in, pressed through the tool, shows its error as an alert.
  ASSERT_TRUE(doAccessibleAction(item("loginButton"), QAccessibleActionInterface::pressAction()));
  // The error box does not exist before the first error, hence the null check ahead of
  // isVisible().
  ASSERT_TRUE(waitFor([&] { return item("loginErrorBox") && item("loginErrorBox")->isVisible(); }));
  const std::vector<AccessibleNode> nodes = tree();
  EXPECT_NE(findNode(nodes, QAccessible::AlertMessage, "invalid account or password"), nullptr)
      << describeTree(nodes).toStdString();
  // The same tree is checked for faults, so the page is also audited in its error state.
  EXPECT_EQ(accessibilityFaults(view.get(), nodes), QStringList{}) << describeTree(nodes).toStdString();
}

TEST_F(SignInAccessibilityTest, AKeyboardAloneSignsIn) {
  open("/login", [&](BindingScope& s) { bindLogin(s); });
  // Tab to the account field, type, Tab to the password, type, Enter.
  for (int i = 0; i < 10 && view->activeFocusItem() != item("accountFieldInput"); ++i)
    QTest::keyClick(view.get(), Qt::Key_Tab);
  // The loop above gives up after ten Tabs, so a broken focus chain fails here instead of looping
  // forever.
  ASSERT_EQ(view->activeFocusItem(), item("accountFieldInput"));
  for (char c : std::string("demo")) QTest::keyClick(view.get(), c);
  // A single Tab, with no loop: the password has to be the very next stop after the account. Other
  // stops lie between the password and the button, so the loop returns for that stretch.
  QTest::keyClick(view.get(), Qt::Key_Tab);
  ASSERT_EQ(view->activeFocusItem(), item("passwordFieldInput"));
  for (char c : std::string("pw-demo-1")) QTest::keyClick(view.get(), c);
  // The button reached by Tab shows that it holds the keyboard.
  for (int i = 0; i < 10 && view->activeFocusItem() != item("loginButton"); ++i)
    QTest::keyClick(view.get(), Qt::Key_Tab);
  ASSERT_EQ(view->activeFocusItem(), item("loginButton"));
  QQuickItem* ring = item("signInButtonFocusRing");
  ASSERT_NE(ring, nullptr);
  EXPECT_TRUE(ring->isVisible()) << "the focused button looks like any other";
  // Return is pressed on the focused button, not in the password field, so it is the button's own
  // key handling that signs in.
  QTest::keyClick(view.get(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return route == "/home"; }));
  EXPECT_TRUE(auth->isLoggedIn());
}

}  // namespace
