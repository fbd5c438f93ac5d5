#pragma once

#include "core/json/Json.h"

#include <QList>
#include <QString>
#include <optional>

namespace nolu {

// One choice of a select item.
struct AgentToolbarOption {
  QString option_id;
  QString label;
  bool disabled = false;
  bool operator==(const AgentToolbarOption&) const = default;
};

// A command an item offers (the command list).
struct AgentToolbarCommand {
  QString id;
  QString name;
  QString description;
  QString exec;
  bool managed = false;
  QString sync_state;  // "synced", "modified", "unsynced"; empty: none
  bool operator==(const AgentToolbarCommand&) const = default;
};

// One skill of the agent's library.
struct ToolbarLibrarySkill {
  QString name;  // never empty
  QString description;
  QString digest;
  QString dir;
  QString owner_id;
  bool system = false;
  // "link", "unmanaged", "conflict", "broken", "blocked", "unavailable"; empty: none
  QString global;
  QString project;
  bool operator==(const ToolbarLibrarySkill&) const = default;
};

// One control of the bar, as the server defines it.
struct AgentToolbarItem {
  QString item_id;
  QString group_id;
  QString kind;  // "select", "progress", anything else a button
  QString action_id;
  QString label;
  QString icon;
  QString variant;
  bool disabled = false;
  bool loading = false;
  bool selected = false;
  QString tooltip;
  QString badge_text;
  QString confirm_title;
  QString confirm_text;
  QString value;
  QString placeholder;
  QList<AgentToolbarOption> options;
  double percent = 0;
  QString center_text;
  QString progress_desc;
  QString progress_detail;
  QString local_action;
  QList<AgentToolbarCommand> commands;

  bool isInactive() const { return disabled || loading; }
  bool operator==(const AgentToolbarItem&) const = default;
};

// The toolbar of one session.
struct AgentToolbarSnapshot {
  QString session_id;
  QString agent_id;
  QString toolbar_id;
  qint64 revision = 0;
  bool visible = false;
  qint64 updated_at = 0;
  QList<AgentToolbarItem> items;
  QList<ToolbarLibrarySkill> library_skills;

  const AgentToolbarItem* findItem(const QString& itemId) const;
  bool operator==(const AgentToolbarSnapshot&) const = default;
};

// What one snapshot may hold: the reader keeps the first items of each list
// up to these counts and cuts texts to these lengths (code points), so a
// server's toolbar costs the UI thread a bounded time and memory whatever it
// sends. Ids are cut like the rest; they are echoed as kept.
struct AgentToolbarLimits {
  static constexpr int kItems = 64;
  static constexpr int kOptions = 200;
  static constexpr int kCommands = 200;
  static constexpr int kSkills = 500;
  static constexpr int kIdLength = 256;         // ids, kinds, icons, variants, values
  static constexpr int kLabelLength = 80;       // labels, badges, placeholders, ring texts
  static constexpr int kShortTextLength = 300;  // tooltips, titles, names, descriptions
  static constexpr int kLongTextLength = 2000;  // confirmation texts, progress details, commands
};

// The snapshot of `agent_toolbar_get_resp` / `agent_toolbar_sync`: the
// payload's `snapshot` object, else the payload itself. None when `items`,
// an item's `options` or `commands` is not a list or holds a non-object (the
// whole packet is refused); non-object skills are skipped. Lists and texts
// are kept within AgentToolbarLimits; what lies past a list's bound is
// neither read nor checked.
std::optional<AgentToolbarSnapshot> parseAgentToolbarSnapshot(const Json& payload);

// A number as is, else a trimmed text parsed; 0 otherwise.
double parseJsonReal(const Json& value);

}  // namespace nolu
