#pragma once

#include "agent_chat/toolbar/AgentToolbarSnapshot.h"

#include <QList>
#include <QString>
#include <optional>

namespace nolu {

// What the chat knows of the conversation audit switch when the bar builds.
struct ToolbarAuditState {
  bool offered = false;  // the feature is on, a user is signed in, the chat has an audit agent
  bool enabled = false;
};

// The client's own item that flips the conversation audit.
AgentToolbarItem conversationAuditItem(bool enabled);

// The snapshot the bar draws: the session's visible snapshot (with the audit
// item appended when offered); none when that is not the chat's, is hidden,
// or ends up without items. The audit item alone never shows a bar.
std::optional<AgentToolbarSnapshot> displayedAgentToolbar(const QString& chatSessionId,
                                                          const std::optional<AgentToolbarSnapshot>& snapshot,
                                                          const ToolbarAuditState& audit);

// The item as the bar shows it: the pending one spins and is not tappable;
// the queue item's label is the number of queued items ("99+" from 100).
AgentToolbarItem decorateToolbarItem(const AgentToolbarItem& item, const QString& chatSessionId,
                                     const QString& pendingItemId, int queueCount);

// Icon-only: the codex toolbar whose items carry no label, value or badge.
bool isCompactCodexToolbar(const AgentToolbarSnapshot& snapshot);

// Items in groups: by non-empty group id, else by item id, in order of first
// appearance; each group keeps its items' order.
struct ToolbarGroup {
  QString key;      // "group:<id>" or "item:<id>"
  QString groupId;  // of its first item
  QList<AgentToolbarItem> items;
};
QList<ToolbarGroup> groupToolbarItems(const QList<AgentToolbarItem>& items);

// ---- select items ----
bool isFolderSelectItem(const AgentToolbarItem& item);
// Disabled, loading, or without an enabled option: cannot be opened.
bool isSelectInactive(const AgentToolbarItem& item);
// The options in menu order (a folder select's current option first).
QList<AgentToolbarOption> orderedSelectOptions(const AgentToolbarItem& item);
// Whether an option is the item's current value (id or label, any case).
bool isCurrentToolbarOption(const AgentToolbarItem& item, const AgentToolbarOption& option);
// Eight options or more open the searchable sheet instead of a menu.
constexpr int kToolbarSelectSheetMinOptions = 8;
QString selectSheetTitle(const AgentToolbarItem& item);
// The control's main text and side pill.
QString selectMainText(const AgentToolbarItem& item, bool compact);
QString selectSidePill(const AgentToolbarItem& item, bool compact);

// ---- command list ----
// "/" in front of a command without one; empty stays empty.
QString normalizeSlashCommand(const QString& exec);
// The key the recently used list keeps: exec, else id, else name.
QString toolbarCommandKey(const AgentToolbarCommand& command);

}  // namespace nolu
