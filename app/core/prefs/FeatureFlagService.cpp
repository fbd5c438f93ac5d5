/*
 * Supplies the list of enabled feature names, first from a cached copy and then from the server.
 * init() attaches the HTTP client, loads the cache and schedules the first fetch, in that order. A
 * good reply replaces the flags, marks the service ready and refreshes the cache; failures are
 * retried with growing delays until the retry limit. Both sources go through stringList() and
 * setFlags(), so listeners hear only of real changes.
 */
#include "core/prefs/FeatureFlagService.h"

#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/http/ApiClientDefaults.h"
#include "core/http/ApiResult.h"
#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"
#include "core/platform/PreferenceStore.h"

#include <QPointer>

namespace nolu {
namespace {

// The list when every element is a string; none otherwise.
std::optional<QStringList> stringList(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  QStringList out;
  for (const Json& element : value) {
    // One wrong element rejects the whole list: ["a", 3] gives none, not ["a"], so a damaged list
    // never replaces the flags in part.
    if (!element.is_string()) return std::nullopt;
    out << QString::fromStdString(element.get<std::string>());
  }
  return out;
}

}  // namespace

FeatureFlagService::FeatureFlagService(Clock& clock, FeatureFlagServiceDeps setup, QObject* parent)
    : QObject(parent),
      clock_(clock),
      setup_(std::move(setup)),
      prefs_(setup_.store.get(), QStringLiteral("skip feature flags cache: ")) {
  HttpClientOptions options;
  options.baseUrl = defaultApiBaseUrl();
  options.connectTimeoutMs = kDefaultConnectTimeoutMs;
  options.receiveTimeoutMs = kDefaultReceiveTimeoutMs;
  client_ = std::make_unique<HttpClient>(options, nullptr, &clock_, setup_.network);
}

FeatureFlagService::~FeatureFlagService() = default;

void FeatureFlagService::init() {
  if (initialised_) return;
  initialised_ = true;
  setup_.attachClient(*client_);
  loadCache();
  // The callback may run after this object is gone; the QPointer is null by then and the fetch is
  // skipped.
  setup_.scheduleFirstFetch([self = QPointer<FeatureFlagService>(this)] {
    if (self) self->fetch();
  });
}

void FeatureFlagService::loadCache() {
  PreferenceStore* store = prefs_.get();
  if (!store) return;
  const QString cached = store->getString(QString::fromLatin1(kCacheKey)).value_or(QString());
  if (!cached.isEmpty()) {
    if (std::optional<Json> decoded = tryParseJson(cached.toStdString())) {
      if (std::optional<QStringList> list = stringList(*decoded)) setFlags(*list);
    }
  }
  // Reached even when the cache is empty or unreadable. Without a store, readiness waits for the
  // first good fetch.
  setReady(true);
}

void FeatureFlagService::fetch() { (void)fetchNow(); }

QCoro::Task<> FeatureFlagService::fetchNow() {
  // Sign-in is checked once per fetch; retries keep the same path even if the user signs in or out
  // meanwhile.
  const bool signedIn = setup_.isLoggedIn();
  return runFetch(signedIn ? QStringLiteral("/users/features") : QStringLiteral("/features"), 0);
}

QCoro::Task<> FeatureFlagService::runFetch(QString path, int attempt) {
  // Taken before the first suspension. This object may be destroyed during a co_await, so the
  // guard is checked after the request and after the sleep, before any member is touched.
  const LivenessGuard alive = alive_.guard();
  const HttpResult result = co_await client_->send(HttpRequest::get(path));
  if (!alive) co_return;

  QString failure;
  if (!result.ok()) {
    // A request ended on purpose (the program is closing and its network
    // goes away, or the client went) is not a failure to retry.
    if (result.error().kind == HttpErrorKind::Cancelled) co_return;
    failure = result.error().message;
  } else {
    const HttpResponse& response = result.response();
    const Json& body = response.data;
    const Json& data = jsonField(body, "data");
    const Json& features = jsonField(data, "features");
    // Any other reply (a non-zero code, no data) is an answer, not an error:
    // it changes nothing and is not retried.
    if (response.statusCode != 200 || !body.is_object() || envelopeCode(body) != 0 || data.is_null() ||
        features.is_null()) {
      co_return;
    }
    if (std::optional<QStringList> list = stringList(features)) {
      setFlags(*list);
      setReady(true);
      PreferenceStore* store = prefs_.get();
      // Having no store counts as success. A failed write goes on to the retry, though the new
      // flags are already in use.
      if (!store || store->setString(QString::fromLatin1(kCacheKey), QString::fromUtf8(jsonBytes(features)))) {
        co_return;
      }
      failure = QStringLiteral("cannot write the flag cache");
    } else {
      failure = QStringLiteral("features is not a list of names");
    }
  }

  ++failedAttempts_;
  // Attempts count from 0, so the first request is followed by at most kMaxRetries more.
  if (attempt >= kMaxRetries) {
    diagnosticLog(QStringLiteral("⚠️ Feature flags fetch gave up: path=%1 error=%2").arg(path, failure));
    co_return;
  }
  // Doubles with each attempt: 2000 << 0 is 2000 ms and 2000 << 2 is 8000 ms.
  const qint64 delayMs = 2000LL << attempt;  // 2 s, 4 s, 8 s
  diagnosticLog(QStringLiteral("⚠️ Feature flags fetch failed: path=%1 attempt=%2 retry_in_ms=%3 error=%4")
                    .arg(path)
                    .arg(attempt)
                    .arg(delayMs)
                    .arg(failure));
  co_await sleepFor(clock_, delayMs);
  if (!alive) co_return;
  co_await runFetch(path, attempt + 1);
}

void FeatureFlagService::setFlags(const QStringList& flags) {
  // An unchanged list, such as a reply equal to the cache, causes no signal.
  if (flags_ == flags) return;
  flags_ = flags;
  Q_EMIT flagsChanged();
}

void FeatureFlagService::setReady(bool ready) {
  if (ready_ == ready) return;
  ready_ = ready;
  Q_EMIT readyChanged();
}

}  // namespace nolu
