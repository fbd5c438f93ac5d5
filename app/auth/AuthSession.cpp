/*
 * Keeps the signed-in session: tokens, expiry and user in memory, with a copy in the storage. A
 * session arrives from the storage at start or from a sign-in payload, is renewed by a timer or on
 * demand, and ends in logout(). Refreshes for the same refresh token share one request, and a
 * reply that arrives after the session has changed is dropped. Since the object can be destroyed
 * at a suspension point, coroutines take a guard beforehand and test it before they touch members
 * again. Failures are sorted into temporary ones, which keep the session, and an invalid session,
 * which ends it.
 */
#include "auth/AuthSession.h"

#include "auth/AsyncEvent.h"
#include "auth/AuthErrors.h"
#include "auth/AuthStorage.h"
#include "auth/Regions.h"
#include "auth/SavedAccountStore.h"
#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"

namespace nolu {

namespace {

const QString kLoginRoute = QStringLiteral("/login");

QString boolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
QString orDash(const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; }

// The text of a payload value: "" for null, a text as it is, other values in
// their text form.
QString valueText(const Json& value) {
  // A missing token thus becomes an empty text, which the isEmpty checks in refreshTokens and
  // installPayload catch.
  if (value.is_null()) return QString();
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return jsonTextForm(value);
}

std::string utf8(const QString& s) { return s.toStdString(); }

}  // namespace

// A pending completion that requests wait on while a session is installed.
class AuthSession::Gate {
 public:
  // Waiters hold the gate by shared pointer, so it outlives the reset of applyGate_ until the last
  // of them has resumed.
  AsyncEvent released;
};

// The one running refresh, shared by every caller that needs it.
class AuthSession::RefreshFlight {
 public:
  // The refresh token the request was started with. It identifies the session, so callers of
  // another session do not join this flight.
  QString refreshToken;
  AsyncEvent done;
  // Valid once done is set; it must be written before that.
  TokenRefreshStatus result = TokenRefreshStatus::temporaryFailure;
};

AuthSession::AuthSession(HttpClient& client, AuthStorage& storage, SavedAccountStore& savedAccounts,
                         const AuthServiceDeps& deps, Clock& clock, QObject* parent)
    : QObject(parent), client_(client), storage_(storage), savedAccounts_(savedAccounts), deps_(deps), clock_(clock) {}

AuthSession::~AuthSession() = default;

// Reads all values first, then fills the memory state, opens the user's database and refreshes an
// expired token. Without both an access token and a user id there is no session, and no user
// database is left open. A temporary refresh failure keeps the user signed in, so the client can
// start offline.
QCoro::Task<> AuthSession::loadStoredAuth() {
  const auto alive = alive_.guard();
  try {
    AuthStorage& s = storage_;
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
    // The refresh token and expiry are set before setAccessToken, whose signal may make a listener
    // ask for them.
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
    // Comes after tokens and user, so a listener of isLoggedInChanged finds both in place.
    setLoggedIn(true);
    co_await switchUserNamespace(*userId);
    // The database switch may take a while, and the session can be destroyed during it.
    if (!alive) co_return;
    diagnosticLog(QStringLiteral("✅ Loaded stored auth: userId=") + *userId);
    if (isAccessTokenExpired()) {
      const TokenRefreshStatus status = co_await ensureFreshToken(true);
      if (!alive) co_return;
      if (status == TokenRefreshStatus::temporaryFailure) {
        diagnosticLog(QStringLiteral("⚠️ Startup refresh failed temporarily, keep local session"));
      } else if (status == TokenRefreshStatus::invalidSession) {
        diagnosticLog(QStringLiteral("⚠️ Startup refresh found invalid session, clearing"));
        // The server has just refused this session, so it is not told about the sign-out.
        co_await logout(false);
        co_return;
      }
    }
    // The session may have ended during the refresh, hence the test. After a successful refresh
    // this merely replaces the timer saveTokens has set. After a temporary failure with a known
    // expiry in the past, it arms a new try in 1000 ms.
    if (isLoggedIn_) scheduleTokenRefresh();
  } catch (const std::exception& e) {
    // Errors end here and do not reach init(). State that was set before the error stays.
    diagnosticLog(QStringLiteral("Load stored auth error: ") + QString::fromUtf8(e.what()));
  }
}

// --- Observable state ------------------------------------------------------------

std::optional<QString> AuthSession::currentUserId() const {
  if (!currentUser_) return std::nullopt;
  return currentUser_->id;
}

QString AuthSession::currentRoute() const { return deps_.currentRoute(); }

void AuthSession::setLoggedIn(bool value) {
  // Setting the same value again emits nothing. The new value is stored before the signal, so
  // listeners already read it.
  if (isLoggedIn_ == value) return;
  isLoggedIn_ = value;
  Q_EMIT isLoggedInChanged(value);
}

void AuthSession::setCurrentUser(std::optional<UserProfile> user) {
  // Compares the whole profile, so a changed nickname for the same id is announced too.
  if (currentUser_ == user) return;
  currentUser_ = std::move(user);
  Q_EMIT currentUserChanged();
}

void AuthSession::setAccessToken(std::optional<QString> token) {
  if (accessToken_ == token) return;
  accessToken_ = std::move(token);
  Q_EMIT accessTokenChanged();
}

// --- Tokens ---------------------------------------------------------------------

bool AuthSession::isAccessTokenExpired() const {
  // An unknown expiry counts as expired, which leads to a refresh instead of trust in a token of
  // unknown age.
  if (!accessExpiresAtMs_ || *accessExpiresAtMs_ <= 0) return true;
  return clock_.nowMs() >= *accessExpiresAtMs_;
}

bool AuthSession::isAccessTokenExpiringSoon() const {
  if (!accessExpiresAtMs_ || *accessExpiresAtMs_ <= 0) return true;
  // The boundary counts as soon: with exactly kRefreshMarginMs left, the token is already due.
  return *accessExpiresAtMs_ - clock_.nowMs() <= kRefreshMarginMs;
}

bool AuthSession::hasAccessTokenValidFor(qint64 marginMs) const {
  if (!accessToken_ || accessToken_->trimmed().isEmpty()) return false;
  if (!accessExpiresAtMs_ || *accessExpiresAtMs_ <= 0) return false;
  // Strictly more than the margin must be left. With a margin of 300000 ms, 300000 left gives
  // false and 300001 gives true; with margin 0, a token that expires right now is not valid.
  return marginMs < *accessExpiresAtMs_ - clock_.nowMs();
}

// Decides without a request where it can: no access token means invalidSession, and a token
// outside the margin means ready unless force is set. Otherwise a refresh is due, and without a
// refresh token the result is invalidSession even if the access token still has some minutes left.
QCoro::Task<TokenRefreshStatus> AuthSession::ensureFreshToken(bool force) {
  if (!accessToken_ || accessToken_->isEmpty()) co_return TokenRefreshStatus::invalidSession;
  if (!force && !isAccessTokenExpiringSoon()) co_return TokenRefreshStatus::ready;
  if (refreshToken_ && !refreshToken_->isEmpty()) co_return co_await refreshSingleFlight();
  co_return TokenRefreshStatus::invalidSession;
}

// False also covers a temporary failure; callers that must tell it from a lost session use
// ensureFreshToken.
QCoro::Task<bool> AuthSession::ensureValidToken() {
  co_return (co_await ensureFreshToken(false)) == TokenRefreshStatus::ready;
}

// The first caller starts the request and later callers with the same refresh token wait for its
// result. Without this, several requests would spend the same refresh token at the same time.
QCoro::Task<TokenRefreshStatus> AuthSession::refreshSingleFlight() {
  const QString refresh = refreshToken_.value_or(QString());
  // A refresh of another session (the one before a switch) is not shared.
  if (refreshInFlight_ && refreshInFlight_->refreshToken == refresh) {
    // The local copy keeps the flight alive, since refreshInFlight_ may be reset or replaced
    // before this caller resumes.
    std::shared_ptr<RefreshFlight> flight = refreshInFlight_;
    co_await flight->done.wait();
    co_return flight->result;
  }
  auto flight = std::make_shared<RefreshFlight>();
  flight->refreshToken = refresh;
  // Set before the wait, so calls that arrive while the request runs find the flight.
  refreshInFlight_ = flight;
  const auto alive = alive_.guard();
  const TokenRefreshStatus status = co_await refreshTokens();
  // The result goes in before the event is set, because waiters read it as soon as they are
  // released.
  flight->result = status;
  flight->done.set();
  // A session change may have put a newer flight here, which must stay. The guard comes first, as
  // the member must not be read once the session is destroyed.
  if (alive && refreshInFlight_ == flight) refreshInFlight_.reset();
  co_return status;
}

// Sends one refresh request and installs its tokens. It does not share a running request;
// refreshSingleFlight does that and is the usual way in. The current session stays untouched until
// the reply has passed the checks below.
QCoro::Task<TokenRefreshStatus> AuthSession::refreshTokens() {
  const QString refresh = refreshToken_.value_or(QString());
  if (refresh.isEmpty()) co_return TokenRefreshStatus::invalidSession;
  const auto alive = alive_.guard();
  Json body = Json::object();
  body["refresh_token"] = utf8(refresh);
  const HttpResult result = co_await client_.send(HttpRequest::post(QStringLiteral("/auth/refresh"), body));
  // Nothing can be stored any more. A temporary failure is reported because it does not call for a
  // sign-out.
  if (!alive) co_return TokenRefreshStatus::temporaryFailure;

  if (!result.ok()) {
    const HttpError& error = result.error();
    diagnosticLog(QStringLiteral("❌ Refresh error: ") + error.message);
    const qint64 code = error.response ? parseIntOr(jsonField(error.response->data, "code"), 0) : 0;
    // Only status 401 or the code for an invalid refresh token ends the session. A 503 without a
    // body gives code 0 and so a temporary failure: the user stays signed in and a later try may
    // succeed.
    co_return (error.statusCode() == 401 || code == kApiCodeInvalidRefreshToken) ? TokenRefreshStatus::invalidSession
                                                                                 : TokenRefreshStatus::temporaryFailure;
  }
  const HttpResponse& response = result.response();
  const std::optional<Json> envelope = asJsonObject(response.data);
  const qint64 code =
      envelope ? parseIntOr(jsonField(*envelope, "code"), kApiCodeNoBusinessCode) : kApiCodeNoBusinessCode;
  if (response.statusCode != 200 || !envelope || code != 0) {
    diagnosticLog(QStringLiteral("❌ Refresh failed: ") + QString::fromUtf8(response.body));
    // The same two signs count here, for an error that arrived as a regular reply, such as status
    // 200 with the invalid-token code in its body.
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
  // The two tokens are replaced as a pair. If either is missing, the old pair stays in force.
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
  // The user is optional in a refresh reply. Without an id it is ignored and the current user
  // stays; with an id it has to be well formed.
  if (userJson.is_object() && !trimmedText(jsonField(userJson, "id")).isEmpty()) {
    user = UserProfile::fromJson(userJson);
    // Tested before the first change, so profile and tokens are still the old ones when this
    // fails.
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
  // Also arms the timer for the next refresh.
  co_await saveTokens(newAccess, expiresIn, newRefresh);
  if (!alive) co_return TokenRefreshStatus::temporaryFailure;
  diagnosticLog(QStringLiteral("✅ Token refreshed"));
  // Has to follow saveTokens, because the snapshot copies the tokens from memory. The saved
  // account would otherwise keep the replaced pair, and a later switch to it would use that.
  co_await saveAccountSnapshot();
  if (!alive) co_return TokenRefreshStatus::temporaryFailure;
  // Done last, when the new token is in force, so that the open link authenticates with it.
  deps_.link->sendReAuth();
  co_return TokenRefreshStatus::ready;
}

// Writes the storage first, then the memory state, and finally arms the refresh timer.
QCoro::Task<> AuthSession::saveTokens(QString accessToken, qint64 expiresInSec, QString refreshToken) {
  // Taken before the writes, so the time they need does not push the expiry back.
  const qint64 now = clock_.nowMs();
  const auto alive = alive_.guard();
  co_await storage_.writeString(QStringLiteral("access_token"), accessToken);
  co_await storage_.writeString(QStringLiteral("refresh_token"), refreshToken);
  // Seconds become an absolute time in milliseconds: at now = 1000000 a lifetime of 3600 gives
  // 4600000. Zero or a negative lifetime, which a missing expires_in also leads to, is replaced by
  // kDefaultExpiresInSec.
  const qint64 expiresAt = now + (expiresInSec <= 0 ? kDefaultExpiresInSec : expiresInSec) * 1000;
  co_await storage_.writeAccessExpiresAtMs(expiresAt);
  if (!alive) co_return;
  setAccessToken(accessToken);
  refreshToken_ = refreshToken;
  accessExpiresAtMs_ = expiresAt;
  scheduleTokenRefresh();
}

QCoro::Task<> AuthSession::setTokenExpiry(qint64 expiresInSec) {
  // Unlike in saveTokens, a lifetime of zero or less sets no default here: the known expiry and
  // its timer remain.
  if (expiresInSec <= 0) co_return;
  const qint64 expiresAt = clock_.nowMs() + expiresInSec * 1000;
  accessExpiresAtMs_ = expiresAt;
  const auto alive = alive_.guard();
  co_await storage_.writeAccessExpiresAtMs(expiresAt);
  if (!alive) co_return;
  scheduleTokenRefresh();
}

// May be called when no timer is set. Ownership is given up with release(), so the object is
// deleted later by the event loop and refreshTimer_ is free for a new timer at once.
void AuthSession::cancelRefreshTimer() {
  if (!refreshTimer_) return;
  refreshTimer_->stop();
  // The timer may be the one whose signal is running right now.
  refreshTimer_.release()->deleteLater();
}

// Replaces a timer that is already set, so at most one refresh is pending.
void AuthSession::armRefreshTimer(qint64 delayMs) {
  cancelRefreshTimer();
  refreshTimer_ = clock_.singleShot(delayMs, [this] { onRefreshTimer(); });
}

// Without a refresh token or a known expiry no timer runs afterwards, since the old one is
// cancelled before the tests.
void AuthSession::scheduleTokenRefresh() {
  cancelRefreshTimer();
  if (!refreshToken_ || refreshToken_->isEmpty()) return;
  if (!accessExpiresAtMs_ || *accessExpiresAtMs_ <= 0) return;
  // Fires kRefreshMarginMs before the expiry. If the margin were 300000 ms, a token with 3600000
  // ms left would be refreshed in 3300000 ms. Inside the margin the difference is zero or
  // negative, and a second's pause is used.
  qint64 delay = *accessExpiresAtMs_ - clock_.nowMs() - kRefreshMarginMs;
  if (delay <= 0) delay = 1000;
  armRefreshTimer(delay);
}

// Forces the refresh, so the result does not depend on whether the clock has quite reached the
// margin. On success nothing is left to do here, as saveTokens has armed the next timer.
QCoro::Task<> AuthSession::onRefreshTimer() {
  const auto alive = alive_.guard();
  const TokenRefreshStatus status = co_await ensureFreshToken(true);
  if (!alive) co_return;
  // The login test matters because the user may have signed out while the request ran; a retry
  // would then work for a session that is gone.
  if (status == TokenRefreshStatus::temporaryFailure && isLoggedIn_) {
    armRefreshTimer(kRetryAfterTemporaryFailureMs);
  } else if (status == TokenRefreshStatus::invalidSession && isLoggedIn_) {
    // Called without a token, so the stale-reply test does not apply and the sign-out goes ahead.
    handleUnauthorized();
  }
}

// Writes the storage alone; setting currentUser_ is the caller's part. The keys are the ones
// loadStoredAuth reads. After the first wait it uses just the storage reference and its own copy
// of the profile, so callers check their guards when it returns.
QCoro::Task<> AuthSession::saveUserProfile(UserProfile profile) {
  AuthStorage& s = storage_;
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

QCoro::Task<> AuthSession::replaceCurrentUser(UserProfile profile) {
  // Memory first, so the interface shows the new profile without waiting for the writes.
  setCurrentUser(profile);
  co_await saveUserProfile(std::move(profile));
}

// Copies the current session into the saved accounts, which is what makes a later switch back
// possible. Without a user id or refresh token there is nothing worth saving and the entry is left
// as it is. Errors are logged here, so a failed snapshot does not make installPayload undo a
// sign-in.
QCoro::Task<> AuthSession::saveAccountSnapshot() {
  try {
    if (!currentUser_ || currentUser_->id.trimmed().isEmpty()) co_return;
    const QString refresh = refreshToken_.value_or(QString()).trimmed();
    if (refresh.isEmpty()) co_return;
    const ProfileKeyValueStore& store = storage_.keyValueStore();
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
    // Region and link endpoint come from the storage, so new endpoints have to be saved before the
    // snapshot is taken, as installPayload does. The API endpoint is the one the client is using
    // now.
    account.region = readStoredRegion(store).value_or(QString());
    account.apiEndpoint = client_.baseUrl();
    account.wsEndpoint = readStoredWsEndpoint(store).value_or(QString());
    account.lastActiveAtMs = clock_.nowMs();
    co_await savedAccounts_.upsert(account);
  } catch (const std::exception& e) {
    diagnosticLog(QStringLiteral("Saved account snapshot error: ") + QString::fromUtf8(e.what()));
  }
}

// Empties the memory before the first wait. A refresh still running then finds another refresh
// token than its own and drops its result instead of bringing the session back. It does not stop
// the refresh timer; callers do that.
QCoro::Task<> AuthSession::clearCredentials() {
  setAccessToken(std::nullopt);
  refreshToken_.reset();
  accessExpiresAtMs_.reset();
  setCurrentUser(std::nullopt);
  setLoggedIn(false);
  co_await storage_.clearAll();
}

// --- Sign-in and sign-out ----------------------------------------------------------

Json AuthSession::deviceInfoPayload() const {
  Json info = Json::object();
  info["device_id"] = utf8(deps_.deviceIdentityId());
  info["platform"] = "windows";  // the wire name the back end knows this client by
  return info;
}

// Checks a sign-in reply in stages: transport, HTTP status and body, business code, data object.
// The data then goes to applyAuthPayload, and a failure at any stage becomes an ApiResult with a
// message for the user.
QCoro::Task<ApiResult<>> AuthSession::applyAuthGrant(HttpResult reply, QString fallbackMessage) {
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
  // The server's own message is preferred here; the fallback stands in where the body has none.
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
  // Used for the log lines only; installPayload reads the id again and rejects the payload if it
  // is empty.
  const QString nextUserId = trimmedText(jsonField(jsonField(*data, "user"), "id"));
  diagnosticLog(QStringLiteral("🔐 Auth grant payload accepted: status=%1 code=0 next_user_id=%2")
                    .arg(status)
                    .arg(orDash(nextUserId)));
  const auto alive = alive_.guard();
  const bool applied = co_await applyAuthPayload(*data);
  // The object is gone, so even the log lines below, which read members, must not run.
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

// Wraps the installation in a gate that awaitReady() waits on, so requests can hold back while
// tokens and user are being exchanged.
QCoro::Task<bool> AuthSession::applyAuthPayload(Json payload) {
  auto gate = std::make_shared<Gate>();
  applyGate_ = gate;
  const auto alive = alive_.guard();
  const bool applied = co_await installPayload(std::move(payload));
  // Opened after a rejected payload as well, or the waiting requests would never go on.
  gate->released.set();
  // A second sign-in may have put its own gate here meanwhile, and that one must stay closed until
  // its installation ends.
  if (alive && applyGate_ == gate) applyGate_.reset();
  co_return applied;
}

// Installs in a fixed order: reset of the old user's services, tokens, endpoints, database, user,
// login flag, snapshot, and the link's reload. A rejected payload returns before any of this; an
// exception on the way ends in the signed-out state.
QCoro::Task<bool> AuthSession::installPayload(Json payload) {
  const auto alive = alive_.guard();
  // Everything is read and checked before the first change, so a bad payload
  // changes nothing.
  const QString access = valueText(jsonField(payload, "access_token"));
  const QString refresh = valueText(jsonField(payload, "refresh_token"));
  const qint64 expiresIn = parseIntOr(jsonField(payload, "expires_in"), 0);
  Json userJson = jsonField(payload, "user");
  // A null user is treated as an empty object, so it is rejected below for its missing id.
  if (userJson.is_null()) userJson = Json::object();
  const QString nextUserId = userJson.is_object() ? trimmedText(jsonField(userJson, "id")) : QString();
  const std::optional<UserProfile> profile =
      userJson.is_object() ? UserProfile::fromJson(userJson) : std::optional<UserProfile>();
  QString wsEndpoint = trimmedText(jsonField(payload, "ws_endpoint"));
  const QString region = trimmedText(jsonField(payload, "region"));

  const QString currentId = currentUserId().value_or(QString()).trimmed();
  const bool hadActiveSession = isLoggedIn_ && !accessToken_.value_or(QString()).trimmed().isEmpty();
  // The same user signing in again over a live session keeps the running per-user services. A
  // different user, or no live session, leads to a full reset.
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
    // The sign-in goes on without the refused endpoint. If the payload names a region, the stored
    // endpoint is used in its place below.
    wsEndpoint.clear();
  }

  // C++ allows no co_await inside a catch handler, so the handler just notes the message and the
  // undo steps that have to wait run after it.
  std::optional<QString> failure;
  try {
    if (!sameUserReauth) {
      diagnosticLog(QStringLiteral("🔐 Apply auth payload resetting runtime services"));
      // Comes before the new tokens are saved, so the previous user's services are not left
      // running with the next user's token.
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
      const ProfileKeyValueStore store = storage_.keyValueStore();
      const QString api = client_.baseUrl();
      // Both endpoints are saved together, so a payload without a link endpoint passes the stored
      // one along again.
      const QString wsToStore = !wsEndpoint.isEmpty() ? wsEndpoint : readStoredWsEndpoint(store).value_or(QString());
      co_await saveEndpoints(store, api, wsToStore);
      if (!alive) co_return false;
      // Must precede reloadForUser below, since the link takes this address for its next connect.
      if (!wsToStore.isEmpty()) deps_.link->setWsEndpoint(wsToStore);
    }
    // The database is switched before the user is announced, so listeners of currentUserChanged
    // find the right one open.
    co_await switchUserNamespace(nextUserId);
    if (!alive) co_return false;
    setCurrentUser(*profile);
    co_await saveUserProfile(*profile);
    if (!alive) co_return false;
    // Set after tokens, database and profile, so whoever reacts to the login finds a complete
    // session.
    setLoggedIn(true);
    diagnosticLog(
        QStringLiteral("✅ Apply auth payload marked login: next_user_id=%1 route=%2").arg(nextUserId, currentRoute()));
    co_await saveAccountSnapshot();
    if (!alive) co_return false;
    // A failed reload gets its own handler: the sign-in itself is complete by now and must not be
    // undone for it.
    std::optional<QString> reloadFailure;
    try {
      co_await deps_.link->reloadForUser();
    } catch (const std::exception& e) {
      reloadFailure = QString::fromUtf8(e.what());
    }
    if (reloadFailure) diagnosticLog(QStringLiteral("Load sessions after auth failed: ") + *reloadFailure);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!failure) co_return true;

  // A half-applied sign-in would mix two users' state: undo to signed out.
  diagnosticLog(QStringLiteral("❌ Apply auth payload error: ") + *failure);
  if (!alive) co_return false;
  // saveTokens may already have armed the timer, and clearCredentials does not stop it.
  cancelRefreshTimer();
  co_await clearCredentials();
  if (!alive) co_return false;
  try {
    // The new user's database may be open already; this leaves none open, to match the signed-out
    // state.
    co_await switchUserNamespace(std::nullopt);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  co_return false;
}

QCoro::Task<> AuthSession::resetUserServices() { co_await deps_.resetUserServices(); }

QCoro::Task<> AuthSession::switchUserNamespace(std::optional<QString> userId) {
  co_await deps_.switchUserNamespace(std::move(userId));
}

// Ends the session in an order where each step still has what it needs: the server notice needs
// the token, and clearing the saved entry needs the user id. An exception skips the remaining
// steps and is logged.
QCoro::Task<> AuthSession::logout(bool notifyServer) {
  // First of all, so that no timed refresh starts while the sign-out waits.
  cancelRefreshTimer();
  const auto alive = alive_.guard();
  std::optional<QString> failure;
  try {
    if (notifyServer) {
      co_await notifyServerLogout();
      if (!alive) co_return;
    }
    const QString id = currentUserId().value_or(QString()).trimmed();
    // The account stays in the saved list without its tokens, so choosing it later calls for a new
    // sign-in.
    if (!id.isEmpty()) co_await savedAccounts_.clearTokensOf(id);
    if (!alive) co_return;
    // Memory and storage are emptied before the services are reset, so a service that asks during
    // its reset finds nobody signed in.
    co_await clearCredentials();
    if (!alive) co_return;
    co_await resetUserServices();
    if (!alive) co_return;
    co_await clearStoredEndpoints(storage_.keyValueStore());
    co_await switchUserNamespace(std::nullopt);
    diagnosticLog(QStringLiteral("✅ Logged out"));
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (failure) diagnosticLog(QStringLiteral("Logout error: ") + *failure);
}

QCoro::Task<> AuthSession::notifyServerLogout() {
  const QString token = accessToken_.value_or(QString());
  // Without a token the server could not tell which session is meant, so no request is sent.
  if (token.isEmpty()) co_return;
  Json body = Json::object();
  body["device_id"] = utf8(deps_.deviceIdentityId());
  HttpRequest request = HttpRequest::post(QStringLiteral("/auth/logout"), body);
  // Set by hand, because the service's own client has just the locale interceptor and adds no
  // bearer header.
  request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
  const HttpResult result = co_await client_.send(request);
  // A failure is logged and nothing more, so signing out also works offline.
  if (!result.ok()) diagnosticLog(QStringLiteral("Logout notify ignored: ") + result.error().message);
}

// Returns when the installation has ended, whether or not it succeeded, so callers still have to
// look at the login state.
QCoro::Task<> AuthSession::awaitReady() {
  if (!applyGate_) co_return;
  // The copy keeps the gate alive while waiting, as applyAuthPayload resets the member after
  // opening it.
  std::shared_ptr<Gate> gate = applyGate_;
  co_await gate->released.wait();
}

void AuthSession::handleUnauthorized(std::optional<QString> requestToken) {
  if (!isLoggedIn_) return;
  const QString token = requestToken.value_or(QString()).trimmed();
  const QString current = accessToken_.value_or(QString()).trimmed();
  // If a request went out with token A and a refresh has since installed B, its late 401 says
  // nothing about B. When either token is empty there is nothing to compare, and the sign-out
  // proceeds.
  if (!token.isEmpty() && !current.isEmpty() && token != current) {
    diagnosticLog(QStringLiteral("⚠️ Ignore stale 401 response from an old token."));
    return;
  }
  // Several requests often fail with 401 together. The first one starts the sign-out and the
  // others return here while it is still waiting.
  if (handlingUnauthorized_) return;
  handlingUnauthorized_ = true;
  diagnosticLog(QStringLiteral("🔒 401 Unauthorized detected. Clearing session: route=%1 user_id=%2")
                    .arg(currentRoute(), orDash(currentUserId().value_or(QString()))));
  // The task is not awaited: a QCoro task starts at once and carries on by itself, so this method
  // returns at the first suspension.
  runUnauthorizedSignOut();
}

QCoro::Task<> AuthSession::runUnauthorizedSignOut() {
  const auto alive = alive_.guard();
  co_await logout(false);
  if (!alive) co_return;
  // Cleared before the signal, so a 401 of a session that is started in response to it is handled
  // again.
  handlingUnauthorized_ = false;
  Q_EMIT unauthorizedSignOutFinished();
  // Read after the sign-out and the signal, since either may have moved the user to another route.
  // A user already on the login page is not sent there again.
  const QString route = currentRoute();
  if (route != kLoginRoute) {
    diagnosticLog(QStringLiteral("🧭 Unauthorized flow navigating to login from route=") + route);
    deps_.navigateToLogin();
  }
}

}  // namespace nolu
