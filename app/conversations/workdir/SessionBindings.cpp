/*
 * Turns the host's JSON items into bindings and arranges them for display. fromJson() reads one
 * item leniently, and groupBindingsByDirectory() collects bindings by their exact cwd text, then
 * sorts inside the groups and finally the groups themselves. SessionPanelMemory keeps the last
 * list for each key, so a panel can open without asking the host again.
 */
#include "conversations/workdir/SessionBindings.h"

#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <QRegularExpression>
#include <algorithm>

namespace nolu {

namespace {

// A missing value or a JSON null is no text; a directory or title that is
// literally named "null" is kept.
QString bindingText(const Json& item, const char* key) { return jsonTextOrEmpty(jsonField(item, key)); }

}  // namespace

AgentSessionBinding AgentSessionBinding::fromJson(const nlohmann::ordered_json& item) {
  AgentSessionBinding b;
  b.pruviSessionId = bindingText(item, "pruviSessionId").trimmed();
  b.agentSessionId = bindingText(item, "agentSessionId").trimmed();
  b.cwd = bindingText(item, "cwd");
  // The host writes "null" for a worker it knows nothing of.
  const QString status = bindingText(item, "workerStatus").trimmed();
  if (!status.isEmpty() && status != QLatin1String("null")) b.workerStatus = status;
  b.createdAt = readIntLenient(jsonField(item, "createdAt"));
  b.updatedAt = readIntLenient(jsonField(item, "updatedAt"));
  // Holds for the JSON boolean true alone; a 1 or the text "true" reads as not archived.
  b.archived = jsonField(item, "archived") == Json(true);
  // A title of blanks is stored as it came; bindingDisplayTitle() trims it and falls through to
  // the ids.
  const QString title = bindingText(item, "title");
  if (!title.isEmpty()) b.title = title;
  return b;
}

QString bindingDisplayTitle(const AgentSessionBinding& binding) {
  const QString title = binding.title.value_or(QString()).trimmed();
  if (!title.isEmpty()) return title;
  if (!binding.agentSessionId.isEmpty()) return binding.agentSessionId;
  return binding.pruviSessionId;
}

QString directoryGroupLabel(const QString& directory) {
  if (directory.isEmpty()) return i18n("session_list_unbound_dir");
  static const QRegularExpression separators(QStringLiteral("[/\\\\]+"));
  // "/home/me/app/" gives "app", while "/" leaves no pieces and is shown as it is.
  const QStringList pieces = directory.split(separators, Qt::SkipEmptyParts);
  return pieces.isEmpty() ? directory : pieces.last();
}

QList<BoundDirectoryGroup> groupBindingsByDirectory(const QList<AgentSessionBinding>& bindings) {
  QList<BoundDirectoryGroup> groups;
  QHash<QString, qsizetype> at;
  for (const AgentSessionBinding& b : bindings) {
    auto found = at.find(b.cwd);
    if (found == at.end()) {
      // The size before the append is the new group's index. These indexes hold until the groups
      // are sorted, after the last lookup.
      found = at.insert(b.cwd, groups.size());
      groups.append(BoundDirectoryGroup{b.cwd, {}});
    }
    groups[*found].bindings.append(b);
  }
  for (BoundDirectoryGroup& g : groups) {
    std::stable_sort(g.bindings.begin(), g.bindings.end(),
                     [](const AgentSessionBinding& a, const AgentSessionBinding& b) {
                       if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
                       return bindingDisplayTitle(a) < bindingDisplayTitle(b);
                     });
  }
  auto newest = [](const BoundDirectoryGroup& g) {
    qint64 n = 0;
    for (const AgentSessionBinding& b : g.bindings) n = std::max(n, b.updatedAt);
    return n;
  };
  std::stable_sort(groups.begin(), groups.end(), [&newest](const BoundDirectoryGroup& a, const BoundDirectoryGroup& b) {
    // When just one of the two is unbound, the other goes first, however new the unbound bindings
    // are.
    if (a.directory.isEmpty() != b.directory.isEmpty()) return b.directory.isEmpty();
    const qint64 na = newest(a);
    const qint64 nb = newest(b);
    if (na != nb) return na > nb;
    return directoryGroupLabel(a.directory) < directoryGroupLabel(b.directory);
  });
  return groups;
}

SessionPanelMemory& SessionPanelMemory::app() {
  static SessionPanelMemory memory;
  return memory;
}

// An empty remembered list is still a value, distinct from nullopt, which makes
// SessionListPanel::start() load.
std::optional<QList<AgentSessionBinding>> SessionPanelMemory::bindings(const QString& key) const {
  const auto found = bindings_.constFind(key);
  if (found == bindings_.cend()) return std::nullopt;
  return *found;
}

}  // namespace nolu
