/*
 * Keeps webhooks in a map in memory and answers the requests that list, create and delete them.
 * handle() first decides whether the path is its own, then asks the host for the user, and only
 * then picks the route. False means the path was left alone; true means a reply has been sent,
 * refusals included. Identity, membership, session names, base address and clock come from the
 * host's callbacks.
 */
#include "DevWebhookApi.h"

#include "DevJsonText.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <nlohmann/json.hpp>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

// `code` is separate from the HTTP status: 0 on success, and 10003 beside a 400, for example.
// `data` is present even when it is null.
DevHttpResponse webhookReply(int status, qint64 code, const QString& msg, const Json& data = nullptr) {
  Json body;
  body["code"] = code;
  body["msg"] = msg.toStdString();
  body["data"] = data;
  return DevHttpResponse::json(status, QByteArray::fromStdString(body.dump()));
}

std::string webhookTime(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

}  // namespace

DevWebhookApi::DevWebhookApi(Host host) : host_(std::move(host)) {}

bool DevWebhookApi::handle(const QString& path, const DevHttpRequest& request, const DevResponder& responder) {
  const bool ofSession = path.startsWith(u"/api/sessions/") && path.endsWith(u"/webhooks");
  const bool mine = ofSession || path == u"/api/webhooks" || path.startsWith(u"/api/webhooks/");
  if (!mine) return false;
  const std::optional<QString> user = host_.authorizedUser(request);
  if (!user) {
    responder.respond(webhookReply(401, 401, QStringLiteral("unauthorized")));
    return true;
  }
  // Read once, so all items of a reply are judged against the same moment.
  const qint64 now = host_.nowMs();
  // The status is worked out at each read: an expired webhook stays in the map until it is
  // deleted, and one that expires exactly now already counts as expired.
  auto toJson = [&](const Webhook& w) {
    Json o;
    o["id"] = w.id.toStdString();
    o["session_id"] = w.sessionId.toStdString();
    o["session_title"] = host_.sessionName(w.sessionId).toStdString();
    o["session_type"] = host_.sessionType(w.sessionId) == QLatin1String("group") ? 2 : 1;
    o["url"] = (host_.baseUrl() + QStringLiteral("/hooks/") + w.token).toStdString();
    o["created_at"] = webhookTime(w.createdAtMs);
    o["expires_at"] = w.expiresAtMs ? Json(webhookTime(*w.expiresAtMs)) : Json(nullptr);
    o["last_used_at"] = nullptr;
    o["status"] = w.expiresAtMs && *w.expiresAtMs <= now ? "expired" : "active";
    return o;
  };
  if (ofSession) {
    // 14 is the length of "/api/sessions/" and 9 that of "/webhooks": "/api/sessions/s1/webhooks"
    // has 25 characters, so 2 are taken from position 14, "s1".
    const QString sessionId = path.mid(14, path.size() - 14 - 9);
    if (!host_.isMember(sessionId, *user)) {
      responder.respond(webhookReply(403, 40301, QStringLiteral("not a member of this session")));
      return true;
    }
    // Holds the webhooks of all users in this session, while GET "/api/webhooks" lists the
    // caller's own.
    Json items = Json::array();
    for (const auto& [id, w] : webhooks_)
      if (w.sessionId == sessionId) items.push_back(toJson(w));
    responder.respond(webhookReply(200, 0, QStringLiteral("ok"), Json{{"items", items}}));
    return true;
  }
  if (path == u"/api/webhooks" && request.method == "GET") {
    Json items = Json::array();
    // Counts all of the user's webhooks but adds only the first 200: with 250 of them, `items` has
    // 200 and `total` is 250.
    int listed = 0;
    for (const auto& [id, w] : webhooks_)
      if (w.userId == *user && listed++ < 200) items.push_back(toJson(w));
    responder.respond(webhookReply(200, 0, QStringLiteral("ok"), Json{{"items", items}, {"total", listed}}));
    return true;
  }
  if (path == u"/api/webhooks" && request.method == "POST") {
    // Kept before any check, so tests can read the body of a rejected create too.
    lastCreate_ = request.body;
    // With exceptions off, malformed JSON gives a discarded value instead of throwing.
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    const QString sessionId = textOf(body, "session_id").trimmed();
    if (sessionId.isEmpty() || !host_.isMember(sessionId, *user)) {
      responder.respond(webhookReply(400, 10003, QStringLiteral("session_id must name a session of yours")));
      return true;
    }
    Webhook w;
    w.id = QStringLiteral("wh_%1").arg(next_++);
    w.userId = *user;
    w.sessionId = sessionId;
    w.token = QString::fromLatin1(QCryptographicHash::hash(QByteArray::number(QRandomGenerator::system()->generate64()),
                                                           QCryptographicHash::Sha256)
                                      .toHex()
                                      .left(32));
    w.createdAtMs = now;
    const QString expires = textOf(body, "expires_at");
    if (!expires.isEmpty()) {
      // Only the form the client promises: UTC with milliseconds and a Z.
      const QDateTime at = QDateTime::fromString(expires, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
      if (!at.isValid()) {
        responder.respond(webhookReply(400, 10003, QStringLiteral("expires_at must be ISO 8601 UTC")));
        return true;
      }
      // The parsed value carries local time. setTimeSpec keeps the clock digits and relabels them
      // as UTC; a conversion would shift them by the machine's offset.
      QDateTime utc = at;
      utc.setTimeSpec(Qt::UTC);
      w.expiresAtMs = utc.toMSecsSinceEpoch();
    }
    // Stored only once the expiry has passed its check, so a rejected create leaves no webhook,
    // though its number is used up.
    webhooks_[w.id] = w;
    responder.respond(webhookReply(200, 0, QStringLiteral("ok"), toJson(w)));
    return true;
  }
  if (path.startsWith(u"/api/webhooks/") && request.method == "DELETE") {
    const QString id = path.mid(14);
    const auto it = webhooks_.find(id);
    // Another user's webhook gets the same answer as an unknown id.
    if (it == webhooks_.end() || it->second.userId != *user) {
      responder.respond(webhookReply(404, 40401, QStringLiteral("no such webhook")));
      return true;
    }
    webhooks_.erase(it);
    responder.respond(webhookReply(200, 0, QStringLiteral("ok")));
    return true;
  }
  responder.respond(webhookReply(405, 405, QStringLiteral("method not allowed")));
  return true;
}

}  // namespace nolu::dev
