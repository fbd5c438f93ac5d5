#pragma once

#include "agents/categories/AgentCategoryTree.h"
#include "sessions/records/AgentModel.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

class Translations;

// The id of the uncategorised section (and the category id a drop there sends).
inline constexpr const char* kUncategorizedSectionId = "0";
// The key under which agents without a category are grouped.
inline constexpr const char* kUncategorizedGroupKey = "_uncategorized_";

// The signed-in user owns the agent: the user's trimmed id is not empty and
// equals the agent's trimmed owner id. Shared agents cannot be configured,
// shared, moved or reordered.
bool isOwnedAgent(const AgentModel& agent, const QString& userId);

// The translated label of a known agent client type (claude, codex, ...,
// compared trimmed and lower-cased); the trimmed type itself for another;
// none for an empty one.
std::optional<QString> agentClientTypeLabel(const Translations& texts, const QString& clientType);

// The short provider text of an agent: local, the client type of an agent-API
// agent (else "agent API"), else its model provider (else "remote").
QString agentProviderLabel(const Translations& texts, const AgentModel& agent);

// Display order inside a category: sort order, then creation time, oldest first.
bool agentShownBefore(const AgentModel& a, const AgentModel& b);

// Agents by the key of their category (an empty id and "0" under
// kUncategorizedGroupKey), each group in display order.
QHash<QString, QList<AgentModel>> groupAgentsByCategory(const QList<AgentModel>& agents);

// The agents no shown category holds: category id empty, "0", or not the id of
// a category reachable from the top level (a deleted parent's children and
// their agents come here rather than vanishing). In display order.
QList<AgentModel> uncategorizedAgents(const QList<AgentModel>& agents, const QSet<QString>& reachableIds);

// Agents by host name, groups in the order their first agent comes, agents in
// the list's order; agents without a host name under "".
QList<QPair<QString, QList<AgentModel>>> groupAgentsByHost(const QList<AgentModel>& agents);

// What the IM link knows of an agent's presence: none when it holds no entry,
// else whether it counts as online now.
using AgentPresenceLookup = std::function<std::optional<bool>(const QString& agentId)>;

// Only agent-API agents have a dot: with a presence entry its verdict, else
// the agent's own flag from the last list load.
bool isAgentShownOnline(const AgentModel& agent, const AgentPresenceLookup& presence);

}  // namespace nolu
