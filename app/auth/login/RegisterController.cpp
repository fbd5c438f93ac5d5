/*
 * Handles account registration: the region, the e-mail code and the form. onInit restores the
 * stored region and points the connections at it before it loads the region's sign-in methods;
 * switchRegion repeats the load for a new region. Sending a code and submitting each have a busy
 * flag that is set before the request and cleared after it. Each coroutine checks that the page is
 * still alive before it touches a member again.
 */
#include "auth/login/RegisterController.h"

#include "auth/AuthService.h"
#include "auth/login/AuthRequests.h"
#include "core/i18n/Translations.h"

namespace nolu {

RegisterController::RegisterController(AuthService& auth, SignInDeps links, Clock& clock, QObject* parent)
    : SignInPageController(auth, std::move(links), clock, parent) {
  // The countdown is passed on as busyChanged, so bindings on that signal are read again when it
  // ticks.
  connect(this, &SignInPageController::countdownChanged, this, &RegisterController::busyChanged);
  // Every new error also shows as a notice (the same error twice in a row
  // does not change the value, so it is not repeated).
  connect(this, &SignInPageController::errorTextChanged, this, [this] {
    const QString text = errorText().trimmed();
    // Clearing the error also lands here, and the test keeps it from showing an empty notice.
    if (!text.isEmpty()) links_.show(i18n("common_error"), text);
  });
}

void RegisterController::onInit() {
  // The region comes first because both endpoints and the methods request below are derived from
  // it.
  setRegion(loadStoredRegion(regionStore()));
  auth_.setApiBaseUrl(links_.apiBaseUrl(region()));
  links_.setWsEndpoint(builtInWsEndpoint(region()));
  loadAuthMethods();
}

void RegisterController::setBusy(bool* flag, bool value) {
  if (*flag == value) return;
  *flag = value;
  Q_EMIT busyChanged();
}

QCoro::Task<> RegisterController::loadAuthMethods() {
  const auto alive = guard();
  const AppRegion region = this->region();
  AuthService& auth = auth_;
  const ApiResult<AuthMethods> result = co_await auth.loadAuthMethods(regionName(region));
  // A reply for cn that arrives after a switch to global is dropped; the load started by
  // switchRegion brings the right one.
  if (!alive || region != this->region()) co_return;
  // A failed load counts as both flags false for this region, so no earlier answer lingers.
  authMethods_ = result.ok && result.data ? *result.data : AuthMethods{regionName(region), false, false};
  Q_EMIT authMethodsChanged();
}

void RegisterController::switchRegion(int value) {
  // A value other than cn's number means global.
  const AppRegion next = value == int(AppRegion::cn) ? AppRegion::cn : AppRegion::global;
  if (next == region()) return;
  setRegion(next);
  auth_.setApiBaseUrl(links_.apiBaseUrl(next));
  saveRegion(regionStore(), regionName(next));
  // The countdown belonged to a code from the region just left, so it ends, and the text asks for
  // a new code.
  stopCountdown();
  setError(i18n("region_switched_resend_code"));
  // The old region's methods go at once instead of staying until the new reply.
  authMethods_ = AuthMethods{};
  Q_EMIT authMethodsChanged();
  loadAuthMethods();
}

QCoro::Task<> RegisterController::sendCodeTask(QString email) {
  if (!canSendCode()) co_return;
  const QString e = email.trimmed();
  if (!isValidEmail(e)) {
    setError(i18n("auth_error_email_invalid"));
    co_return;
  }
  setBusy(&isSendingCode_, true);
  setError(std::nullopt);
  const auto alive = guard();
  ApiResult<> r = ApiResult<>::failure(kApiCodeNoBusinessCode, 0, i18n("auth_send_code_failed"));
  r = co_await sendEmailCode(auth_, e, QStringLiteral("register"));
  if (!alive) co_return;
  setBusy(&isSendingCode_, false);
  // The resend wait starts only after a success; a failed send does not begin one.
  if (r.ok) {
    startCountdown(kResendSeconds);
    links_.show(i18n("common_done"), i18n("auth_send_code_success"), false);
  } else {
    setError(r.message.isEmpty() ? i18n("auth_send_code_failed") : r.message);
  }
}

QCoro::Task<> RegisterController::submitTask(QString email, QString code, QString password) {
  if (isSubmitting_) co_return;
  const QString e = email.trimmed();
  const QString c = code.trimmed();
  const QString p = password.trimmed();
  // The order differs between the two calls: the form check takes the password before the code,
  // registerAccount the code before the password. All three are strings, so a swap would still
  // compile.
  if (const std::optional<QString> problem = emailCodeFormProblem(e, p, c)) {
    setError(*problem);
    co_return;
  }
  setBusy(&isSubmitting_, true);
  setError(std::nullopt);
  const auto alive = guard();
  ApiResult<> r = ApiResult<>::failure(kApiCodeNoBusinessCode, 0, i18n("register_error_failed"));
  r = co_await registerAccount(auth_, e, c, p, regionName(region()));
  if (!alive) co_return;
  setBusy(&isSubmitting_, false);
  // A good reply is not enough: the auth service must also be logged in, otherwise the page stays
  // and shows the failure text.
  if (r.ok && auth_.isLoggedIn()) {
    if (!links_.imConnected()) links_.reconnectIm();
    links_.navigateToHome();
  } else if (r.ok) {
    setError(i18n("register_error_failed"));
  } else {
    setError(r.message.isEmpty() ? i18n("register_error_failed") : r.message);
  }
}

}  // namespace nolu
