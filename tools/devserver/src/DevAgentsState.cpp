// The agents' kept state: a row per agent and per category, one of counters.
#include "DevAgentApi.h"
#include "DevStateJson.h"

namespace nolu::dev {

// Adds to `rows` without clearing it. The key prefixes are what restoreState tells the rows apart
// by, so a prefix has to change in both: agent `7` goes to `agent/7`.
void DevAgents::saveState(DevStateRows& rows) const {
  for (const auto& [id, a] : agents_)
    rows[QStringLiteral("agent/") + id] = Json{{"id", jsStr(a.id)},
                                               {"owner", jsStr(a.owner)},
                                               {"record", a.record},
                                               {"api_key_sha256", jsStr(a.apiKeyHash)},
                                               {"context", jsStr(a.context)},
                                               {"scopes", jsList(a.scopes)},
                                               {"ip_rules", a.ipRules},
                                               {"connection_logs", a.connectionLogs},
                                               {"shared_to", jsList(a.sharedTo)},
                                               {"connection_epoch", a.connectionEpoch}};
  for (const auto& [id, c] : categories_)
    rows[QStringLiteral("category/") + id] = Json{{"owner", jsStr(c.owner)}, {"record", c.record}};
  rows[QStringLiteral("main")] =
      Json{{"next_category_id", nextCategoryId_}, {"next_rule_id", nextRuleId_}, {"created", created_}};
}

// Merges the rows into what is already held: a row replaces the entry of the same id, and entries
// that have no row stay as they are.
void DevAgents::restoreState(const DevStateRows& rows) {
  for (const auto& [key, value] : rows) {
    if (key.startsWith(u"agent/")) {
      Agent a;
      a.id = jsText(value, "id");
      // An agent is filed under the id inside its row, not the one in the key, so a row without
      // that id is skipped.
      if (a.id.isEmpty()) continue;
      a.owner = jsText(value, "owner");
      a.record = jsMember(value, "record", Json::object());
      a.apiKeyHash = jsText(value, "api_key_sha256");
      a.context = jsText(value, "context");
      a.scopes = jsStrings(jsMember(value, "scopes"));
      a.ipRules = jsMember(value, "ip_rules", Json::array());
      a.connectionLogs = jsMember(value, "connection_logs", Json::array());
      a.sharedTo = jsStrings(jsMember(value, "shared_to"));
      a.connectionEpoch = jsInt(value, "connection_epoch");
      agents_[a.id] = std::move(a);
    } else if (key.startsWith(u"category/")) {
      // A category row carries no id of its own, so the id is cut from the key; 9 is the length of
      // `category/`.
      categories_[key.mid(9)] = Category{jsText(value, "owner"), jsMember(value, "record", Json::object())};
    } else if (key == u"main") {
      // The counters only move up, so a row older than the current state cannot bring back ids
      // already passed: with 5 held and 3 in the row, 5 stays.
      nextCategoryId_ = qMax(nextCategoryId_, jsInt(value, "next_category_id", nextCategoryId_));
      nextRuleId_ = qMax(nextRuleId_, jsInt(value, "next_rule_id", nextRuleId_));
      created_ = qMax(created_, int(jsInt(value, "created", created_)));
    }
  }
}

}  // namespace nolu::dev
