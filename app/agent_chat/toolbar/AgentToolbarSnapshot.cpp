/*
 * Reads a server's toolbar payload into an AgentToolbarSnapshot, keeping each list and text within
 * AgentToolbarLimits. parseAgentToolbarSnapshot finds the source object and passes its items to
 * snapshotObjectList, which calls snapshotItem for each object; that in turn reads options and
 * commands through the same helper. A failure in any of these nested lists travels back up as
 * nullopt and refuses the whole payload, while the skill list skips what it can't use. The
 * functions keep no state, so they can be called in any order.
 */
#include "agent_chat/toolbar/AgentToolbarSnapshot.h"

#include "core/json/JsonReaders.h"
#include "core/text/CodePoints.h"

#include <algorithm>

namespace nolu {
namespace {

using Limits = AgentToolbarLimits;

// A text cut to `limit` code points (never inside a pair).
QString snapshotText(const Json& object, const char* key, int limit) {
  QString text = trimmedText(jsonField(object, key));
  // Trimming comes first, so outer spaces don't use up the limit: a label of 100 code points after
  // trimming keeps its first 80.
  if (exceedsCodePoints(text, limit)) text = leftCodePoints(text, limit);
  return text;
}
QString snapshotId(const Json& object, const char* key) { return snapshotText(object, key, Limits::kIdLength); }
QString snapshotLabel(const Json& object, const char* key) { return snapshotText(object, key, Limits::kLabelLength); }
QString snapshotShort(const Json& object, const char* key) {
  return snapshotText(object, key, Limits::kShortTextLength);
}
QString snapshotLong(const Json& object, const char* key) { return snapshotText(object, key, Limits::kLongTextLength); }
// Just the JSON boolean true counts; a missing field or the text "true" reads as false.
bool snapshotFlag(const Json& object, const char* key) { return jsonField(object, key) == Json(true); }

// The match is exact and case-sensitive. A value outside the list becomes empty, so callers see
// either a known word or none.
QString snapshotOneOf(const QString& value, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed) {
    if (value == QLatin1String(a)) return value;
  }
  return QString();
}

// The first `limit` objects of a list read with `read`; none when the value
// is neither missing nor a list of objects (within the kept part).
template <typename T, typename Read>
std::optional<QList<T>> snapshotObjectList(const Json& value, int limit, Read read) {
  QList<T> out;
  // A missing list is a valid empty one, unlike nullopt, which tells the caller to refuse the
  // packet.
  if (value.is_null()) return out;
  if (!value.is_array()) return std::nullopt;
  // Reserving by the smaller count keeps a very long list from allocating more than its bound.
  out.reserve(std::min<qsizetype>(qsizetype(value.size()), limit));
  for (const Json& element : value) {
    // The bound is tested before the element's type, so with 201 options a number in the last
    // place is never looked at and the list is accepted.
    if (out.size() >= limit) break;
    if (!element.is_object()) return std::nullopt;
    std::optional<T> record = read(element);
    // One refused record refuses the list. snapshotItem returns nullopt for malformed options or
    // commands, so a single bad option drops every item.
    if (!record) return std::nullopt;
    out.append(std::move(*record));
  }
  return out;
}

// Never returns nullopt; the optional is there because snapshotObjectList tests the result of each
// reader.
std::optional<AgentToolbarOption> snapshotOption(const Json& o) {
  return AgentToolbarOption{snapshotId(o, "option_id"), snapshotShort(o, "label"), snapshotFlag(o, "disabled")};
}

std::optional<AgentToolbarCommand> snapshotCommand(const Json& o) {
  // The type is checked first because get<std::string>() fails on a value that isn't a string.
  const QString sync = jsonField(o, "sync_state").is_string()
                           ? QString::fromStdString(jsonField(o, "sync_state").get<std::string>())
                           : QString();
  // The values are matched to the struct's fields by position, so this order must follow
  // AgentToolbarCommand; swapping two of its text fields would still compile and mix them up.
  return AgentToolbarCommand{
      snapshotId(o, "id"),     snapshotShort(o, "name"),   snapshotShort(o, "description"),
      snapshotLong(o, "exec"), snapshotFlag(o, "managed"), snapshotOneOf(sync, {"synced", "modified", "unsynced"})};
}

QString snapshotScopeState(const Json& scopes, const char* key) {
  const Json& value = jsonField(scopes, key);
  if (!value.is_string()) return QString();
  return snapshotOneOf(QString::fromStdString(value.get<std::string>()),
                       {"link", "unmanaged", "conflict", "broken", "blocked", "unavailable"});
}

std::optional<AgentToolbarItem> snapshotItem(const Json& o) {
  AgentToolbarItem item;
  item.item_id = snapshotId(o, "item_id");
  item.group_id = snapshotId(o, "group_id");
  item.kind = snapshotId(o, "kind");
  item.action_id = snapshotId(o, "action_id");
  item.label = snapshotLabel(o, "label");
  item.icon = snapshotId(o, "icon");
  item.variant = snapshotId(o, "variant");
  item.disabled = snapshotFlag(o, "disabled");
  item.loading = snapshotFlag(o, "loading");
  item.selected = snapshotFlag(o, "selected");
  item.tooltip = snapshotShort(o, "tooltip");
  item.badge_text = snapshotLabel(o, "badge_text");
  item.confirm_title = snapshotShort(o, "confirm_title");
  item.confirm_text = snapshotLong(o, "confirm_text");
  item.value = snapshotId(o, "value");
  item.placeholder = snapshotLabel(o, "placeholder");
  auto options = snapshotObjectList<AgentToolbarOption>(jsonField(o, "options"), Limits::kOptions, snapshotOption);
  if (!options) return std::nullopt;
  item.options = std::move(*options);
  // Not clamped here: a percent of 150 stays 150, and a missing one is 0.
  item.percent = parseJsonReal(jsonField(o, "percent"));
  item.center_text = snapshotLabel(o, "center_text");
  item.progress_desc = snapshotShort(o, "progress_desc");
  item.progress_detail = snapshotLong(o, "progress_detail");
  item.local_action = snapshotId(o, "local_action");
  auto commands = snapshotObjectList<AgentToolbarCommand>(jsonField(o, "commands"), Limits::kCommands, snapshotCommand);
  if (!commands) return std::nullopt;
  item.commands = std::move(*commands);
  return item;
}

}  // namespace

double parseJsonReal(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    bool ok = false;
    // The whole trimmed text must be a number in C notation: " 42.5 " gives 42.5, while "42%"
    // fails and falls through to 0.
    const double d = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
    if (ok) return d;
  }
  return 0;
}

// The pointer refers into `items` and is valid only while that list is unchanged. With duplicate
// ids the first item wins.
const AgentToolbarItem* AgentToolbarSnapshot::findItem(const QString& itemId) const {
  for (const AgentToolbarItem& item : items) {
    if (item.item_id == itemId) return &item;
  }
  return nullptr;
}

std::optional<AgentToolbarSnapshot> parseAgentToolbarSnapshot(const Json& payload) {
  const Json& nested = jsonField(payload, "snapshot");
  const Json& source = nested.is_object() ? nested : payload;
  AgentToolbarSnapshot s;
  s.session_id = snapshotId(source, "session_id");
  s.agent_id = snapshotId(source, "agent_id");
  s.toolbar_id = snapshotId(source, "toolbar_id");
  s.revision = readJsonInt(jsonField(source, "revision"));
  s.visible = snapshotFlag(source, "visible");
  s.updated_at = readJsonInt(jsonField(source, "updated_at"));
  auto items = snapshotObjectList<AgentToolbarItem>(jsonField(source, "items"), Limits::kItems, snapshotItem);
  if (!items) return std::nullopt;
  s.items = std::move(*items);
  if (const Json& skills = jsonField(source, "library_skills"); skills.is_array()) {
    for (const Json& o : skills) {
      // Counts the skills kept, not the elements read, so skipped entries don't use up the bound.
      if (s.library_skills.size() >= Limits::kSkills) break;
      if (!o.is_object()) continue;
      ToolbarLibrarySkill skill;
      skill.name = snapshotShort(o, "name");
      // Keeps the rule that a stored skill's name is never empty; one nameless entry costs only
      // itself.
      if (skill.name.isEmpty()) continue;
      skill.description = snapshotLong(o, "description");
      skill.digest = snapshotId(o, "digest");
      skill.dir = snapshotLong(o, "dir");
      skill.owner_id = snapshotId(o, "owner_id");
      skill.system = snapshotFlag(o, "system");
      const Json& scopes = jsonField(o, "enable_scopes");
      if (scopes.is_object()) {
        skill.global = snapshotScopeState(scopes, "global");
        skill.project = snapshotScopeState(scopes, "project");
      }
      s.library_skills.append(std::move(skill));
    }
  }
  return s;
}

}  // namespace nolu
