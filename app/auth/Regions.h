#pragma once

#include "auth/ProfileKeyValueStore.h"
#include "core/AppEnums.h"
#include "core/json/Json.h"

#include <QCoroTask>
#include <QLocale>
#include <QString>
#include <optional>

namespace nolu {

// --- Regions and their built-in endpoints ------------------------------------

// Exactly "cn" is cn; every other text (also "CN") is global.
AppRegion parseRegion(const QString& text);
QString regionName(AppRegion region);  // "cn", "global"

// cn for Chinese in the simplified script or from mainland China; global
// otherwise. Deprecated subtags are replaced first ("iw" → "he", "BU" → "MM").
AppRegion regionForLocale(const QString& languageCode, const QString& scriptCode, const QString& countryCode);
AppRegion defaultRegionForDeviceLocale(const QLocale& locale = QLocale::system());

// The region's built-in API base URL, ending in "/v1", and its IM WebSocket
// URL. Both come from the build (NOLU_BUILTIN_API_BASE_URL for cn,
// NOLU_BUILTIN_API_BASE_URL_GLOBAL, NOLU_BUILTIN_WS_URL_CN,
// NOLU_BUILTIN_WS_URL_GLOBAL); a build that names none uses the development
// back end on loopback.
QString apiBaseUrlForRegion(AppRegion region);
QString builtInWsEndpoint(AppRegion region);

// The built-in endpoints of both regions: the build's, unless the process
// installed others (a test that runs the whole program against a development
// back end on a free port). Empty entries fall back to the build's.
struct BuiltInEndpoints {
  QString apiCn;
  QString apiGlobal;
  QString wsCn;
  QString wsGlobal;

  static void setApp(const BuiltInEndpoints* endpoints);  // null restores the build's
};

// Whether an endpoint may carry a token: https/wss anywhere, http/ws only to
// the loopback address. Endpoints from the server or the store that fail
// this are refused (treated as absent).
bool isSafeEndpoint(const QString& url);

// --- Stored choice and endpoints (keys of the profile store) -----------------
// Each operation works over the store it is given.
// Reads give none on any failure; writes swallow failures.

inline constexpr const char* kAppRegionKey = "app_region";
inline constexpr const char* kAppApiEndpointKey = "app_api_endpoint";
inline constexpr const char* kAppWsEndpointKey = "app_ws_endpoint";

std::optional<QString> readProfileSetting(const ProfileKeyValueStore& store, const QString& key);
QCoro::Task<> writeProfileSetting(ProfileKeyValueStore store, QString key, QString value);
QCoro::Task<> removeProfileSetting(ProfileKeyValueStore store, QString key);

std::optional<QString> readStoredRegion(const ProfileKeyValueStore& store);
// The stored endpoints; an endpoint that would carry a token in clear is
// refused (none, logged).
std::optional<QString> readStoredWsEndpoint(const ProfileKeyValueStore& store);
std::optional<QString> loadStoredApiEndpoint(const ProfileKeyValueStore& store);

// The stored region when not empty, else the device locale's.
AppRegion loadStoredRegion(const ProfileKeyValueStore& store, const QLocale& deviceLocale = QLocale::system());

QCoro::Task<> saveRegion(ProfileKeyValueStore store, QString region);
QCoro::Task<> saveEndpoints(ProfileKeyValueStore store, QString apiBaseUrl, QString wsUrl);
QCoro::Task<> clearStoredEndpoints(ProfileKeyValueStore store);

// --- Sign-in methods a region offers -----------------------------------------

struct AuthMethods {
  QString region;  // "" when the reply has none
  bool phoneLoginEnabled = false;
  bool phoneRegisterEnabled = false;

  // The flags are true only for the JSON boolean true.
  static AuthMethods fromJson(const Json& json);
  bool operator==(const AuthMethods&) const = default;
};

}  // namespace nolu
