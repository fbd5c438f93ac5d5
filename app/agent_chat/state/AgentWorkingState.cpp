/*
 * Picks one translation key by precedence: a run whose trimmed state is "stopping" wins, then any
 * run or live stream, then known presence; with none of these the key is empty.
 */
#include "agent_chat/state/AgentWorkingState.h"

#include "core/json/JsonReaders.h"

namespace nolu {

QString agentWorkingStateKey(const std::optional<Json>& runState, bool streamInFlight, std::optional<bool> online) {
  if (runState && trimmedText(jsonField(*runState, "state")) == QLatin1String("stopping")) {
    return QStringLiteral("chat_agent_state_stopping");
  }
  if (runState || streamInFlight) return QStringLiteral("chat_agent_state_working");
  if (!online) return QString();
  return *online ? QStringLiteral("chat_agent_state_online") : QStringLiteral("chat_agent_state_offline");
}

}  // namespace nolu
