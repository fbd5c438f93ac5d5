/*
 * Holds what the chat's skill panel shows, the enabled commands and the library skills, and runs
 * enable, disable, upload and refresh on them. An action marks itself as pending, emits changed()
 * so the rows show a spinner, awaits the agent, then updates the local lists and emits a notice.
 * The plan methods tell the UI whether to offer a scope choice, and may start the work themselves.
 * After a wait, liveness and open() are checked before the lists are changed, since the panel can
 * be closed or destroyed meanwhile.
 */
#include "audit_skills/skills/SkillLibraryPanelState.h"

#include "core/i18n/Translations.h"
#include "core/prefs/ChatSkillUsageService.h"

#include <algorithm>

namespace nolu {
namespace {

const QString kGlobal = QStringLiteral("global");
const QString kProject = QStringLiteral("project");

// "broken" counts as active here and as linkable below, so a broken link can be either disabled or
// enabled again. A "link" state can only be disabled.
bool isActiveScope(const QString& state) { return state == u"link" || state == u"broken"; }
bool isLinkable(const QString& state) {
  return state.isEmpty() || state == u"none" || state == u"unmanaged" || state == u"broken";
}
bool isUnavailable(const QString& state) { return state == u"unavailable"; }
bool isSystemSkill(const ToolbarLibrarySkill& s) { return s.system || s.owner_id == u"0"; }
QString scopeLabel(const QString& state) { return i18n(skillScopeStateKey(state)); }
// Every scope other than "global" is read as project; setScope writes by the same rule.
QString stateIn(const ToolbarLibrarySkill& s, const QString& scope) { return scope == kGlobal ? s.global : s.project; }
// Both kinds of key begin with the name and a colon, "foo:global" and "foo:disable:global", and
// pendingFor relies on that. A changed format must keep this prefix.
QString enableKey(const QString& name, const QString& scope) { return name + QLatin1Char(':') + scope; }
QString disableKey(const QString& name, const QString& scope) { return name + QStringLiteral(":disable:") + scope; }

}  // namespace

// The first non-empty of exec, id and name. This text is also the key looked up in the recent list
// and in the upload sets, so a change here affects ordering and marks as well.
QString skillDisplayName(const AgentToolbarCommand& c) {
  if (!c.exec.isEmpty()) return c.exec;
  if (!c.id.isEmpty()) return c.id;
  return c.name;
}

// The rank is the position in `recent`: with recent [b, a], b gets 0 and a gets 1, so b comes
// before a. Commands not found there share kUnrankedRank, and the stable sort keeps those in their
// toolbar order.
QList<AgentToolbarCommand> sortedSkills(const QList<AgentToolbarCommand>& commands, const QStringList& recent) {
  QList<std::pair<int, AgentToolbarCommand>> ranked;
  for (const AgentToolbarCommand& c : commands) {
    const QString key = skillDisplayName(c);
    const qsizetype at = key.isEmpty() ? -1 : recent.indexOf(key);
    ranked.append({at < 0 ? SkillLibraryPanelState::kUnrankedRank : int(at), c});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<AgentToolbarCommand> out;
  for (auto& [rank, c] : ranked) out.append(std::move(c));
  return out;
}

// Picks one command list in three steps: the item with the given id, then one whose item or action
// id is "skills", then the first list. Without any command list the result is empty. Only items
// with the command list action are considered, so an id that matches another kind of item falls
// through to the next step.
QList<AgentToolbarCommand> toolbarCommandsFor(const AgentToolbarSnapshot& snapshot, const QString& itemId) {
  QList<const AgentToolbarItem*> lists;
  for (const AgentToolbarItem& item : snapshot.items) {
    if (item.local_action == u"client:command_list") lists.append(&item);
  }
  const QString id = itemId.trimmed();
  if (!id.isEmpty()) {
    for (const AgentToolbarItem* item : lists) {
      if (item->item_id == id) return item->commands;
    }
  }
  for (const AgentToolbarItem* item : lists) {
    if (item->item_id == u"skills" || item->action_id == u"skills") return item->commands;
  }
  return lists.isEmpty() ? QList<AgentToolbarCommand>() : lists.front()->commands;
}

// A state outside the known ones, the empty one included, reads as "none", so an unexpected value
// from the agent still gives a known text key.
QString skillScopeStateKey(const QString& state) {
  static const QStringList known{QStringLiteral("link"),   QStringLiteral("unmanaged"), QStringLiteral("conflict"),
                                 QStringLiteral("broken"), QStringLiteral("blocked"),   QStringLiteral("unavailable")};
  // textKey("chat_skill_library_scope_none") textKey("chat_skill_library_scope_link")
  // textKey("chat_skill_library_scope_unmanaged") textKey("chat_skill_library_scope_conflict")
  // textKey("chat_skill_library_scope_broken") textKey("chat_skill_library_scope_blocked")
  // textKey("chat_skill_library_scope_unavailable")
  return QStringLiteral("chat_skill_library_scope_") + (known.contains(state) ? state : QStringLiteral("none"));
}

SkillLibraryPanelState::SkillLibraryPanelState(SkillPanelDeps deps, SkillPanelInputs inputs, QObject* parent)
    : QObject(parent), d_(std::move(deps)), in_(std::move(inputs)) {
  // The order is fixed here and again on a refresh; commands used in between do not move the rows.
  commands_ = sortedSkills(in_.commands, d_.usage.recentSkills());
  library_ = in_.librarySkills;
}

SkillLibraryPanelState::~SkillLibraryPanelState() = default;

void SkillLibraryPanelState::setSearchText(const QString& text) {
  const QString trimmed = text.trimmed();
  // Compared after trimming, so typing a space after "foo" emits nothing.
  if (trimmed == searchText_) return;
  searchText_ = trimmed;
  Q_EMIT changed();
}

QVariantList SkillLibraryPanelState::enabledRows() const {
  const QString q = searchText_.toLower();
  QVariantList rows;
  // The row carries its index in commands_, not its place among the filtered rows, because
  // chooseCommand and upload look it up there. If a search leaves only the fourth command, its row
  // still says 3.
  for (int i = 0; i < commands_.size(); ++i) {
    const AgentToolbarCommand& c = commands_[i];
    if (!q.isEmpty() && !c.name.toLower().contains(q) && !c.description.toLower().contains(q) &&
        !c.exec.toLower().contains(q))
      continue;
    const QString display = skillDisplayName(c);
    QString mark;
    // Managed commands and those without a sync state get no mark. A running upload wins over the
    // rest, and one finished in this panel shows as synced although c.sync_state still holds the
    // old value.
    if (!c.managed && !c.sync_state.isEmpty()) {
      if (uploadingNames_.contains(display))
        mark = QStringLiteral("spinner");
      else if (uploadedNames_.contains(display) || c.sync_state == u"synced")
        mark = QStringLiteral("synced");
      else
        mark = c.sync_state == u"modified" ? QStringLiteral("modified") : QStringLiteral("unsynced");
    }
    rows.append(QVariantMap{
        {"name", c.name}, {"description", c.description}, {"displayName", display}, {"mark", mark}, {"index", i}});
  }
  return rows;
}

QVariantList SkillLibraryPanelState::libraryRows() const {
  const QString q = searchText_.toLower();
  QVariantList rows;
  for (const ToolbarLibrarySkill& s : library_) {
    if (!q.isEmpty() && !s.name.toLower().contains(q) && !s.description.toLower().contains(q)) continue;
    QStringList lines;
    if (!s.description.isEmpty()) lines << s.description;
    lines << QStringLiteral("G: ") + scopeLabel(s.global) + QStringLiteral(" · P: ") + scopeLabel(s.project);
    // The order of the tests matters: a pending action hides everything else, and a system skill
    // never shows buttons. The guide appears only if both scopes are unavailable; with one usable
    // scope the buttons stay.
    QString trailing;
    if (pendingFor(s.name))
      trailing = QStringLiteral("spinner");
    else if (isSystemSkill(s))
      trailing = QStringLiteral("system");
    else if (isUnavailable(s.global) && isUnavailable(s.project))
      trailing = QStringLiteral("guide");
    else
      trailing = QStringLiteral("buttons");
    rows.append(QVariantMap{{"name", s.name},
                            {"description", s.description},
                            {"subtitle", lines.join(QLatin1Char('\n'))},
                            {"trailing", trailing},
                            {"canDisable", isActiveScope(s.global) || isActiveScope(s.project)},
                            {"system", isSystemSkill(s)}});
  }
  return rows;
}

// The pointer leads into library_, which a refresh replaces, so it must not be kept across a
// co_await or a callback.
const ToolbarLibrarySkill* SkillLibraryPanelState::findSkill(const QString& name) const {
  for (const ToolbarLibrarySkill& s : library_) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

bool SkillLibraryPanelState::pendingFor(const QString& name) const {
  // The colon ends the name, so "foo" does not match a pending "foobar:global".
  const QString prefix = name + QLatin1Char(':');
  return std::any_of(pendingLibraryActions_.begin(), pendingLibraryActions_.end(),
                     [&](const QString& key) { return key.startsWith(prefix); });
}

void SkillLibraryPanelState::setScope(const QString& name, const QString& scope, const QString& state) {
  // Updates each entry of that name, whereas findSkill returns the first.
  for (ToolbarLibrarySkill& s : library_) {
    if (s.name != name) continue;
    (scope == kGlobal ? s.global : s.project) = state;
  }
}

void SkillLibraryPanelState::chooseCommand(int index) {
  if (index < 0 || index >= commands_.size()) return;
  d_.onCommandSelected(commands_[index]);
}

// Answers with an action for the UI: "none" for an unknown or system skill, "choose" with the
// scopes to offer, or "guided". In the last case the guide text has already been inserted by this
// call, so asking for the plan is not free of effects.
QVariantMap SkillLibraryPanelState::enablePlan(const QString& name) {
  const ToolbarLibrarySkill* s = findSkill(name);
  if (!s || isSystemSkill(*s)) return {{"action", QStringLiteral("none")}};
  if (isUnavailable(s->global) && isUnavailable(s->project)) {
    guide(name);
    return {{"action", QStringLiteral("guided")}};
  }
  // Both scopes are listed even if one cannot be linked; that one is disabled and its subtitle
  // gives the reason. A "conflict" state, for example, is not linkable.
  const QVariantList choices{
      QVariantMap{{"scope", kGlobal},
                  {"title", i18n("chat_skill_library_enable_global")},
                  {"subtitle", scopeLabel(s->global)},
                  {"enabled", isLinkable(s->global)}},
      QVariantMap{{"scope", kProject},
                  {"title", i18n("chat_skill_library_enable_project")},
                  {"subtitle",
                   isUnavailable(s->project) ? i18n("chat_skill_library_project_disabled") : scopeLabel(s->project)},
                  {"enabled", isLinkable(s->project)}},
  };
  return {{"action", QStringLiteral("choose")}, {"choices", choices}};
}

void SkillLibraryPanelState::enable(const QString& name, const QString& scope) {
  if (!open() || !findSkill(name)) return;
  runEnable(name, scope);
}

QCoro::Task<> SkillLibraryPanelState::runEnable(QString name, QString scope) {
  const LivenessGuard alive = alive_.guard();
  std::optional<QString> force;
  // Enabling over an unmanaged folder needs consent, which is then sent as `force`. For other
  // states `force` stays unset and agentSkillPayload leaves the key out. `s` is used only before
  // the wait, while it is still valid.
  if (const ToolbarLibrarySkill* s = findSkill(name); s && stateIn(*s, scope) == u"unmanaged") {
    auto asking =
        d_.confirm(i18n("chat_skill_library_replace_dir_title").arg(name), i18n("chat_skill_library_replace_dir_body"),
                   i18n("chat_skill_upload_cancel"), i18n("chat_skill_library_replace_dir_confirm"));
    const bool confirmed = co_await std::move(asking);
    // Nothing has been marked pending yet, so a refusal or a closed panel needs no cleanup.
    if (!alive || !open() || !confirmed) co_return;
    force = QStringLiteral("replace_with_link");
  }
  const QString key = enableKey(name, scope);
  // Added after the question, so the spinner stands for the request and not for the time the
  // dialog is open.
  pendingLibraryActions_.insert(key);
  Q_EMIT changed();
  auto asking = d_.requests.enableAgentSkill(in_.agentId, name, scope, force, in_.sessionId);
  const SkillReply<Json> reply = co_await std::move(asking);
  // Once the panel is closed, the reply changes no row and inserts no text, although the agent may
  // have carried out the request.
  if (!alive || !open()) co_return;
  pendingLibraryActions_.remove(key);
  if (!reply.ok()) {
    Q_EMIT changed();
    Q_EMIT notice(i18n("chat_skill_library_enable_failed").arg(skillFailureText(reply.failure)));
    co_return;
  }
  // The row is changed locally, so it shows the link without waiting for a refresh.
  setScope(name, scope, QStringLiteral("link"));
  Q_EMIT changed();
  const QString trimmed = name.trimmed();
  // Puts the command into the input ready for arguments: both "foo" and "/foo" become "/foo " with
  // one slash and a trailing space.
  d_.insertText((trimmed.startsWith(QLatin1Char('/')) ? trimmed : QStringLiteral("/") + trimmed) + QLatin1Char(' '));
  Q_EMIT notice(i18n("chat_skill_library_enable_success").arg(name));
}

// Asks for a scope only if both are active. With just one, disabling starts right here and the
// answer is "started", so the UI must not call disable() again. With neither, there is nothing to
// do.
QVariantMap SkillLibraryPanelState::disablePlan(const QString& name) {
  const ToolbarLibrarySkill* s = findSkill(name);
  if (!s) return {{"action", QStringLiteral("none")}};
  const bool g = isActiveScope(s->global), p = isActiveScope(s->project);
  if (g && p) {
    const QVariantList choices{
        QVariantMap{{"scope", kGlobal}, {"title", i18n("chat_skill_library_disable_global")}, {"enabled", true}},
        QVariantMap{{"scope", kProject}, {"title", i18n("chat_skill_library_disable_project")}, {"enabled", true}}};
    return {{"action", QStringLiteral("choose")}, {"choices", choices}};
  }
  if (!g && !p) return {{"action", QStringLiteral("none")}};
  disable(name, g ? kGlobal : kProject);
  return {{"action", QStringLiteral("started")}};
}

void SkillLibraryPanelState::disable(const QString& name, const QString& scope) {
  if (!open() || !findSkill(name)) return;
  runDisable(name, scope);
}

QCoro::Task<> SkillLibraryPanelState::runDisable(QString name, QString scope) {
  const LivenessGuard alive = alive_.guard();
  const QString key = disableKey(name, scope);
  // Runs before the first wait, and the task starts at once, so the spinner is already set when
  // disable() returns.
  pendingLibraryActions_.insert(key);
  Q_EMIT changed();
  auto asking = d_.requests.disableAgentSkill(in_.agentId, name, scope, in_.sessionId);
  const SkillReply<Json> reply = co_await std::move(asking);
  if (!alive || !open()) co_return;
  pendingLibraryActions_.remove(key);
  if (!reply.ok()) {
    Q_EMIT changed();
    Q_EMIT notice(i18n("chat_skill_library_disable_failed").arg(skillFailureText(reply.failure)));
    co_return;
  }
  setScope(name, scope, QStringLiteral("none"));
  Q_EMIT changed();
  Q_EMIT notice(i18n("chat_skill_library_disable_success").arg(name));
}

void SkillLibraryPanelState::guide(const QString& name) {
  const ToolbarLibrarySkill* s = findSkill(name);
  if (!s) return;
  // The folder is named by `dir`; an empty `dir` falls back to the skill's name.
  const QString path = QStringLiteral("~/.nolu/skills/") + (s->dir.isEmpty() ? s->name : s->dir);
  QString text = i18n("chat_skill_library_guide_line1").arg(s->name) + QLatin1Char('\n');
  text += i18n("chat_skill_library_guide_line2").arg(path) + QLatin1Char('\n');
  if (!s->description.isEmpty()) {
    text += i18n("chat_skill_library_guide_line3").arg(s->description) + QLatin1Char('\n');
  }
  // Copied before insertText runs, because that callback could lead to library_ being replaced,
  // which would leave `s` dangling. For the same reason the text is complete by then, and open()
  // is asked again afterwards.
  const QString skillName = s->name;
  d_.insertText(text);
  if (open()) Q_EMIT notice(i18n("chat_skill_library_guide_inserted").arg(skillName));
}

void SkillLibraryPanelState::upload(int index) {
  if (!open() || index < 0 || index >= commands_.size()) return;
  // The coroutine gets its own copy of the command, so a refresh that reorders commands_ during
  // the upload cannot switch it to another one.
  runUpload(commands_[index]);
}

QCoro::Task<> SkillLibraryPanelState::runUpload(AgentToolbarCommand command) {
  const LivenessGuard alive = alive_.guard();
  // Only a "modified" skill would overwrite an uploaded one, so only that state asks first.
  if (command.sync_state == u"modified") {
    auto asking = d_.confirm(i18n("chat_skill_upload_overwrite_title").arg(command.name),
                             i18n("chat_skill_upload_overwrite_body"), i18n("chat_skill_upload_cancel"),
                             i18n("chat_skill_upload_confirm"));
    const bool confirmed = co_await std::move(asking);
    if (!alive || !open() || !confirmed) co_return;
  }
  // The request uses command.name, but progress is tracked under the display name, which
  // enabledRows looks up. Insert and remove must use the same text or the spinner would stay.
  const QString display = skillDisplayName(command);
  uploadingNames_.insert(display);
  Q_EMIT changed();
  auto asking = d_.requests.uploadAgentSkill(in_.agentId, command.name, in_.sessionId);
  const SkillReply<bool> reply = co_await std::move(asking);
  if (!alive || !open()) co_return;
  uploadingNames_.remove(display);
  if (!reply.ok()) {
    Q_EMIT changed();
    Q_EMIT notice(i18n("chat_skill_upload_failed").arg(skillFailureText(reply.failure)));
    co_return;
  }
  // Remembered because commands_ still holds the old sync state after the upload.
  uploadedNames_.insert(display);
  Q_EMIT changed();
  Q_EMIT notice(i18n("chat_skill_upload_success").arg(command.name));
}

void SkillLibraryPanelState::refresh() {
  // One refresh at a time; further calls are dropped, not queued.
  if (!open() || refreshing_) return;
  runRefresh();
}

QCoro::Task<> SkillLibraryPanelState::runRefresh() {
  const LivenessGuard alive = alive_.guard();
  refreshing_ = true;
  Q_EMIT changed();
  auto asking = d_.requests.refreshAgentSkills(in_.agentId, in_.sessionId);
  const SkillReply<AgentToolbarSnapshot> reply = co_await std::move(asking);
  if (!reply.ok()) {
    // App-wide: shown even when the panel has closed.
    d_.showToast(i18n("chat_skill_refresh_failed").arg(skillFailureText(reply.failure)), true);
  }
  if (!alive) co_return;
  // Cleared even if the panel has closed or the request failed, so a later refresh is not blocked;
  // the lists change only on success in an open panel.
  refreshing_ = false;
  if (reply.ok() && open()) {
    // The agent's list replaces the local one whole, including scope states set by setScope.
    library_ = reply.value->library_skills;
    // Takes the commands from the toolbar item the panel was opened with, if it is still there,
    // and ranks them by the recent list as it is now.
    commands_ = sortedSkills(toolbarCommandsFor(*reply.value, in_.toolbarItemId), d_.usage.recentSkills());
  }
  Q_EMIT changed();
}

// Only sets the flag: requests under way are not cancelled, and their coroutines find the panel
// closed when they resume.
void SkillLibraryPanelState::close() { closed_ = true; }

}  // namespace nolu
