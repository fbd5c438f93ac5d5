#pragma once

#include "auth/AuthRecords.h"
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
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace nolu {

class AuthStorage;
class Clock;
class SavedAccountStore;
class Timer;
class Translations;

// What sign-in and sign-out drive in services that live elsewhere (the IM
// service, the per-user services, the local database, the navigator). The
// composition code fills these in when those services are registered; an
// empty hook means "that service is not registered" and is skipped.
struct AuthServiceHooks {
  // Resets the per-user services in place, in order: IM (awaited), friends,
  // agents, agent categories, user settings. Never fails.
  std::function<QCoro::Task<>()> resetUserServices;
  // Makes the given user's local database the open one; none leaves no user
  // database open.
  std::function<QCoro::Task<>(std::optional<QString> userId)> switchUserNamespace;
  // IM service: send the new token on an authenticated link.
  std::function<void()> imSendReAuth;
  // IM service: the endpoint of the link's next connect (an empty text is
  // ignored by the IM service).
  std::function<void(const QString& url)> imSetWsEndpoint;
  // IM service: reset and reload the per-user state for the signed-in user.
  std::function<QCoro::Task<>()> imReloadForUser;
  // The stored device identity id sent with sign-out (and sign-in bodies).
  std::function<QString()> deviceIdentityId;
  // The current route (for log lines and the unauthorized flow).
  std::function<QString()> currentRoute;
  // Resets the navigation to "/login".
  std::function<void()> navigateToLogin;
};

struct AuthServiceOptions {
  AuthServiceHooks hooks;
  // The key store; when none, init() creates AuthStorage::create().
  std::unique_ptr<AuthStorage> storage;
  Clock* clock = nullptr;                    // Clock::app() when none
  Translations* translations = nullptr;      // Translations::app() when none
  QNetworkAccessManager* network = nullptr;  // the shared one when none
};

// Owns the sign-in: tokens and their expiry, the signed-in user, the stored
// copy of both, the saved accounts and the HTTP set-up every REST service
// attaches to (base URL, locale header, bearer header with a token kept valid
// for 300 s more, one forced refresh and one replay on HTTP 401).
class AuthService : public QObject, public Lifecycle {
  Q_OBJECT
  Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
  Q_PROPERTY(QString accessToken READ accessTokenText NOTIFY accessTokenChanged)
  Q_PROPERTY(QString currentUserId READ currentUserIdText NOTIFY currentUserChanged)
  Q_PROPERTY(UserProfile currentUser READ currentUserOrEmpty NOTIFY currentUserChanged)
  Q_PROPERTY(bool isSwitchingAccount READ isSwitchingAccount NOTIFY isSwitchingAccountChanged)
  Q_PROPERTY(QString apiBaseUrl READ apiBaseUrl NOTIFY apiBaseUrlChanged)

 public:
  static constexpr qint64 kRefreshMarginMs = 300'000;  // "expiring soon" and the timer's lead
  static constexpr qint64 kRetryAfterTemporaryFailureMs = 30'000;
  static constexpr qint64 kDefaultExpiresInSec = 7200;
  static constexpr qint64 kOwnClientTimeoutMs = 10'000;
  static constexpr qint64 kAuthRequestTimeoutMs = 15'000;

  using Options = AuthServiceOptions;

  explicit AuthService(Options options = {}, QObject* parent = nullptr);
  ~AuthService() override;

  // Lifecycle: close cancels the refresh timer.
  void onClose() override;
  // Hooks may be filled in after construction, as services register.
  AuthServiceHooks& hooks() { return hooks_; }

  // --- Start -----------------------------------------------------------------
  // The init step: storage and saved accounts, locale header on the own
  // client, the API base URL in use, then the stored session.
  QCoro::Task<> init();
  QCoro::Task<> loadStoredAuth();

  // --- Observable state (plain reads) ---------------------------------------
  bool isLoggedIn() const { return isLoggedIn_; }
  const std::optional<UserProfile>& currentUser() const { return currentUser_; }
  const std::optional<QString>& accessToken() const { return accessToken_; }
  const std::optional<QString>& refreshToken() const { return refreshToken_; }
  const std::optional<qint64>& accessExpiresAtMs() const { return accessExpiresAtMs_; }
  std::optional<QString> currentUserId() const;
  bool isSwitchingAccount() const { return isSwitchingAccount_; }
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
  int attachedClientCount() const { return int(attachedClients_.size()); }

 Q_SIGNALS:
  void isLoggedInChanged(bool isLoggedIn);
  void currentUserChanged();
  void accessTokenChanged();
  void isSwitchingAccountChanged();
  void apiBaseUrlChanged(const QString& url);
  // An unauthorized sign-out has finished (before any navigation).
  void unauthorizedSignOutFinished();

 private:
  class Gate;
  class RefreshFlight;

  QString accessTokenText() const { return accessToken_.value_or(QString()); }
  QString currentUserIdText() const { return currentUserId().value_or(QString()); }
  UserProfile currentUserOrEmpty() const { return currentUser_.value_or(UserProfile{}); }
  QString currentRoute() const;
  void setLoggedIn(bool value);
  void setCurrentUser(std::optional<UserProfile> user);
  void setAccessToken(std::optional<QString> token);
  void setSwitching(bool value);
  void cancelRefreshTimer();
  void armRefreshTimer(qint64 delayMs);
  QCoro::Task<> onRefreshTimer();
  QCoro::Task<> runUnauthorizedSignOut();
  QCoro::Task<> switchUserNamespace(std::optional<QString> userId);
  QCoro::Task<> resetUserServices();
  QCoro::Task<bool> installPayload(Json payload);
  QCoro::Task<AccountSwitchOutcome> runSwitch(SavedAccount account);
  QCoro::Task<InterceptorVerdict> onRequest(HttpRequest request);
  QCoro::Task<InterceptorVerdict> onError(HttpClient* client, HttpError error);
  void ensureStorage();

  AuthServiceHooks hooks_;
  Clock* clock_;
  Translations* translations_;
  std::unique_ptr<HttpClient> client_;
  std::unique_ptr<AuthStorage> storage_;
  std::unique_ptr<SavedAccountStore> savedAccounts_;

  bool isLoggedIn_ = false;
  std::optional<UserProfile> currentUser_;
  std::optional<QString> accessToken_;
  std::optional<QString> refreshToken_;
  std::optional<qint64> accessExpiresAtMs_;
  bool isSwitchingAccount_ = false;
  bool handlingUnauthorized_ = false;
  bool localeInterceptorInstalled_ = false;

  std::shared_ptr<RefreshFlight> refreshInFlight_;
  std::unique_ptr<Timer> refreshTimer_;
  std::shared_ptr<Gate> applyGate_;
  std::vector<QPointer<HttpClient>> attachedClients_;
  AliveFlag alive_;
};

// The X-App-Locale value of a locale given as language and country codes:
// deprecated subtags replaced ("iw" → "he", "BU" → "MM"), "zh-CN" when there
// is no language.
QString localeTagFor(const QString& languageCode, const QString& countryCode);

}  // namespace nolu
