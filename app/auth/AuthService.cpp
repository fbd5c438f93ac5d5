#include "auth/AuthService.h"

#include "auth/AsyncEvent.h"
#include "auth/AuthErrors.h"
#include "auth/AuthStorage.h"
#include "auth/LocaleSubtags.h"
#include "auth/SavedAccountStore.h"
#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/http/ApiClientDefaults.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

namespace nolu {

namespace {

const QString kLoginRoute = QStringLiteral("/login");
const QString kAuthTimeoutReason = QStringLiteral("auth_request_timeout");

QString boolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
QString orDash(const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; }

// The text of a payload value: "" for null, a text as it is, other values in
// their text form.
QString valueText(const Json& value) {
  if (value.is_null()) return QString();
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return jsonTextForm(value);
}

std::string utf8(const QString& s) { return s.toStdString(); }

QString bearerTokenOfRequest(const HttpRequest& request) {
  const QString header = request.headers.value(QStringLiteral("Authorization")).trimmed();
  if (header.isEmpty() || !header.toLower().startsWith(QLatin1String("bearer "))) return QString();
  return header.mid(7).trimmed();
}

QCoro::Task<InterceptorVerdict> passRequest(HttpRequest request) {
  co_return InterceptorVerdict::next(std::move(request));
}
QCoro::Task<InterceptorVerdict> passError(HttpError error) { co_return InterceptorVerdict::next(std::move(error)); }

}  // namespace

// A pending completion that requests wait on while a session is installed.
class AuthService::Gate {
 public:
  AsyncEvent released;
};

// The one running refresh, shared by every caller that needs it.
class AuthService::RefreshFlight {
 public:
  QString refreshToken;
  AsyncEvent done;
  TokenRefreshStatus result = TokenRefreshStatus::temporaryFailure;
};

QString localeTagFor(const QString& languageCode, const QString& countryCode) {
  const QString language = canonicalLanguageSubtag(languageCode.trimmed()).trimmed();
  if (language.isEmpty()) return QStringLiteral("zh-CN");
  const QString country = canonicalRegionSubtag(countryCode.trimmed()).trimmed();
  return country.isEmpty() ? language : language + QLatin1Char('-') + country;
}

AuthService::AuthService(Options options, QObject* parent)
    : QObject(parent),
      hooks_(std::move(options.hooks)),
      clock_(options.clock ? options.clock : &Clock::app()),
      translations_(options.translations ? options.translations : &Translations::app()),
      storage_(std::move(options.storage)) {
  HttpClientOptions clientOptions;
  clientOptions.baseUrl = defaultApiBaseUrl();
  clientOptions.connectTimeoutMs = kOwnClientTimeoutMs;
  clientOptions.receiveTimeoutMs = kOwnClientTimeoutMs;
  clientOptions.sendTimeoutMs = kOwnClientTimeoutMs;
  client_ = std::make_unique<HttpClient>(clientOptions, nullptr, clock_, options.network);
}

AuthService::~AuthService() = default;

void AuthService::onClose() { cancelRefreshTimer(); }

// --- Start ---------------------------------------------------------------------

void AuthService::ensureStorage() {
  if (!storage_) storage_ = AuthStorage::create();
  if (!savedAccounts_) savedAccounts_ = std::make_unique<SavedAccountStore>(storage_.get());
}

QCoro::Task<> AuthService::init() {
  ensureStorage();
  co_await storage_->init();
  if (!localeInterceptorInstalled_) {
    installLocaleInterceptor(client_.get());
    localeInterceptorInstalled_ = true;
  }
  const ProfileKeyValueStore& store = storage_->keyValueStore();
  const QString stored = loadStoredApiEndpoint(store).value_or(QString()).trimmed();
  const QString base = stored.isEmpty() ? apiBaseUrlForRegion(loadStoredRegion(store)) : stored;
  if (!client_->setBaseUrl(base)) diagnosticLog(QStringLiteral("⚠️ Refused API base URL: ") + base);
  co_await loadStoredAuth();
}

QCoro::Task<> AuthService::loadStoredAuth() {
  ensureStorage();
  const auto alive = alive_.guard();
  try {
    AuthStorage& s = *storage_;
    const auto access = s.readString(QStringLiteral("access_token"));
    const auto refresh = s.readString(QStringLiteral("refresh_token"));
    const auto userId = s.readString(QStringLiteral("user_id"));
    const auto username = s.readString(QStringLiteral("username"));
    const auto email = s.readString(QStringLiteral("email"));
    const auto nickname = s.readString(QStringLiteral("nickname"));
    const auto introduction = s.readString(QStringLiteral("introduction"));
    const auto avatarUrl = s.readString(QStringLiteral("avatar_url"));
    const bool usernameModified = s.readUsernameModified().value_or(false);
    const auto phoneE164 = s.readString(QStringLiteral("phone_e164"));
    const auto phoneCountry = s.readString(QStringLiteral("phone_country"));
    const auto expiresAt = s.readAccessExpiresAtMs();

    const bool hasAccess = access && !access->isEmpty();
    const bool hasUser = userId && !userId->isEmpty();
    diagnosticLog(QStringLiteral("🔐 Load stored auth summary: has_access=%1 has_refresh=%2 stored_user_id=%3 route=%4")
                      .arg(boolText(hasAccess), boolText(refresh && !refresh->isEmpty()),
                           orDash(userId.value_or(QString())), currentRoute()));
    if (!hasAccess || !hasUser) {
      co_await switchUserNamespace(std::nullopt);
      co_return;
    }
    refreshToken_ = refresh;
    accessExpiresAtMs_ = expiresAt;
    setAccessToken(access);
    UserProfile user;
    user.id = *userId;
    user.username = username.value_or(QString());
    user.email = email.value_or(QString());
    user.nickname = nickname.value_or(QString());
    user.introduction = introduction.value_or(QString());
    user.avatarUrl = avatarUrl;
    user.usernameModified = usernameModified;
    user.phoneE164 = phoneE164.value_or(QString());
    user.phoneCountry = phoneCountry.value_or(QString());
    setCurrentUser(user);
    setLoggedIn(true);
    co_await switchUserNamespace(*userId);
    if (!alive) co_return;
    diagnosticLog(QStringLiteral("✅ Loaded stored auth: userId=") + *userId);
    if (isAccessTokenExpired()) {
      const TokenRefreshStatus status = co_await ensureFreshToken(true);
      if (!alive) co_return;
      if (status == TokenRefreshStatus::temporaryFailure) {
        diagnosticLog(QStringLiteral("⚠️ Startup refresh failed temporarily, keep local session"));
      } else if (status == TokenRefreshStatus::invalidSession) {
        diagnosticLog(QStringLiteral("⚠️ Startup refresh found invalid session, clearing"));
        co_await logout(false);
        co_return;
      }
    }
    if (isLoggedIn_) scheduleTokenRefresh();
  } catch (const std::exception& e) {
    diagnosticLog(QStringLiteral("Load stored auth error: ") + QString::fromUtf8(e.what()));
  }
}

// --- Observable state ------------------------------------------------------------

std::optional<QString> AuthService::currentUserId() const {
  if (!currentUser_) return std::nullopt;
  return currentUser_->id;
}

QString AuthService::apiBaseUrl() const { return client_->baseUrl(); }

QString AuthService::currentRoute() const { return hooks_.currentRoute ? hooks_.currentRoute() : QString(); }

void AuthService::setLoggedIn(bool value) {
  if (isLoggedIn_ == value) return;
  isLoggedIn_ = value;
  Q_EMIT isLoggedInChanged(value);
}

void AuthService::setCurrentUser(std::optional<UserProfile> user) {
  if (currentUser_ == user) return;
  currentUser_ = std::move(user);
  Q_EMIT currentUserChanged();
}

void AuthService::setAccessToken(std::optional<QString> token) {
  if (accessToken_ == token) return;
  accessToken_ = std::move(token);
  Q_EMIT accessTokenChanged();
}

void AuthService::setSwitching(bool value) {
  if (isSwitchingAccount_ == value) return;
  isSwitchingAccount_ = value;
  Q_EMIT isSwitchingAccountChanged();
}

QString AuthService::localeTag() const {
  const std::optional<SupportedLocale>& locale = translations_->locale();
  if (!locale) return QStringLiteral("zh-CN");
  return localeTagFor(locale->languageCode, locale->countryCode);
}

// --- Tokens ---------------------------------------------------------------------

bool AuthService::isAccessTokenExpired() const {
  if (!accessExpiresAtMs_ || *accessExpiresAtMs_ <= 0) return true;
  return clock_->nowMs() >= *accessExpiresAtMs_;
}

bool AuthService::isAccessTokenExpiringSoon() const {
  if (!accessExpiresAtMs_ || *accessExpiresAtMs_ <= 0) return true;
  return *accessExpiresAtMs_ - clock_->nowMs() <= kRefreshMarginMs;
}

bool AuthService::hasAccessTokenValidFor(qint64 marginMs) const {
  if (!accessToken_ || accessToken_->trimmed().isEmpty()) return false;
  if (!accessExpiresAtMs_ || *accessExpiresAtMs_ <= 0) return false;
  return marginMs < *accessExpiresAtMs_ - clock_->nowMs();
}

QCoro::Task<TokenRefreshStatus> AuthService::ensureFreshToken(bool force) {
  if (!accessToken_ || accessToken_->isEmpty()) co_return TokenRefreshStatus::invalidSession;
  if (!force && !isAccessTokenExpiringSoon()) co_return TokenRefreshStatus::ready;
  if (refreshToken_ && !refreshToken_->isEmpty()) co_return co_await refreshSingleFlight();
  co_return TokenRefreshStatus::invalidSession;
}

QCoro::Task<bool> AuthService::ensureValidToken() {
  co_return (co_await ensureFreshToken(false)) == TokenRefreshStatus::ready;
}

QCoro::Task<TokenRefreshStatus> AuthService::refreshSingleFlight() {
  const QString refresh = refreshToken_.value_or(QString());
  // A refresh of another session (the one before a switch) is not shared.
  if (refreshInFlight_ && refreshInFlight_->refreshToken == refresh) {
    std::shared_ptr<RefreshFlight> flight = refreshInFlight_;
    co_await flight->done.wait();
    co_return flight->result;
  }
  auto flight = std::make_shared<RefreshFlight>();
  flight->refreshToken = refresh;
  refreshInFlight_ = flight;
  const auto alive = alive_.guard();
  const TokenRefreshStatus status = co_await refreshTokens();
  flight->result = status;
  flight->done.set();
  if (alive && refreshInFlight_ == flight) refreshInFlight_.reset();
  co_return status;
}

QCoro::Task<TokenRefreshStatus> AuthService::refreshTokens() {
  const QString refresh = refreshToken_.value_or(QString());
  if (refresh.isEmpty()) co_return TokenRefreshStatus::invalidSession;
  const auto alive = alive_.guard();
  Json body = Json::object();
  body["refresh_token"] = utf8(refresh);
  const HttpResult result = co_await client_->send(HttpRequest::post(QStringLiteral("/auth/refresh"), body));
  if (!alive) co_return TokenRefreshStatus::temporaryFailure;

  if (!result.ok()) {
    const HttpError& error = result.error();
    diagnosticLog(QStringLiteral("❌ Refresh error: ") + error.message);
    const qint64 code = error.response ? parseIntOr(jsonField(error.response->data, "code"), 0) : 0;
    co_return (error.statusCode() == 401 || code == kApiCodeInvalidRefreshToken) ? TokenRefreshStatus::invalidSession
                                                                                 : TokenRefreshStatus::temporaryFailure;
  }
  const HttpResponse& response = result.response();
  const std::optional<Json> envelope = asJsonObject(response.data);
  const qint64 code =
      envelope ? parseIntOr(jsonField(*envelope, "code"), kApiCodeNoBusinessCode) : kApiCodeNoBusinessCode;
  if (response.statusCode != 200 || !envelope || code != 0) {
    diagnosticLog(QStringLiteral("❌ Refresh failed: ") + QString::fromUtf8(response.body));
    co_return (response.statusCode == 401 || code == kApiCodeInvalidRefreshToken)
        ? TokenRefreshStatus::invalidSession
        : TokenRefreshStatus::temporaryFailure;
  }
  const std::optional<Json> data = asJsonObject(jsonField(*envelope, "data"));
  if (!data) {
    diagnosticLog(QStringLiteral("❌ Refresh failed: malformed payload"));
    co_return TokenRefreshStatus::temporaryFailure;
  }
  const QString newAccess = valueText(jsonField(*data, "access_token"));
  const QString newRefresh = valueText(jsonField(*data, "refresh_token"));
  const qint64 expiresIn = parseIntOr(jsonField(*data, "expires_in"), 0);
  if (newAccess.isEmpty() || newRefresh.isEmpty()) {
    diagnosticLog(QStringLiteral("❌ Refresh failed: empty token payload"));
    co_return TokenRefreshStatus::temporaryFailure;
  }
  // The session changed while the request ran (sign-out, another account):
  // these tokens belong to a session that is gone.
  if (refreshToken_.value_or(QString()) != refresh) {
    diagnosticLog(QStringLiteral("⚠️ Refresh result dropped: the session changed meanwhile"));
    co_return TokenRefreshStatus::temporaryFailure;
  }
  const Json& userJson = jsonField(*data, "user");
  std::optional<UserProfile> user;
  if (userJson.is_object() && !trimmedText(jsonField(userJson, "id")).isEmpty()) {
    user = UserProfile::fromJson(userJson);
    if (!user) {
      diagnosticLog(QStringLiteral("❌ Refresh error: malformed user in reply"));
      co_return TokenRefreshStatus::temporaryFailure;
    }
  }
  if (user) {
    setCurrentUser(*user);
    co_await saveUserProfile(*user);
    if (!alive) co_return TokenRefreshStatus::temporaryFailure;
  }
  co_await saveTokens(newAccess, expiresIn, newRefresh);
  if (!alive) co_return TokenRefreshStatus::temporaryFailure;
  diagnosticLog(QStringLiteral("✅ Token refreshed"));
  co_await saveAccountSnapshot();
  if (!alive) co_return TokenRefreshStatus::temporaryFailure;
  if (hooks_.imSendReAuth) hooks_.imSendReAuth();
  co_return TokenRefreshStatus::ready;
}

QCoro::Task<> AuthService::saveTokens(QString accessToken, qint64 expiresInSec, QString refreshToken) {
  ensureStorage();
  const qint64 now = clock_->nowMs();
  const auto alive = alive_.guard();
  co_await storage_->writeString(QStringLiteral("access_token"), accessToken);
  co_await storage_->writeString(QStringLiteral("refresh_token"), refreshToken);
  const qint64 expiresAt = now + (expiresInSec <= 0 ? kDefaultExpiresInSec : expiresInSec) * 1000;
  co_await storage_->writeAccessExpiresAtMs(expiresAt);
  if (!alive) co_return;
  setAccessToken(accessToken);
  refreshToken_ = refreshToken;
  accessExpiresAtMs_ = expiresAt;
  scheduleTokenRefresh();
}

QCoro::Task<> AuthService::setTokenExpiry(qint64 expiresInSec) {
  if (expiresInSec <= 0) co_return;
  ensureStorage();
  const qint64 expiresAt = clock_->nowMs() + expiresInSec * 1000;
  accessExpiresAtMs_ = expiresAt;
  const auto alive = alive_.guard();
  co_await storage_->writeAccessExpiresAtMs(expiresAt);
  if (!alive) co_return;
  scheduleTokenRefresh();
}

void AuthService::cancelRefreshTimer() {
  if (!refreshTimer_) return;
  refreshTimer_->stop();
  // The timer may be the one whose signal is running right now.
  refreshTimer_.release()->deleteLater();
}

void AuthService::armRefreshTimer(qint64 delayMs) {
  cancelRefreshTimer();
  refreshTimer_ = clock_->singleShot(delayMs, [this] { onRefreshTimer(); });
}

void AuthService::scheduleTokenRefresh() {
  cancelRefreshTimer();
  if (!refreshToken_ || refreshToken_->isEmpty()) return;
  if (!accessExpiresAtMs_ || *accessExpiresAtMs_ <= 0) return;
  qint64 delay = *accessExpiresAtMs_ - clock_->nowMs() - kRefreshMarginMs;
  if (delay <= 0) delay = 1000;
  armRefreshTimer(delay);
}

QCoro::Task<> AuthService::onRefreshTimer() {
  const auto alive = alive_.guard();
  const TokenRefreshStatus status = co_await ensureFreshToken(true);
  if (!alive) co_return;
  if (status == TokenRefreshStatus::temporaryFailure && isLoggedIn_) {
    armRefreshTimer(kRetryAfterTemporaryFailureMs);
  } else if (status == TokenRefreshStatus::invalidSession && isLoggedIn_) {
    handleUnauthorized();
  }
}

QCoro::Task<> AuthService::saveUserProfile(UserProfile profile) {
  ensureStorage();
  AuthStorage& s = *storage_;
  co_await s.writeString(QStringLiteral("user_id"), profile.id);
  co_await s.writeString(QStringLiteral("username"), profile.username);
  co_await s.writeString(QStringLiteral("email"), profile.email);
  co_await s.writeString(QStringLiteral("nickname"), profile.nickname);
  co_await s.writeString(QStringLiteral("introduction"), profile.introduction);
  co_await s.writeString(QStringLiteral("avatar_url"), profile.avatarUrlText());
  co_await s.writeUsernameModified(profile.usernameModified);
  co_await s.writeString(QStringLiteral("phone_e164"), profile.phoneE164);
  co_await s.writeString(QStringLiteral("phone_country"), profile.phoneCountry);
}

QCoro::Task<> AuthService::replaceCurrentUser(UserProfile profile) {
  setCurrentUser(profile);
  co_await saveUserProfile(std::move(profile));
}

QCoro::Task<> AuthService::saveAccountSnapshot() {
  try {
    ensureStorage();
    if (!currentUser_ || currentUser_->id.trimmed().isEmpty()) co_return;
    const QString refresh = refreshToken_.value_or(QString()).trimmed();
    if (refresh.isEmpty()) co_return;
    const ProfileKeyValueStore& store = storage_->keyValueStore();
    SavedAccount account;
    account.userId = currentUser_->id;
    account.username = currentUser_->username;
    account.nickname = currentUser_->nickname;
    account.email = currentUser_->email;
    account.avatarUrl = currentUser_->avatarUrlText();
    account.introduction = currentUser_->introduction;
    account.usernameModified = currentUser_->usernameModified;
    account.phoneE164 = currentUser_->phoneE164;
    account.phoneCountry = currentUser_->phoneCountry;
    account.accessToken = accessToken_.value_or(QString());
    account.refreshToken = refresh;
    account.accessExpiresAtMs = accessExpiresAtMs_.value_or(0);
    account.region = readStoredRegion(store).value_or(QString());
    account.apiEndpoint = client_->baseUrl();
    account.wsEndpoint = readStoredWsEndpoint(store).value_or(QString());
    account.lastActiveAtMs = clock_->nowMs();
    co_await savedAccounts_->upsert(account);
  } catch (const std::exception& e) {
    diagnosticLog(QStringLiteral("Saved account snapshot error: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<> AuthService::clearCredentials() {
  ensureStorage();
  setAccessToken(std::nullopt);
  refreshToken_.reset();
  accessExpiresAtMs_.reset();
  setCurrentUser(std::nullopt);
  setLoggedIn(false);
  co_await storage_->clearAll();
}

// --- Sign-in and sign-out ----------------------------------------------------------

Json AuthService::deviceInfoPayload() const {
  Json info = Json::object();
  info["device_id"] = utf8(hooks_.deviceIdentityId ? hooks_.deviceIdentityId() : QString());
  info["platform"] = "windows";  // the wire name the back end knows this client by
  return info;
}

QCoro::Task<ApiResult<>> AuthService::applyAuthGrant(HttpResult reply, QString fallbackMessage) {
  // A transport failure (no reply, a status the client refused) maps like
  // every other failed call.
  if (!reply.ok()) co_return authApiResultFromError(reply.error(), fallbackMessage);
  const HttpResponse& response = reply.response();
  const qint64 status = response.statusCode;
  const std::optional<Json> body = asJsonObject(response.data);
  if (status != 200 || !body) {
    diagnosticLog(QStringLiteral("❌ Auth grant invalid HTTP response: status=%1 has_body=%2")
                      .arg(status)
                      .arg(boolText(body.has_value())));
    co_return ApiResult<>::failure(kApiCodeNoBusinessCode, status, fallbackMessage);
  }
  const qint64 code = parseIntOr(jsonField(*body, "code"), kApiCodeNoBusinessCode);
  if (code != 0) {
    const QString message = messageFromBody(*body, fallbackMessage);
    diagnosticLog(
        QStringLiteral("❌ Auth grant business failure: status=%1 code=%2 msg=%3").arg(status).arg(code).arg(message));
    co_return ApiResult<>::failure(code, status, message);
  }
  const std::optional<Json> data = asJsonObject(jsonField(*body, "data"));
  if (!data) {
    diagnosticLog(QStringLiteral("❌ Auth grant missing data payload: status=%1 code=0").arg(status));
    co_return ApiResult<>::failure(kApiCodeNoBusinessCode, status, fallbackMessage);
  }
  const QString nextUserId = trimmedText(jsonField(jsonField(*data, "user"), "id"));
  diagnosticLog(QStringLiteral("🔐 Auth grant payload accepted: status=%1 code=0 next_user_id=%2")
                    .arg(status)
                    .arg(orDash(nextUserId)));
  const auto alive = alive_.guard();
  const bool applied = co_await applyAuthPayload(*data);
  if (!alive) co_return ApiResult<>::failure(kApiCodeNoBusinessCode, status, fallbackMessage);
  if (applied) {
    diagnosticLog(QStringLiteral("✅ Auth grant applied: next_user_id=%1 logged_in=%2 route=%3")
                      .arg(orDash(nextUserId), boolText(isLoggedIn_), currentRoute()));
    co_return ApiResult<>::success(std::nullopt, status ? status : 200);
  }
  diagnosticLog(QStringLiteral("❌ Auth grant apply returned false: next_user_id=%1 route=%2")
                    .arg(orDash(nextUserId), currentRoute()));
  co_return ApiResult<>::failure(kApiCodeNoBusinessCode, status, fallbackMessage);
}

QCoro::Task<bool> AuthService::applyAuthPayload(Json payload) {
  auto gate = std::make_shared<Gate>();
  applyGate_ = gate;
  const auto alive = alive_.guard();
  const bool applied = co_await installPayload(std::move(payload));
  gate->released.set();
  if (alive && applyGate_ == gate) applyGate_.reset();
  co_return applied;
}

QCoro::Task<bool> AuthService::installPayload(Json payload) {
  ensureStorage();
  const auto alive = alive_.guard();
  // Everything is read and checked before the first change, so a bad payload
  // changes nothing.
  const QString access = valueText(jsonField(payload, "access_token"));
  const QString refresh = valueText(jsonField(payload, "refresh_token"));
  const qint64 expiresIn = parseIntOr(jsonField(payload, "expires_in"), 0);
  Json userJson = jsonField(payload, "user");
  if (userJson.is_null()) userJson = Json::object();
  const QString nextUserId = userJson.is_object() ? trimmedText(jsonField(userJson, "id")) : QString();
  const std::optional<UserProfile> profile =
      userJson.is_object() ? UserProfile::fromJson(userJson) : std::optional<UserProfile>();
  QString wsEndpoint = trimmedText(jsonField(payload, "ws_endpoint"));
  const QString region = trimmedText(jsonField(payload, "region"));

  const QString currentId = currentUserId().value_or(QString()).trimmed();
  const bool hadActiveSession = isLoggedIn_ && !accessToken_.value_or(QString()).trimmed().isEmpty();
  const bool sameUserReauth = hadActiveSession && !currentId.isEmpty() && currentId == nextUserId;
  diagnosticLog(QStringLiteral("🔐 Apply auth payload start: next_user_id=%1 current_user_id=%2 same_user_reauth=%3 "
                               "had_active_session=%4 route=%5")
                    .arg(orDash(nextUserId), orDash(currentId), boolText(sameUserReauth), boolText(hadActiveSession),
                         currentRoute()));
  if (access.isEmpty() || refresh.isEmpty() || nextUserId.isEmpty()) {
    diagnosticLog(
        QStringLiteral("❌ Apply auth payload rejected: missing_access=%1 missing_refresh=%2 missing_user_id=%3")
            .arg(boolText(access.isEmpty()), boolText(refresh.isEmpty()), boolText(nextUserId.isEmpty())));
    co_return false;
  }
  if (!profile) {
    diagnosticLog(QStringLiteral("❌ Apply auth payload rejected: malformed user"));
    co_return false;
  }
  if (!wsEndpoint.isEmpty() && !isSafeEndpoint(wsEndpoint)) {
    diagnosticLog(QStringLiteral("⚠️ Refused IM endpoint without transport security: ") + wsEndpoint);
    wsEndpoint.clear();
  }

  std::optional<QString> failure;
  try {
    if (!sameUserReauth) {
      diagnosticLog(QStringLiteral("🔐 Apply auth payload resetting runtime services"));
      co_await resetUserServices();
      if (!alive) co_return false;
    }
    co_await saveTokens(access, expiresIn, refresh);
    if (!alive) co_return false;
    diagnosticLog(QStringLiteral("🔐 Apply auth payload persisted tokens: next_user_id=%1 expires_in=%2")
                      .arg(nextUserId)
                      .arg(expiresIn));
    // The IM endpoint the answer names is where this session's link lives,
    // whether or not the answer names a region: a back end that leaves the
    // region out would otherwise leave the link on the built-in endpoint.
    if (!region.isEmpty() || !wsEndpoint.isEmpty()) {
      const ProfileKeyValueStore store = storage_->keyValueStore();
      const QString api = client_->baseUrl();
      const QString wsToStore = !wsEndpoint.isEmpty() ? wsEndpoint : readStoredWsEndpoint(store).value_or(QString());
      co_await saveEndpoints(store, api, wsToStore);
      if (!alive) co_return false;
      if (!wsToStore.isEmpty() && hooks_.imSetWsEndpoint) hooks_.imSetWsEndpoint(wsToStore);
    }
    co_await switchUserNamespace(nextUserId);
    if (!alive) co_return false;
    setCurrentUser(*profile);
    co_await saveUserProfile(*profile);
    if (!alive) co_return false;
    setLoggedIn(true);
    diagnosticLog(
        QStringLiteral("✅ Apply auth payload marked login: next_user_id=%1 route=%2").arg(nextUserId, currentRoute()));
    co_await saveAccountSnapshot();
    if (!alive) co_return false;
    if (hooks_.imReloadForUser) {
      std::optional<QString> reloadFailure;
      try {
        co_await hooks_.imReloadForUser();
      } catch (const std::exception& e) {
        reloadFailure = QString::fromUtf8(e.what());
      }
      if (reloadFailure) diagnosticLog(QStringLiteral("Load sessions after auth failed: ") + *reloadFailure);
    }
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!failure) co_return true;

  // A half-applied sign-in would mix two users' state: undo to signed out.
  diagnosticLog(QStringLiteral("❌ Apply auth payload error: ") + *failure);
  if (!alive) co_return false;
  cancelRefreshTimer();
  co_await clearCredentials();
  if (!alive) co_return false;
  try {
    co_await switchUserNamespace(std::nullopt);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  co_return false;
}

QCoro::Task<> AuthService::resetUserServices() {
  if (hooks_.resetUserServices) co_await hooks_.resetUserServices();
}

QCoro::Task<> AuthService::switchUserNamespace(std::optional<QString> userId) {
  if (hooks_.switchUserNamespace) co_await hooks_.switchUserNamespace(std::move(userId));
}

QCoro::Task<> AuthService::logout(bool notifyServer) {
  ensureStorage();
  cancelRefreshTimer();
  const auto alive = alive_.guard();
  std::optional<QString> failure;
  try {
    if (notifyServer) {
      co_await notifyServerLogout();
      if (!alive) co_return;
    }
    const QString id = currentUserId().value_or(QString()).trimmed();
    if (!id.isEmpty()) co_await savedAccounts_->clearTokensOf(id);
    if (!alive) co_return;
    co_await clearCredentials();
    if (!alive) co_return;
    co_await resetUserServices();
    if (!alive) co_return;
    co_await clearStoredEndpoints(storage_->keyValueStore());
    co_await switchUserNamespace(std::nullopt);
    diagnosticLog(QStringLiteral("✅ Logged out"));
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (failure) diagnosticLog(QStringLiteral("Logout error: ") + *failure);
}

QCoro::Task<> AuthService::notifyServerLogout() {
  const QString token = accessToken_.value_or(QString());
  if (token.isEmpty()) co_return;
  Json body = Json::object();
  body["device_id"] = utf8(hooks_.deviceIdentityId ? hooks_.deviceIdentityId() : QString());
  HttpRequest request = HttpRequest::post(QStringLiteral("/auth/logout"), body);
  request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
  const HttpResult result = co_await client_->send(request);
  if (!result.ok()) diagnosticLog(QStringLiteral("Logout notify ignored: ") + result.error().message);
}

// --- Regions and sign-in requests --------------------------------------------------

QCoro::Task<ApiResult<AuthMethods>> AuthService::loadAuthMethods(QString region) {
  HttpRequest request = HttpRequest::get(QStringLiteral("/auth/methods"));
  if (!region.isEmpty()) request.query.append({QStringLiteral("region"), region});
  const HttpResult result = co_await requestWithTimeout(request);
  QString fallback = i18n("auth_methods_fetch_failed");
  if (fallback == QLatin1String("auth_methods_fetch_failed")) fallback = QStringLiteral("Failed to load auth methods");
  if (!result.ok()) co_return authApiResultFromError<AuthMethods>(result.error(), fallback);
  const HttpResponse& response = result.response();
  const qint64 status = response.statusCode;
  const std::optional<Json> body = asJsonObject(response.data);
  if (status != 200 || !body) co_return ApiResult<AuthMethods>::failure(kApiCodeNoBusinessCode, status, fallback);
  const qint64 code = parseIntOr(jsonField(*body, "code"), kApiCodeNoBusinessCode);
  if (code != 0) co_return ApiResult<AuthMethods>::failure(code, status, messageFromBody(*body, fallback));
  const std::optional<Json> data = asJsonObject(jsonField(*body, "data"));
  if (!data) co_return ApiResult<AuthMethods>::failure(kApiCodeNoBusinessCode, status, fallback);
  co_return ApiResult<AuthMethods>::success(AuthMethods::fromJson(*data), status ? status : 200);
}

QCoro::Task<HttpResult> AuthService::requestWithTimeout(HttpRequest request) {
  CancelToken cancel;
  request.cancel = cancel;
  auto timer = clock_->singleShot(kAuthRequestTimeoutMs, [cancel] { cancel.cancel(kAuthTimeoutReason); });
  const QString baseUrl = client_->baseUrl();
  HttpResult result = co_await client_->send(request);
  if (result.ok()) co_return result;
  const HttpError& error = result.error();
  if (error.kind == HttpErrorKind::Cancelled && cancel.reason().contains(kAuthTimeoutReason)) {
    HttpError timedOut = error;
    timedOut.kind = HttpErrorKind::ReceiveTimeout;
    timedOut.message = QStringLiteral("Auth request timed out");
    diagnosticLog(QStringLiteral("⏱️ Auth request timed out: method=%1 path=%2 base=%3")
                      .arg(QString::fromLatin1(request.method), request.path, baseUrl));
    co_return HttpResult(std::move(timedOut));
  }
  co_return result;
}

QCoro::Task<HttpResult> AuthService::getWithTimeout(QString path) { return requestWithTimeout(HttpRequest::get(path)); }

QCoro::Task<HttpResult> AuthService::postWithTimeout(QString path, Json body) {
  return requestWithTimeout(HttpRequest::post(path, std::move(body)));
}

// --- Saved accounts ---------------------------------------------------------------

QCoro::Task<std::optional<SavedAccount>> AuthService::findSavedAccount(QString userId) {
  ensureStorage();
  const QString id = userId.trimmed();
  if (id.isEmpty()) co_return std::nullopt;
  const QList<SavedAccount> accounts = co_await savedAccounts_->readAllQueued();
  for (const SavedAccount& a : accounts) {
    if (a.userId == id) co_return a;
  }
  co_return std::nullopt;
}

QCoro::Task<> AuthService::suspendForAccountAdd() {
  if (!isLoggedIn_) co_return;
  ensureStorage();
  const auto alive = alive_.guard();
  co_await saveAccountSnapshot();
  if (!alive) co_return;
  cancelRefreshTimer();
  co_await clearCredentials();
  if (!alive) co_return;
  co_await resetUserServices();
  if (!alive) co_return;
  co_await clearStoredEndpoints(storage_->keyValueStore());
  co_await switchUserNamespace(std::nullopt);
  diagnosticLog(QStringLiteral("✅ Current session suspended locally for account add"));
}

QCoro::Task<AccountSwitchOutcome> AuthService::switchToSavedAccount(QString userId) {
  const QString id = userId.trimmed();
  if (id.isEmpty() || isSwitchingAccount_) co_return AccountSwitchOutcome::failed;
  if (isLoggedIn_ && currentUserId().value_or(QString()) == id) co_return AccountSwitchOutcome::success;
  setSwitching(true);  // also guards the look-up below against a second switch
  const auto alive = alive_.guard();
  const std::optional<SavedAccount> account = co_await findSavedAccount(id);
  if (!alive) co_return AccountSwitchOutcome::failed;
  AccountSwitchOutcome outcome = AccountSwitchOutcome::needLogin;
  if (account && !account->refreshToken.trimmed().isEmpty() && !account->accessToken.trimmed().isEmpty()) {
    outcome = co_await runSwitch(*account);
    if (!alive) co_return outcome;
  }
  setSwitching(false);
  co_return outcome;
}

QCoro::Task<AccountSwitchOutcome> AuthService::runSwitch(SavedAccount account) {
  ensureStorage();
  const auto alive = alive_.guard();
  ProfileKeyValueStore store = storage_->keyValueStore();
  // What a failed switch returns to: the settings and the session in use.
  const std::optional<QString> previousRegion = store.getString(QString::fromLatin1(kAppRegionKey));
  const std::optional<QString> previousApi = store.getString(QString::fromLatin1(kAppApiEndpointKey));
  const std::optional<QString> previousWs = store.getString(QString::fromLatin1(kAppWsEndpointKey));
  const QString previousBaseUrl = client_->baseUrl();
  const bool wasLoggedIn = isLoggedIn_;
  const std::optional<UserProfile> previousUser = currentUser_;
  const QString previousAccess = accessToken_.value_or(QString());
  const QString previousRefresh = refreshToken_.value_or(QString());
  const qint64 previousExpiry = accessExpiresAtMs_.value_or(0);

  std::optional<QString> failure;
  bool applied = false;
  try {
    if (isLoggedIn_) {
      co_await saveAccountSnapshot();
      if (!alive) co_return AccountSwitchOutcome::failed;
    }
    cancelRefreshTimer();
    const QString region = account.region.trimmed();
    if (!region.isEmpty()) co_await saveRegion(store, region);
    QString api = account.apiEndpoint.trimmed();
    if (!api.isEmpty() && !isSafeEndpoint(api)) {
      diagnosticLog(QStringLiteral("⚠️ Refused saved API endpoint without transport security: ") + api);
      api.clear();
    }
    const QString apiBaseUrl = api.isEmpty() ? client_->baseUrl() : api;
    if (!setApiBaseUrl(apiBaseUrl)) throw std::runtime_error("invalid API base URL: " + utf8(apiBaseUrl));
    QString ws = account.wsEndpoint;
    if (!ws.trimmed().isEmpty() && !isSafeEndpoint(ws.trimmed())) {
      diagnosticLog(QStringLiteral("⚠️ Refused saved IM endpoint without transport security: ") + ws);
      ws.clear();
    }
    co_await saveEndpoints(store, apiBaseUrl, ws);
    if (!alive) co_return AccountSwitchOutcome::failed;
    if (!ws.trimmed().isEmpty() && hooks_.imSetWsEndpoint) hooks_.imSetWsEndpoint(ws.trimmed());

    qint64 expiresIn = (account.accessExpiresAtMs - clock_->nowMs()) / 1000;
    if (expiresIn < 1) expiresIn = 1;
    UserProfile user;
    user.id = account.userId;
    user.username = account.username;
    user.email = account.email;
    user.nickname = account.nickname;
    user.introduction = account.introduction;
    user.avatarUrl = account.avatarUrl;
    user.usernameModified = account.usernameModified;
    user.phoneE164 = account.phoneE164;
    user.phoneCountry = account.phoneCountry;
    Json payload = Json::object();
    payload["access_token"] = utf8(account.accessToken);
    payload["refresh_token"] = utf8(account.refreshToken);
    payload["expires_in"] = expiresIn;
    payload["user"] = user.toJson();
    applied = co_await applyAuthPayload(payload);
    if (!alive) co_return AccountSwitchOutcome::failed;
    if (applied) {
      const TokenRefreshStatus status = co_await ensureFreshToken(true);
      if (!alive) co_return AccountSwitchOutcome::failed;
      if (status == TokenRefreshStatus::invalidSession) {
        co_await savedAccounts_->clearTokensOf(account.userId);
        co_await logout(false);
        co_return AccountSwitchOutcome::needLogin;
      }
      co_await saveAccountSnapshot();
      const QString statusName =
          status == TokenRefreshStatus::ready ? QStringLiteral("ready") : QStringLiteral("temporaryFailure");
      diagnosticLog(QStringLiteral("✅ Switched to saved account: %1 status=%2").arg(account.userId, statusName));
      co_return AccountSwitchOutcome::success;
    }
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (failure) diagnosticLog(QStringLiteral("❌ Switch saved account error: ") + *failure);
  if (!alive) co_return AccountSwitchOutcome::failed;

  // Back to the account the user was on: its region, server and endpoints,
  // and its session when the failed attempt had already put it aside.
  diagnosticLog(QStringLiteral("🔐 Switch failed, restoring the previous account's settings"));
  auto restore = [&store](const char* key, const std::optional<QString>& value) -> QCoro::Task<> {
    if (value) {
      co_await store.setString(QString::fromLatin1(key), *value);
    } else {
      co_await store.remove(QString::fromLatin1(key));
    }
  };
  co_await restore(kAppRegionKey, previousRegion);
  co_await restore(kAppApiEndpointKey, previousApi);
  co_await restore(kAppWsEndpointKey, previousWs);
  if (!alive) co_return AccountSwitchOutcome::failed;
  setApiBaseUrl(previousBaseUrl);
  if (hooks_.imSetWsEndpoint) {
    const QString ws = readStoredWsEndpoint(store).value_or(QString()).trimmed();
    hooks_.imSetWsEndpoint(ws.isEmpty() ? builtInWsEndpoint(loadStoredRegion(store)) : ws);
  }
  const bool previousStillSignedIn = wasLoggedIn && isLoggedIn_ && previousUser && currentUserId() == previousUser->id;
  if (previousStillSignedIn) {
    scheduleTokenRefresh();
  } else if (wasLoggedIn && previousUser && !previousRefresh.isEmpty()) {
    Json payload = Json::object();
    payload["access_token"] = utf8(previousAccess);
    payload["refresh_token"] = utf8(previousRefresh);
    payload["expires_in"] = std::max<qint64>(1, (previousExpiry - clock_->nowMs()) / 1000);
    payload["user"] = previousUser->toJson();
    co_await applyAuthPayload(payload);
  }
  co_return AccountSwitchOutcome::failed;
}

QCoro::Task<> AuthService::removeSavedAccount(QString userId) {
  const QString id = userId.trimmed();
  if (id.isEmpty()) co_return;
  ensureStorage();
  const bool wasCurrent = isLoggedIn_ && currentUserId().value_or(QString()) == id;
  const auto alive = alive_.guard();
  co_await savedAccounts_->remove(id);
  if (!alive) co_return;
  if (wasCurrent) co_await logout(true);
}

// --- HTTP set-up ---------------------------------------------------------------------

void AuthService::attachHttpClient(HttpClient* client) {
  if (!client) return;
  attachedClients_.emplace_back(client);
  const QString base = client_->baseUrl().trimmed();
  if (!base.isEmpty()) client->setBaseUrl(base);
  installAuthInterceptor(client);
}

void AuthService::installAuthInterceptor(HttpClient* client) {
  QPointer<AuthService> self(this);
  QPointer<HttpClient> target(client);
  HttpInterceptor interceptor;
  interceptor.onRequest = [self](HttpRequest request) {
    return self ? self->onRequest(std::move(request)) : passRequest(std::move(request));
  };
  interceptor.onError = [self, target](HttpError error) {
    return (self && target) ? self->onError(target.data(), std::move(error)) : passError(std::move(error));
  };
  client->addInterceptor(std::move(interceptor));
}

void AuthService::installLocaleInterceptor(HttpClient* client) {
  QPointer<AuthService> self(this);
  HttpInterceptor interceptor;
  interceptor.onRequest = [self](HttpRequest request) {
    if (self) request.headers.set(QStringLiteral("X-App-Locale"), self->localeTag());
    return passRequest(std::move(request));
  };
  client->addInterceptor(std::move(interceptor));
}

bool AuthService::setApiBaseUrl(const QString& url) {
  const QString trimmed = url.trimmed();
  if (trimmed.isEmpty()) return true;
  if (!client_->setBaseUrl(trimmed)) {
    diagnosticLog(QStringLiteral("⚠️ Refused API base URL: ") + trimmed);
    return false;
  }
  for (const QPointer<HttpClient>& client : attachedClients_) {
    if (client) client->setBaseUrl(trimmed);
  }
  Q_EMIT apiBaseUrlChanged(trimmed);
  return true;
}

QCoro::Task<> AuthService::awaitReady() {
  if (!applyGate_) co_return;
  std::shared_ptr<Gate> gate = applyGate_;
  co_await gate->released.wait();
}

QCoro::Task<InterceptorVerdict> AuthService::onRequest(HttpRequest request) {
  const auto alive = alive_.guard();
  co_await awaitReady();
  if (!alive) co_return InterceptorVerdict::next(std::move(request));
  request.headers.set(QStringLiteral("X-App-Locale"), localeTag());
  if (!request.flag(kSkipAuthRefresh)) {
    co_await ensureValidToken();
    if (!alive) co_return InterceptorVerdict::next(std::move(request));
  }
  const QString token = accessToken_.value_or(QString());
  if (!token.isEmpty()) request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
  co_return InterceptorVerdict::next(std::move(request));
}

QCoro::Task<InterceptorVerdict> AuthService::onError(HttpClient* client, HttpError error) {
  const auto alive = alive_.guard();
  QPointer<HttpClient> target(client);
  const int status = error.statusCode();
  const bool authRetry = error.request.flag(kAuthRetry);
  const bool skipRefresh = error.request.flag(kSkipAuthRefresh);
  const QString requestToken = bearerTokenOfRequest(error.request);

  if (status == 401 && !skipRefresh && !authRetry) {
    // A request sent with a token that has been replaced since then needs no
    // refresh of its own: the 401s of one burst share the one refresh.
    const QString current = accessToken_.value_or(QString());
    TokenRefreshStatus outcome = TokenRefreshStatus::ready;
    if (requestToken.isEmpty() || current.isEmpty() || requestToken == current) {
      outcome = co_await ensureFreshToken(true);
      if (!alive || !target) co_return InterceptorVerdict::next(std::move(error));
    }
    const QString token = accessToken_.value_or(QString());
    if (outcome == TokenRefreshStatus::ready && !token.isEmpty()) {
      HttpResult replay = co_await retryWithNewToken(target.data(), error.request, token);
      if (replay.ok()) co_return InterceptorVerdict::resolve(replay.response());
      co_return InterceptorVerdict::next(replay.error());
    }
    if (outcome == TokenRefreshStatus::invalidSession && !requestToken.isEmpty()) handleUnauthorized(requestToken);
    co_return InterceptorVerdict::next(std::move(error));
  }
  if (status == 401 && !requestToken.isEmpty()) handleUnauthorized(requestToken);
  co_return InterceptorVerdict::next(std::move(error));
}

QCoro::Task<HttpResult> AuthService::retryWithNewToken(HttpClient* client, HttpRequest request, QString token) {
  request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
  request.setFlag(kAuthRetry, true);
  co_return co_await client->send(std::move(request));
}

void AuthService::handleUnauthorized(std::optional<QString> requestToken) {
  if (!isLoggedIn_) return;
  const QString token = requestToken.value_or(QString()).trimmed();
  const QString current = accessToken_.value_or(QString()).trimmed();
  if (!token.isEmpty() && !current.isEmpty() && token != current) {
    diagnosticLog(QStringLiteral("⚠️ Ignore stale 401 response from an old token."));
    return;
  }
  if (handlingUnauthorized_) return;
  handlingUnauthorized_ = true;
  diagnosticLog(QStringLiteral("🔒 401 Unauthorized detected. Clearing session: route=%1 user_id=%2")
                    .arg(currentRoute(), orDash(currentUserId().value_or(QString()))));
  runUnauthorizedSignOut();
}

QCoro::Task<> AuthService::runUnauthorizedSignOut() {
  const auto alive = alive_.guard();
  co_await logout(false);
  if (!alive) co_return;
  handlingUnauthorized_ = false;
  Q_EMIT unauthorizedSignOutFinished();
  const QString route = currentRoute();
  if (route != kLoginRoute) {
    diagnosticLog(QStringLiteral("🧭 Unauthorized flow navigating to login from route=") + route);
    if (hooks_.navigateToLogin) hooks_.navigateToLogin();
  }
}

}  // namespace nolu
