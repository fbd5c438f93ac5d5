/*
 * Builds the sign-in parts, wires them together and forwards calls to them. At start, init()
 * readies the storage, chooses the API base URL and then has the session load the stored sign-in,
 * in that order. Token, account and interceptor calls go straight to the part that does the work,
 * whose signals are passed on as the service's own. What is done here itself is the request with a
 * deadline on the service's own client, and the loading of the sign-in methods on top of it.
 */
#include "auth/AuthService.h"

#include "auth/AuthErrors.h"
#include "auth/AuthStorage.h"
#include "auth/SavedAccountStore.h"
#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/http/ApiClientDefaults.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <QPointer>

namespace nolu {

namespace {
// Set as the cancel reason by the timer in requestWithTimeout, which looks for it afterwards to
// tell its own deadline from another cancellation.
const QString kAuthTimeoutReason = QStringLiteral("auth_request_timeout");
}  // namespace

// The parts are made in order of dependency, since each takes references to objects that must
// exist already: client and storage first, then the saved accounts, the session, the interceptors
// and last the switcher, which needs them all.
AuthService::AuthService(Clock& clock, Translations& translations, std::unique_ptr<AuthStorage> storage,
                         AuthServiceDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), clock_(clock), storage_(std::move(storage)) {
  // The session calls the link after a refresh and during a sign-in without testing it for null,
  // so a missing link is dealt with here at construction.
  if (!deps_.link) missingNeighbour("the sign-in link", std::source_location::current());
  HttpClientOptions clientOptions;
  // A starting value; init() replaces it with the stored endpoint or the one of the stored region.
  clientOptions.baseUrl = defaultApiBaseUrl();
  clientOptions.connectTimeoutMs = kOwnClientTimeoutMs;
  clientOptions.receiveTimeoutMs = kOwnClientTimeoutMs;
  clientOptions.sendTimeoutMs = kOwnClientTimeoutMs;
  client_ = std::make_unique<HttpClient>(clientOptions, nullptr, &clock_, &deps_.network.get());
  savedAccounts_ = std::make_unique<SavedAccountStore>(storage_.get());
  session_ = std::make_unique<AuthSession>(*client_, *storage_, *savedAccounts_, deps_, clock_);
  interceptors_ = std::make_unique<AuthHttpInterceptors>(*session_, *client_, translations);
  switcher_ =
      std::make_unique<AccountSwitcher>(*session_, *interceptors_, *client_, *storage_, *savedAccounts_, deps_, clock_);
  // Code that watches the service needs no access to the parts: their signals are emitted again
  // under the service's own names.
  connect(session_.get(), &AuthSession::isLoggedInChanged, this, &AuthService::isLoggedInChanged);
  connect(session_.get(), &AuthSession::currentUserChanged, this, &AuthService::currentUserChanged);
  connect(session_.get(), &AuthSession::accessTokenChanged, this, &AuthService::accessTokenChanged);
  connect(session_.get(), &AuthSession::unauthorizedSignOutFinished, this, &AuthService::unauthorizedSignOutFinished);
  connect(interceptors_.get(), &AuthHttpInterceptors::apiBaseUrlChanged, this, &AuthService::apiBaseUrlChanged);
  connect(switcher_.get(), &AccountSwitcher::isSwitchingChanged, this, &AuthService::isSwitchingAccountChanged);
}

// The members go in reverse order of declaration, so the switcher, interceptors and session are
// destroyed before the saved accounts, storage and client they refer to. Keep the order in the
// header when adding a part.
AuthService::~AuthService() = default;

// Stops just the timer. Tokens and stored data stay, so the next start can load the session again.
void AuthService::onClose() { session_->cancelRefreshTimer(); }

// --- Start ---------------------------------------------------------------------

QCoro::Task<> AuthService::init() {
  // The service can be destroyed while the storage opens. The pointer then reads null and the
  // coroutine ends without touching a member.
  const auto alive = QPointer<AuthService>(this);
  co_await storage_->init();
  if (!alive) co_return;
  // The flag keeps a second init() from adding the locale interceptor to the same client twice.
  if (!localeInterceptorInstalled_) {
    interceptors_->installLocaleInterceptor(client_.get());
    localeInterceptorInstalled_ = true;
  }
  const ProfileKeyValueStore& store = storage_->keyValueStore();
  const QString stored = loadStoredApiEndpoint(store).value_or(QString()).trimmed();
  // A stored endpoint wins over the stored region. One that is missing or blank falls back to the
  // region's URL.
  const QString base = stored.isEmpty() ? apiBaseUrlForRegion(loadStoredRegion(store)) : stored;
  // A refused URL is logged and the start goes on, so the stored session is loaded all the same.
  if (!client_->setBaseUrl(base)) diagnosticLog(QStringLiteral("⚠️ Refused API base URL: ") + base);
  // Has to come after the base URL is set: an expired access token makes the session send its
  // refresh request through this client at once.
  co_await session_->loadStoredAuth();
}

// Like most of the forwarding methods below, this is no coroutine itself: it returns the session's
// own task. Arguments taken by value are moved on into the session's coroutine, which keeps them
// for as long as it runs.
QCoro::Task<> AuthService::loadStoredAuth() { return session_->loadStoredAuth(); }

QString AuthService::apiBaseUrl() const { return client_->baseUrl(); }

// --- Tokens, sign-in and sign-out: the session ---------------------------------

QCoro::Task<TokenRefreshStatus> AuthService::ensureFreshToken(bool force) { return session_->ensureFreshToken(force); }
QCoro::Task<bool> AuthService::ensureValidToken() { return session_->ensureValidToken(); }
QCoro::Task<TokenRefreshStatus> AuthService::refreshSingleFlight() { return session_->refreshSingleFlight(); }
QCoro::Task<TokenRefreshStatus> AuthService::refreshTokens() { return session_->refreshTokens(); }
QCoro::Task<> AuthService::saveTokens(QString accessToken, qint64 expiresInSec, QString refreshToken) {
  return session_->saveTokens(std::move(accessToken), expiresInSec, std::move(refreshToken));
}
QCoro::Task<> AuthService::setTokenExpiry(qint64 expiresInSec) { return session_->setTokenExpiry(expiresInSec); }
void AuthService::scheduleTokenRefresh() { session_->scheduleTokenRefresh(); }
bool AuthService::isAccessTokenExpired() const { return session_->isAccessTokenExpired(); }
bool AuthService::isAccessTokenExpiringSoon() const { return session_->isAccessTokenExpiringSoon(); }
bool AuthService::hasAccessTokenValidFor(qint64 marginMs) const { return session_->hasAccessTokenValidFor(marginMs); }
QCoro::Task<> AuthService::saveUserProfile(UserProfile profile) {
  return session_->saveUserProfile(std::move(profile));
}
QCoro::Task<> AuthService::replaceCurrentUser(UserProfile profile) {
  return session_->replaceCurrentUser(std::move(profile));
}
QCoro::Task<> AuthService::saveAccountSnapshot() { return session_->saveAccountSnapshot(); }
QCoro::Task<> AuthService::clearCredentials() { return session_->clearCredentials(); }
QCoro::Task<ApiResult<>> AuthService::applyAuthGrant(HttpResult reply, QString fallbackMessage) {
  return session_->applyAuthGrant(std::move(reply), std::move(fallbackMessage));
}
QCoro::Task<bool> AuthService::applyAuthPayload(Json payload) { return session_->applyAuthPayload(std::move(payload)); }
QCoro::Task<> AuthService::logout(bool notifyServer) { return session_->logout(notifyServer); }
QCoro::Task<> AuthService::notifyServerLogout() { return session_->notifyServerLogout(); }
Json AuthService::deviceInfoPayload() const { return session_->deviceInfoPayload(); }
QCoro::Task<> AuthService::awaitReady() { return session_->awaitReady(); }
void AuthService::handleUnauthorized(std::optional<QString> requestToken) {
  session_->handleUnauthorized(std::move(requestToken));
}

// --- Saved accounts: the switcher -------------------------------------------------

QCoro::Task<std::optional<SavedAccount>> AuthService::findSavedAccount(QString userId) {
  return switcher_->findSavedAccount(std::move(userId));
}
QCoro::Task<> AuthService::suspendForAccountAdd() { return switcher_->suspendForAccountAdd(); }
QCoro::Task<AccountSwitchOutcome> AuthService::switchToSavedAccount(QString userId) {
  return switcher_->switchToSavedAccount(std::move(userId));
}
QCoro::Task<> AuthService::removeSavedAccount(QString userId) {
  return switcher_->removeSavedAccount(std::move(userId));
}

// --- HTTP set-up: the interceptors ------------------------------------------------

void AuthService::attachHttpClient(HttpClient* client) { interceptors_->attachHttpClient(client); }
void AuthService::installAuthInterceptor(HttpClient* client) { interceptors_->installAuthInterceptor(client); }
void AuthService::installLocaleInterceptor(HttpClient* client) { interceptors_->installLocaleInterceptor(client); }
bool AuthService::setApiBaseUrl(const QString& url) { return interceptors_->setApiBaseUrl(url); }
QCoro::Task<HttpResult> AuthService::retryWithNewToken(HttpClient* client, HttpRequest request, QString token) {
  return interceptors_->retryWithNewToken(client, std::move(request), std::move(token));
}
QString AuthService::localeTag() const { return interceptors_->localeTag(); }

// --- Regions and sign-in requests --------------------------------------------------

QCoro::Task<ApiResult<AuthMethods>> AuthService::loadAuthMethods(QString region) {
  HttpRequest request = HttpRequest::get(QStringLiteral("/auth/methods"));
  // An empty region is left out of the query instead of being sent as an empty value.
  if (!region.isEmpty()) request.query.append({QStringLiteral("region"), region});
  const HttpResult result = co_await requestWithTimeout(request);
  QString fallback = i18n("auth_methods_fetch_failed");
  // A result equal to the key means there is no text for it, so an English sentence is shown and
  // not the raw key.
  if (fallback == QLatin1String("auth_methods_fetch_failed")) fallback = QStringLiteral("Failed to load auth methods");
  if (!result.ok()) co_return authApiResultFromError<AuthMethods>(result.error(), fallback);
  const HttpResponse& response = result.response();
  const qint64 status = response.statusCode;
  const std::optional<Json> body = asJsonObject(response.data);
  // Passes a 200 reply with a JSON object as its body. Anything else fails with the general
  // message, as there is no business code to report.
  if (status != 200 || !body) co_return ApiResult<AuthMethods>::failure(kApiCodeNoBusinessCode, status, fallback);
  // A code that cannot be read becomes kApiCodeNoBusinessCode. With any code but 0 the reply
  // fails, and the server's message is preferred to the fallback.
  const qint64 code = parseIntOr(jsonField(*body, "code"), kApiCodeNoBusinessCode);
  if (code != 0) co_return ApiResult<AuthMethods>::failure(code, status, messageFromBody(*body, fallback));
  const std::optional<Json> data = asJsonObject(jsonField(*body, "data"));
  if (!data) co_return ApiResult<AuthMethods>::failure(kApiCodeNoBusinessCode, status, fallback);
  co_return ApiResult<AuthMethods>::success(AuthMethods::fromJson(*data), status ? status : 200);
}

// Races the request against a timer that cancels it through a shared token. The request's cancel
// member is replaced, so a token the caller put there takes no part. Results other than the
// deadline's own cancellation are returned unchanged.
QCoro::Task<HttpResult> AuthService::requestWithTimeout(HttpRequest request) {
  CancelToken cancel;
  request.cancel = cancel;
  // The timer belongs to this coroutine and goes away with it, so it does not fire for a request
  // that has already ended. The lambda's copy of the token shares its state with the one in the
  // request.
  auto timer = clock_.singleShot(kAuthRequestTimeoutMs, [cancel] { cancel.cancel(kAuthTimeoutReason); });
  // Read before the wait, because setApiBaseUrl may change it meanwhile and the log line should
  // name the URL the request started with.
  const QString baseUrl = client_->baseUrl();
  HttpResult result = co_await client_->send(request);
  if (result.ok()) co_return result;
  const HttpError& error = result.error();
  // Both tests are needed: a request cancelled for another reason must stay Cancelled.
  if (error.kind == HttpErrorKind::Cancelled && cancel.reason().contains(kAuthTimeoutReason)) {
    HttpError timedOut = error;
    // Callers then handle the deadline as an ordinary time-out and not as a deliberate
    // cancellation. The other details of the error are kept from the original.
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

}  // namespace nolu
