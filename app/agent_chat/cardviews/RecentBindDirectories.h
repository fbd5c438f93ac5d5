#pragma once

#include "core/json/Json.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

class PreferenceStore;

// One working directory bound from a card or the quick bind, with the agent
// it was bound for and that agent's host.
struct AgentWorkspaceRecord {
  QString path;
  QString agentId;
  QString hostname;
  qint64 updatedAtMs = 0;
  static std::optional<AgentWorkspaceRecord> fromJson(const Json& map);
  Json toJson() const;
};

// The recent bind directories of the signed-in user, newest first, at most
// 30, as one JSON text under "chat_recent_bind_directories_" + the user id
// (each account has its own list). A remember reads, changes and writes the
// list in one step of the event loop, so two binds right after each other
// both stay. No user or no store: nothing is read or kept.
class RecentBindDirectoryStore {
 public:
  static constexpr int kMaxRecords = 30;
  static constexpr int kMaxOffered = 10;

  RecentBindDirectoryStore(PreferenceStore* prefs, std::function<QString()> userId);

  static QString keyFor(const QString& userId);
  QList<AgentWorkspaceRecord> load() const;
  void save(const QList<AgentWorkspaceRecord>& records);
  // The path trimmed and without trailing separators; the record of the same
  // path and agent moves to the front with the new time.
  void remember(const QString& agentId, const QString& hostname, const QString& path, qint64 nowMs);
  // What the quick bind offers an agent: its own directories, then those of
  // other agents on the same host, each path once, at most 10.
  QList<AgentWorkspaceRecord> recentFor(const QString& agentId, const QString& hostname) const;

 private:
  QString key() const;
  PreferenceStore* prefs_ = nullptr;
  std::function<QString()> userId_;
};

}  // namespace nolu
