/*
 * Keeps chat-widget sites in memory and answers the actions under "/widget/sites/", where the rest
 * of the path names the action and the HTTP method plays no part. handle() finds the user, parses
 * the body and looks up the site the request names before it picks an action. "list" and "create"
 * do without that site; the other known actions need it. Site objects leave out the secret, which
 * only the replies to "create" and "rotate_secret" carry.
 */
#include "DevWidgetApi.h"

#include "DevJsonText.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

// Most refusals travel with HTTP status 200 and show only in `code`, so a client has to read the
// body.
DevHttpResponse widgetReply(int status, qint64 code, const QString& msg, const Json& data = nullptr) {
  Json body;
  body["code"] = code;
  body["msg"] = msg.toStdString();
  body["data"] = data;
  return DevHttpResponse::json(status, QByteArray::fromStdString(body.dump()));
}

// Gives two digits per byte: 8 bytes make 16 digits.
QString randomHex(int bytes) {
  QByteArray raw(bytes, Qt::Uninitialized);
  QRandomGenerator::system()->generate(raw.begin(), raw.end());
  return QString::fromLatin1(raw.toHex());
}

}  // namespace

DevWidgetApi::DevWidgetApi(Host host) : host_(std::move(host)) {}

Json DevWidgetApi::siteJson(const Site& site) const {
  Json o;
  o["id"] = site.id.toStdString();
  o["site_key"] = site.siteKey.toStdString();
  o["site_name"] = site.body.value("site_name", "");
  o["allowed_origins"] = site.body.value("allowed_origins", Json::array());
  o["display_config"] = site.body.value("display_config", Json::object());
  o["status"] = site.body.value("status", 1);
  o["created_at"] = 0;
  o["updated_at"] = 0;
  return o;
}

bool DevWidgetApi::handle(const QString& path, const DevHttpRequest& request, const DevResponder& responder) {
  if (!path.startsWith(u"/widget/sites/")) return false;
  const std::optional<QString> user = host_.authorizedUser(request);
  if (!user) {
    responder.respond(widgetReply(401, 401, QStringLiteral("unauthorized")));
    return true;
  }
  const QString action = path.mid(14);
  // An empty body is read as "{}", so requests without one still give an object; malformed JSON
  // gives a discarded value.
  const Json body =
      Json::parse(request.body.isEmpty() ? QByteArray("{}").toStdString() : request.body.toStdString(), nullptr, false);
  // "detail" carries its id in the query, the others in the body.
  const QString id = action == u"detail" ? request.queryValue(QStringLiteral("id")) : textOf(body, "id");
  Site* site = nullptr;
  // A site of another user leaves `site` null, so it is answered like one that does not exist.
  if (const auto it = sites_.find(id); it != sites_.end() && it->second.userId == *user) site = &it->second;
  auto missing = [&] { responder.respond(widgetReply(200, 40401, QStringLiteral("site not found"))); };

  if (action == u"list") {
    Json items = Json::array();
    for (const auto& [key, s] : sites_)
      if (s.userId == *user) items.push_back(siteJson(s));
    responder.respond(widgetReply(200, 0, QStringLiteral("ok"), Json{{"items", items}, {"total", items.size()}}));
    return true;
  }
  if (action == u"create" || action == u"update") {
    // The order matters: `body` is const, so operator[] may only be used on a key that contains()
    // has confirmed.
    if (!body.is_object() || textOf(body, "site_name").trimmed().isEmpty() || !body.contains("allowed_origins") ||
        !body["allowed_origins"].is_array() || body["allowed_origins"].empty()) {
      responder.respond(widgetReply(200, 10003, QStringLiteral("a name and at least one origin are needed")));
      return true;
    }
    if (action == u"update" && !site) return missing(), true;
    // next_ is read here and advanced below, so the map key and the site's id are the same,
    // "site_1" for the first.
    Site& s = action == u"create" ? sites_[QStringLiteral("site_%1").arg(next_)] : *site;
    if (action == u"create") {
      s.id = QStringLiteral("site_%1").arg(next_++);
      s.userId = *user;
      s.siteKey = QStringLiteral("pk_") + randomHex(8);
      s.secret = QStringLiteral("sk_") + randomHex(16);
      s.body["status"] = 1;
    }
    // An update replaces these three fields whole: a display_config left out becomes an empty
    // object, while a status left out keeps its value.
    s.body["site_name"] = body["site_name"];
    s.body["allowed_origins"] = body["allowed_origins"];
    s.body["display_config"] = body.value("display_config", Json::object());
    if (body.contains("status")) s.body["status"] = body["status"];
    Json data;
    if (action == u"create") data = Json{{"site", siteJson(s)}, {"site_secret", s.secret.toStdString()}};
    responder.respond(widgetReply(200, 0, QStringLiteral("ok"), data));
    return true;
  }
  // The code below dereferences `site`. An unknown action also stops here unless it names a site
  // of the user's.
  if (!site) return missing(), true;
  if (action == u"detail") {
    const QString loader = host_.baseUrl() + QStringLiteral("/_dev/widget/loader.js");
    const QString embed =
        QStringLiteral("<script src=\"%1\" data-site-key=\"%2\" defer></script>").arg(loader, site->siteKey);
    responder.respond(widgetReply(
        200, 0, QStringLiteral("ok"),
        Json{{"site", siteJson(*site)}, {"loader_url", loader.toStdString()}, {"embed_code", embed.toStdString()}}));
    return true;
  }
  if (action == u"delete") {
    // `site` dangles after this, so the reply uses nothing from it.
    sites_.erase(site->id);
    responder.respond(widgetReply(200, 0, QStringLiteral("ok")));
    return true;
  }
  if (action == u"rotate_secret") {
    // The site key stays, so embed codes already handed out keep naming this site.
    site->secret = QStringLiteral("sk_") + randomHex(16);
    responder.respond(widgetReply(200, 0, QStringLiteral("ok"),
                                  Json{{"site_id", site->id.toStdString()},
                                       {"site_key", site->siteKey.toStdString()},
                                       {"site_secret", site->secret.toStdString()}}));
    return true;
  }
  responder.respond(widgetReply(404, 404, QStringLiteral("not found")));
  return true;
}

}  // namespace nolu::dev
