/*
 * Keeps a list of working directories for each user as JSON text in the preference store, and
 * picks from it what to offer for an agent. A remember loads the list, puts the new record in
 * front and saves the whole list again; recentFor filters a fresh load. Nothing is cached here:
 * the key is built from the user id on every call, so a change of user switches lists without a
 * reset. The order of the stored array is the order of recency; the saved times are never
 * compared.
 */
#include "agent_chat/cardviews/RecentBindDirectories.h"

#include "agent_chat/cards/CardAnswers.h"
#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"
#include "core/platform/PreferenceStore.h"

#include <QSet>

namespace nolu {

namespace {

// A path, agent or host that is not a text: the list is not one we wrote.
bool recentHasForeignField(const Json& map) {
  for (const char* key : {"path", "agent_id", "hostname"}) {
    const Json& v = jsonField(map, key);
    if (!v.is_null() && !v.is_string()) return true;
  }
  return false;
}

}  // namespace

std::optional<AgentWorkspaceRecord> AgentWorkspaceRecord::fromJson(const Json& map) {
  if (!map.is_object() || recentHasForeignField(map)) return std::nullopt;
  AgentWorkspaceRecord r;
  r.path = trimmedText(jsonField(map, "path"));
  if (r.path.isEmpty()) return std::nullopt;
  r.agentId = trimmedText(jsonField(map, "agent_id"));
  r.hostname = trimmedText(jsonField(map, "hostname"));
  const Json& t = jsonField(map, "updated_at_ms");
  // A time that is missing or not an integer becomes 0, which costs the record nothing, as its
  // place in the list decides how recent it is.
  r.updatedAtMs = t.is_number_integer() ? t.get<qint64>() : 0;
  return r;
}

Json AgentWorkspaceRecord::toJson() const {
  return Json{{"path", path.toStdString()},
              {"agent_id", agentId.toStdString()},
              {"hostname", hostname.toStdString()},
              {"updated_at_ms", updatedAtMs}};
}

RecentBindDirectoryStore::RecentBindDirectoryStore(PreferenceStore* prefs, std::function<QString()> userId)
    : prefs_(prefs), userId_(std::move(userId)) {}

QString RecentBindDirectoryStore::keyFor(const QString& userId) {
  const QString id = userId.trimmed();
  return id.isEmpty() ? QString() : QStringLiteral("chat_recent_bind_directories_") + id;
}

QString RecentBindDirectoryStore::key() const { return keyFor(userId_ ? userId_() : QString()); }

QList<AgentWorkspaceRecord> RecentBindDirectoryStore::load() const {
  QList<AgentWorkspaceRecord> out;
  const QString k = key();
  if (k.isEmpty() || !prefs_ || !prefs_->isAvailable()) return out;
  const auto text = prefs_->getString(k);
  if (!text || text->trimmed().isEmpty()) return out;
  const auto list = tryParseJson(text->toStdString());
  if (!list || !list->is_array()) return out;
  for (const Json& item : *list) {
    if (!item.is_object()) continue;
    // One field of a wrong type discards the whole list, including records already read, while a
    // non-object or a record without a path is only skipped. This must be tested before fromJson,
    // which answers nullopt in both cases. After such a load, remember saves just its new record.
    if (recentHasForeignField(item)) return {};
    if (const auto record = AgentWorkspaceRecord::fromJson(item)) out.append(*record);
  }
  return out;
}

void RecentBindDirectoryStore::save(const QList<AgentWorkspaceRecord>& records) {
  const QString k = key();
  if (k.isEmpty() || !prefs_ || !prefs_->isAvailable()) return;
  Json list = Json::array();
  for (const AgentWorkspaceRecord& r : records) list.push_back(r.toJson());
  prefs_->setString(k, QString::fromStdString(list.dump()));
}

void RecentBindDirectoryStore::remember(const QString& agentId, const QString& hostname, const QString& path,
                                        qint64 nowMs) {
  const QString p = bindDirectoryPathOf(path);
  if (p.isEmpty() || key().isEmpty()) return;
  const QString agent = agentId.trimmed();
  QList<AgentWorkspaceRecord> list{AgentWorkspaceRecord{p, agent, hostname.trimmed(), nowMs}};
  for (const AgentWorkspaceRecord& r : load()) {
    // Path and agent together identify a record, so the same path bound for another agent stays.
    // With 30 stored and no match, the new record and the first 29 remain; with a match, nothing
    // else is lost.
    if (r.path == p && r.agentId == agent) continue;
    if (list.size() >= kMaxRecords) break;
    list.append(r);
  }
  save(list);
}

QList<AgentWorkspaceRecord> RecentBindDirectoryStore::recentFor(const QString& agentId, const QString& hostname) const {
  const QString agent = agentId.trimmed();
  const QString host = hostname.trimmed();
  const QList<AgentWorkspaceRecord> all = load();
  QList<AgentWorkspaceRecord> out;
  QSet<QString> taken;
  // Both passes share the result and the taken paths, so a directory of the agent itself hides the
  // same path of another agent.
  auto take = [&](bool sameAgent) {
    for (const AgentWorkspaceRecord& r : all) {
      if (out.size() >= kMaxOffered) return;
      const bool matches = sameAgent ? r.agentId == agent : (r.agentId != agent && r.hostname == host);
      if (!matches || taken.contains(r.path)) continue;
      taken.insert(r.path);
      out.append(r);
    }
  };
  take(true);
  // Without this test, an empty host would match the records of other agents that have no host
  // either.
  if (!host.isEmpty()) take(false);
  return out;
}

}  // namespace nolu
