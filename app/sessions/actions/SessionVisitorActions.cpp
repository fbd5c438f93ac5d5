/*
 * Ends or bans a website visitor's session, with one shared coroutine behind both public calls
 * that differs only in the path it posts to. Whatever happens, the result carries a code, the HTTP
 * status, a text and a flag for "no reply came". The server's own code and msg are preferred, and
 * the HTTP status decides only where the envelope gives no non-zero code on an error.
 */
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "sessions/actions/SessionActionsClient.h"

namespace nolu {
namespace {

constexpr qint64 kVisitorActionFailed = 50001;

QString visitorReplyMessage(const Json& body) {
  const Json& msg = jsonField(body, "msg");
  return msg.is_null() ? QString() : jsonTextForm(msg);
}

}  // namespace

QCoro::Task<VisitorSessionResult> SessionActionsClient::closeVisitorSession(QString sessionId) {
  auto task = visitorSessionAction(std::move(sessionId), false);
  co_return co_await std::move(task);
}

QCoro::Task<VisitorSessionResult> SessionActionsClient::banVisitorSession(QString sessionId) {
  auto task = visitorSessionAction(std::move(sessionId), true);
  co_return co_await std::move(task);
}

QCoro::Task<VisitorSessionResult> SessionActionsClient::visitorSessionAction(QString sessionId, bool ban) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return VisitorSessionResult{10003, 200, i18n("session_error_session_id_required"), false};
  HttpClient* client = client_ ? client_() : nullptr;
  // With no client nothing was sent, so this is reported like a lost request: status 0 and
  // noResponse set.
  if (!client) co_return VisitorSessionResult{kVisitorActionFailed, 0, i18n("common_unknown_error"), true};
  Json body = Json::object();
  body["session_id"] = sid.toStdString();
  const QString path = ban ? QStringLiteral("/widget/sessions/ban") : QStringLiteral("/widget/sessions/close");
  HttpRequest request = HttpRequest::post(path, std::move(body));
  const HttpResult result = co_await client->send(std::move(request));
  if (result.ok()) {
    const HttpResponse& reply = result.response();
    if (reply.statusCode == 200 && reply.data.is_object()) {
      const qint64 code = readJsonIntOf(jsonField(reply.data, "code"));
      if (code == 0) co_return VisitorSessionResult{0, reply.statusCode, QString(), false};
      QString msg = visitorReplyMessage(reply.data);
      // visitorReplyMessage turns a null msg into an empty string, so null is tested again here to
      // put in the generic text. A msg that is present is passed on untrimmed.
      if (jsonField(reply.data, "msg").is_null()) msg = i18n("common_unknown_error");
      co_return VisitorSessionResult{code, reply.statusCode, msg, false};
    }
    co_return VisitorSessionResult{kVisitorActionFailed, reply.statusCode, i18n("common_unknown_error"), false};
  }
  const HttpError& error = result.error();
  VisitorSessionResult out;
  out.message = error.message.isEmpty() ? i18n("common_unknown_error") : error.message;
  out.httpStatus = error.response ? error.response->statusCode : 0;
  // No reply at all is a failure: nothing says the session ended.
  out.noResponse = !error.response;
  // With a reply, 0 stands for "no code found yet" and is replaced below before returning; it must
  // not leave this branch as it is, because succeeded() would read it as success.
  out.code = out.noResponse ? kVisitorActionFailed : 0;
  if (error.response && error.response->data.is_object()) {
    const Json& data = error.response->data;
    out.code = readJsonIntOf(jsonField(data, "code"));
    if (!jsonField(data, "msg").is_null()) out.message = visitorReplyMessage(data);
  }
  // A 404 with an HTML page arrives here with code 0 and leaves with 4004; a 500 leaves with
  // 50001. An envelope code such as 7 is kept.
  if (!out.noResponse && out.code == 0) {
    out.code = out.httpStatus == 403 ? 4003 : out.httpStatus == 404 ? 4004 : kVisitorActionFailed;
  }
  co_return out;
}

}  // namespace nolu
