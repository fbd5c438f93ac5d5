/*
 * Supplies the controllers of the sign-in pages with their services and callbacks.
 * makeSignInRouteBinding turns a name into a binding, whose dependencies() registers controller
 * factories in the page's scope and exposes the controllers under fixed names. The controllers
 * work on the container's AuthService, and all but the QR one and the page state also get the
 * callbacks of signInLinksFrom. The remembered sign-in form is a single object shared by the login
 * page, the password change and forgetRememberedSignInOf.
 */
#include "shell/login/SignInBindings.h"

#include "auth/AuthService.h"
#include "auth/Regions.h"
#include "auth/login/AccountSwitchController.h"
#include "auth/login/ChangePasswordController.h"
#include "auth/login/LoginController.h"
#include "auth/login/LoginFormMemory.h"
#include "auth/login/LoginPageState.h"
#include "auth/login/PhoneLoginController.h"
#include "auth/login/QrLoginController.h"
#include "auth/login/QrLoginService.h"
#include "auth/login/RegisterController.h"
#include "auth/login/ResetPasswordController.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/dialogs/DialogService.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/prefs/FeatureFlagService.h"
#include "core/routes/BindingScope.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"

#include "core/i18n/Translations.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"

#include <QPointer>
#include "core/platform/qt/LaunchDeepLinks.h"

#include <QCoreApplication>

namespace nolu {
namespace {
// The sign-in form's memory, over the platform's preference store of the
// moment (tests install their own).
LoginFormMemory& appFormMemory() {
  // One instance for the process, made on first use. It keeps the lookup and not a store pointer,
  // so replacing the installed store leaves no stale pointer behind here.
  static LoginFormMemory memory([] { return Platform::app().get<PreferenceStore>(); });
  return memory;
}
}  // namespace

QCoro::Task<> forgetRememberedSignInOf(QStringList names) {
  LoginFormMemory& memory = appFormMemory();
  // A named array: a braced list's storage would not live across the awaits.
  static constexpr AppRegion kRegions[] = {AppRegion::cn, AppRegion::global};
  for (const AppRegion region : kRegions) {
    const LoginFormCredentials saved = co_await memory.load(region);
    // Only the saved account is trimmed and lowercased, so `names` has to arrive in that form: a
    // saved " User1 " matches "user1" but not "User1".
    if (saved.account.isEmpty() || !names.contains(saved.account.trimmed().toLower())) continue;
    // Empty credentials take the place of the region's saved ones. Each region is checked by
    // itself, so one name can clear both.
    co_await memory.remember(LoginFormCredentials{}, region);
  }
}

SignInDeps signInLinksFrom(Container& container) {
  // The ImService has to be there when the callbacks are made, but need not outlive them: once it
  // is gone, isImConnected says false and the other link callbacks do nothing.
  QPointer<ImService> im(&container.need<ImService>());
  QPointer<Container> owner(&container);
  return SignInDeps{
      .isImConnected = [im] { return im && im->isConnected(); },
      .reconnectIm =
          [im] {
            if (im) im->reconnectIfConfigured();
          },
      .setWsEndpoint =
          [im](const QString& url) {
            if (im) im->setEndpointUrl(url);
          },
      .refetchFeatureFlags =
          [owner] {
            // The flag service is looked up at the time of the call; if it or the container is
            // missing, the refetch is skipped.
            if (FeatureFlagService* flags = owner ? owner->find<FeatureFlagService>() : nullptr) flags->fetch();
          },
      .currentRoute =
          [] {
            RootRouteNavigator* nav = RootRouteNavigator::root();
            return nav ? nav->currentRoute() : QString();
          },
      .navigateToHome = [] { navigateToHome(); },
      .navigateToLogin =
          [] {
            RootRouteNavigator* nav = RootRouteNavigator::root();
            // Does nothing when the login page is already shown, so repeated calls do not open it
            // again. Without a root navigator it does nothing either.
            if (nav && nav->currentRoute() != QLatin1String("/login")) navigateToLogin();
          },
      .notify = &showSignInNotice,
      .apiBaseUrlFor = &apiBaseUrlForRegion,
  };
}

void LoginBinding::dependencies(BindingScope& scope) {
  Container* container = &scope.container();
  // Looked up here and captured as a plain pointer by the factories below, so the AuthService has
  // to outlive them.
  AuthService* auth = &container->need<AuthService>();
  // Has to precede the QR controller's registration, whose factory captures the returned pointer.
  QrLoginService* qrService = scope.permanentWhenAbsent<QrLoginService>(
      [auth] { return std::make_unique<QrLoginService>(*auth, Clock::app()); });
  scope.lazy<LoginController>([container, auth] {
    LoginControllerDeps options{
        .auth = *auth,
        .links = signInLinksFrom(*container),
        .google = nullptr,
    };
    return std::make_unique<LoginController>(Clock::app(), appFormMemory(), std::move(options));
  });
  scope.lazy<QrLoginController>([auth, qrService] {
    QrLoginControllerDeps options{
        .auth = *auth,
        .service = *qrService,
    };
    return std::make_unique<QrLoginController>(Clock::app(), std::move(options));
  });
  // The program may have been started with another device's sign-in link.
  const LoginEntryMode entryMode =
      loginEntryModeOf(scope.route(), QUrl(linkArguments(QCoreApplication::arguments()).value(0)));
  // The entry mode is captured by value, so the page state keeps the mode worked out from the
  // route and command line at binding time, however late its factory runs. The factory takes both
  // controllers from the container, so their registrations above are a precondition.
  scope.lazy<LoginPageState>([container, entryMode] {
    LoginPageStateDeps options{
        .entryMode = entryMode,
        .login = container->need<LoginController>(),
        .qr = container->need<QrLoginController>(),
    };
    return std::make_unique<LoginPageState>(std::move(options));
  });
  scope.expose<LoginController>(QStringLiteral("loginController"));
  scope.expose<QrLoginController>(QStringLiteral("qrController"));
  scope.expose<LoginPageState>(QStringLiteral("loginPageState"));
}

void RegisterBinding::dependencies(BindingScope& scope) {
  Container* container = &scope.container();
  // AuthService and ImService are looked up when the factory runs and not while binding, which is
  // why only the container is captured.
  scope.lazy<RegisterController>([container] {
    return std::make_unique<RegisterController>(container->need<AuthService>(), signInLinksFrom(*container),
                                                Clock::app());
  });
  scope.expose<RegisterController>(QStringLiteral("registerController"));
}

void ResetPasswordBinding::dependencies(BindingScope& scope) {
  Container* container = &scope.container();
  scope.lazy<ResetPasswordController>([container] {
    return std::make_unique<ResetPasswordController>(container->need<AuthService>(), signInLinksFrom(*container),
                                                     Clock::app());
  });
  scope.expose<ResetPasswordController>(QStringLiteral("resetController"));
}

void PhoneLoginBinding::dependencies(BindingScope& scope) {
  Container* container = &scope.container();
  // Copied out of the route, so that the bind mode callback does not depend on the scope after
  // this method returns.
  const QVariant arguments = scope.route().arguments;
  scope.lazy<PhoneLoginController>([container, arguments] {
    PhoneLoginControllerDeps options{
        .auth = container->need<AuthService>(),
        .links = signInLinksFrom(*container),
        .isBindMode =
            [arguments] {
              // Both conditions have to hold: a map with "mode" set to "bind" gives true, while no
              // arguments, a value of another type or a different mode give false.
              return arguments.typeId() == QMetaType::QVariantMap &&
                     arguments.toMap().value(QStringLiteral("mode")).toString() == QLatin1String("bind");
            },
        .closePage =
            [](bool result) {
              // The result travels with the pop, so whoever opened the page can learn how it
              // ended.
              if (RootRouteNavigator* nav = RootRouteNavigator::root()) nav->pop(result);
            },
        .replaceWithHome = [] { navigateToHome(); },
    };
    return std::make_unique<PhoneLoginController>(Clock::app(), std::move(options));
  });
  scope.expose<PhoneLoginController>(QStringLiteral("phoneController"));
}

void ChangePasswordBinding::dependencies(BindingScope& scope) {
  Container* container = &scope.container();
  scope.lazy<ChangePasswordController>([container] {
    // Receives the same form memory as the login page, so a change made to the saved credentials
    // here is what that page reads next.
    return std::make_unique<ChangePasswordController>(container->need<AuthService>(), signInLinksFrom(*container),
                                                      appFormMemory(), Clock::app());
  });
  scope.expose<ChangePasswordController>(QStringLiteral("changePasswordController"));
}

void AccountSwitchBinding::dependencies(BindingScope& scope) {
  Container* container = &scope.container();
  scope.lazy<AccountSwitchController>([container] {
    AccountSwitchControllerDeps links{
        .signIn = signInLinksFrom(*container),
        .openLoginAndWait = []() -> QCoro::Task<> {
          // No task means that there is nothing to wait for, and the callback ends at once.
          // Otherwise it waits until the opened route's task completes and drops the result, so
          // the caller has to find out for itself whether anyone signed in.
          std::optional<QCoro::Task<QVariant>> opened = navigateToRoute(QStringLiteral("/login"));
          if (opened) co_await std::move(*opened);
        },
        .confirm = [](QString title, QString message) -> QCoro::Task<bool> {
          // The button texts are fetched for each question. Note the order below:
          // showConfirmDialog takes the message before the title, the reverse of this callback's
          // parameters.
          const QString cancel = i18n("common_cancel");
          const QString confirm = i18n("account_switch_remove_confirm");
          co_return co_await showConfirmDialog(message, title, cancel, confirm, true);
        },
        .toast = [](const QString& text) { showToast(text, true); },
        .back =
            [] {
              if (RootRouteNavigator* nav = RootRouteNavigator::root()) nav->pop();
            },
        .holdLeave = &holdLeaveOfShownPage,
    };
    // Replaces the shared callback, which would do nothing on the login page, by one without that
    // check. It has to be set before `links` is moved into the controller.
    links.signIn.navigateToLogin = [] { navigateToLogin(); };
    return std::make_unique<AccountSwitchController>(container->need<AuthService>(), std::move(links), Clock::app());
  });
  scope.expose<AccountSwitchController>(QStringLiteral("accountSwitchController"));
}

// Names are compared exactly, including case. Null means that the name is not one of the sign-in
// bindings, so a new binding class also needs a line here to be found by its name.
std::shared_ptr<RouteBinding> makeSignInRouteBinding(const QString& bindingName) {
  if (bindingName == QLatin1String("LoginBinding")) return std::make_shared<LoginBinding>();
  if (bindingName == QLatin1String("RegisterBinding")) return std::make_shared<RegisterBinding>();
  if (bindingName == QLatin1String("ResetPasswordBinding")) return std::make_shared<ResetPasswordBinding>();
  if (bindingName == QLatin1String("PhoneLoginBinding")) return std::make_shared<PhoneLoginBinding>();
  if (bindingName == QLatin1String("ChangePasswordBinding")) return std::make_shared<ChangePasswordBinding>();
  if (bindingName == QLatin1String("AccountSwitchBinding")) return std::make_shared<AccountSwitchBinding>();
  return nullptr;
}

}  // namespace nolu
