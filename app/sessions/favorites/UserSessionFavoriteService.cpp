/*
 * Reads and changes the user's favourite sessions over HTTP. The two listings check the envelope
 * with favReplyIsOk, then check that the expected array is there, and only then build their
 * result; a refusal at either step goes through favFailure, which logs it and makes the error
 * value. add and remove share change, which reduces the outcome to a bool. The client is fetched
 * from client_ for each call and is not kept.
 */
#include "sessions/favorites/UserSessionFavoriteService.h"

#include "core/DiagnosticLog.h"
#include "core/http/HttpClient.h"
#include "core/json/JsonReaders.h"
#include "sessions/rest/SessionIds.h"

namespace nolu {
namespace {

// Requires a numeric code as well as the value 0, so a 200 reply that lost its code is not taken
// for success.
bool favReplyIsOk(const HttpResult& result) {
  if (!result.ok()) return false;
  const HttpResponse& reply = result.response();
  return reply.statusCode == 200 && reply.data.is_object() && readJsonInt(jsonField(reply.data, "code")) == 0 &&
         jsonField(reply.data, "code").is_number();
}

// Logs a failed call and turns it into an error value. It also serves results that are ok() but
// were refused for their content, which is why the error object is read only when ok() is false.
// The text is the first non-empty one of the body's message, the client's error and the status, as
// in "HTTP 502".
template <class T>
ApiResult<T> favFailure(const HttpResult& result, const char* operation) {
  const HttpResponse* reply = result.reply();
  const qint64 status = reply ? reply->statusCode : 0;
  const qint64 code = reply ? envelopeCode(reply->data) : kApiCodeNoBusinessCode;
  QString message = reply ? messageFromBody(reply->data, QString()) : QString();
  if (message.isEmpty() && !result.ok()) message = result.error().message;
  if (message.isEmpty()) message = QStringLiteral("HTTP %1").arg(status);
  diagnosticLog(QStringLiteral("[UserSessionFavoriteService][%1] ").arg(QLatin1String(operation)) + message);
  // A 200 reply with code 0 but no list also ends up here; its 0 is swapped for
  // kApiCodeNoBusinessCode so that the failure does not carry the success code.
  return ApiResult<T>::failure(code == 0 ? kApiCodeNoBusinessCode : code, status, message);
}

}  // namespace

FavoriteSession FavoriteSession::fromJson(const nlohmann::ordered_json& item) {
  FavoriteSession f;
  f.session_id = jsonTextOrEmpty(jsonField(item, "session_id"));
  const Json& type = jsonField(item, "session_type");
  // A null type counts as 1, a private session, so isGroup() is false unless the server says 2.
  f.session_type = type.is_null() ? 1 : readJsonIntOr(type, 1);
  f.title = jsonTextOrEmpty(jsonField(item, "title"));
  f.last_msg = jsonTextOrEmpty(jsonField(item, "last_msg"));
  const Json& peer = jsonField(item, "peer");
  const Json& nickname = peer.is_object() ? jsonField(peer, "nickname") : Json();
  // Left unset when there is no peer object or its nickname is null, so callers can tell "none
  // sent" from a nickname that was sent.
  if (!nickname.is_null()) f.peer_nickname = jsonTextForm(nickname);
  return f;
}

UserSessionFavoriteService::UserSessionFavoriteService(std::function<HttpClient*()> client)
    : client_(std::move(client)) {}

QCoro::Task<ApiResult<QStringList>> UserSessionFavoriteService::listIds() {
  HttpClient* client = client_ ? client_() : nullptr;
  if (!client) co_return ApiResult<QStringList>::failure(kApiCodeNoBusinessCode, 0, QStringLiteral("no client"));
  HttpRequest request = HttpRequest::get(QStringLiteral("/sessions/favorites/ids"));
  const HttpResult result = co_await client->send(std::move(request));
  if (!favReplyIsOk(result)) co_return favFailure<QStringList>(result, "listIds");
  const Json& data = jsonField(result.response().data, "data");
  const Json& ids = data.is_object() ? jsonField(data, "session_ids") : Json();
  // A reply without the list is not "no favourites": treat it as a failure
  // so the marks already shown stay.
  if (!ids.is_array()) co_return favFailure<QStringList>(result, "listIds");
  QStringList out;
  for (const Json& id : ids) {
    const QString text = jsonTextOrEmpty(id).trimmed();
    // Blank ids are dropped; order and duplicates stay as the server sent them.
    if (!text.isEmpty()) out.append(text);
  }
  co_return ApiResult<QStringList>::success(std::move(out));
}

QCoro::Task<ApiResult<QList<FavoriteSession>>> UserSessionFavoriteService::list() {
  using Result = ApiResult<QList<FavoriteSession>>;
  HttpClient* client = client_ ? client_() : nullptr;
  if (!client) co_return Result::failure(kApiCodeNoBusinessCode, 0, QStringLiteral("no client"));
  HttpRequest request = HttpRequest::get(QStringLiteral("/sessions/favorites"));
  // Just the first page is requested, so favourites beyond kListLimit are not fetched.
  request.query = {{QStringLiteral("limit"), QString::number(kListLimit)},
                   {QStringLiteral("offset"), QStringLiteral("0")}};
  const HttpResult result = co_await client->send(std::move(request));
  if (!favReplyIsOk(result)) co_return favFailure<QList<FavoriteSession>>(result, "list");
  const Json& data = jsonField(result.response().data, "data");
  const Json& items = data.is_object() ? jsonField(data, "list") : Json();
  if (!items.is_array()) co_return favFailure<QList<FavoriteSession>>(result, "list");
  QList<FavoriteSession> out;
  for (const Json& item : items) {
    // The limit is applied again in case the server sends more: of 250 objects the first 200 are
    // kept. Entries that are no objects are skipped and do not count towards it.
    if (item.is_object() && out.size() < kListLimit) out.append(FavoriteSession::fromJson(item));
  }
  co_return Result::success(std::move(out));
}

// Not a coroutine itself: it returns the task of change, which owns the id because it takes it by
// value.
QCoro::Task<bool> UserSessionFavoriteService::add(QString sessionId) { return change(std::move(sessionId), true); }

QCoro::Task<bool> UserSessionFavoriteService::remove(QString sessionId) { return change(std::move(sessionId), false); }

QCoro::Task<bool> UserSessionFavoriteService::change(QString sessionId, bool favorite) {
  const char* operation = favorite ? "add" : "remove";
  // The id becomes part of the URL path, so it is checked before sessionIdPathSegment builds the
  // segment. The log line names the operation but not the id.
  if (!isAcceptableSessionId(sessionId)) {
    diagnosticLog(QStringLiteral("[UserSessionFavoriteService][%1] refused session id").arg(QLatin1String(operation)));
    co_return false;
  }
  HttpClient* client = client_ ? client_() : nullptr;
  if (!client) co_return false;
  const QString path = QStringLiteral("/sessions/") + sessionIdPathSegment(sessionId) + QStringLiteral("/favorite");
  HttpRequest request = favorite ? HttpRequest::post(path, Json::object()) : HttpRequest::del(path);
  const HttpResult result = co_await client->send(std::move(request));
  if (favReplyIsOk(result)) co_return true;
  // Already in the wanted state.
  const int status = result.statusCode();
  // The accepted status depends on the direction: add answered with 404, or remove answered with
  // 409, is still a failure.
  if (!result.ok() && status == (favorite ? 409 : 404)) co_return true;
  // Called for its log line alone; the value it returns is dropped, and NoData merely fills the
  // template parameter.
  favFailure<NoData>(result, operation);
  co_return false;
}

}  // namespace nolu
