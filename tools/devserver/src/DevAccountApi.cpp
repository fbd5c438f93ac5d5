/*
 * Answers requests about a user's login sessions and the deletion of the account. handle() returns
 * false for a path that is not its own, so that the caller can try other routes, and otherwise
 * responds exactly once and returns true. Each request it takes needs an authorized session before
 * anything is read or changed. Users and sessions are reached through the Host callbacks; the
 * object itself keeps just a count of deletions.
 */
#include "DevAccountApi.h"

#include <QDateTime>
#include <QUrl>
#include <nlohmann/json.hpp>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

DevHttpResponse accountReply(int status, qint64 code, const QString& msg, const Json& data = nullptr) {
  Json body;
  body["code"] = code;
  body["msg"] = msg.toStdString();
  body["data"] = data;
  return DevHttpResponse::json(status, QByteArray::fromStdString(body.dump()));
}

std::string isoTime(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

}  // namespace

DevAccountApi::DevAccountApi(Host host) : host_(std::move(host)) {}

bool DevAccountApi::handle(const QString& path, const DevHttpRequest& request, const DevResponder& responder) {
  const bool devices = path == u"/devices/sessions" || path.startsWith(u"/devices/sessions/");
  // Other methods on this path are not taken: they return false, not 405.
  const bool me = path == u"/users/me" && request.method == "DELETE";
  if (!devices && !me) return false;
  const auto session = host_.authorizedSession(request);
  if (!session) {
    responder.respond(accountReply(401, 401, QStringLiteral("unauthorized")));
    return true;
  }
  // Both names refer to the local session value, so they stay valid after the user is deleted.
  const auto& [userId, sessionId] = *session;
  if (me) {
    host_.deleteUser(userId);
    ++deleted_;
    responder.respond(accountReply(200, 0, QStringLiteral("ok")));
    return true;
  }
  if (path == u"/devices/sessions") {
    if (request.method != "GET") {
      responder.respond(accountReply(405, 405, QStringLiteral("method not allowed")));
      return true;
    }
    Json items = Json::array();
    // Read once, so that all devices are measured against the same moment. The window is 300000
    // ms: last seen 299999 ms ago is online, 300000 ms ago is not.
    const qint64 now = host_.nowMs();
    for (const Device& d : host_.devicesOf(userId)) {
      Json item;
      item["session_id"] = d.sessionId.toStdString();
      item["device_id"] = d.deviceId.toStdString();
      item["platform"] = d.platform.toStdString();
      item["online"] = now - d.lastSeenMs < kOnlineWindowMs;
      item["current"] = d.sessionId == sessionId;
      item["last_seen_at"] = isoTime(d.lastSeenMs);
      item["created_at"] = isoTime(d.createdAtMs);
      items.push_back(item);
    }
    responder.respond(accountReply(200, 0, QStringLiteral("ok"), Json{{"items", items}}));
    return true;
  }
  if (request.method != "DELETE") {
    responder.respond(accountReply(405, 405, QStringLiteral("method not allowed")));
    return true;
  }
  // The path arrives decoded: an id with "/" inside is still one id.
  const QString target = path.mid(QStringLiteral("/devices/sessions/").size());
  // Ending the session that makes the request is refused with its own code, 40001.
  if (target == sessionId) {
    responder.respond(accountReply(400, 40001, QStringLiteral("this device signs out with the logout")));
    return true;
  }
  if (!host_.endSession(userId, target)) {
    responder.respond(accountReply(404, 40401, QStringLiteral("no such device")));
    return true;
  }
  responder.respond(accountReply(200, 0, QStringLiteral("ok")));
  return true;
}

}  // namespace nolu::dev
