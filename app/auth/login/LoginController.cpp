/*
 * Drives the login page from the choice of region to the move to the home page. Password and
 * Google sign-ins both end in runAuthAttempt, which races the request against a time limit and
 * reports through the loading flag and the error text. A success reaches onLoginSuccess either
 * from the attempt itself or from the observer of the signed-in flag, which also covers replies
 * that come after the limit. The region decides the API address, the IM endpoint, the sign-in
 * methods and the slot of the remembered form, so it must be known before the saved form is read.
 * Coroutines here check after an await that the page still exists before they touch its members.
 */
#include "auth/login/LoginController.h"

#include "auth/AsyncEvent.h"
#include "auth/AuthService.h"
#include "auth/AuthStorage.h"
#include "auth/login/AuthRequests.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"

namespace nolu {

namespace {
QString loginBoolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

// The outcome of an attempt that may outlive its 20 s limit.
struct AttemptState {
  // Empty until either the action or the time limit writes it; whichever comes first decides the
  // outcome.
  std::optional<ApiResult<>> result;
  AsyncEvent done;
};

// The action is taken by value, so it lives in this coroutine's frame. The lambdas passed in are
// coroutines that read their captures from the lambda object, which therefore has to last until
// they finish, even when the waiting attempt has ended.
QCoro::Task<> runAction(std::shared_ptr<AttemptState> state, std::function<QCoro::Task<ApiResult<>>()> action,
                        QString fallback) {
  ApiResult<> result;
  try {
    result = co_await action();
  } catch (const std::exception& e) {
    diagnosticLog(QStringLiteral("❌ LoginController auth attempt threw: ") + QString::fromUtf8(e.what()));
    // An exception becomes an ordinary failure, so the waiting attempt is still woken at once and
    // shows the fallback text.
    result = ApiResult<>::failure(kApiCodeNoBusinessCode, 0, fallback);
  }
  // A result the limit has already written stays: a reply after 25 s does not replace the timeout
  // set at 20 s.
  if (!state->result) state->result = result;
  state->done.set();
}
}  // namespace

QCoro::Task<ApiResult<QString>> GoogleSignInProvider::signIn() {
  co_return ApiResult<QString>::failure(kApiCodeNoBusinessCode, 0, i18n("login_google_unsupported"));
}

LoginController::LoginController(Clock& clock, LoginFormMemory& formMemory, LoginControllerDeps options,
                                 QObject* parent)
    : PageController(clock, parent),
      auth_(options.auth),
      links_(std::move(options.links)),
      google_(options.google ? std::move(options.google) : std::make_shared<GoogleSignInProvider>()),
      formMemory_(&formMemory),
      initDone_(std::make_unique<AsyncEvent>()) {}

// Defined here because the header only forward-declares AsyncEvent, and the unique_ptr needs the
// complete type to delete it.
LoginController::~LoginController() = default;

void LoginController::onInit() {
  initRegion();
  addWorker(connect(&auth_, &AuthService::isLoggedInChanged, this, [this](bool loggedIn) {
    diagnosticLog(QStringLiteral("🔐 LoginController observed auth state: logged_in=%1 route=%2 loading=%3 error=%4")
                      .arg(loginBoolText(loggedIn), links_.route(), loginBoolText(loading_),
                           errorText_.value_or(QStringLiteral("-"))));
    if (loggedIn) onLoginSuccess();
  }));
}

void LoginController::onClose() { PageController::onClose(); }

QCoro::Task<> LoginController::initRegion() {
  const auto alive = guard();
  const ProfileKeyValueStore store = links_.regionStore(auth_);
  region_ = loadStoredRegion(store);
  Q_EMIT regionChanged();
  auth_.setApiBaseUrl(links_.apiBaseUrl(region_));
  {
    const QString stored = readStoredWsEndpoint(store).value_or(QString()).trimmed();
    // A stored endpoint wins over the region's built-in one; a value of only spaces counts as
    // none.
    links_.setWsEndpoint(stored.isEmpty() ? builtInWsEndpoint(region_) : stored);
  }
  // Set before the sign-in methods are fetched, so reading the saved form waits for the region but
  // not for the network.
  initDone_->set();
  co_await loadAuthMethods();
  Q_UNUSED(alive);
}

QString LoginController::otherRegionNameKey() const {
  return QString::fromLatin1(region_ == AppRegion::cn ? textKey("region_global") : textKey("region_cn"));
}

void LoginController::setLoading(bool value) {
  if (loading_ == value) return;
  loading_ = value;
  Q_EMIT loadingChanged();
}

void LoginController::setError(std::optional<QString> text, bool crossRegionHint) {
  // The text and the hint share one signal, so a change of either must emit it.
  if (errorText_ == text && showCrossRegionHint_ == crossRegionHint) return;
  errorText_ = std::move(text);
  showCrossRegionHint_ = crossRegionHint;
  Q_EMIT errorTextChanged();
}

void LoginController::setAuthMethods(AuthMethods methods) {
  if (authMethods_ == methods) return;
  authMethods_ = std::move(methods);
  Q_EMIT authMethodsChanged();
}

void LoginController::login(const QString& account, const QString& password, bool remember) {
  loginTask(account, password, remember);
}

QCoro::Task<> LoginController::loginTask(QString account, QString password, bool remember) {
  const QString a = account.trimmed();
  const QString p = password.trimmed();
  diagnosticLog(QStringLiteral("🔐 LoginController.login start: account=%1 route=%2 loading=%3 save_credentials=%4")
                    .arg(maskAccount(a), links_.route(), loginBoolText(loading_), loginBoolText(remember)));
  if (a.isEmpty() || p.isEmpty()) {
    setError(i18n("login_error_empty"));
    diagnosticLog(
        QStringLiteral("⚠️ LoginController.login blocked: empty credential account_empty=%1 password_empty=%2")
            .arg(loginBoolText(a.isEmpty()), loginBoolText(p.isEmpty())));
    co_return;
  }
  // The action captures the service and not the controller, because it may still be running after
  // the page has closed.
  AuthService* auth = &auth_;
  std::function<QCoro::Task<ApiResult<>>()> action = [auth, a, p]() -> QCoro::Task<ApiResult<>> {
    co_return co_await loginWithPassword(*auth, a, p);
  };
  std::optional<LoginFormCredentials> credentials;
  if (remember) credentials = LoginFormCredentials{a, p};
  QCoro::Task<> attempt = runAuthAttempt(i18n("login_error_failed"), std::move(action), credentials, true);
  co_await std::move(attempt);
}

QCoro::Task<> LoginController::runAuthAttempt(QString fallback, std::function<QCoro::Task<ApiResult<>>()> action,
                                              std::optional<LoginFormCredentials> credentials, bool regionHintOn401) {
  // A second press while an attempt is running is dropped, not queued.
  if (loading_) co_return;
  const int epoch = ++attemptEpoch_;
  // Kept for the whole attempt, so that credentials are stored under the region they were used in
  // even if the user switches while waiting.
  const AppRegion attemptRegion = region_;
  LoginFormMemory* memory = formMemory_;  // outlives the controller
  const auto alive = guard();
  setLoading(true);
  setError(std::nullopt);
  auth_.setApiBaseUrl(links_.apiBaseUrl(attemptRegion));
  diagnosticLog(QStringLiteral("🔐 LoginController auth attempt started: epoch=%1 route=%2 has_credential_state=%3")
                    .arg(epoch)
                    .arg(links_.route(), loginBoolText(credentials.has_value())));

  // The limit does not cancel the action: a late success still signs in,
  // and the signed-in observer finishes it.
  auto state = std::make_shared<AttemptState>();
  // Not awaited: it runs beside the timer, and the wait below ends when either of them sets the
  // event.
  runAction(state, std::move(action), fallback);
  std::unique_ptr<Timer> limit = clock().singleShot(kAttemptLimitMs, [state] {
    if (state->result) return;
    state->result = ApiResult<>::failure(kApiCodeNoBusinessCode, 0, i18n("auth_error_timeout"));
    state->done.set();
  });
  {
    AsyncEvent done = state->done;
    co_await done.wait();
  }
  limit.reset();
  const ApiResult<> result = *state->result;
  const bool current = alive && epoch == attemptEpoch_;
  if (current) {
    setLoading(false);
    diagnosticLog(QStringLiteral("🔐 LoginController auth attempt finished loading=false: epoch=%1 route=%2")
                      .arg(epoch)
                      .arg(links_.route()));
  }
  // This runs even when the page has closed, hence the use of locals only. After a timeout the
  // result is a failure, so a late success signs in without saving the form.
  if (result.ok && credentials) {
    co_await memory->remember(*credentials, attemptRegion);
    diagnosticLog(QStringLiteral("🔐 LoginController saved credentials: account=%1 region=%2")
                      .arg(maskAccount(credentials->account), regionName(attemptRegion)));
  }
  // Checked again because saving was another await: loading is already off by then, so a new
  // attempt may have started and must not get this one's error or navigation.
  if (!alive || epoch != attemptEpoch_) co_return;
  diagnosticLog(QStringLiteral("🔐 LoginController auth attempt result: epoch=%1 ok=%2 code=%3 http=%4 message=%5 "
                               "logged_in=%6 route=%7")
                    .arg(epoch)
                    .arg(loginBoolText(result.ok))
                    .arg(result.code)
                    .arg(result.statusCode)
                    .arg(result.message.isEmpty() ? QStringLiteral("-") : result.message,
                         loginBoolText(auth_.isLoggedIn()), links_.route()));
  if (result.ok) {
    onLoginSuccess();
    co_return;
  }
  // The hint to try the other region needs both a 401 and a caller that asked for it: a password
  // sign-in does, a Google sign-in does not.
  setError(result.message.isEmpty() ? fallback : result.message, regionHintOn401 && result.statusCode == 401);
  diagnosticLog(QStringLiteral("❌ LoginController auth failed: epoch=%1 error=%2 route=%3")
                    .arg(epoch)
                    .arg(errorText(), links_.route()));
}

void LoginController::onLoginSuccess() {
  setError(std::nullopt);
  const bool connected = links_.imConnected();
  diagnosticLog(QStringLiteral("✅ LoginController login success: route=%1 logged_in=%2 user_id=%3 im_connected=%4")
                    .arg(links_.route(), loginBoolText(auth_.isLoggedIn()),
                         auth_.currentUserId().value_or(QStringLiteral("-")), loginBoolText(connected)));
  if (!connected) {
    diagnosticLog(QStringLiteral("🔌 LoginController triggering IM connect"));
    links_.reconnectIm();
  }
  diagnosticLog(QStringLiteral("🧭 LoginController navigating to home from route=") + links_.route());
  links_.navigateToHome();
}

void LoginController::loginWithGoogle() { loginWithGoogleTask(); }

QCoro::Task<> LoginController::loginWithGoogleTask() {
  if (loading_) co_return;
  const auto alive = guard();
  setLoading(true);
  setError(std::nullopt);
  // The local shared pointer keeps the provider alive until its step returns, even if the
  // controller is destroyed first.
  std::shared_ptr<GoogleSignInProvider> google = google_;
  const ApiResult<QString> signedIn = co_await google->signIn();
  if (!alive) co_return;
  const QString token = signedIn.data.value_or(QString()).trimmed();
  // Must come before runAuthAttempt, which returns at once while loading is true and would drop
  // the token.
  setLoading(false);
  if (signedIn.ok && !token.isEmpty()) {
    AuthService* auth = &auth_;
    std::function<QCoro::Task<ApiResult<>>()> action = [auth, token]() -> QCoro::Task<ApiResult<>> {
      co_return co_await loginWithGoogleIdToken(*auth, token);
    };
    QCoro::Task<> attempt = runAuthAttempt(i18n("login_google_error_failed"), std::move(action), std::nullopt, false);
    co_await std::move(attempt);
    co_return;
  }
  // Also reached when the step succeeded but its token was blank; without a message the general
  // Google error is shown.
  setError(signedIn.message.isEmpty() ? i18n("login_google_error_failed") : signedIn.message);
}

void LoginController::switchRegion(int region) {
  // Any number other than the cn value selects the global region.
  const AppRegion next = region == int(AppRegion::cn) ? AppRegion::cn : AppRegion::global;
  if (next == region_) return;
  // Keeps the error text but removes the cross-region hint, which the user has just acted on or
  // made pointless.
  setError(errorText_, false);
  region_ = next;
  Q_EMIT regionChanged();
  auth_.setApiBaseUrl(links_.apiBaseUrl(next));
  links_.setWsEndpoint(builtInWsEndpoint(next));
  saveRegion(links_.regionStore(auth_), regionName(next));
  // Drops the old region's methods at once, so they are not offered while the new region's reply
  // is pending.
  setAuthMethods(AuthMethods{});
  loadAuthMethods();
  links_.refetchFeatureFlags();
}

void LoginController::switchToOtherRegion() {
  switchRegion(int(region_ == AppRegion::cn ? AppRegion::global : AppRegion::cn));
}

QCoro::Task<> LoginController::loadAuthMethods() {
  const auto alive = guard();
  const AppRegion region = region_;
  AuthService* auth = &auth_;
  const ApiResult<AuthMethods> result = co_await auth->loadAuthMethods(regionName(region));
  // A reply for a region the user has since left is ignored; otherwise a slow cn answer could
  // overwrite the global methods.
  if (!alive || region != region_) co_return;
  if (result.ok && result.data) {
    setAuthMethods(*result.data);
  } else {
    // A failed load leaves both flags off for this region instead of keeping earlier values.
    setAuthMethods(AuthMethods{regionName(region), false, false});
  }
}

QCoro::Task<LoginFormCredentials> LoginController::loadSavedCredentials() {
  const auto alive = guard();
  // The wait uses a local copy, since the member goes away with the controller.
  AsyncEvent done = *initDone_;
  co_await done.wait();
  if (!alive) co_return LoginFormCredentials{};
  // The region is read only after the wait, when it holds the resolved value and not the cn
  // default.
  co_return co_await formMemory_->load(region_);
}

bool LoginController::keepsPasswords() const { return formMemory_->keepsPasswords(); }

}  // namespace nolu
