#pragma once

#include "auth/AccountSwitcher.h"
#include "auth/AuthHttpInterceptors.h"
#include "auth/AuthRecords.h"
#include "auth/AuthServiceDeps.h"
#include "auth/AuthSession.h"
#include "auth/AuthStorage.h"
#include "auth/Regions.h"
#include "core/AppEnums.h"
#include "core/Lifecycle.h"
#include "core/Liveness.h"
#include "core/http/ApiResult.h"
#include "core/http/HttpClient.h"
#include "core/json/Json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace nolu {

class AuthStorage;
class Clock;
class SavedAccountStore;
class Translations;

// The sign-in as the rest of the client sees it. It owns the storage, the
// saved accounts and its own HTTP client, and puts three parts together: the
// session (AuthSession: install, refresh, sign-out), the account switch
// (AccountSwitcher) and the HTTP set-up every REST service attaches to
// (AuthHttpInterceptors).
class AuthService : public QObject, public Lifecycle {
  Q_OBJECT
  Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
  Q_PROPERTY(QString accessToken READ accessTokenText NOTIFY accessTokenChanged)
  Q_PROPERTY(QString currentUserId READ currentUserIdText NOTIFY currentUserChanged)
  Q_PROPERTY(UserProfile currentUser READ currentUserOrEmpty NOTIFY currentUserChanged)
  Q_PROPERTY(bool isSwitchingAccount READ isSwitchingAccount NOTIFY isSwitchingAccountChanged)
  Q_PROPERTY(QString apiBaseUrl READ apiBaseUrl NOTIFY apiBaseUrlChanged)

 public:
  static constexpr qint64 kRefreshMarginMs = AuthSession::kRefreshMarginMs;
  static constexpr qint64 kRetryAfterTemporaryFailureMs = AuthSession::kRetryAfterTemporaryFailureMs;
  static constexpr qint64 kDefaultExpiresInSec = AuthSession::kDefaultExpiresInSec;
  static constexpr qint64 kOwnClientTimeoutMs = 10'000;
  static constexpr qint64 kAuthRequestTimeoutMs = 15'000;

  // The clock, the texts and the key store are the composition's to give.
  AuthService(Clock& clock, Translations& translations, std::unique_ptr<AuthStorage> storage, AuthServiceDeps deps,
              QObject* parent = nullptr);
  ~AuthService() override;

  // Lifecycle: close cancels the refresh timer.
  void onClose() override;
  // Hooks may be filled in after construction, as services register.
  AuthServiceDeps& deps() { return deps_; }

  // --- Start -----------------------------------------------------------------
  // The init step: storage and saved accounts, locale header on the own
  // client, the API base URL in use, then the stored session.
  QCoro::Task<> init();
  QCoro::Task<> loadStoredAuth();

  // --- Observable state (plain reads) ---------------------------------------
  bool isLoggedIn() const { return session_->isLoggedIn(); }
  const std::optional<UserProfile>& currentUser() const { return session_->currentUser(); }
  const std::optional<QString>& accessToken() const { return session_->accessToken(); }
  const std::optional<QString>& refreshToken() const { return session_->refreshToken(); }
  const std::optional<qint64>& accessExpiresAtMs() const { return session_->accessExpiresAtMs(); }
  std::optional<QString> currentUserId() const { return session_->currentUserId(); }
  bool isSwitchingAccount() const { return switcher_->isSwitching(); }
  AuthStorage* storage() const { return storage_.get(); }
  SavedAccountStore* savedAccounts() const { return savedAccounts_.get(); }
  // The own client: base URL = the API base URL in use; locale header only.
  HttpClient* httpClient() const { return client_.get(); }
  QString apiBaseUrl() const;

  // --- Tokens ------------------------------------------------------------------
  QCoro::Task<TokenRefreshStatus> ensureFreshToken(bool force = false);
  QCoro::Task<bool> ensureValidToken();
  QCoro::Task<TokenRefreshStatus> refreshSingleFlight();
  QCoro::Task<TokenRefreshStatus> refreshTokens();
  QCoro::Task<> saveTokens(QString accessToken, qint64 expiresInSec, QString refreshToken);
  QCoro::Task<> setTokenExpiry(qint64 expiresInSec);
  void scheduleTokenRefresh();
  bool isAccessTokenExpired() const;
  bool isAccessTokenExpiringSoon() const;
  bool hasAccessTokenValidFor(qint64 marginMs = 0) const;
  QCoro::Task<> saveUserProfile(UserProfile profile);
  // Makes the profile the signed-in user's (a refreshed profile read) and
  // saves it.
  QCoro::Task<> replaceCurrentUser(UserProfile profile);
  QCoro::Task<> saveAccountSnapshot();
  QCoro::Task<> clearCredentials();

  // --- Sign-in and sign-out --------------------------------------------------
  // Checks a sign-in reply and installs its session.
  QCoro::Task<ApiResult<>> applyAuthGrant(HttpResult reply, QString fallbackMessage);
  // Installs a session from a sign-in payload; false when the payload is
  // rejected (nothing changed) or the installation failed (signed out).
  QCoro::Task<bool> applyAuthPayload(Json payload);
  QCoro::Task<> logout(bool notifyServer = true);
  QCoro::Task<> notifyServerLogout();
  // {device_id, platform} carried by every sign-in request body.
  Json deviceInfoPayload() const;

  // --- Regions and sign-in requests -----------------------------------------
  QCoro::Task<ApiResult<AuthMethods>> loadAuthMethods(QString region);
  // A request on the own client that fails as a receive time-out
  // ("Auth request timed out") when no reply came within 15 s.
  QCoro::Task<HttpResult> requestWithTimeout(HttpRequest request);
  QCoro::Task<HttpResult> getWithTimeout(QString path);
  QCoro::Task<HttpResult> postWithTimeout(QString path, Json body);

  // --- Saved accounts ----------------------------------------------------------
  QCoro::Task<std::optional<SavedAccount>> findSavedAccount(QString userId);
  // Puts the current session aside locally (its tokens stay in the saved
  // list) so that another account can sign in.
  QCoro::Task<> suspendForAccountAdd();
  QCoro::Task<AccountSwitchOutcome> switchToSavedAccount(QString userId);
  QCoro::Task<> removeSavedAccount(QString userId);

  // --- HTTP set-up of the REST services -----------------------------------
  // Gives the client the API base URL in use and the auth interceptors. The
  // client must outlive its requests; a destroyed client is skipped.
  void attachHttpClient(HttpClient* client);
  void installAuthInterceptor(HttpClient* client);
  void installLocaleInterceptor(HttpClient* client);
  // Changes the base URL of the own client and of every attached client.
  // An empty URL changes nothing (true); a URL the client refuses gives false.
  bool setApiBaseUrl(const QString& url);
  // Completes at once, or when the running sign-in apply has ended.
  QCoro::Task<> awaitReady();
  // Signs out after an authorization failure (once at a time) and returns to
  // "/login". A token other than the current one is a stale reply: ignored.
  void handleUnauthorized(std::optional<QString> requestToken = std::nullopt);
  QCoro::Task<HttpResult> retryWithNewToken(HttpClient* client, HttpRequest request, QString token);
  // The X-App-Locale value for the current interface locale.
  QString localeTag() const;
  int attachedClientCount() const { return interceptors_->attachedClientCount(); }

  // The parts, for code that needs only one of them.
  AuthSession& session() { return *session_; }
  AccountSwitcher& accountSwitcher() { return *switcher_; }
  AuthHttpInterceptors& interceptors() { return *interceptors_; }

 Q_SIGNALS:
  void isLoggedInChanged(bool isLoggedIn);
  void currentUserChanged();
  void accessTokenChanged();
  void isSwitchingAccountChanged();
  void apiBaseUrlChanged(const QString& url);
  // An unauthorized sign-out has finished (before any navigation).
  void unauthorizedSignOutFinished();

 private:
  QString accessTokenText() const { return accessToken().value_or(QString()); }
  QString currentUserIdText() const { return currentUserId().value_or(QString()); }
  UserProfile currentUserOrEmpty() const { return currentUser().value_or(UserProfile{}); }

  AuthServiceDeps deps_;
  Clock& clock_;
  std::unique_ptr<HttpClient> client_;
  std::unique_ptr<AuthStorage> storage_;
  std::unique_ptr<SavedAccountStore> savedAccounts_;
  std::unique_ptr<AuthSession> session_;
  std::unique_ptr<AuthHttpInterceptors> interceptors_;
  std::unique_ptr<AccountSwitcher> switcher_;
  bool localeInterceptorInstalled_ = false;
};

}  // namespace nolu
