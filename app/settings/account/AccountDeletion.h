#pragma once

#include "auth/AuthRecords.h"
#include "core/Liveness.h"
#include "core/http/ApiResult.h"
#include "core/wiring/Callback.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace nolu {

class AuthService;

// What the local clean-up after a deletion removed.
struct LocalCleanupReport {
  bool imagesCleared = false;
  bool tablesDropped = false;
  QString error;  // the first failure, for the log
  bool complete() const { return imagesCleared && tablesDropped; }
};

// The local clean-up after the server deleted the account: the user's cached
// pictures, then the tables of the user's database (before the sign-out
// closes it).
using AccountLocalCleanup = std::function<QCoro::Task<LocalCleanupReport>()>;

// The text the user types to confirm: the user name, trimmed, or "DELETE".
QString accountDeletionConfirmationText(const std::optional<UserProfile>& profile);

// DELETE "/users/me" on the auth service's client; on success the local
// clean-up, the remembered sign-in of the account forgotten, then the
// sign-out without the server notice and the saved account removed. The
// result's data is what the clean-up removed. Never throws.
QCoro::Task<ApiResult<LocalCleanupReport>> deleteAccount(AuthService& auth, AccountLocalCleanup cleanup,
                                                         std::function<QCoro::Task<>(QStringList)> forgetSignInOf);

struct AccountDeletionDeps {
  QPointer<AuthService> auth;
  AccountLocalCleanup cleanup;
  // Forgets the sign-in form this device remembers for any of these names
  // (the account's user name, e-mail and phone): a deleted account is not
  // offered again.
  Callback<QCoro::Task<>(QStringList names)> forgetSignInOf;
  Callback<void(int dialogId)> closeDialog;
  Callback<void()> navigateToLogin;
  Callback<void(const QString& text, bool error)> toast;
};

// The account deletion dialog's state: the confirmation text (fixed when the
// dialog opens), the deleting flag, and the delete action.
class AccountDeletionDialogState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the privacy page")
  Q_PROPERTY(QString confirmationText READ confirmationText CONSTANT)
  Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)

 public:
  explicit AccountDeletionDialogState(AccountDeletionDeps deps, QObject* parent = nullptr);

  QString confirmationText() const { return confirmation_; }
  bool deleting() const { return deleting_; }

  Q_INVOKABLE void confirm(int dialogId, const QString& typed) { confirmAccountDeletion(dialogId, typed); }
  QCoro::Task<bool> confirmAccountDeletion(int dialogId, QString typed);

 Q_SIGNALS:
  void deletingChanged();

 private:
  AccountDeletionDeps deps_;
  QString confirmation_;
  bool deleting_ = false;
  AliveFlag alive_;
};

}  // namespace nolu
