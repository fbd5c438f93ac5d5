#pragma once

#include "core/http/ApiResult.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace nolu {

// One work session an agent keeps on its host.
struct AgentSessionBinding {
  QString pruviSessionId;  // the chat session bound to it; empty: no chat yet
  QString agentSessionId;
  QString cwd;  // empty: not bound to a directory
  QString workerStatus = QStringLiteral("inactive");
  qint64 createdAt = 0;
  qint64 updatedAt = 0;
  bool archived = false;
  std::optional<QString> title;

  bool isDeleted() const { return workerStatus == QLatin1String("deleted"); }
  bool hasChat() const { return !pruviSessionId.isEmpty(); }
  static AgentSessionBinding fromJson(const nlohmann::ordered_json& item);
  bool operator==(const AgentSessionBinding&) const = default;
};

struct BoundDirectoryGroup {
  QString directory;  // as the bindings write it; empty for the unbound group
  QList<AgentSessionBinding> bindings;
};

struct WorkspaceBindResult {
  QString chatSessionId;  // empty: nothing was bound
};

// Trimmed title, else the agent session id, else the chat session id.
QString bindingDisplayTitle(const AgentSessionBinding& binding);
// The last piece of the directory split at runs of "/" and "\" (the whole
// text when none is left); the unbound label for the empty directory.
QString directoryGroupLabel(const QString& directory);
// Groups by directory as written; bindings newest first then by title;
// groups by their newest binding, then by label, the unbound group last.
QList<BoundDirectoryGroup> groupBindingsByDirectory(const QList<AgentSessionBinding>& bindings);

// What panels remember between openings, per agent: the last list and the
// directory last chosen. Keyed by agent id, so two agents of one kind never
// see (or open) each other's sessions.
class SessionPanelMemory {
 public:
  static SessionPanelMemory& app();
  std::optional<QList<AgentSessionBinding>> bindings(const QString& key) const;
  void setBindings(const QString& key, QList<AgentSessionBinding> bindings) {
    bindings_.insert(key, std::move(bindings));
  }
  void dropBindings(const QString& key) { bindings_.remove(key); }
  QString selectedDirectory(const QString& key) const { return selected_.value(key); }
  void setSelectedDirectory(const QString& key, const QString& directory) { selected_.insert(key, directory); }
  void clear() {
    bindings_.clear();
    selected_.clear();
  }

 private:
  QHash<QString, QList<AgentSessionBinding>> bindings_;
  QHash<QString, QString> selected_;
};

}  // namespace nolu
