/*
 * Gives HTTP clients the session's token and the app's locale, and keeps the attached clients on
 * one API base URL. Before a request goes out, onRequest waits for the session and sets the
 * headers. When a reply is a 401, onError refreshes the token if needed and replays the request
 * once, or reports the rejected token to the session.
 */
#include "auth/AuthHttpInterceptors.h"

#include "auth/AuthSession.h"
#include "auth/LocaleSubtags.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"

namespace nolu {

namespace {

// The scheme is matched in any case and its 7 characters are cut off: "Bearer abc" gives "abc".
// Another scheme or a missing header gives an empty text.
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

// "en" with "US" gives "en-US", and "en" without a country gives "en". Without a language the
// country is ignored and the default tag is used.
QString localeTagFor(const QString& languageCode, const QString& countryCode) {
  const QString language = canonicalLanguageSubtag(languageCode.trimmed()).trimmed();
  if (language.isEmpty()) return QStringLiteral("zh-CN");
  const QString country = canonicalRegionSubtag(countryCode.trimmed()).trimmed();
  return country.isEmpty() ? language : language + QLatin1Char('-') + country;
}

AuthHttpInterceptors::AuthHttpInterceptors(AuthSession& session, HttpClient& ownClient, Translations& translations,
                                           QObject* parent)
    : QObject(parent), session_(session), client_(ownClient), translations_(translations) {}

AuthHttpInterceptors::~AuthHttpInterceptors() = default;

// The new client starts on the base URL of the own client; later changes reach it through
// setApiBaseUrl. The list holds weak pointers, so a client may be destroyed without being
// detached.
void AuthHttpInterceptors::attachHttpClient(HttpClient* client) {
  if (!client) return;
  attachedClients_.emplace_back(client);
  const QString base = client_.baseUrl().trimmed();
  if (!base.isEmpty()) client->setBaseUrl(base);
  installAuthInterceptor(client);
}

void AuthHttpInterceptors::installAuthInterceptor(HttpClient* client) {
  // The client may outlive this object, so the callbacks hold weak pointers and pass requests and
  // errors on unchanged once it is gone.
  QPointer<AuthHttpInterceptors> self(this);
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

void AuthHttpInterceptors::installLocaleInterceptor(HttpClient* client) {
  QPointer<AuthHttpInterceptors> self(this);
  HttpInterceptor interceptor;
  interceptor.onRequest = [self](HttpRequest request) {
    if (self) request.headers.set(QStringLiteral("X-App-Locale"), self->localeTag());
    return passRequest(std::move(request));
  };
  client->addInterceptor(std::move(interceptor));
}

// A blank URL changes nothing and still counts as accepted. The own client decides first: when it
// refuses, the attached clients keep their URL and no signal is sent.
bool AuthHttpInterceptors::setApiBaseUrl(const QString& url) {
  const QString trimmed = url.trimmed();
  if (trimmed.isEmpty()) return true;
  if (!client_.setBaseUrl(trimmed)) {
    diagnosticLog(QStringLiteral("⚠️ Refused API base URL: ") + trimmed);
    return false;
  }
  for (const QPointer<HttpClient>& client : attachedClients_) {
    if (client) client->setBaseUrl(trimmed);
  }
  Q_EMIT apiBaseUrlChanged(trimmed);
  return true;
}

QCoro::Task<InterceptorVerdict> AuthHttpInterceptors::onRequest(HttpRequest request) {
  const auto alive = alive_.guard();
  co_await session_.awaitReady();
  if (!alive) co_return InterceptorVerdict::next(std::move(request));
  request.headers.set(QStringLiteral("X-App-Locale"), localeTag());
  // A request flagged with kSkipAuthRefresh goes out with whatever token the session holds,
  // without waiting for a valid one.
  if (!request.flag(kSkipAuthRefresh)) {
    co_await session_.ensureValidToken();
    if (!alive) co_return InterceptorVerdict::next(std::move(request));
  }
  // Read after the wait above, which may have replaced the token. Without a token the request
  // keeps the Authorization header it came with, if any.
  const QString token = session_.accessToken().value_or(QString());
  if (!token.isEmpty()) request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
  co_return InterceptorVerdict::next(std::move(request));
}

QCoro::Task<InterceptorVerdict> AuthHttpInterceptors::onError(HttpClient* client, HttpError error) {
  const auto alive = alive_.guard();
  QPointer<HttpClient> target(client);
  const int status = error.statusCode();
  const bool authRetry = error.request.flag(kAuthRetry);
  const bool skipRefresh = error.request.flag(kSkipAuthRefresh);
  const QString requestToken = bearerTokenOfRequest(error.request);

  if (status == 401 && !skipRefresh && !authRetry) {
    // A request sent with a token that has been replaced since then needs no
    // refresh of its own: the 401s of one burst share the one refresh.
    const QString current = session_.accessToken().value_or(QString());
    TokenRefreshStatus outcome = TokenRefreshStatus::ready;
    // If the request carried t1 and the session still holds t1, a refresh runs. If the session
    // already holds t2, the outcome stays ready and the request is replayed with t2.
    if (requestToken.isEmpty() || current.isEmpty() || requestToken == current) {
      outcome = co_await session_.ensureFreshToken(true);
      if (!alive || !target) co_return InterceptorVerdict::next(std::move(error));
    }
    const QString token = session_.accessToken().value_or(QString());
    if (outcome == TokenRefreshStatus::ready && !token.isEmpty()) {
      // The replay's result replaces the first one: a success resolves the call, and a failure
      // passes on the replay's error instead of the original 401.
      HttpResult replay = co_await retryWithNewToken(target.data(), error.request, token);
      if (replay.ok()) co_return InterceptorVerdict::resolve(replay.response());
      co_return InterceptorVerdict::next(replay.error());
    }
    // Only an invalid session is reported; after a temporary failure the session is left alone and
    // the caller just gets the error.
    if (outcome == TokenRefreshStatus::invalidSession && !requestToken.isEmpty())
      session_.handleUnauthorized(requestToken);
    co_return InterceptorVerdict::next(std::move(error));
  }
  // Reached by a 401 on a replay or on a request that skips the refresh. The session is told which
  // token was rejected, so it can be compared with the current one.
  if (status == 401 && !requestToken.isEmpty()) session_.handleUnauthorized(requestToken);
  co_return InterceptorVerdict::next(std::move(error));
}

QCoro::Task<HttpResult> AuthHttpInterceptors::retryWithNewToken(HttpClient* client, HttpRequest request,
                                                                QString token) {
  request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
  // Marks the replay so that another 401 does not start a second refresh and replay in onError.
  request.setFlag(kAuthRetry, true);
  co_return co_await client->send(std::move(request));
}

QString AuthHttpInterceptors::localeTag() const {
  const std::optional<SupportedLocale>& locale = translations_.locale();
  if (!locale) return QStringLiteral("zh-CN");
  return localeTagFor(locale->languageCode, locale->countryCode);
}

}  // namespace nolu
