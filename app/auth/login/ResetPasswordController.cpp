/*
 * Runs the password reset page: it loads a captcha, trades the answer for an e-mailed code, and
 * submits that code with the new password. Each task checks its input, raises its busy flag,
 * awaits one request, and then shows either the result or an error text. Sending a code depends on
 * the captcha id left by the last successful load, and a new captcha is requested after each send
 * attempt that reached the service.
 */
#include "auth/login/ResetPasswordController.h"

#include "auth/AuthService.h"
#include "auth/Regions.h"
#include "auth/login/AuthRequests.h"
#include "core/i18n/Translations.h"

namespace nolu {

ResetPasswordController::ResetPasswordController(AuthService& auth, SignInDeps links, Clock& clock, QObject* parent)
    : SignInPageController(auth, std::move(links), clock, parent) {
  // canSendCode depends on the countdown but notifies through busyChanged; without this link the
  // button would not wake up when the countdown reaches 0.
  connect(this, &SignInPageController::countdownChanged, this, &ResetPasswordController::busyChanged);
}

void ResetPasswordController::onInit() {
  // The region comes first because the base URL is derived from it, and the captcha last so that
  // its request goes to that URL.
  setRegion(loadStoredRegion(regionStore()));
  auth_.setApiBaseUrl(links_.apiBaseUrl(region()));
  loadCaptchaTask();
}

void ResetPasswordController::setBusy(bool* flag, bool value) {
  if (*flag == value) return;
  *flag = value;
  Q_EMIT busyChanged();
}

void ResetPasswordController::switchRegion(int value) {
  // Any value other than cn selects global, so an unexpected 7 from QML becomes global.
  const AppRegion next = value == int(AppRegion::cn) ? AppRegion::cn : AppRegion::global;
  if (next == region()) return;
  setRegion(next);
  auth_.setApiBaseUrl(links_.apiBaseUrl(next));
  saveRegion(regionStore(), regionName(next));
  // The wait belonged to a code sent under the previous region, so a new one may be requested at
  // once.
  stopCountdown();
  setError(i18n("region_switched_resend_code"));
  loadCaptchaTask();
}

QCoro::Task<> ResetPasswordController::loadCaptchaTask() {
  if (isLoadingCaptcha_) co_return;
  setBusy(&isLoadingCaptcha_, true);
  // Taken before the first suspension. If the controller is destroyed during the request, the
  // check after it ends the task before any member is touched.
  const auto alive = guard();
  ApiResult<CaptchaChallenge> r =
      ApiResult<CaptchaChallenge>::failure(kApiCodeNoBusinessCode, 0, i18n("captcha_fetch_failed"));
  r = co_await fetchCaptcha(auth_);
  if (!alive) co_return;
  setBusy(&isLoadingCaptcha_, false);
  if (r.ok && r.data) {
    captchaId_ = r.data->captchaId;
    captchaImage_ = r.data->image;
    Q_EMIT captchaChanged();
  } else {
    // The old captcha stays on screen.
    setError(r.message.isEmpty() ? i18n("captcha_fetch_failed") : r.message);
  }
}

QCoro::Task<> ResetPasswordController::sendCodeTask(QString captchaAnswer, QString email) {
  if (!canSendCode()) co_return;
  const QString e = email.trimmed();
  const QString c = captchaAnswer.trimmed();
  const auto alive = guard();
  if (!isValidEmail(e)) {
    setError(i18n("auth_error_email_invalid"));
    co_return;
  }
  // Without a captcha id there is nothing to answer, so this attempt only loads one and the user
  // has to send again.
  if (captchaId_.trimmed().isEmpty()) {
    setError(i18n("captcha_fetch_failed"));
    co_await loadCaptchaTask();
    co_return;
  }
  if (c.isEmpty()) {
    setError(i18n("auth_error_captcha_required"));
    co_return;
  }
  setBusy(&isSendingCode_, true);
  setError(std::nullopt);
  ApiResult<> r = ApiResult<>::failure(kApiCodeNoBusinessCode, 0, i18n("auth_send_code_failed"));
  r = co_await sendEmailCode(auth_, e, QStringLiteral("reset"), captchaId_, c);
  if (!alive) co_return;
  setBusy(&isSendingCode_, false);
  if (r.ok) {
    // Started before the captcha reload suspends, so canSendCode is already false while the new
    // image loads.
    startCountdown(kResendSeconds);
    co_await loadCaptchaTask();
    // The reload was a second suspension, so the controller may be gone even though the first
    // check passed.
    if (!alive) co_return;
    links_.show(i18n("common_done"), i18n("auth_send_code_success"), false);
  } else {
    setError(r.message.isEmpty() ? i18n("auth_send_code_failed") : r.message);
    co_await loadCaptchaTask();
  }
}

QCoro::Task<> ResetPasswordController::submitTask(QString email, QString code, QString newPassword) {
  if (isSubmitting_) co_return;
  const QString e = email.trimmed();
  const QString c = code.trimmed();
  const QString p = newPassword.trimmed();
  // The form check takes the password before the code, while resetPassword takes the code first.
  // All are QString, so the compiler would not notice a swap.
  if (const std::optional<QString> problem = emailCodeFormProblem(e, p, c)) {
    setError(*problem);
    co_return;
  }
  setBusy(&isSubmitting_, true);
  setError(std::nullopt);
  const auto alive = guard();
  ApiResult<> r = ApiResult<>::failure(kApiCodeNoBusinessCode, 0, i18n("reset_error_failed"));
  r = co_await resetPassword(auth_, e, c, p);
  if (!alive) co_return;
  setBusy(&isSubmitting_, false);
  if (r.ok) {
    links_.show(i18n("common_done"), i18n("reset_success"), false);
    // Navigation comes last: nothing here reads a member once the stack has been reset.
    links_.navigateToLogin();
  } else {
    setError(r.message.isEmpty() ? i18n("reset_error_failed") : r.message);
  }
}

}  // namespace nolu
