/*
 * Runs the password change: a request for an e-mailed code, then the checks and the request that
 * sets the new password, then the sign-out. Both requests follow one pattern: a busy flag goes up,
 * the old error is cleared, and the reply is dropped if the page closed while it was awaited.
 * After a successful change the order matters: the remembered passwords are dealt with while the
 * signed-in user's names can still be read, and only then does the session end.
 */
#include "auth/login/ChangePasswordController.h"

#include "auth/AuthService.h"
#include "auth/login/AuthRequests.h"
#include "auth/login/LoginFormMemory.h"
#include "core/i18n/Translations.h"

namespace nolu {

ChangePasswordController::ChangePasswordController(AuthService& auth, SignInDeps links, LoginFormMemory& formMemory,
                                                   Clock& clock, QObject* parent)
    : SignInPageController(auth, std::move(links), clock, parent), formMemory_(&formMemory) {}

// The pointer picks which of the two flags changes. Both report through busyChanged, and setting a
// flag to the value it already has emits nothing.
void ChangePasswordController::setBusy(bool* flag, bool value) {
  if (*flag == value) return;
  *flag = value;
  Q_EMIT busyChanged();
}

QCoro::Task<> ChangePasswordController::sendEmailCodeTask() {
  if (sendingCode_ || countdown() >= 1) co_return;
  setBusy(&sendingCode_, true);
  setError(std::nullopt);
  const auto alive = guard();
  ApiResult<> r = ApiResult<>::failure(kApiCodeNoBusinessCode, 0, i18n("me_change_password_send_code_failed"));
  AuthService& auth = auth_;
  r = co_await sendPasswordEmailCode(auth);
  if (!alive) co_return;
  setBusy(&sendingCode_, false);
  if (r.ok) {
    // Only a successful send starts the wait, so after a failure the user can ask for a code again
    // at once.
    startCountdown(kResendSeconds);
    links_.show(i18n("common_done"), i18n("auth_send_code_success"), false);
  } else {
    setError(r.message.isEmpty() ? i18n("me_change_password_send_code_failed") : r.message);
  }
}

QCoro::Task<> ChangePasswordController::submitTask(QString code, QString newPassword, QString confirmation) {
  if (submitting_) co_return;
  const QString c = code.trimmed();
  // Both entries are trimmed before they are compared and sent: "abc123 " and "abc123" match, and
  // "abc123" is what goes out.
  const QString p = newPassword.trimmed();
  const QString confirm = confirmation.trimmed();
  if (p.isEmpty() || confirm.isEmpty()) {
    setError(i18n("auth_error_password_required"));
    co_return;
  }
  if (p != confirm) {
    setError(i18n("auth_error_password_mismatch"));
    co_return;
  }
  if (c.isEmpty()) {
    setError(i18n("auth_error_email_code_required"));
    co_return;
  }
  setBusy(&submitting_, true);
  setError(std::nullopt);
  const auto alive = guard();
  ApiResult<> r = ApiResult<>::failure(kApiCodeNoBusinessCode, 0, i18n("me_change_password_failed"));
  AuthService& auth = auth_;
  r = co_await changePassword(auth, c, p);
  // Leaving the page while the request ran keeps this device signed in.
  if (!alive) co_return;
  setBusy(&submitting_, false);
  if (!r.ok) {
    setError(r.message.isEmpty() ? i18n("me_change_password_failed") : r.message);
    co_return;
  }
  links_.show(i18n("common_done"), i18n("me_change_password_success"), false);
  SignInDeps links = links_;  // the sign-out may close this page
  co_await forgetRememberedPassword();
  // The server is told: this device's session ends with the old password.
  co_await auth.logout(true);
  links.navigateToLogin();
}

QCoro::Task<> ChangePasswordController::forgetRememberedPassword() {
  // Held in the coroutine frame so that the loop reads no member after an await, when the page may
  // already be gone.
  LoginFormMemory* memory = formMemory_;
  // Names this user signs in with; a region remembering another account
  // keeps that account's password.
  QStringList names;
  if (auth_.currentUser()) {
    const UserProfile& user = *auth_.currentUser();
    for (const QString& name : {user.username, user.email, user.phoneE164}) {
      if (!name.trimmed().isEmpty()) names << name.trimmed().toLower();
    }
  }
  // Named array, not a braced list: the list's storage would not live in
  // the coroutine frame across the awaits below.
  static constexpr AppRegion kRegions[] = {AppRegion::cn, AppRegion::global};
  for (const AppRegion region : kRegions) {
    const LoginFormCredentials saved = co_await memory->load(region);
    if (saved.password.isEmpty()) continue;
    const bool sameAccount = names.contains(saved.account.trimmed().toLower());
    if (region != AppRegion::cn && !sameAccount) continue;
    // Only the account is copied over, so the record written back no longer carries the password.
    LoginFormCredentials kept;
    kept.account = saved.account;
    co_await memory->remember(kept, region);
  }
}

}  // namespace nolu
