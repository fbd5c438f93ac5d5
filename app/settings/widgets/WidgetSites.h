#pragma once

#include "core/http/HttpClient.h"
#include "core/json/Json.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace nolu {

// The look of a site's chat widget on the website.
struct WidgetDisplayConfig {
  QString themeColor;
  QString buttonLabel;
  QMap<QString, QString> welcome;  // locale code ("en_US") -> text
  QString position;                // "right", "left"; empty reads as "right"
  bool autoExpand = false;
  QString title;

  static WidgetDisplayConfig fromJson(const Json& object);
  // Only the keys that carry something: empty texts, an empty welcome and a
  // false auto-expand are left out.
  Json toJson() const;
  bool operator==(const WidgetDisplayConfig&) const = default;
};

// A website with the user's chat widget.
struct WidgetSite {
  QString id;
  QString siteKey;
  QString siteName;
  QStringList allowedOrigins;
  WidgetDisplayConfig displayConfig;
  qint64 status = 0;  // 1 enabled, 2 disabled

  static WidgetSite fromJson(const Json& object);
};

inline constexpr const char* kDefaultWidgetThemeColor = "#0f766e";

// "#rrggbb" of a colour written as three or six hex digits (with or without
// "#", blanks around); none otherwise.
std::optional<QString> parseHexColor(const QString& text);
// The embed script with its data-locale attribute for the locale, or without
// one for an empty locale.
QString widgetEmbedScript(const QString& embedCode, const QString& locale);

// What a widget call came to. code 0 is success; 50001 the client's failure;
// 10003 an empty site id (no request).
struct WidgetResult {
  qint64 code = 50001;
  qint64 httpStatus = 0;
  QString message;
  bool networkError = false;
  bool ok() const { return code == 0; }
};

struct WidgetSiteList {
  WidgetResult result;
  std::vector<WidgetSite> sites;
};
struct WidgetSiteDetail {
  WidgetResult result;
  std::optional<WidgetSite> site;
  QString loaderUrl;
  QString embedCode;
};
struct WidgetSiteCreated {
  WidgetResult result;
  std::optional<WidgetSite> site;
};
struct WidgetSecret {
  WidgetResult result;
  QString siteId;
  QString siteKey;
  QString siteSecret;  // handed to the user once, never stored
};

// The widget sites' REST calls, on the session service's client (base URL,
// bearer and language header as every REST service has them).
class WidgetSitesClient {
 public:
  explicit WidgetSitesClient(std::function<HttpClient*()> client);

  QCoro::Task<WidgetSiteList> listWidgetSites();
  QCoro::Task<WidgetSiteDetail> getWidgetSite(QString id);
  QCoro::Task<WidgetSiteCreated> createWidgetSite(QString siteName, QStringList origins, WidgetDisplayConfig config);
  QCoro::Task<WidgetResult> updateWidgetSite(QString id, QString siteName, QStringList origins,
                                             WidgetDisplayConfig config, qint64 status);
  QCoro::Task<WidgetResult> deleteWidgetSite(QString id);
  QCoro::Task<WidgetSecret> rotateWidgetSecret(QString id);

 private:
  // The reply as a result; `data` is set when the reply was a success.
  QCoro::Task<std::pair<WidgetResult, Json>> exchange(HttpRequest request, bool needsData);

  std::function<HttpClient*()> client_;
};

}  // namespace nolu
