#pragma once

#include "auth/AuthRecords.h"
#include "auth/AuthServiceDeps.h"
#include "core/AppEnums.h"
#include "core/Liveness.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace nolu {

class AuthHttpInterceptors;
class AuthSession;
class AuthStorage;
class Clock;
class HttpClient;
class SavedAccountStore;

// The saved accounts of this profile and the switch between them: a switch
// installs the saved session and checks it with the server at once; one that
// fails puts back the account the user was on, with its settings.
class AccountSwitcher : public QObject {
  Q_OBJECT

 public:
  AccountSwitcher(AuthSession& session, AuthHttpInterceptors& interceptors, HttpClient& ownClient, AuthStorage& storage,
                  SavedAccountStore& savedAccounts, const AuthServiceDeps& deps, Clock& clock,
                  QObject* parent = nullptr);
  ~AccountSwitcher() override;

  bool isSwitching() const { return isSwitching_; }

  QCoro::Task<std::optional<SavedAccount>> findSavedAccount(QString userId);
  // Puts the current session aside locally (its tokens stay in the saved
  // list) so that another account can sign in.
  QCoro::Task<> suspendForAccountAdd();
  QCoro::Task<AccountSwitchOutcome> switchToSavedAccount(QString userId);
  QCoro::Task<> removeSavedAccount(QString userId);

 Q_SIGNALS:
  void isSwitchingChanged();

 private:
  // What a failed switch returns to: the settings and the session in use.
  struct Previous {
    std::optional<QString> region;
    std::optional<QString> apiEndpoint;
    std::optional<QString> wsEndpoint;
    QString baseUrl;
    bool wasLoggedIn = false;
    std::optional<UserProfile> user;
    QString accessToken;
    QString refreshToken;
    qint64 accessExpiresAtMs = 0;
  };
  // How an attempt ended: with an outcome to report, or failed (the previous
  // account must be put back), with the reason when there is one to log.
  struct Attempt {
    std::optional<AccountSwitchOutcome> outcome;
    QString failure;
  };

  void setSwitching(bool value);
  Previous capturePrevious() const;
  QCoro::Task<AccountSwitchOutcome> runSwitch(SavedAccount account);
  QCoro::Task<Attempt> attemptSwitch(SavedAccount account);
  QCoro::Task<> restorePrevious(Previous previous);

  AuthSession& session_;
  AuthHttpInterceptors& interceptors_;
  HttpClient& client_;
  AuthStorage& storage_;
  SavedAccountStore& savedAccounts_;
  const AuthServiceDeps& deps_;
  Clock& clock_;
  bool isSwitching_ = false;
  AliveFlag alive_;
};

}  // namespace nolu
