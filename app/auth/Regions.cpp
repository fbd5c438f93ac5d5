/*
 * Works out which back end a region uses and keeps the user's choice. The region is the stored one
 * or, failing that, follows from the device's locale. A built-in URL is looked up in three layers:
 * the set installed by the process, the value named by the build, then the development default.
 * Stored endpoints are a separate source that callers read through their own functions, which
 * apply a transport check on the way out. The rest are thin reads and writes on the store passed
 * in, and a parser for the sign-in methods.
 */
#include "auth/Regions.h"

#include "auth/BuiltInEndpointTexts.h"
#include "auth/LocaleSubtags.h"
#include "core/DiagnosticLog.h"
#include "core/http/ApiClientDefaults.h"
#include "core/http/EndpointRule.h"
#include "core/json/JsonReaders.h"

#include <QUrl>

namespace nolu {
namespace {

QString withV1(const QString& url) {
  // Accepts both endings, so a configured base URL may come with or without the suffix and never
  // gets it twice.
  if (url.endsWith(QLatin1String("/v1")) || url.endsWith(QLatin1String("/v1/"))) return url;
  return url + QStringLiteral("/v1");
}

std::optional<QString> safeOrNone(const std::optional<QString>& url, const char* key) {
  // A missing or blank value passes through without a log line, as there is nothing to refuse.
  // Only the check trims; the caller gets the text as stored.
  if (!url || url->trimmed().isEmpty() || isSafeEndpoint(url->trimmed())) return url;
  diagnosticLog(QStringLiteral("⚠️ Refused stored endpoint without transport security: key=%1 url=%2")
                    .arg(QLatin1String(key), *url));
  return std::nullopt;
}

// Not owned: the installed struct must stay alive until another one or null is set. It is read
// again at each lookup, so changes to its fields show at the next call.
const BuiltInEndpoints* installedEndpoints = nullptr;

QString installed(QString BuiltInEndpoints::*field) {
  return installedEndpoints ? (installedEndpoints->*field).trimmed() : QString();
}

}  // namespace

void BuiltInEndpoints::setApp(const BuiltInEndpoints* endpoints) { installedEndpoints = endpoints; }

AppRegion parseRegion(const QString& text) { return text == QLatin1String("cn") ? AppRegion::cn : AppRegion::global; }

QString regionName(AppRegion region) {
  return region == AppRegion::cn ? QStringLiteral("cn") : QStringLiteral("global");
}

AppRegion regionForLocale(const QString& languageCode, const QString& scriptCode, const QString& countryCode) {
  // The country counts for Chinese only, so "en" with "CN" is global.
  if (canonicalLanguageSubtag(languageCode) != QLatin1String("zh")) return AppRegion::global;
  // Either condition is enough: "zh" with "Hant" and "CN" is cn, while "zh" with "Hant" and "TW",
  // or with neither subtag, is global.
  if (scriptCode == QLatin1String("Hans") || canonicalRegionSubtag(countryCode) == QLatin1String("CN")) {
    return AppRegion::cn;
  }
  return AppRegion::global;
}

AppRegion defaultRegionForDeviceLocale(const QLocale& locale) {
  // An unspecified script or territory becomes empty text, which matches neither "Hans" nor "CN".
  const QString script = locale.script() == QLocale::AnyScript ? QString() : QLocale::scriptToCode(locale.script());
  const QString country =
      locale.territory() == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(locale.territory());
  return regionForLocale(QLocale::languageToCode(locale.language()), script, country);
}

QString apiBaseUrlForRegion(AppRegion region) {
  QString builtIn = installed(region == AppRegion::cn ? &BuiltInEndpoints::apiCn : &BuiltInEndpoints::apiGlobal);
  if (builtIn.isEmpty()) {
    builtIn = region == AppRegion::cn ? builtInApiBaseUrl().trimmed()
                                      : QString::fromUtf8(builtInApiBaseUrlGlobalText()).trimmed();
  }
  // The suffix is added last, so it applies to whichever layer supplied the URL.
  return withV1(builtIn.isEmpty() ? defaultApiBaseUrlFrom(QString()) : builtIn);
}

QString builtInWsEndpoint(AppRegion region) {
  QString builtIn = installed(region == AppRegion::cn ? &BuiltInEndpoints::wsCn : &BuiltInEndpoints::wsGlobal);
  if (builtIn.isEmpty()) {
    builtIn = QString::fromUtf8(region == AppRegion::cn ? builtInWsUrlCnText() : builtInWsUrlGlobalText()).trimmed();
  }
  // Unlike the API base URL, the WebSocket URL is used without a suffix.
  return builtIn.isEmpty() ? developmentWsUrl() : builtIn;
}

// Strict mode makes QUrl reject malformed text instead of repairing it, so the check judges the
// URL as written.
bool isSafeEndpoint(const QString& url) { return isTransportSafeUrl(QUrl(url.trimmed(), QUrl::StrictMode)); }

std::optional<QString> readProfileSetting(const ProfileKeyValueStore& store, const QString& key) {
  return store.getString(key);
}

// The parameters are taken by value because the coroutine may suspend, and references to the
// caller's temporaries could be gone when it resumes.
QCoro::Task<> writeProfileSetting(ProfileKeyValueStore store, QString key, QString value) {
  co_await store.setString(key, value);
}

QCoro::Task<> removeProfileSetting(ProfileKeyValueStore store, QString key) { co_await store.remove(key); }

std::optional<QString> readStoredRegion(const ProfileKeyValueStore& store) {
  return store.getString(QString::fromLatin1(kAppRegionKey));
}

std::optional<QString> readStoredWsEndpoint(const ProfileKeyValueStore& store) {
  return safeOrNone(store.getString(QString::fromLatin1(kAppWsEndpointKey)), kAppWsEndpointKey);
}

std::optional<QString> loadStoredApiEndpoint(const ProfileKeyValueStore& store) {
  return safeOrNone(store.getString(QString::fromLatin1(kAppApiEndpointKey)), kAppApiEndpointKey);
}

AppRegion loadStoredRegion(const ProfileKeyValueStore& store, const QLocale& deviceLocale) {
  const std::optional<QString> stored = readStoredRegion(store);
  // Empty text counts as no choice and falls back to the locale. Any other text is a choice: "eu"
  // gives global even on a device whose locale would give cn.
  if (stored && !stored->isEmpty()) return parseRegion(*stored);
  return defaultRegionForDeviceLocale(deviceLocale);
}

QCoro::Task<> saveRegion(ProfileKeyValueStore store, QString region) {
  co_await store.setString(QString::fromLatin1(kAppRegionKey), region);
}

QCoro::Task<> saveEndpoints(ProfileKeyValueStore store, QString apiBaseUrl, QString wsUrl) {
  co_await store.setString(QString::fromLatin1(kAppApiEndpointKey), apiBaseUrl);
  co_await store.setString(QString::fromLatin1(kAppWsEndpointKey), wsUrl);
}

QCoro::Task<> clearStoredEndpoints(ProfileKeyValueStore store) {
  co_await store.remove(QString::fromLatin1(kAppApiEndpointKey));
  co_await store.remove(QString::fromLatin1(kAppWsEndpointKey));
}

AuthMethods AuthMethods::fromJson(const Json& json) {
  AuthMethods m;
  const Json& region = jsonField(json, "region");
  // A null region becomes empty text rather than the text form of null.
  m.region = region.is_null() ? QString() : jsonTextForm(region);
  m.phoneLoginEnabled = jsonField(json, "phone_login_enabled") == Json(true);
  m.phoneRegisterEnabled = jsonField(json, "phone_register_enabled") == Json(true);
  return m;
}

}  // namespace nolu
