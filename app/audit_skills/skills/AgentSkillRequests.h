#pragma once

#include "agent_chat/toolbar/AgentToolbarSnapshot.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace nolu {

class ImService;

// The outcome of one skill request: a value, or the failure's message (the
// server's `error`, a refused send or a time-out).
template <class T>
struct SkillReply {
  std::optional<T> value;
  QString failure;

  bool ok() const { return value.has_value(); }
};

// The packet payload of a skill request, keys in the order the agent reads
// them; `force` only when given and not empty.
Json agentSkillPayload(const QString& agentId, const QString& sessionId, const std::optional<QString>& name = {},
                       const std::optional<QString>& scope = {}, const std::optional<QString>& force = {});

// How a failure reads where it is put into a text ("Exception: " + message).
QString skillFailureText(const QString& message);

// An agent's skills changed from a chat over the IM link: enable (link into
// the global or project skill folder), disable, refresh (the session's
// toolbar again, applied to the chat's toolbar state at once) and upload
// (the enabled skill into the user's library). Each request waits for the
// reply of its own seq: 15 s, 20 s for a refresh.
class AgentSkillRequests {
 public:
  static constexpr qint64 kReplyTimeoutMs = 15'000;
  static constexpr qint64 kRefreshTimeoutMs = 20'000;

  // applySnapshot: puts a toolbar reply payload into the session's toolbar
  // state; false when the payload cannot be read.
  AgentSkillRequests(ImService& im, Callback<bool(const Json& payload)> applySnapshot)
      : im_(&im), applySnapshot_(std::move(applySnapshot)) {}

  QCoro::Task<SkillReply<Json>> enableAgentSkill(QString agentId, QString name, QString scope,
                                                 std::optional<QString> force, QString sessionId);
  QCoro::Task<SkillReply<Json>> disableAgentSkill(QString agentId, QString name, QString scope, QString sessionId);
  QCoro::Task<SkillReply<AgentToolbarSnapshot>> refreshAgentSkills(QString agentId, QString sessionId);
  QCoro::Task<SkillReply<bool>> uploadAgentSkill(QString agentId, QString name, QString sessionId);

 private:
  ImService* im_;
  Callback<bool(const Json& payload)> applySnapshot_;
};

}  // namespace nolu
