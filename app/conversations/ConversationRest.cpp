#include "conversations/ConversationRest.h"

#include "core/DiagnosticLog.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "sessions/favorites/UserSessionFavoriteService.h"
#include "sessions/rest/SessionIds.h"
#include "sessions/rest/SessionRestResults.h"
#include "sessions/rest/SessionService.h"

namespace nolu {
namespace {

bool convRestCodeIsZero(const Json& body) {
  if (!body.is_object()) return false;
  const Json& code = jsonField(body, "code");
  return code.is_number() && code.get<double>() == 0.0;
}

QString convRestMessage(const Json& body) {
  const Json& msg = jsonField(body, "msg");
  const QString text = msg.is_null() ? QString() : jsonTextForm(msg);
  return text.isEmpty() ? i18n("common_unknown_error") : text;
}

// Pin and mute answers: the envelope's code when it is not 0; 0 only with a
// data map; everything else (a bare status included) is a plain failure.
SessionActionResult convRestActionResult(const HttpResult& result) {
  SessionActionResult out;
  out.code = kSessionCodeFailed;
  if (result.ok()) {
    const HttpResponse& reply = result.response();
    if (reply.statusCode != 200 || !reply.data.is_object()) return out;
    const qint64 code = readJsonInt(jsonField(reply.data, "code"));
    if (code != 0) {
      out.code = code;
      return out;
    }
    const Json& data = jsonField(reply.data, "data");
    if (!data.is_object()) return out;
    out.code = 0;
    out.pinnedAt = normalizedEpochMs(readJsonInt(jsonField(data, "pinned_at")));
    return out;
  }
  const HttpError& error = result.error();
  if (error.response && error.response->data.is_object()) {
    const qint64 code = readJsonInt(jsonField(error.response->data, "code"));
    if (code != 0) out.code = code;
  }
  return out;
}

QCoro::Task<SessionActionResult> convRestPostFlag(SessionService& service, QString path, QString sessionId,
                                                  const char* flag, bool value) {
  const QString sid = sessionId.trimmed();
  if (!isAcceptableSessionId(sid)) co_return SessionActionResult{kSessionCodeIdRequired, 0};
  HttpClient* client = service.httpClient();
  if (!client) co_return SessionActionResult{kSessionCodeFailed, 0};
  Json body = Json::object();
  body["session_id"] = sid.toStdString();
  body[flag] = value;
  const HttpResult result = co_await client->send(HttpRequest::post(path, std::move(body)));
  co_return convRestActionResult(result);
}

}  // namespace

qint64 normalizedEpochMs(qint64 value) { return value >= 1 && value <= 9'999'999'999 ? value * 1000 : value; }

QCoro::Task<ConversationPageResult> fetchConversationPage(SessionService& service, QString cursor) {
  ConversationPageResult out;
  HttpClient* client = service.httpClient();
  if (!client) {
    out.noResponse = true;
    co_return out;
  }
  HttpRequest request = HttpRequest::get(QStringLiteral("/sessions/conversations"));
  request.query = {{QStringLiteral("limit"), QString::number(kConversationsPageSize)}};
  if (!cursor.trimmed().isEmpty()) request.query.append({QStringLiteral("cursor"), cursor.trimmed()});
  const HttpResult result = co_await client->send(std::move(request));
  if (result.ok() && result.response().statusCode == 200 && convRestCodeIsZero(result.response().data)) {
    out.status = 200;
    const Json& data = jsonField(result.response().data, "data");
    const Json& list = data.is_object() ? jsonField(data, "list") : Json();
    if (!list.is_array()) co_return out;
    for (const Json& item : list) {
      if (!item.is_object()) continue;
      auto parsed = Conversation::fromJson(item);
      if (!parsed) continue;
      Conversation c = std::move(parsed).value();
      if (c.group_key.trimmed().isEmpty() || c.latest_session_id.trimmed().isEmpty()) continue;
      out.conversations.append(std::move(c));
    }
    out.hasMore = readJsonBool(jsonField(data, "has_more"));
    out.nextCursor = jsonTextOrEmpty(jsonField(data, "next_cursor"));
    out.ok = true;
    co_return out;
  }
  if (result.ok()) {
    diagnosticLog(QStringLiteral("Fetch conversations failed: ") + convRestMessage(result.response().data));
    out.status = result.response().statusCode;
  } else {
    const HttpError& error = result.error();
    diagnosticLog(QStringLiteral("Fetch conversations failed: ") +
                  (error.response ? convRestMessage(error.response->data) : error.message));
    out.status = error.statusCode();
    out.noResponse = !error.response.has_value();
  }
  out.rateLimited = out.status == 429;
  co_return out;
}

QCoro::Task<SessionActionResult> postSessionPinned(SessionService& service, QString sessionId, bool pinned) {
  return convRestPostFlag(service, QStringLiteral("/sessions/pin"), std::move(sessionId), "is_pinned", pinned);
}

QCoro::Task<SessionActionResult> postSessionMuted(SessionService& service, QString sessionId, bool muted) {
  return convRestPostFlag(service, QStringLiteral("/sessions/mute"), std::move(sessionId), "is_muted", muted);
}

QCoro::Task<bool> postSessionFavorite(SessionService& service, QString sessionId, bool favorite) {
  UserSessionFavoriteService favorites([&service] { return service.httpClient(); });
  co_return favorite ? co_await favorites.add(std::move(sessionId)) : co_await favorites.remove(std::move(sessionId));
}

QCoro::Task<std::optional<QSet<QString>>> fetchFavoriteSessionIds(SessionService& service) {
  UserSessionFavoriteService favorites([&service] { return service.httpClient(); });
  const ApiResult<QStringList> ids = co_await favorites.listIds();
  if (!ids.ok || !ids.data) co_return std::nullopt;
  co_return QSet<QString>(ids.data->begin(), ids.data->end());
}

}  // namespace nolu
