#pragma once

#include "auth/login/SignInDeps.h"
#include "shell/routes/AppRoutes.h"

#include <QCoroTask>
#include <QStringList>
#include <memory>

namespace nolu {

class Container;

// The links of the sign-in controllers to the services registered in the
// container (IM link, feature flags) and to the root navigator.
SignInDeps signInLinksFrom(Container& container);

// Forgets the sign-in form this profile remembers in any region for one of
// these names (lower case): the account was deleted.
QCoro::Task<> forgetRememberedSignInOf(QStringList names);

// "/login": the login controller and the QR login controller (both lazy,
// exposed as "loginController" and "qrController"); the QR login service is
// registered for the process when the deferred start has not done so yet.
class LoginBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override;
};

// "/register": the registration controller ("registerController").
class RegisterBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override;
};

// "/reset-password": the reset controller ("resetController").
class ResetPasswordBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override;
};

// "/phone-login": the phone controller ("phoneController").
class PhoneLoginBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override;
};

// "/change-password": the password controller ("changePasswordController").
class ChangePasswordBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override;
};

// "/settings/accounts": the saved accounts ("accountSwitchController").
class AccountSwitchBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override;
};

// The bindings of the sign-in routes by name; null for other names.
std::shared_ptr<RouteBinding> makeSignInRouteBinding(const QString& bindingName);

}  // namespace nolu
