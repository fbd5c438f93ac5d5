/*
 * Stateless rules on agents: who owns one, which label and online state it shows, and how lists
 * are sorted and grouped. The functions work from their arguments alone, so the caller passes in
 * the user id, the texts and the presence lookup. Both category groupings sort with
 * agentShownBefore in a stable sort, so agents equal in it keep the order of the incoming list.
 * Grouping by host does not sort.
 */
#include "agents/tab/AgentTabRules.h"

#include "core/i18n/Translations.h"

#include <algorithm>

namespace nolu {

bool isOwnedAgent(const AgentModel& agent, const QString& userId) {
  const QString me = userId.trimmed();
  // Without a user id nothing is owned, not even an agent whose owner id is empty too.
  return !me.isEmpty() && me == agent.owner_id.trimmed();
}

std::optional<QString> agentClientTypeLabel(const Translations& texts, const QString& clientType) {
  struct Known {
    const char* word;
    const char* key;
  };
  // Words here must be lower case: only the incoming type is lowered before the comparison.
  static const Known known[] = {
      {"claude", textKey("ai_agent_client_type_claude")},     {"codex", textKey("ai_agent_client_type_codex")},
      {"gemini", textKey("ai_agent_client_type_gemini")},     {"hermes", textKey("ai_agent_client_type_hermes")},
      {"openclaw", textKey("ai_agent_client_type_openclaw")}, {"qwen", textKey("ai_agent_client_type_qwen")},
      {"gantrel", textKey("ai_agent_client_type_gantrel")},   {"deepseek", textKey("ai_agent_client_type_deepseek")},
      {"opencode", textKey("ai_agent_client_type_opencode")}, {"kiro", textKey("ai_agent_client_type_kiro")},
      {"copilot", textKey("ai_agent_client_type_copilot")},   {"kimi", textKey("ai_agent_client_type_kimi")},
  };
  const QString trimmed = clientType.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const QString lower = trimmed.toLower();
  for (const Known& k : known) {
    if (lower == QLatin1String(k.word)) return texts.text(QString::fromLatin1(k.key));
  }
  // An unknown type keeps its letter case: " MyBot " gives "MyBot".
  return trimmed;
}

QString agentProviderLabel(const Translations& texts, const AgentModel& agent) {
  if (agent.provider_type == 2) return texts.text(QStringLiteral("ai_provider_local"));
  if (agent.provider_type == 3) {
    // Only a blank client type falls through to the general label; an unknown one is shown under
    // its own name.
    if (std::optional<QString> label = agentClientTypeLabel(texts, agent.agent_client_type)) return *label;
    return texts.text(QStringLiteral("ai_provider_agent_api"));
  }
  if (!agent.model_provider.isEmpty()) return agent.model_provider;
  return texts.text(QStringLiteral("ai_provider_remote"));
}

bool agentShownBefore(const AgentModel& a, const AgentModel& b) {
  // Strict on both fields, as the standard sorts require: an agent never comes before itself.
  if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
  return a.created_at < b.created_at;
}

QHash<QString, QList<AgentModel>> groupAgentsByCategory(const QList<AgentModel>& agents) {
  QHash<QString, QList<AgentModel>> groups;
  for (const AgentModel& a : agents) {
    // The id is taken as it is, untrimmed, and not checked against the existing categories, so an
    // id of a deleted category forms a group of its own.
    const QString key = a.category_id.isEmpty() || a.category_id == QLatin1String(kUncategorizedSectionId)
                            ? QString::fromLatin1(kUncategorizedGroupKey)
                            : a.category_id;
    groups[key].append(a);
  }
  for (auto it = groups.begin(); it != groups.end(); ++it) std::stable_sort(it->begin(), it->end(), agentShownBefore);
  return groups;
}

QList<AgentModel> uncategorizedAgents(const QList<AgentModel>& agents, const QSet<QString>& reachableIds) {
  QList<AgentModel> out;
  for (const AgentModel& a : agents) {
    const QString id = a.category_id.trimmed();
    if (id.isEmpty() || id == QLatin1String(kUncategorizedSectionId) || !reachableIds.contains(id)) out.append(a);
  }
  std::stable_sort(out.begin(), out.end(), agentShownBefore);
  return out;
}

QList<QPair<QString, QList<AgentModel>>> groupAgentsByHost(const QList<AgentModel>& agents) {
  QList<QPair<QString, QList<AgentModel>>> groups;
  // Holds positions, not references, because appending to groups may move its elements. Hosts a,
  // b, a give a with agents 1 and 3, then b with agent 2.
  QHash<QString, qsizetype> indexOf;
  for (const AgentModel& a : agents) {
    const auto it = indexOf.constFind(a.host_name);
    if (it == indexOf.cend()) {
      indexOf.insert(a.host_name, groups.size());
      groups.append({a.host_name, {a}});
    } else {
      groups[*it].second.append(a);
    }
  }
  return groups;
}

bool isAgentShownOnline(const AgentModel& agent, const AgentPresenceLookup& presence) {
  if (agent.provider_type != 3) return false;
  const QString id = agent.id.trimmed();
  if (id.isEmpty()) return agent.online;
  if (presence) {
    // A known false beats the agent's own flag; only a missing entry falls through to it.
    if (const std::optional<bool> known = presence(id)) return *known;
  }
  return agent.online;
}

}  // namespace nolu
