#pragma once

#include "auth/AuthService.h"
#include "auth/Regions.h"
#include "auth/login/LoginFormMemory.h"
#include "auth/login/SignInDeps.h"
#include "core/AppEnums.h"
#include "core/http/ApiResult.h"
#include "core/lifecycle/PageController.h"
#include "core/wiring/Ref.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QPointer>
#include <functional>
#include <optional>

namespace nolu {

class AsyncEvent;

// The platform step that signs a Google account in and yields its ID token.
// This desktop build has none: it fails at once with
// "login_google_unsupported".
class GoogleSignInProvider {
 public:
  virtual ~GoogleSignInProvider() = default;
  virtual QCoro::Task<ApiResult<QString>> signIn();
};

struct LoginControllerDeps {
  Ref<AuthService> auth;
  SignInDeps links;
  std::shared_ptr<GoogleSignInProvider> google;  // the unsupported step when none
};

// The controller of "/login": one guarded sign-in attempt at a time, the
// region the page works against and its sign-in methods, the remembered form,
// and the finish of every sign-in made while the login page is on the stack.
class LoginController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the login route")
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
  Q_PROPERTY(bool showCrossRegionHint READ showCrossRegionHint NOTIFY errorTextChanged)
  Q_PROPERTY(int region READ regionValue NOTIFY regionChanged)
  // The key of the other region's name: the page looks it up, so the name
  // follows a change of language.
  Q_PROPERTY(QString otherRegionNameKey READ otherRegionNameKey NOTIFY regionChanged)
  Q_PROPERTY(bool phoneLoginEnabled READ phoneLoginEnabled NOTIFY authMethodsChanged)

 public:
  static constexpr qint64 kAttemptLimitMs = 20'000;

  // formMemory: the remembered account and password of each region.
  LoginController(Clock& clock, LoginFormMemory& formMemory, LoginControllerDeps options, QObject* parent = nullptr);
  ~LoginController() override;

  // Resolves the region (stored, else the device's), points the auth service
  // and the IM link at it, loads its sign-in methods, and starts following
  // the signed-in flag.
  void onInit() override;
  void onClose() override;

  bool loading() const { return loading_; }
  QString errorText() const { return errorText_.value_or(QString()); }
  bool showCrossRegionHint() const { return showCrossRegionHint_; }
  AppRegion region() const { return region_; }
  int regionValue() const { return int(region_); }
  QString otherRegionNameKey() const;
  const AuthMethods& authMethods() const { return authMethods_; }
  bool phoneLoginEnabled() const { return authMethods_.phoneLoginEnabled; }

  Q_INVOKABLE void login(const QString& account, const QString& password, bool remember);
  Q_INVOKABLE void loginWithGoogle();
  Q_INVOKABLE void switchRegion(int region);
  Q_INVOKABLE void switchToOtherRegion();

  QCoro::Task<> loginTask(QString account, QString password, bool remember);
  QCoro::Task<> loginWithGoogleTask();
  QCoro::Task<LoginFormCredentials> loadSavedCredentials();
  // Whether a remembered password is kept on this machine (a secret store
  // answers); known once the saved form was read.
  bool keepsPasswords() const;
  QCoro::Task<> runAuthAttempt(QString fallback, std::function<QCoro::Task<ApiResult<>>()> action,
                               std::optional<LoginFormCredentials> credentials, bool regionHintOn401);
  void onLoginSuccess();
  QCoro::Task<> loadAuthMethods();
  int attemptEpoch() const { return attemptEpoch_; }

 Q_SIGNALS:
  void loadingChanged();
  void errorTextChanged();
  void regionChanged();
  void authMethodsChanged();

 private:
  void setLoading(bool value);
  void setError(std::optional<QString> text, bool crossRegionHint = false);
  void setAuthMethods(AuthMethods methods);
  QCoro::Task<> initRegion();

  AuthService& auth_;
  SignInDeps links_;
  std::shared_ptr<GoogleSignInProvider> google_;
  LoginFormMemory* formMemory_;
  bool loading_ = false;
  std::optional<QString> errorText_;
  bool showCrossRegionHint_ = false;
  AppRegion region_ = AppRegion::cn;
  AuthMethods authMethods_;
  int attemptEpoch_ = 0;
  std::unique_ptr<AsyncEvent> initDone_;  // set once the region is known
};

}  // namespace nolu
