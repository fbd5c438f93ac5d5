/*
 * Asks the server for friend and group QR codes, resolves scanned ones and joins groups by code. A
 * blank code or session id is answered without a request; otherwise each coroutine sends one
 * request and judges its reply. The two fetches reduce failure to an empty optional, logging the
 * message when the request itself fails. Resolving and joining pass through the shared verdict
 * functions, so a failure reaches the caller as a result with text to show.
 */
#include "social/qr/QrServices.h"

#include "core/DiagnosticLog.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "social/qr/QrReplies.h"

namespace nolu {
namespace {

// The status of a reply, 200 when the client reports none.
int replyStatus(const HttpResponse& reply) { return reply.statusCode > 0 ? reply.statusCode : 200; }

// Both resolve methods end here. A reply that arrived is judged by its body and status, a failed
// request by its error, and both give the same kind of verdict.
template <class T>
QrResolveResult<T> resolveFrom(const HttpResult& result) {
  const QrReplyVerdict v =
      result.ok() ? judgeQrReply(result.response().data, replyStatus(result.response())) : judgeQrError(result.error());
  QrResolveResult<T> out;
  // The verdict's data decides between the two halves of the result: value on success, errorType
  // and message otherwise. Callers therefore test value before they read the error fields.
  if (v.data) {
    out.value = T::fromJson(*v.data);
  } else {
    out.errorType = v.errorType;
    out.message = v.message;
  }
  return out;
}

}  // namespace

QCoro::Task<std::optional<FriendQrCode>> FriendQrService::fetchMyQrCode() {
  const HttpResult result = co_await httpClient()->send(HttpRequest::get(QStringLiteral("/friends/qr")));
  if (!result.ok()) {
    diagnosticLog(QStringLiteral("fetchMyQrCode error: ") + result.error().message);
    co_return std::nullopt;
  }
  // A reference into result, which lives in the coroutine frame until the co_return.
  const Json& body = result.response().data;
  const Json& code = jsonField(body, "code");
  const Json& data = jsonField(body, "data");
  // The type test comes before the value test, so a code sent as the text "0" is refused.
  if (!body.is_object() || !code.is_number() || readJsonInt(code) != 0 || !data.is_object()) co_return std::nullopt;
  co_return FriendQrCode::fromJson(data);
}

QCoro::Task<FriendQrResolveResult> FriendQrService::resolveCodeDetailed(QString code) {
  // Trimming here serves the blank test alone; qrCodePathSegment below receives the code as it
  // came.
  if (code.trimmed().isEmpty()) {
    const QrReplyVerdict v = invalidQrCode();
    FriendQrResolveResult out;
    out.errorType = v.errorType;
    out.message = v.message;
    co_return out;
  }
  const HttpResult result =
      co_await httpClient()->send(HttpRequest::get(QStringLiteral("/friends/qr/resolve/") + qrCodePathSegment(code)));
  co_return resolveFrom<FriendQrUser>(result);
}

QCoro::Task<std::optional<GroupQrCode>> GroupQrService::fetchGroupQrCode(QString sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return std::nullopt;
  HttpRequest request = HttpRequest::get(QStringLiteral("/sessions/group/qr"));
  request.query = {{QStringLiteral("session_id"), sid}};
  const HttpResult result = co_await httpClient()->send(std::move(request));
  if (!result.ok()) {
    diagnosticLog(QStringLiteral("GroupQrService.fetchGroupQrCode error: ") + result.error().message);
    co_return std::nullopt;
  }
  const Json& body = result.response().data;
  const Json& data = jsonField(body, "data");
  // The fallback 50001 is non-zero, so a reply without a readable code counts as a failure.
  if (!body.is_object() || readJsonIntOr(jsonField(body, "code"), 50001) != 0 || !data.is_object())
    co_return std::nullopt;
  co_return GroupQrCode::fromJson(data);
}

QCoro::Task<GroupQrResolveResult> GroupQrService::resolveCodeDetailed(QString code) {
  if (code.trimmed().isEmpty()) {
    const QrReplyVerdict v = invalidQrCode();
    GroupQrResolveResult out;
    out.errorType = v.errorType;
    out.message = v.message;
    co_return out;
  }
  const HttpResult result = co_await httpClient()->send(
      HttpRequest::get(QStringLiteral("/sessions/group/qr/resolve/") + qrCodePathSegment(code)));
  co_return resolveFrom<GroupQrInvite>(result);
}

QCoro::Task<GroupQrJoinResult> GroupQrService::joinByCodeDetailed(QString code) {
  const QString trimmed = code.trimmed();
  GroupQrJoinResult out;
  if (trimmed.isEmpty()) {
    out.message = i18n("conversations_scan_invalid_qr");
    co_return out;
  }
  Json body = Json::object();
  // Unlike the resolve requests, the code travels in the JSON body, already trimmed.
  body["code"] = trimmed.toStdString();
  HttpRequest request = HttpRequest::post(QStringLiteral("/sessions/group/join_by_qr"), std::move(body));
  const HttpResult result = co_await httpClient()->send(std::move(request));
  // The same judgement as in resolveFrom, but the error type is dropped: a failed join reports its
  // message alone.
  const QrReplyVerdict v =
      result.ok() ? judgeQrReply(result.response().data, replyStatus(result.response())) : judgeQrError(result.error());
  if (!v.data) {
    out.message = v.message;
    co_return out;
  }
  // Set once the verdict holds data, so an empty joined marks each failure path above.
  out.joined =
      GroupQrJoined{trimmedText(jsonField(*v.data, "session_id")), trimmedText(jsonField(*v.data, "group_name"))};
  co_return out;
}

}  // namespace nolu
