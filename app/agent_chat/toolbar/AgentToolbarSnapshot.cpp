#include "agent_chat/toolbar/AgentToolbarSnapshot.h"

#include "core/json/JsonReaders.h"

namespace nolu {
namespace {

QString snapshotText(const Json& object, const char* key) { return trimmedText(jsonField(object, key)); }
bool snapshotFlag(const Json& object, const char* key) { return jsonField(object, key) == Json(true); }

QString snapshotOneOf(const QString& value, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed) {
    if (value == QLatin1String(a)) return value;
  }
  return QString();
}

// A list of objects read with `read`; none when the value is neither missing
// nor a list of objects.
template <typename T, typename Read>
std::optional<QList<T>> snapshotObjectList(const Json& value, Read read) {
  QList<T> out;
  if (value.is_null()) return out;
  if (!value.is_array()) return std::nullopt;
  for (const Json& element : value) {
    if (!element.is_object()) return std::nullopt;
    std::optional<T> record = read(element);
    if (!record) return std::nullopt;
    out.append(std::move(*record));
  }
  return out;
}

std::optional<AgentToolbarOption> snapshotOption(const Json& o) {
  return AgentToolbarOption{snapshotText(o, "option_id"), snapshotText(o, "label"), snapshotFlag(o, "disabled")};
}

std::optional<AgentToolbarCommand> snapshotCommand(const Json& o) {
  const QString sync = jsonField(o, "sync_state").is_string()
                           ? QString::fromStdString(jsonField(o, "sync_state").get<std::string>())
                           : QString();
  return AgentToolbarCommand{snapshotText(o, "id"),          snapshotText(o, "name"),
                             snapshotText(o, "description"), snapshotText(o, "exec"),
                             snapshotFlag(o, "managed"),     snapshotOneOf(sync, {"synced", "modified", "unsynced"})};
}

QString snapshotScopeState(const Json& scopes, const char* key) {
  const Json& value = jsonField(scopes, key);
  if (!value.is_string()) return QString();
  return snapshotOneOf(QString::fromStdString(value.get<std::string>()),
                       {"link", "unmanaged", "conflict", "broken", "blocked", "unavailable"});
}

std::optional<AgentToolbarItem> snapshotItem(const Json& o) {
  AgentToolbarItem item;
  item.item_id = snapshotText(o, "item_id");
  item.group_id = snapshotText(o, "group_id");
  item.kind = snapshotText(o, "kind");
  item.action_id = snapshotText(o, "action_id");
  item.label = snapshotText(o, "label");
  item.icon = snapshotText(o, "icon");
  item.variant = snapshotText(o, "variant");
  item.disabled = snapshotFlag(o, "disabled");
  item.loading = snapshotFlag(o, "loading");
  item.selected = snapshotFlag(o, "selected");
  item.tooltip = snapshotText(o, "tooltip");
  item.badge_text = snapshotText(o, "badge_text");
  item.confirm_title = snapshotText(o, "confirm_title");
  item.confirm_text = snapshotText(o, "confirm_text");
  item.value = snapshotText(o, "value");
  item.placeholder = snapshotText(o, "placeholder");
  auto options = snapshotObjectList<AgentToolbarOption>(jsonField(o, "options"), snapshotOption);
  if (!options) return std::nullopt;
  item.options = std::move(*options);
  item.percent = parseJsonReal(jsonField(o, "percent"));
  item.center_text = snapshotText(o, "center_text");
  item.progress_desc = snapshotText(o, "progress_desc");
  item.progress_detail = snapshotText(o, "progress_detail");
  item.local_action = snapshotText(o, "local_action");
  auto commands = snapshotObjectList<AgentToolbarCommand>(jsonField(o, "commands"), snapshotCommand);
  if (!commands) return std::nullopt;
  item.commands = std::move(*commands);
  return item;
}

}  // namespace

double parseJsonReal(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    bool ok = false;
    const double d = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
    if (ok) return d;
  }
  return 0;
}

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
  s.session_id = snapshotText(source, "session_id");
  s.agent_id = snapshotText(source, "agent_id");
  s.toolbar_id = snapshotText(source, "toolbar_id");
  s.revision = readJsonInt(jsonField(source, "revision"));
  s.visible = snapshotFlag(source, "visible");
  s.updated_at = readJsonInt(jsonField(source, "updated_at"));
  auto items = snapshotObjectList<AgentToolbarItem>(jsonField(source, "items"), snapshotItem);
  if (!items) return std::nullopt;
  s.items = std::move(*items);
  if (const Json& skills = jsonField(source, "library_skills"); skills.is_array()) {
    for (const Json& o : skills) {
      if (!o.is_object()) continue;
      ToolbarLibrarySkill skill;
      skill.name = snapshotText(o, "name");
      if (skill.name.isEmpty()) continue;
      skill.description = snapshotText(o, "description");
      skill.digest = snapshotText(o, "digest");
      skill.dir = snapshotText(o, "dir");
      skill.owner_id = snapshotText(o, "owner_id");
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
