#pragma once

#include "auth/AuthRecords.h"
#include "auth/AuthServiceDeps.h"
#include "core/AppEnums.h"
#include "core/Liveness.h"
#include "core/http/ApiResult.h"
#include "core/http/HttpClient.h"
#include "core/json/Json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace nolu {

class AuthStorage;
class Clock;
class SavedAccountStore;
class Timer;

// The signed-in session: tokens and their expiry, the signed-in user and the
// stored copy of both; installing a session from a sign-in answer, keeping
// its token fresh (one refresh at a time, a timer 300 s ahead of expiry) and
// signing out.
class AuthSession : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kRefreshMarginMs = 300'000;  // "expiring soon" and the timer's lead
  static constexpr qint64 kRetryAfterTemporaryFailureMs = 30'000;
  static constexpr qint64 kDefaultExpiresInSec = 7200;

  // client: the auth service's own client (refresh and sign-out notices);
  // hooks: the services sign-in and sign-out drive, read when each runs.
  AuthSession(HttpClient& client, AuthStorage& storage, SavedAccountStore& savedAccounts, const AuthServiceDeps& deps,
              Clock& clock, QObject* parent = nullptr);
  ~AuthSession() override;

  // The stored session, as at start-up (refreshed at once when expired).
  QCoro::Task<> loadStoredAuth();

  bool isLoggedIn() const { return isLoggedIn_; }
  const std::optional<UserProfile>& currentUser() const { return currentUser_; }
  const std::optional<QString>& accessToken() const { return accessToken_; }
  const std::optional<QString>& refreshToken() const { return refreshToken_; }
  const std::optional<qint64>& accessExpiresAtMs() const { return accessExpiresAtMs_; }
  std::optional<QString> currentUserId() const;
  QString currentRoute() const;

  // --- Tokens ------------------------------------------------------------------
  QCoro::Task<TokenRefreshStatus> ensureFreshToken(bool force = false);
  QCoro::Task<bool> ensureValidToken();
  QCoro::Task<TokenRefreshStatus> refreshSingleFlight();
  QCoro::Task<TokenRefreshStatus> refreshTokens();
  QCoro::Task<> saveTokens(QString accessToken, qint64 expiresInSec, QString refreshToken);
  QCoro::Task<> setTokenExpiry(qint64 expiresInSec);
  void scheduleTokenRefresh();
  void cancelRefreshTimer();
  bool isAccessTokenExpired() const;
  bool isAccessTokenExpiringSoon() const;
  bool hasAccessTokenValidFor(qint64 marginMs = 0) const;
  QCoro::Task<> saveUserProfile(UserProfile profile);
  QCoro::Task<> replaceCurrentUser(UserProfile profile);
  QCoro::Task<> saveAccountSnapshot();
  QCoro::Task<> clearCredentials();

  // --- Sign-in and sign-out --------------------------------------------------
  QCoro::Task<ApiResult<>> applyAuthGrant(HttpResult reply, QString fallbackMessage);
  QCoro::Task<bool> applyAuthPayload(Json payload);
  QCoro::Task<> logout(bool notifyServer = true);
  QCoro::Task<> notifyServerLogout();
  Json deviceInfoPayload() const;
  // Completes at once, or when the running sign-in apply has ended.
  QCoro::Task<> awaitReady();
  // Signs out after an authorization failure (once at a time) and returns to
  // "/login". A token other than the current one is a stale reply: ignored.
  void handleUnauthorized(std::optional<QString> requestToken = std::nullopt);

  // The hooked services (skipped when not registered).
  QCoro::Task<> resetUserServices();
  QCoro::Task<> switchUserNamespace(std::optional<QString> userId);

 Q_SIGNALS:
  void isLoggedInChanged(bool isLoggedIn);
  void currentUserChanged();
  void accessTokenChanged();
  void unauthorizedSignOutFinished();

 private:
  class Gate;
  class RefreshFlight;

  void setLoggedIn(bool value);
  void setCurrentUser(std::optional<UserProfile> user);
  void setAccessToken(std::optional<QString> token);
  void armRefreshTimer(qint64 delayMs);
  QCoro::Task<> onRefreshTimer();
  QCoro::Task<> runUnauthorizedSignOut();
  QCoro::Task<bool> installPayload(Json payload);

  HttpClient& client_;
  AuthStorage& storage_;
  SavedAccountStore& savedAccounts_;
  const AuthServiceDeps& deps_;
  Clock& clock_;

  bool isLoggedIn_ = false;
  std::optional<UserProfile> currentUser_;
  std::optional<QString> accessToken_;
  std::optional<QString> refreshToken_;
  std::optional<qint64> accessExpiresAtMs_;
  bool handlingUnauthorized_ = false;

  std::shared_ptr<RefreshFlight> refreshInFlight_;
  std::unique_ptr<Timer> refreshTimer_;
  std::shared_ptr<Gate> applyGate_;
  AliveFlag alive_;
};

}  // namespace nolu
