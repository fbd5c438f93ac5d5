#pragma once

#include "auth/AuthRecords.h"
#include "auth/login/SignInDeps.h"
#include "core/lifecycle/PageController.h"
#include "core/nav/LeaveGuard.h"
#include "core/wiring/Callback.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QVariantList>
#include <functional>

namespace nolu {

class AuthService;

// What the account page does outside the auth service.
struct AccountSwitchControllerDeps {
  SignInDeps signIn;  // toasts, the resets to "/home" and "/login"
  // Opens "/login" on top and completes when that page has left.
  Callback<QCoro::Task<>()> openLoginAndWait;
  // The removal question: true when the user confirmed.
  Callback<QCoro::Task<bool>(QString title, QString message)> confirm;
  // An error-style toast.
  Callback<void(const QString& text)> toast;
  // One page back.
  Callback<void()> back;
  // Asked before the signed-in session is left (a switch, an account added
  // in its place, its removal): unsaved work on the page shown holds it, and
  // the step is taken again once the user let that work go.
  LeaveGuard holdLeave;
};

// The controller of "/settings/accounts": the saved accounts, newest first,
// switching with one tap, adding (the current session is put aside) and
// removing.
class AccountSwitchController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the accounts route")
  Q_PROPERTY(QVariantList accounts READ accountsForView NOTIFY accountsChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY accountsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountsChanged)

 public:
  AccountSwitchController(AuthService& auth, AccountSwitchControllerDeps links, Clock& clock,
                          QObject* parent = nullptr);

  void onInit() override;

  const QList<SavedAccount>& accounts() const { return accounts_; }
  QVariantList accountsForView() const;
  bool loaded() const { return loaded_; }
  bool busy() const { return busy_; }
  bool signedIn() const;
  bool isCurrent(const SavedAccount& account) const;

  Q_INVOKABLE void switchToUser(const QString& userId);
  Q_INVOKABLE void confirmRemoveUser(const QString& userId);
  Q_INVOKABLE void addAccountIfIdle();
  // Back: nothing while busy; one page back when signed in, else "/login".
  Q_INVOKABLE void goBack();

  QCoro::Task<> loadAccounts();
  QCoro::Task<> addAccount(bool suspendCurrent = true);
  QCoro::Task<> switchTo(SavedAccount account);
  QCoro::Task<> confirmRemove(SavedAccount account);
  QCoro::Task<> remove(SavedAccount account);

  // The tile's subtitle: e-mail, else phone, else username (trimmed).
  static QString subtitleOf(const SavedAccount& account);
  // The tile's title: nickname, else username, else the user id.
  static QString displayNameOf(const SavedAccount& account);

 Q_SIGNALS:
  void accountsChanged();
  void busyChanged();

 private:
  void setBusy(bool value);
  std::optional<SavedAccount> byId(const QString& userId) const;

  AuthService& auth_;
  AccountSwitchControllerDeps links_;
  QList<SavedAccount> accounts_;
  bool loaded_ = false;
  bool busy_ = false;
};

}  // namespace nolu
