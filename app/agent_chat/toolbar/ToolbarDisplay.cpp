/*
 * Works out what the toolbar of a chat draws from the snapshot stored for its session.
 * displayedAgentToolbar first settles whether there is a bar at all and adds the audit switch;
 * groupToolbarItems splits the items for layout, and decorateToolbarItem lays the pending mark and
 * the queue count over a single item. The select helpers take menu order, title, main text and
 * side pill from the item's fields, leaning on ToolbarLook for labels and badges. Nothing is kept
 * between calls: results are new values, and the snapshot passed in stays as it was.
 */
#include "agent_chat/toolbar/ToolbarDisplay.h"

#include "agent_chat/toolbar/ToolbarLook.h"
#include "core/i18n/Translations.h"

#include <QHash>

namespace nolu {

// Sets no label, value or badge_text, the three fields isCompactCodexToolbar looks at; the state
// shows through variant, selected and tooltip instead.
AgentToolbarItem conversationAuditItem(bool enabled) {
  AgentToolbarItem item;
  item.item_id = QStringLiteral("conversation_audit_toggle");
  item.group_id = QStringLiteral("platform_common");
  item.kind = QStringLiteral("button");
  item.icon = QStringLiteral("audit");
  item.variant = enabled ? QStringLiteral("primary") : QStringLiteral("neutral");
  item.selected = enabled;
  item.tooltip = enabled ? i18n("chat_toolbar_audit_enabled_tooltip") : i18n("chat_toolbar_audit_enable_tooltip");
  item.local_action = QStringLiteral("conversation_audit_toggle");
  return item;
}

std::optional<AgentToolbarSnapshot> displayedAgentToolbar(const QString& chatSessionId,
                                                          const std::optional<AgentToolbarSnapshot>& snapshot,
                                                          const ToolbarAuditState& audit) {
  const QString sid = chatSessionId.trimmed();
  // Ids are compared trimmed, so stray spaces do not hide a bar, while a snapshot of another
  // session is dropped.
  if (!snapshot || snapshot->session_id.trimmed() != sid || !snapshot->visible) return std::nullopt;
  AgentToolbarSnapshot shown = *snapshot;
  shown.session_id = sid;
  shown.visible = true;
  if (audit.offered) shown.items.append(conversationAuditItem(audit.enabled));
  // Tested after the audit item is appended, so a visible snapshot counts as empty here when it
  // has no items and no audit is offered.
  if (shown.items.isEmpty()) return std::nullopt;
  return shown;
}

AgentToolbarItem decorateToolbarItem(const AgentToolbarItem& item, const QString& chatSessionId,
                                     const QString& pendingItemId, int queueCount) {
  AgentToolbarItem out = item;
  const QString pending = pendingItemId.trimmed();
  // The test for an empty pending id matters: without it an item with an empty id would spin
  // whenever nothing is pending.
  if (!chatSessionId.trimmed().isEmpty() && !pending.isEmpty() && pending == item.item_id) {
    out.disabled = true;
    out.loading = true;
  }
  if (item.local_action == QLatin1String("show_queue")) {
    // Counts are held to what fits: -3 gives "0", 99 gives "99", 100 gives "99+".
    out.label = queueCount < 100 ? QString::number(qMax(0, queueCount)) : QStringLiteral("99+");
    out.badge_text.clear();
  }
  return out;
}

bool isCompactCodexToolbar(const AgentToolbarSnapshot& snapshot) {
  // Labels, values and badges are tested untrimmed, so one item with a single space as its label
  // already makes the bar a normal one.
  if (snapshot.toolbar_id.trimmed().toLower() != QLatin1String("agent-toolbar:codex:v1")) return false;
  for (const AgentToolbarItem& item : snapshot.items) {
    if (!item.label.isEmpty() || !item.value.isEmpty() || !item.badge_text.isEmpty()) return false;
  }
  return true;
}

QList<ToolbarGroup> groupToolbarItems(const QList<AgentToolbarItem>& items) {
  QList<ToolbarGroup> groups;
  QHash<QString, qsizetype> at;
  for (const AgentToolbarItem& item : items) {
    // The prefixes keep a group "a" apart from an ungrouped item whose id is "a".
    const QString key =
        item.group_id.isEmpty() ? QStringLiteral("item:") + item.item_id : QStringLiteral("group:") + item.group_id;
    auto found = at.constFind(key);
    if (found == at.constEnd()) {
      // The map holds positions in groups, read before the append, so the size is the new group's
      // index. For items of groups A, B, A the map gets A=0 and B=1, and the third item joins
      // groups[0].
      found = at.insert(key, groups.size());
      groups.append(ToolbarGroup{key, item.group_id, {}});
    }
    groups[*found].items.append(item);
  }
  return groups;
}

bool isFolderSelectItem(const AgentToolbarItem& item) {
  return item.icon.trimmed().toLower() == QLatin1String("folder") ||
         item.action_id.trimmed().toLower().contains(QLatin1String("folder")) ||
         item.item_id.trimmed().toLower().contains(QLatin1String("folder"));
}

bool isSelectInactive(const AgentToolbarItem& item) {
  if (item.disabled || item.loading) return true;
  // An item without options falls through the loop and counts as inactive too.
  for (const AgentToolbarOption& o : item.options) {
    if (!o.disabled) return false;
  }
  return true;
}

bool isCurrentToolbarOption(const AgentToolbarItem& item, const AgentToolbarOption& option) {
  const QString value = item.value.trimmed().toLower();
  // Without this an option with a blank id or label would pass for the current one of an item that
  // has no value.
  if (value.isEmpty()) return false;
  return option.option_id.trimmed().toLower() == value || option.label.trimmed().toLower() == value;
}

QList<AgentToolbarOption> orderedSelectOptions(const AgentToolbarItem& item) {
  QList<AgentToolbarOption> options = item.options;
  if (!isFolderSelectItem(item) || options.size() < 2) return options;
  for (qsizetype i = 0; i < options.size(); ++i) {
    if (isCurrentToolbarOption(item, options[i])) {
      // Moving keeps the rest in order: with c current, a, b, c becomes c, a, b.
      if (i > 0) options.move(i, 0);
      break;
    }
  }
  return options;
}

QString selectSheetTitle(const AgentToolbarItem& item) {
  if (!item.tooltip.trimmed().isEmpty()) return item.tooltip.trimmed();
  if (!item.label.trimmed().isEmpty()) return item.label.trimmed();
  return i18n("chat_toolbar_select_title");
}

QString selectMainText(const AgentToolbarItem& item, bool compact) {
  if (compact || isFolderSelectItem(item)) return QString();
  return isToolbarValueControl(item) ? toolbarValueLabel(item) : toolbarItemLabel(item);
}

QString selectSidePill(const AgentToolbarItem& item, bool compact) {
  // A value control already shows its value as the main text, so it gets no pill.
  if (compact || isToolbarValueControl(item)) return QString();
  return toolbarItemBadge(item);
}

QString normalizeSlashCommand(const QString& exec) {
  const QString t = exec.trimmed();
  // "status" becomes "/status", while " /status " is merely trimmed.
  if (t.isEmpty() || t.startsWith(QLatin1Char('/'))) return t;
  return QStringLiteral("/") + t;
}

QString toolbarCommandKey(const AgentToolbarCommand& command) {
  if (!command.exec.isEmpty()) return command.exec;
  if (!command.id.isEmpty()) return command.id;
  return command.name;
}

}  // namespace nolu
