/*
 * Turns widget-site JSON into structs and back, and sends the REST calls that list, read, create,
 * update, delete and re-key sites. A call that takes an id checks it first, then builds its
 * request and hands it to exchange(), which folds a missing client, a transport failure, an HTTP
 * error and the body's own code into one WidgetResult. The call then reads its payload from the
 * returned data. A welcome map, origin list or display config of the wrong type is skipped and
 * does not fail the reply. The colour and embed-script helpers stand apart and need no client.
 */
#include "settings/widgets/WidgetSites.h"

#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <QRegularExpression>

namespace nolu {

WidgetDisplayConfig WidgetDisplayConfig::fromJson(const Json& o) {
  WidgetDisplayConfig c;
  c.themeColor = jsonTextOrEmpty(jsonField(o, "theme_color"));
  c.buttonLabel = jsonTextOrEmpty(jsonField(o, "button_label"));
  const Json& welcome = jsonField(o, "welcome");
  if (welcome.is_object())
    for (auto it = welcome.begin(); it != welcome.end(); ++it)
      c.welcome.insert(QString::fromStdString(it.key()), jsonTextOrEmpty(it.value()));
  c.position = jsonTextOrEmpty(jsonField(o, "position"));
  const Json& expand = jsonField(o, "auto_expand");
  // Only a JSON true switches this on; a 1 or a "true" text reads as false. The type test comes
  // first because get<bool>() throws on a value of another type.
  c.autoExpand = expand.is_boolean() && expand.get<bool>();
  c.title = jsonTextOrEmpty(jsonField(o, "title"));
  return c;
}

Json WidgetDisplayConfig::toJson() const {
  // Starting from an object makes a config with nothing set come out as {} and not null. With just
  // position "left" and auto-expand on, the result is {"position":"left","auto_expand":true}.
  Json o = Json::object();
  if (!themeColor.isEmpty()) o["theme_color"] = themeColor.toStdString();
  if (!buttonLabel.isEmpty()) o["button_label"] = buttonLabel.toStdString();
  if (!welcome.isEmpty()) {
    Json w = Json::object();
    for (auto it = welcome.cbegin(); it != welcome.cend(); ++it) w[it.key().toStdString()] = it.value().toStdString();
    o["welcome"] = w;
  }
  if (!position.isEmpty()) o["position"] = position.toStdString();
  if (autoExpand) o["auto_expand"] = true;
  if (!title.isEmpty()) o["title"] = title.toStdString();
  return o;
}

WidgetSite WidgetSite::fromJson(const Json& o) {
  WidgetSite s;
  const Json& origins = jsonField(o, "allowed_origins");
  if (origins.is_array())
    for (const Json& origin : origins) {
      const QString text = trimmedText(origin);
      // Blank entries are dropped, while order and duplicates stay as the server sent them.
      if (!text.isEmpty()) s.allowedOrigins << text;
    }
  const Json& config = jsonField(o, "display_config");
  if (config.is_object()) s.displayConfig = WidgetDisplayConfig::fromJson(config);
  s.id = trimmedText(jsonField(o, "id"));
  s.siteKey = trimmedText(jsonField(o, "site_key"));
  s.siteName = trimmedText(jsonField(o, "site_name"));
  s.status = parseIntOrZero(jsonField(o, "status"));
  return s;
}

std::optional<QString> parseHexColor(const QString& text) {
  // The anchors admit exactly three or six digits, so "#12345" is refused. The capture leaves out
  // the "#", which is put back at the end.
  static const QRegularExpression pattern(QStringLiteral("^#?([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$"));
  const QRegularExpressionMatch m = pattern.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  QString digits = m.captured(1).toLower();
  // Each short digit is doubled: "#0Fa" is captured and lowered to "0fa", then becomes "#00ffaa".
  // The single lower-case form lets callers compare colours as plain text.
  if (digits.size() == 3) digits = QString(digits[0]) + digits[0] + digits[1] + digits[1] + digits[2] + digits[2];
  return u'#' + digits;
}

QString widgetEmbedScript(const QString& embedCode, const QString& locale) {
  // The pattern takes the blanks before the attribute too, so removing it leaves no double space
  // behind.
  static const QRegularExpression attribute(QStringLiteral("[ \\t\\n\\r\\f\\v]*data-locale=\"[^\"]*\""));
  QString code = embedCode;
  const QRegularExpressionMatch m = attribute.match(code);
  // The old attribute goes before a new one is added, so applying a second locale replaces the
  // first. The search positions below are taken after this removal and fit the shortened text.
  if (m.hasMatch()) code.remove(m.capturedStart(), m.capturedLength());
  const QString l = locale.trimmed();
  if (l.isEmpty()) return code;
  const QString attr = QStringLiteral(" data-locale=\"") + l + u'"';
  // The new attribute brings its own leading space and goes in front of the one before defer: with
  // "ar", src="a" defer> becomes src="a" data-locale="ar" defer>. Without a defer at the end of
  // the tag it goes before the closing bracket, and failing that at the end of the text.
  if (const qsizetype at = code.indexOf(QStringLiteral(" defer>")); at >= 0) return code.insert(at, attr);
  if (const qsizetype at = code.indexOf(QStringLiteral("></script>")); at >= 0) return code.insert(at, attr);
  return code + attr;
}

WidgetSitesClient::WidgetSitesClient(std::function<HttpClient*()> client) : client_(std::move(client)) {}

QCoro::Task<std::pair<WidgetResult, Json>> WidgetSitesClient::exchange(HttpRequest request, bool needsData) {
  WidgetResult r;
  // The client is asked for anew on each call and not kept between calls. An empty function or a
  // null client ends as a network error with nothing sent, and code stays at its default 50001, so
  // ok() is false.
  HttpClient* client = client_ ? client_() : nullptr;
  if (!client) {
    r.message = i18n("common_unknown_error");
    r.httpStatus = 200;
    r.networkError = true;
    co_return std::pair{r, Json()};
  }
  const HttpResult reply = co_await client->send(std::move(request));
  if (reply.ok()) {
    const HttpResponse& response = reply.response();
    // A status of 0 is reported as 200, but the test below reads the raw status, so such a reply
    // still ends as a failure with 50001.
    r.httpStatus = response.statusCode ? response.statusCode : 200;
    const Json& body = response.data;
    if (response.statusCode == 200 && body.is_object()) {
      // A reply without a code is no success, whatever its msg says.
      const bool hasCode = body.contains("code") && !body["code"].is_null();
      const qint64 code = hasCode ? readJsonIntOf(body["code"]) : 50001;
      const Json& data = jsonField(body, "data");
      // needsData separates calls that read a payload from those that need just the code:
      // {"code":0} is a success for an update but not for a list.
      if (hasCode && code == 0 && (!needsData || data.is_object())) {
        r.code = 0;
        co_return std::pair{r, data};
      }
      // A code of 0 gets here when the required data is no object. It has to be replaced, or ok()
      // would report success with nothing to read.
      r.code = code == 0 ? 50001 : code;
      const QString msg = hasCode && body.contains("msg") ? jsonTextForm(body["msg"]) : QString();
      r.message = msg.isEmpty() ? i18n("common_unknown_error") : msg;
      co_return std::pair{r, Json()};
    }
    r.code = 50001;
    r.message = i18n("common_unknown_error");
    co_return std::pair{r, Json()};
  }
  const HttpError& error = reply.error();
  r.message = error.message.isEmpty() ? i18n("common_unknown_error") : error.message;
  // An error that carries no response counts as a network error; one with a response is an answer
  // from the server that was a failure.
  r.networkError = !error.response.has_value();
  r.httpStatus = error.statusCode();
  r.code = 50001;
  if (error.response && error.response->data.is_object()) {
    const Json& body = error.response->data;
    const qint64 code = readJsonIntOf(jsonField(body, "code"));
    // A 0 in an error body is ignored, so a failed request cannot pass as a success: a 403 with
    // code 7 ends as 7, a 403 with code 0 stays 50001.
    if (code != 0) r.code = code;
    if (body.contains("msg")) r.message = jsonTextForm(body["msg"]);
  }
  co_return std::pair{r, Json()};
}

namespace {
WidgetResult missingId() { return WidgetResult{10003, 200, QStringLiteral("site id required"), false}; }
Json originsJson(const QStringList& origins) {
  // Starts as an array so that no origins are sent as [] and not as null.
  Json list = Json::array();
  for (const QString& o : origins) list.push_back(o.toStdString());
  return list;
}
}  // namespace

QCoro::Task<WidgetSiteList> WidgetSitesClient::listWidgetSites() {
  HttpRequest request = HttpRequest::get(QStringLiteral("/widget/sites/list"));
  // One page is requested, at most 100 sites from offset 0.
  request.query = {{QStringLiteral("status"), QStringLiteral("0")},
                   {QStringLiteral("limit"), QStringLiteral("100")},
                   {QStringLiteral("offset"), QStringLiteral("0")}};
  auto exchanged = co_await exchange(std::move(request), true);
  WidgetSiteList out{exchanged.first, {}};
  const Json& items = jsonField(exchanged.second, "items");
  // A success without an items array gives an ok result and an empty list; entries that are no
  // objects are skipped.
  if (out.result.ok() && items.is_array())
    for (const Json& item : items)
      if (item.is_object()) out.sites.push_back(WidgetSite::fromJson(item));
  co_return out;
}

QCoro::Task<WidgetSiteDetail> WidgetSitesClient::getWidgetSite(QString id) {
  const QString trimmed = id.trimmed();
  // An id made up of blanks counts as empty as well. The trimmed form is the one that is sent.
  if (trimmed.isEmpty()) co_return WidgetSiteDetail{missingId(), std::nullopt, {}, {}};
  HttpRequest request = HttpRequest::get(QStringLiteral("/widget/sites/detail"));
  request.query = {{QStringLiteral("id"), trimmed}};
  auto exchanged = co_await exchange(std::move(request), true);
  WidgetSiteDetail out{exchanged.first, std::nullopt, {}, {}};
  if (!out.result.ok()) co_return out;
  const Json& site = jsonField(exchanged.second, "site");
  // The result can be ok while site is still empty, so callers have to test both.
  if (site.is_object()) out.site = WidgetSite::fromJson(site);
  out.loaderUrl = jsonTextOrEmpty(jsonField(exchanged.second, "loader_url"));
  out.embedCode = jsonTextOrEmpty(jsonField(exchanged.second, "embed_code"));
  co_return out;
}

QCoro::Task<WidgetSiteCreated> WidgetSitesClient::createWidgetSite(QString siteName, QStringList origins,
                                                                   WidgetDisplayConfig config) {
  Json body = Json::object();
  body["site_name"] = siteName.toStdString();
  body["allowed_origins"] = originsJson(origins);
  body["display_config"] = config.toJson();
  HttpRequest request = HttpRequest::post(QStringLiteral("/widget/sites/create"), std::move(body));
  auto exchanged = co_await exchange(std::move(request), true);
  WidgetSiteCreated out{exchanged.first, std::nullopt};
  const Json& site = jsonField(exchanged.second, "site");
  if (out.result.ok() && site.is_object()) out.site = WidgetSite::fromJson(site);
  co_return out;
}

// Sends the whole record and not a difference, so a caller that changes one field must pass the
// current values of all the others.
QCoro::Task<WidgetResult> WidgetSitesClient::updateWidgetSite(QString id, QString siteName, QStringList origins,
                                                              WidgetDisplayConfig config, qint64 status) {
  const QString trimmed = id.trimmed();
  if (trimmed.isEmpty()) co_return missingId();
  Json body = Json::object();
  body["id"] = trimmed.toStdString();
  body["site_name"] = siteName.toStdString();
  body["allowed_origins"] = originsJson(origins);
  body["status"] = status;
  body["display_config"] = config.toJson();
  HttpRequest request = HttpRequest::post(QStringLiteral("/widget/sites/update"), std::move(body));
  auto exchanged = co_await exchange(std::move(request), false);
  co_return exchanged.first;
}

QCoro::Task<WidgetResult> WidgetSitesClient::deleteWidgetSite(QString id) {
  const QString trimmed = id.trimmed();
  if (trimmed.isEmpty()) co_return missingId();
  Json body = Json::object();
  body["id"] = trimmed.toStdString();
  HttpRequest request = HttpRequest::post(QStringLiteral("/widget/sites/delete"), std::move(body));
  auto exchanged = co_await exchange(std::move(request), false);
  co_return exchanged.first;
}

QCoro::Task<WidgetSecret> WidgetSitesClient::rotateWidgetSecret(QString id) {
  const QString trimmed = id.trimmed();
  if (trimmed.isEmpty()) co_return WidgetSecret{missingId(), {}, {}, {}};
  Json body = Json::object();
  body["id"] = trimmed.toStdString();
  HttpRequest request = HttpRequest::post(QStringLiteral("/widget/sites/rotate_secret"), std::move(body));
  auto exchanged = co_await exchange(std::move(request), true);
  WidgetSecret out{exchanged.first, {}, {}, {}};
  // On failure the id, key and secret stay empty. On success the secret can still be empty when
  // the reply lacks it, so callers test for that too.
  if (!out.result.ok()) co_return out;
  out.siteId = jsonTextOrEmpty(jsonField(exchanged.second, "site_id"));
  out.siteKey = jsonTextOrEmpty(jsonField(exchanged.second, "site_key"));
  out.siteSecret = jsonTextOrEmpty(jsonField(exchanged.second, "site_secret"));
  co_return out;
}

}  // namespace nolu
