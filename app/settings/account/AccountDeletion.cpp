/*
 * Deletes the account on the server, then removes its local traces, and drives the dialog that
 * asks for confirmation. The dialog state compares the typed text, calls deleteAccount and turns
 * its result into toasts and navigation. Local data is touched only after the server has accepted
 * the deletion, and from then on a failed cleanup is reported but no longer makes the result a
 * failure.
 */
#include "settings/account/AccountDeletion.h"

#include "auth/AuthErrors.h"
#include "auth/AuthService.h"
#include "auth/login/AuthRequests.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"

namespace nolu {

QString accountDeletionConfirmationText(const std::optional<UserProfile>& profile) {
  // A missing profile or a blank username both lead to the fixed word.
  const QString name = profile ? profile->username.trimmed() : QString();
  return name.isEmpty() ? QStringLiteral("DELETE") : name;
}

QCoro::Task<ApiResult<LocalCleanupReport>> deleteAccount(AuthService& auth, AccountLocalCleanup cleanup,
                                                         std::function<QCoro::Task<>(QStringList)> forgetSignInOf) {
  using Result = ApiResult<LocalCleanupReport>;
  // Becomes null when the service is destroyed, so it is tested again after each wait before the
  // service is used.
  QPointer<AuthService> alive(&auth);
  const bool signedIn = auth.currentUser() && !auth.currentUser()->id.trimmed().isEmpty();
  if (!signedIn || !co_await haveUsableToken(auth))
    co_return Result::failure(kApiCodeUnauthorized, 401, i18n(kAuthErrorUnauthorizedKey));
  if (!alive) co_return Result::failure(kApiCodeNoBusinessCode, 0, i18n("account_delete_failed"));
  HttpRequest request = HttpRequest::del(QStringLiteral("/users/me"));
  const HttpResult reply = co_await sendWithBearer(auth, std::move(request));
  const QString fallback = i18n("account_delete_failed");
  const ApiResult<> judged =
      reply.ok() ? apiResultFromResponse(reply.response(), fallback) : authApiResultFromError(reply.error(), fallback);
  // Leaving here keeps the local data and the sign-in as they were.
  if (!judged.ok) co_return judged.as<LocalCleanupReport>();
  LocalCleanupReport report;
  if (cleanup) report = co_await cleanup();
  if (!report.complete()) diagnosticLog(QStringLiteral("Delete account local storage cleanup failed: ") + report.error);
  // The account is gone: neither the sign-in form nor the saved accounts
  // offer it again.
  QStringList names;
  QString userId;
  // Names and id are gathered before the logout below, while the service still holds the user.
  if (alive) {
    // Copies: the frame outlives whatever the service hands out.
    const std::optional<UserProfile> user = alive->currentUser();
    if (user) {
      userId = user->id.trimmed();
      const QStringList known{user->username, user->email, user->phoneE164};
      // Trimmed and lower-cased, so " Ann " is handed on as "ann"; blank fields are skipped.
      for (const QString& name : known)
        if (!name.trimmed().isEmpty()) names << name.trimmed().toLower();
    }
  }
  if (forgetSignInOf) co_await forgetSignInOf(names);
  if (alive) co_await alive->logout(false);
  if (alive && !userId.isEmpty()) co_await alive->removeSavedAccount(userId);
  // A judged status of 0 is reported as 200.
  co_return Result::success(report, judged.statusCode ? judged.statusCode : 200);
}

AccountDeletionDialogState::AccountDeletionDialogState(AccountDeletionDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
  // Fixed at construction, so a later profile change does not alter the text expected from the
  // user.
  confirmation_ = accountDeletionConfirmationText(deps_.auth ? deps_.auth->currentUser() : std::nullopt);
}

QCoro::Task<bool> AccountDeletionDialogState::confirmAccountDeletion(int dialogId, QString typed) {
  if (deleting_) co_return false;
  const auto toast = deps_.toast;
  // Outer spaces are forgiven but case is not: "delete" does not match "DELETE".
  if (typed.trimmed() != confirmation_) {
    toast(i18n("account_delete_confirmation_mismatch"), true);
    co_return false;
  }
  if (!deps_.auth) co_return false;
  auto alive = alive_.guard();
  // Kept beyond the dialog: the sign-out may remove the page and its state.
  const auto closeDialog = deps_.closeDialog;
  const auto navigateToLogin = deps_.navigateToLogin;
  // Set before the first wait, so a second confirmation during the deletion returns false at the
  // top.
  deleting_ = true;
  Q_EMIT deletingChanged();
  QPointer<AuthService> auth = deps_.auth;
  // Copied like the callbacks above, since deps_ goes away with this object.
  const AccountLocalCleanup cleanup = deps_.cleanup;
  const auto forget = deps_.forgetSignInOf.function();
  const ApiResult<LocalCleanupReport> result = co_await deleteAccount(*auth, cleanup, forget);
  if (alive) {
    deleting_ = false;
    Q_EMIT deletingChanged();
  }
  if (!result.ok) {
    toast(result.message.isEmpty() ? i18n("account_delete_failed") : result.message, true);
    co_return false;
  }
  closeDialog(dialogId);
  {
    toast(i18n("account_delete_success"), false);
    // The account is gone; say which local data could not be removed.
    const LocalCleanupReport& report = *result.data;
    // The text names what is left, not what was removed: images cleared means messages remain,
    // tables dropped means images remain, and neither means both do.
    if (!report.complete())
      toast(i18n("account_delete_local_left")
                .arg(report.imagesCleared   ? i18n("storage_left_messages")
                     : report.tablesDropped ? i18n("storage_left_images")
                                            : i18n("storage_left_both")),
            true);
  }
  // Reached with incomplete local cleanup too, because the account itself no longer exists.
  navigateToLogin();
  co_return true;
}

}  // namespace nolu
