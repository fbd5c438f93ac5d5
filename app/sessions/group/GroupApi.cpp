/*
 * Sends group management requests and reduces the replies to a code or a data map. The GroupApi
 * methods trim the ids, refuse blank ones without sending, build a JSON body and pass it to one of
 * two helpers. postGroupAction serves the calls that report a code, and it can also hand out a
 * message and the data; postGroupForData serves those that return just the data map or nothing.
 * Both helpers accept a null client and treat it as a failure, so the methods pass client_ on
 * unchecked.
 */
#include "sessions/group/GroupApi.h"

#include "core/DiagnosticLog.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

namespace nolu {
namespace {

// Checks for an object first, so it can be given any reply body; an error page simply yields an
// empty string, which orUnknown replaces with the generic text.
QString groupReplyMessage(const Json& body) {
  if (!body.is_object()) return QString();
  const Json& msg = jsonField(body, "msg");
  return msg.is_null() ? QString() : jsonTextForm(msg).trimmed();
}

QString orUnknown(const QString& text) { return text.isEmpty() ? i18n("common_unknown_error") : text; }

// The id list and its types as sent: trimmed, blanks dropped with their
// type.
void groupIdLists(const QStringList& ids, const QList<qint64>& types, Json* idsOut, Json* typesOut) {
  *idsOut = Json::array();
  *typesOut = Json::array();
  // The two output lists stay the same length, as entry n of one belongs to entry n of the other.
  // Ids " a ", "", "b" with types 1, 2 give ids "a", "b" and types 1, 1: the blank takes its type
  // 2 with it, and "b" has no type of its own, so it gets 1. Surplus types are ignored.
  for (int i = 0; i < ids.size(); ++i) {
    const QString id = ids.at(i).trimmed();
    if (id.isEmpty()) continue;
    idsOut->push_back(id.toStdString());
    typesOut->push_back(i < types.size() ? types.at(i) : qint64(1));
  }
}

// The calls that hand back the data map: HTTP 200, the number 0 as code
// and a data map, or nothing.
QCoro::Task<std::optional<Json>> postGroupForData(HttpClient* client, QString path, Json body, QString prefix) {
  if (!client) co_return std::nullopt;
  const HttpResult result = co_await client->send(HttpRequest::post(path, std::move(body)));
  if (result.ok()) {
    const HttpResponse& reply = result.response();
    const Json& code = jsonField(reply.data, "code");
    const Json& data = jsonField(reply.data, "data");
    if (reply.statusCode == 200 && reply.data.is_object() && code.is_number() && readJsonInt(code) == 0 &&
        data.is_object())
      co_return data;
    diagnosticLog(prefix + QStringLiteral(" failed: ") + orUnknown(groupReplyMessage(reply.data)));
    co_return std::nullopt;
  }
  const HttpError& error = result.error();
  QString text = error.response ? groupReplyMessage(error.response->data) : QString();
  // The reply's msg comes first and the client's error text second; the generic text is used only
  // if both are empty.
  if (text.isEmpty()) text = error.message.trimmed();
  diagnosticLog(prefix + QStringLiteral(" error: ") + orUnknown(text));
  co_return std::nullopt;
}

}  // namespace

// Posts the body and returns 0 or a failure code. The message pointer is written only on failure
// and the data pointer only on success; either may be null. Both are written after the await, so
// what they point to must outlive the task, which holds when the caller awaits it from the frame
// that owns them.
QCoro::Task<GroupActionResult> postGroupAction(HttpClient* client, QString path, Json body, QString logPrefix,
                                               QString* message, std::optional<Json>* data, bool logFailures) {
  // The failure exits below go through this, so the message is set whenever a non-zero code is
  // returned. Capturing by reference works across the await because parameters live in the
  // coroutine frame.
  auto fail = [&](qint64 code, const QString& text) {
    if (message) *message = text;
    return GroupActionResult{code};
  };
  if (!client) co_return fail(GroupApi::kUnusableReply, i18n("common_unknown_error"));
  const HttpResult result = co_await client->send(HttpRequest::post(path, std::move(body)));
  if (result.ok()) {
    const HttpResponse& reply = result.response();
    if (reply.statusCode != 200 || !reply.data.is_object()) {
      const QString text = orUnknown(groupReplyMessage(reply.data));
      // logFailures governs this line alone; the other failures after sending are logged
      // regardless.
      if (logFailures) diagnosticLog(logPrefix + QStringLiteral(" failed: ") + text);
      co_return fail(GroupApi::kUnusableReply, text);
    }
    // A reply without a code is no acceptance: read as 0 it would pass a
    // refusal that lost its code on the way off as success.
    const qint64 code = readJsonIntOr(jsonField(reply.data, "code"), GroupApi::kUnusableReply);
    if (code != 0) {
      const QString text = orUnknown(groupReplyMessage(reply.data));
      diagnosticLog(logPrefix + QStringLiteral(" failed: ") + text);
      co_return fail(code, text);
    }
    const Json& payload = jsonField(reply.data, "data");
    // Success promises a data map, so code 0 without one becomes kUnusableReply; addMembers relies
    // on this when it hands the data on.
    if (!payload.is_object()) {
      const QString text = i18n("session_error_invalid_response_data");
      diagnosticLog(logPrefix + QStringLiteral(" failed: ") + text);
      co_return fail(GroupApi::kUnusableReply, text);
    }
    if (data) *data = payload;
    co_return GroupActionResult{0};
  }
  const HttpError& error = result.error();
  QString text = error.message.trimmed();
  qint64 code = 0;
  if (error.response && error.response->data.is_object()) {
    // Here a missing code reads as 0, unlike in the success branch: 0 means "not told" and sends
    // the decision to the HTTP status below.
    code = readJsonIntOr(jsonField(error.response->data, "code"), 0);
    const QString msg = groupReplyMessage(error.response->data);
    if (!msg.isEmpty()) text = msg;
  }
  if (code == 0) {
    const int status = error.statusCode();
    // A 403 without a code becomes 4003 and a 404 becomes 4004; a 500, or no usable status,
    // becomes kUnusableReply. The code is therefore not left at 0 on this path.
    code = status == 403 ? 4003 : status == 404 ? 4004 : GroupApi::kUnusableReply;
  }
  text = orUnknown(text);
  diagnosticLog(logPrefix + QStringLiteral(" error: ") + text);
  co_return fail(code, text);
}

QCoro::Task<GroupActionResult> GroupApi::setInviteSetting(bool allowMemberInvite, QString sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return GroupActionResult{kBlankId};
  Json body = Json::object();
  body["session_id"] = sid.toStdString();
  body["allow_member_invite"] = allowMemberInvite;
  auto task = postGroupAction(client_, QStringLiteral("/sessions/members/invite_setting"), std::move(body),
                              QStringLiteral("Update group invite setting"));
  co_return co_await std::move(task);
}

QCoro::Task<GroupActionResult> GroupApi::setAllMuted(bool allMembersMuted, QString sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return GroupActionResult{kBlankId};
  Json body = Json::object();
  body["session_id"] = sid.toStdString();
  body["all_members_muted"] = allMembersMuted;
  auto task = postGroupAction(client_, QStringLiteral("/sessions/speaking/all_muted"), std::move(body),
                              QStringLiteral("Update group speaking setting"));
  co_return co_await std::move(task);
}

// The two optional flags stand side by side with the same type, so swapping them in a call
// compiles without complaint.
QCoro::Task<GroupActionResult> GroupApi::setMemberSpeaking(std::optional<bool> canSpeakWhenAllMuted,
                                                           std::optional<bool> isSpeakMuted, QString memberId,
                                                           qint64 memberType, QString sessionId) {
  const QString sid = sessionId.trimmed();
  const QString mid = memberId.trimmed();
  if (sid.isEmpty() || mid.isEmpty()) co_return GroupActionResult{kBlankId};
  Json body = Json::object();
  body["session_id"] = sid.toStdString();
  body["member_id"] = mid.toStdString();
  body["member_type"] = memberType;
  // An unset flag is left out of the body, while one set to false is sent as false. With
  // isSpeakMuted = false and the other unset, the body holds is_speak_muted: false and no
  // can_speak_when_all_muted key.
  if (isSpeakMuted) body["is_speak_muted"] = *isSpeakMuted;
  if (canSpeakWhenAllMuted) body["can_speak_when_all_muted"] = *canSpeakWhenAllMuted;
  auto task = postGroupAction(client_, QStringLiteral("/sessions/members/speaking"), std::move(body),
                              QStringLiteral("Update member speaking"));
  co_return co_await std::move(task);
}

QCoro::Task<GroupActionResult> GroupApi::leaveGroup(QString sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return GroupActionResult{kBlankId};
  Json body = Json::object();
  body["session_id"] = sid.toStdString();
  auto task =
      postGroupAction(client_, QStringLiteral("/sessions/leave"), std::move(body), QStringLiteral("Leave group"));
  co_return co_await std::move(task);
}

// The mode comes first and the member type third, both as qint64, so a mixed-up call would not be
// caught by the compiler.
QCoro::Task<GroupActionResult> GroupApi::setAgentReceiveMode(qint64 mode, QString memberId, qint64 memberType,
                                                             QString sessionId) {
  const QString sid = sessionId.trimmed();
  const QString mid = memberId.trimmed();
  if (sid.isEmpty() || mid.isEmpty()) co_return GroupActionResult{kBlankId};
  Json body = Json::object();
  body["session_id"] = sid.toStdString();
  body["member_id"] = mid.toStdString();
  body["member_type"] = memberType;
  body["agent_receive_mode"] = mode;
  auto task = postGroupAction(client_, QStringLiteral("/sessions/members/agent_receive"), std::move(body),
                              QStringLiteral("Update group member agent receive"));
  co_return co_await std::move(task);
}

// Takes the member before the session; both are QString, so the order needs care at the call. A
// nullopt covers a blank id, a null client and a refused request alike.
QCoro::Task<std::optional<Json>> GroupApi::transferOwner(QString memberId, QString sessionId) {
  const QString sid = sessionId.trimmed();
  const QString mid = memberId.trimmed();
  if (sid.isEmpty() || mid.isEmpty()) co_return std::nullopt;
  Json body = Json::object();
  body["session_id"] = sid.toStdString();
  body["member_id"] = mid.toStdString();
  auto task = postGroupForData(client_, QStringLiteral("/sessions/owner/transfer"), std::move(body),
                               QStringLiteral("Transfer group owner"));
  co_return co_await std::move(task);
}

QCoro::Task<std::optional<Json>> GroupApi::removeMembers(QStringList memberIds, QList<qint64> memberTypes,
                                                         QString sessionId) {
  const QString sid = sessionId.trimmed();
  Json ids;
  Json types;
  groupIdLists(memberIds, memberTypes, &ids, &types);
  // Tested after the lists are cleaned, so a list holding nothing but blank ids is refused like an
  // empty one.
  if (sid.isEmpty() || ids.empty()) co_return std::nullopt;
  Json body = Json::object();
  body["session_id"] = sid.toStdString();
  body["member_ids"] = std::move(ids);
  body["member_types"] = std::move(types);
  auto task = postGroupForData(client_, QStringLiteral("/sessions/members/remove"), std::move(body),
                               QStringLiteral("Remove group members"));
  co_return co_await std::move(task);
}

QCoro::Task<std::optional<Json>> GroupApi::setMemberRole(QString memberId, qint64 role, QString sessionId) {
  const QString sid = sessionId.trimmed();
  const QString mid = memberId.trimmed();
  if (sid.isEmpty() || mid.isEmpty()) co_return std::nullopt;
  Json body = Json::object();
  body["session_id"] = sid.toStdString();
  body["member_id"] = mid.toStdString();
  // Fixed at 1, where setMemberSpeaking and setAgentReceiveMode take the member type from the
  // caller.
  body["member_type"] = 1;
  body["role"] = role;
  auto task = postGroupForData(client_, QStringLiteral("/sessions/members/role"), std::move(body),
                               QStringLiteral("Update group member role"));
  co_return co_await std::move(task);
}

QCoro::Task<AddMembersResult> GroupApi::addMembers(QStringList memberIds, QList<qint64> memberTypes,
                                                   QString sessionId) {
  const QString sid = sessionId.trimmed();
  Json ids;
  Json types;
  groupIdLists(memberIds, memberTypes, &ids, &types);
  // A blank session id and a list without usable ids share one refusal, with the same code and
  // text, and no request is sent.
  if (sid.isEmpty() || ids.empty()) {
    AddMembersResult refused;
    refused.code = kBlankId;
    refused.message = i18n("session_error_session_id_required");
    co_return refused;
  }
  Json body = Json::object();
  body["session_id"] = sid.toStdString();
  body["member_ids"] = std::move(ids);
  body["member_types"] = std::move(types);
  QString message;
  std::optional<Json> data;
  // message and data are locals of this coroutine and it awaits the call at once, so the pointers
  // stay valid until the reply has been handled.
  const GroupActionResult r =
      co_await postGroupAction(client_, QStringLiteral("/sessions/members/add"), std::move(body),
                               QStringLiteral("Add group members"), &message, &data);
  AddMembersResult out;
  out.code = r.code;
  // Just one of the two is filled: the data on success, or the text on failure.
  if (r.ok()) {
    out.data = std::move(data);
  } else {
    out.message = message;
  }
  co_return out;
}

}  // namespace nolu
