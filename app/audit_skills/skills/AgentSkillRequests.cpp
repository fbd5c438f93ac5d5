/*
 * Sends skill requests to an agent over the IM link and turns each outcome into a SkillReply. The
 * methods share one path: agentSkillPayload builds the packet, the request is awaited, and a
 * failed outcome is handed back through failed() with its error text. Enable and disable return
 * the reply as raw Json, and upload reports only that it succeeded. Refresh does more: it hands
 * the payload to applySnapshot_ and then parses the snapshot for its own caller.
 */
#include "audit_skills/skills/AgentSkillRequests.h"

#include "core/i18n/Translations.h"
#include "im/ImService.h"

namespace nolu {
namespace {

// The agent's own texts for a request that was not sent or not answered;
// they are shown as they stand.
const QString kEnableSendFailed = QStringLiteral("发送启用请求失败");
const QString kEnableTimedOut = QStringLiteral("启用请求超时");
const QString kDisableSendFailed = QStringLiteral("发送卸载请求失败");
const QString kDisableTimedOut = QStringLiteral("卸载请求超时");
const QString kRefreshSendFailed = QStringLiteral("发送刷新请求失败");
const QString kRefreshTimedOut = QStringLiteral("刷新请求超时");
const QString kUploadSendFailed = QStringLiteral("发送上传请求失败");
const QString kUploadTimedOut = QStringLiteral("上传请求超时");

// Leaves `value` empty, and that alone makes ok() false, so a failure with an empty message still
// counts as one.
template <class T>
SkillReply<T> failed(QString message) {
  return SkillReply<T>{std::nullopt, std::move(message)};
}

}  // namespace

// An optional that is not given leaves its key out altogether: a refresh sends only agent_id and
// session_id. A name or scope that is given but empty is still sent, unlike `force`.
Json agentSkillPayload(const QString& agentId, const QString& sessionId, const std::optional<QString>& name,
                       const std::optional<QString>& scope, const std::optional<QString>& force) {
  Json payload = Json::object();
  payload["agent_id"] = agentId.toStdString();
  payload["session_id"] = sessionId.toStdString();
  if (name) payload["name"] = name->toStdString();
  if (scope) payload["scope"] = scope->toStdString();
  if (force && !force->isEmpty()) payload["force"] = force->toStdString();
  return payload;
}

QString skillFailureText(const QString& message) { return QStringLiteral("Exception: ") + message; }

QCoro::Task<SkillReply<Json>> AgentSkillRequests::enableAgentSkill(QString agentId, QString name, QString scope,
                                                                   std::optional<QString> force, QString sessionId) {
  auto asking =
      im_->request(QStringLiteral("agent_skill_enable"), agentSkillPayload(agentId, sessionId, name, scope, force),
                   kEnableSendFailed, kEnableTimedOut, kReplyTimeoutMs);
  const RequestOutcome outcome = co_await std::move(asking);
  if (!outcome.ok) co_return failed<Json>(outcome.error);
  co_return SkillReply<Json>{outcome.value, {}};
}

QCoro::Task<SkillReply<Json>> AgentSkillRequests::disableAgentSkill(QString agentId, QString name, QString scope,
                                                                    QString sessionId) {
  auto asking = im_->request(QStringLiteral("agent_skill_disable"), agentSkillPayload(agentId, sessionId, name, scope),
                             kDisableSendFailed, kDisableTimedOut, kReplyTimeoutMs);
  const RequestOutcome outcome = co_await std::move(asking);
  if (!outcome.ok) co_return failed<Json>(outcome.error);
  co_return SkillReply<Json>{outcome.value, {}};
}

QCoro::Task<SkillReply<AgentToolbarSnapshot>> AgentSkillRequests::refreshAgentSkills(QString agentId,
                                                                                     QString sessionId) {
  auto asking = im_->request(QStringLiteral("agent_skill_refresh"), agentSkillPayload(agentId, sessionId),
                             kRefreshSendFailed, kRefreshTimedOut, kRefreshTimeoutMs);
  const RequestOutcome outcome = co_await std::move(asking);
  if (!outcome.ok) co_return failed<AgentToolbarSnapshot>(outcome.error);
  // The whole reply goes to the chat's toolbar first, so the bar shows the
  // refreshed skills at once.
  const Json& payload = outcome.value;
  // A payload the toolbar cannot take ends the refresh here, before anything is parsed for the
  // caller.
  if (!applySnapshot_(payload)) co_return failed<AgentToolbarSnapshot>(i18n("chat_skill_refresh_malformed"));
  // The checks come before the lookup because operator[] on a const Json needs the key to exist.
  // Without an object under "snapshot" an empty object is parsed, which leaves it to the parser to
  // accept or refuse it.
  const Json* snapshot = payload.is_object() && payload.contains("snapshot") && payload["snapshot"].is_object()
                             ? &payload["snapshot"]
                             : nullptr;
  std::optional<AgentToolbarSnapshot> parsed = parseAgentToolbarSnapshot(snapshot ? *snapshot : Json::object());
  // The toolbar already holds the new payload by now; this failure does not take it back.
  if (!parsed) co_return failed<AgentToolbarSnapshot>(i18n("chat_skill_refresh_malformed"));
  co_return SkillReply<AgentToolbarSnapshot>{std::move(*parsed), {}};
}

QCoro::Task<SkillReply<bool>> AgentSkillRequests::uploadAgentSkill(QString agentId, QString name, QString sessionId) {
  auto asking = im_->request(QStringLiteral("agent_skill_upload"), agentSkillPayload(agentId, sessionId, name),
                             kUploadSendFailed, kUploadTimedOut, kReplyTimeoutMs);
  const RequestOutcome outcome = co_await std::move(asking);
  if (!outcome.ok) co_return failed<bool>(outcome.error);
  // The reply's body is dropped, since the caller needs only success or the failure text.
  co_return SkillReply<bool>{true, {}};
}

}  // namespace nolu
