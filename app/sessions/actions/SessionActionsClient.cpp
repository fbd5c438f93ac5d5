/*
 * Sends session changes as JSON POST requests and hands the outcome back as plain values. A method
 * first refuses a blank id (createGroup: a blank name), then asks client_ for the HTTP client,
 * builds the body and awaits the reply. Replies are read as an envelope object with code, msg and
 * data, where code 0 means success. setMuted and rename read the envelope themselves to return its
 * code, while the dissolve, convert, create and open calls go through actionsPostForData, which
 * keeps just the data map. The nickname change goes through postGroupAction, which GroupApi uses
 * too.
 */
#include "sessions/actions/SessionActionsClient.h"

#include "core/DiagnosticLog.h"
#include "core/http/ApiResult.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

namespace nolu {
namespace {

constexpr qint64 kActionFailed = 50001;

// Gives an empty string for a body that is no object and for a null msg; callers take that as the
// cue for their own fallback text. The conditional yields a temporary Json, and binding it to the
// const reference keeps it alive until the function returns.
QString actionsBodyMessage(const Json& body) {
  const Json& msg = body.is_object() ? jsonField(body, "msg") : Json();
  const QString text = msg.is_null() ? QString() : jsonTextForm(msg).trimmed();
  return text;
}

// A failure reply's code: the envelope's non-zero code, else 4003/4004 for
// a bare 403/404, else 50001.
qint64 actionsFailureCode(const HttpResponse& reply) {
  if (reply.data.is_object()) {
    // The envelope wins over the status: a 403 whose body holds code 7 returns 7, while a 403 with
    // an HTML page or with code 0 returns 4003.
    const qint64 code = readJsonInt(jsonField(reply.data, "code"));
    if (code != 0) return code;
  }
  if (reply.statusCode == 403) return 4003;
  if (reply.statusCode == 404) return 4004;
  return kActionFailed;
}

// The envelope decides; a bare status says nothing about the session.
qint64 actionsEnvelopeCodeOnly(const HttpResponse& reply) {
  if (reply.data.is_object()) {
    const qint64 code = readJsonInt(jsonField(reply.data, "code"));
    if (code != 0) return code;
  }
  // A bare 404 ends here as 50001, where actionsFailureCode would give 4004. rename depends on
  // that difference, because 4004 makes unknownToServer() true.
  return kActionFailed;
}

// Posts the body and returns a copy of the reply's data map, or nullopt. The strings are taken by
// value so that they live in the coroutine's own frame: the log prefix is still read after the
// await, when a caller's temporary could be gone.
QCoro::Task<std::optional<Json>> actionsPostForData(HttpClient* client, QString path, Json body, QString what) {
  // Without a client there is no request and no log line; the caller sees the same nullopt as
  // after a failed request.
  if (!client) co_return std::nullopt;
  HttpRequest request = HttpRequest::post(path, std::move(body));
  const HttpResult result = co_await client->send(std::move(request));
  if (result.ok()) {
    const HttpResponse& reply = result.response();
    const Json& data = jsonField(reply.data, "data");
    // Code 0 alone is not enough: the field must also be a number, so a reply that lacks it fails
    // even at HTTP 200, and so does one with code 0 but no data map.
    if (reply.statusCode == 200 && reply.data.is_object() && readJsonInt(jsonField(reply.data, "code")) == 0 &&
        jsonField(reply.data, "code").is_number() && data.is_object())
      co_return data;
    const QString msg = actionsBodyMessage(reply.data);
    diagnosticLog(what + QStringLiteral(" failed: ") + (msg.isEmpty() ? i18n("common_unknown_error") : msg));
    co_return std::nullopt;
  }
  const HttpError& error = result.error();
  // The server's msg is preferred to the client's error text: a 500 reply with msg "busy" logs
  // "busy", while a request that got no reply logs error.message.
  QString msg = error.response ? actionsBodyMessage(error.response->data) : QString();
  if (msg.isEmpty()) msg = error.message;
  diagnosticLog(what + QStringLiteral(" error: ") + (msg.isEmpty() ? i18n("common_unknown_error") : msg));
  co_return std::nullopt;
}

}  // namespace

// Keeps a provider instead of a client. It is asked again for every request, so a client that was
// replaced or dropped between two calls is noticed.
SessionActionsClient::SessionActionsClient(std::function<HttpClient*()> client) : client_(std::move(client)) {}

QCoro::Task<SessionMuteResult> SessionActionsClient::setMuted(QString sessionId, bool muted) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return SessionMuteResult{10003};
  // Calling an empty std::function throws, so it is tested first; an empty provider and a null
  // client then end the same way, with 50001.
  HttpClient* client = client_ ? client_() : nullptr;
  if (!client) co_return SessionMuteResult{kActionFailed};
  Json body = Json::object();
  body["session_id"] = sid.toStdString();
  body["is_muted"] = muted;
  HttpRequest request = HttpRequest::post(QStringLiteral("/sessions/mute"), std::move(body));
  const HttpResult result = co_await client->send(std::move(request));
  if (result.ok()) {
    const HttpResponse& reply = result.response();
    if (reply.statusCode != 200 || !reply.data.is_object()) co_return SessionMuteResult{kActionFailed};
    const qint64 code = readJsonInt(jsonField(reply.data, "code"));
    if (code != 0) co_return SessionMuteResult{code};
    // Code 0 without a data map still counts as failed: a body of just {"code": 0} gives 50001.
    co_return SessionMuteResult{jsonField(reply.data, "data").is_object() ? 0 : kActionFailed};
  }
  const HttpError& error = result.error();
  // An error can still carry a reply, and with it the server's own code, so that is looked at
  // before settling for 50001.
  co_return SessionMuteResult{error.response ? actionsFailureCode(*error.response) : kActionFailed};
}

QCoro::Task<SessionRenameResult> SessionActionsClient::rename(QString sessionId, QString title) {
  const QString sid = sessionId.trimmed();
  // Refused without sending a request although the status reads 200; the code 10003 is what marks
  // the refusal.
  if (sid.isEmpty()) co_return SessionRenameResult{{}, 10003, 200};
  HttpClient* client = client_ ? client_() : nullptr;
  if (!client) co_return SessionRenameResult{{}, kActionFailed, 0};
  Json body = Json::object();
  body["session_id"] = sid.toStdString();
  // The title goes out as given, neither trimmed nor checked for being empty, unlike the name in
  // convertToGroup, which is trimmed.
  body["title"] = title.toStdString();
  HttpRequest request = HttpRequest::post(QStringLiteral("/sessions/rename"), std::move(body));
  const HttpResult result = co_await client->send(std::move(request));
  if (result.ok()) {
    const HttpResponse& reply = result.response();
    const int status = reply.statusCode;
    if (status != 200 || !reply.data.is_object()) co_return SessionRenameResult{{}, kActionFailed, status};
    const qint64 code = readJsonInt(jsonField(reply.data, "code"));
    if (code != 0) {
      const QString msg = actionsBodyMessage(reply.data);
      diagnosticLog(QStringLiteral("Rename session failed: ") + (msg.isEmpty() ? i18n("common_unknown_error") : msg));
      co_return SessionRenameResult{{}, code, status};
    }
    const Json& data = jsonField(reply.data, "data");
    if (!data.is_object()) co_return SessionRenameResult{{}, kActionFailed, status};
    co_return SessionRenameResult{jsonTextOrEmpty(jsonField(data, "title")), 0, status};
  }
  const HttpError& error = result.error();
  if (!error.response) co_return SessionRenameResult{{}, kActionFailed, 0};
  // Only the envelope can say "unknown session"; a 404 page without one is
  // a failure like any other, so the rename is never kept local by mistake.
  const qint64 code = actionsEnvelopeCodeOnly(*error.response);
  const int status = error.response->statusCode;
  // 4004 is passed on without a log line, as it is the answer unknownToServer() reports. A 4004
  // inside a 200 reply takes the earlier branch and is logged.
  if (code != 4004) {
    QString msg = actionsBodyMessage(error.response->data);
    if (msg.isEmpty()) msg = error.message;
    diagnosticLog(QStringLiteral("Rename session error: ") + (msg.isEmpty() ? i18n("common_unknown_error") : msg));
  }
  co_return SessionRenameResult{{}, code, status};
}

QCoro::Task<GroupActionResult> SessionActionsClient::setMyGroupNickname(QString sessionId, QString nickname) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return GroupActionResult{GroupApi::kBlankId};
  Json body = Json::object();
  body["session_id"] = sid.toStdString();
  body["nickname"] = nickname.toStdString();
  // The null pointers decline the message text and the data map, so only the code comes back. The
  // final false silences just one log line, the one for a reply that is not HTTP 200 or not an
  // object; other failures after sending are still logged. A null client is handled inside the
  // call.
  auto task = postGroupAction(client_ ? client_() : nullptr, QStringLiteral("/sessions/members/nickname"),
                              std::move(body), QStringLiteral("Set group nickname"), nullptr, nullptr, false);
  co_return co_await std::move(task);
}

QCoro::Task<std::optional<Json>> SessionActionsClient::dissolveGroup(QString sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return std::nullopt;
  Json body = Json::object();
  body["session_id"] = sid.toStdString();
  auto task = actionsPostForData(client_ ? client_() : nullptr, QStringLiteral("/sessions/dissolve"), std::move(body),
                                 QStringLiteral("Dissolve group"));
  co_return co_await std::move(task);
}

QCoro::Task<std::optional<Json>> SessionActionsClient::convertToGroup(QString name, QString sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return std::nullopt;
  Json body = Json::object();
  body["session_id"] = sid.toStdString();
  body["name"] = name.trimmed().toStdString();
  auto task = actionsPostForData(client_ ? client_() : nullptr, QStringLiteral("/sessions/convert_to_group"),
                                 std::move(body), QStringLiteral("Convert to group"));
  co_return co_await std::move(task);
}

QCoro::Task<QString> SessionActionsClient::createSession(QString peerId, qint64 peerType) {
  const QString peer = peerId.trimmed();
  // A peer type of 0 or below is refused together with a blank id, before a request is built.
  if (peer.isEmpty() || peerType <= 0) co_return QString();
  Json body = Json::object();
  body["peer_id"] = peer.toStdString();
  body["peer_type"] = peerType;
  auto task = actionsPostForData(client_ ? client_() : nullptr, QStringLiteral("/sessions/create"), std::move(body),
                                 QStringLiteral("Create session"));
  const std::optional<Json> data = co_await std::move(task);
  if (!data || !data->is_object()) co_return QString();
  co_return jsonTextOrEmpty(jsonField(*data, "session_id")).trimmed();
}

QCoro::Task<QString> SessionActionsClient::createGroup(QString name) {
  const QString title = name.trimmed();
  if (title.isEmpty()) co_return QString();
  Json body = Json::object();
  body["name"] = title.toStdString();
  // Both member lists are sent as empty arrays, not left out, so the body keeps its full shape for
  // a group without members.
  body["member_ids"] = Json::array();
  body["member_types"] = Json::array();
  auto task = actionsPostForData(client_ ? client_() : nullptr, QStringLiteral("/sessions/create_group"),
                                 std::move(body), QStringLiteral("Create group session"));
  const std::optional<Json> data = co_await std::move(task);
  if (!data) co_return QString();
  // A session_id made of blanks is trimmed to an empty string, which callers cannot tell from a
  // failed request; empty therefore has to be read as "no session".
  co_return jsonTextOrEmpty(jsonField(*data, "session_id")).trimmed();
}

QCoro::Task<QString> SessionActionsClient::openLatest(QString peerId, qint64 peerType) {
  if (peerId.trimmed().isEmpty() || peerType <= 0) co_return QString();
  Json body = Json::object();
  body["peer_id"] = peerId.toStdString();
  body["peer_type"] = peerType;
  auto task = actionsPostForData(client_ ? client_() : nullptr, QStringLiteral("/sessions/open_latest"),
                                 std::move(body), QStringLiteral("Open latest session"));
  const std::optional<Json> data = co_await std::move(task);
  if (!data) co_return QString();
  co_return jsonTextOrEmpty(jsonField(*data, "session_id")).trimmed();
}

}  // namespace nolu
