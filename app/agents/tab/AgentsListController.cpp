/*
 * Feeds the agents tab with its lines and carries out what the user does there. Signals of the
 * services queue a rebuild, which lays agents, categories, view mode and width out into model_;
 * the checks for drops, moves and focus read those lines or the services. Changes of order go out
 * as new sort orders followed by a reload, so the lines are not patched by hand. Tasks that use
 * the controller after a wait test a LivenessGuard first, since it may be gone by then. While
 * viewMode_ is 1 the drop and keyboard-move checks refuse.
 */
#include "agents/tab/AgentsListController.h"

#include "agent_chat/state/AgentPresence.h"
#include "agents/service/AgentCategoryService.h"
#include "agents/service/AgentService.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/platform/PreferenceStore.h"

#include <QPointer>
#include <algorithm>

namespace nolu {

// The two words are the ones agentEditorResultMessageKey looks for, so both functions must change
// together.
QString agentEditorResultName(AgentEditorResult result) {
  return result == AgentEditorResult::saved ? QStringLiteral("saved") : QStringLiteral("deleted");
}

std::optional<QString> agentEditorResultMessageKey(const QVariant& result) {
  // Only a real string counts. An invalid value, as when no page was opened, or a number gives no
  // message instead of being converted to text.
  if (result.metaType() != QMetaType::fromType<QString>()) return std::nullopt;
  const QString name = result.toString();
  if (name == QLatin1String("saved")) return QString::fromLatin1(textKey("ai_agent_save_success"));
  if (name == QLatin1String("deleted")) return QString::fromLatin1(textKey("ai_agent_delete_success"));
  return std::nullopt;
}

// The base class is built before the members, so it reads deps.clock while deps is still whole;
// the move into deps_ comes after.
AgentsListController::AgentsListController(AgentsListDeps deps, QObject* parent)
    : PageController(deps.clock, parent), deps_(std::move(deps)), model_(std::make_unique<AgentsTabModel>()) {
  connect(model_.get(), &AgentsTabModel::countChanged, this, &AgentsListController::linesChanged);
}

AgentsListController::~AgentsListController() = default;

// ---- lifecycle ----

void AgentsListController::onInit() {
  // The sources of the lines only queue a rebuild, so a burst of signals costs one layout.
  addListener(connect(&deps_.agents, &AgentService::agentsChanged, this, [this] { scheduleRebuild(); }));
  addListener(connect(&deps_.agents, &AgentService::sharedWithMeChanged, this, [this] { scheduleRebuild(); }));
  // loading() depends on the loaded flag, but the lines do not, so this one announces the busy
  // state without a new layout.
  addListener(connect(&deps_.agents, &AgentService::loadedChanged, this, &AgentsListController::busyChanged));
  addListener(
      connect(&deps_.categories, &AgentCategoryService::categoriesChanged, this, [this] { scheduleRebuild(); }));
  addListener(connect(&deps_.presence.get(), &AgentPresence::versionChanged, this, [this] { scheduleRebuild(); }));
  // The labels are texts of the current language.
  addListener(connect(&deps_.texts, &Translations::changed, this, [this] { scheduleRebuild(); }));
  // The stored mode has to be known before the first layout, or the tab would start in the default
  // mode and then switch.
  loadViewMode();
  rebuild();
  // Without a getter for the current tab there is no arrival to wait for, so the data is loaded at
  // once.
  if (!deps_.currentTab) {
    initialLoad();
    return;
  }
  // Remembered so that onCurrentTabChanged can tell an arrival on the tab from a repeated notice.
  // On another tab only the category cache is loaded now; the full refresh waits for the arrival.
  lastTab_ = (*deps_.currentTab)();
  if (lastTab_ == kAgentsTab) {
    reloadIfOnAgentsTab();
  } else {
    deps_.categories.ensureCacheLoaded();
  }
}

void AgentsListController::onClose() { PageController::onClose(); }

QCoro::Task<> AgentsListController::initialLoad() {
  const LivenessGuard alive = guard();
  co_await deps_.categories.ensureCacheLoaded();
  if (!alive) co_return;
  co_await deps_.agents.loadAgents();
  if (!alive) co_return;
  // QCoro tasks start when called, so this refresh runs without being awaited; nothing here
  // depends on its end.
  deps_.categories.refreshCategories();
}

void AgentsListController::onCurrentTabChanged() {
  if (!deps_.currentTab || isClosed()) return;
  const std::optional<int> now = (*deps_.currentTab)();
  // Only the step from another tab onto this one refreshes. A second notice while already here
  // finds lastTab_ equal to kAgentsTab and does nothing, and leaving just updates lastTab_.
  const bool became = now == kAgentsTab && lastTab_ != kAgentsTab;
  lastTab_ = now;
  if (became) reloadIfOnAgentsTab();
}

void AgentsListController::reloadIfOnAgentsTab() {
  // With no tab getter the tab counts as shown.
  if (deps_.currentTab && (*deps_.currentTab)() != kAgentsTab) return;
  refresh();
}

QCoro::Task<> AgentsListController::reload() {
  const LivenessGuard alive = guard();
  deps_.reauthIfLinked();
  co_await deps_.categories.ensureCacheLoaded();
  if (!alive) co_return;
  // Both loads run at once; the agents are awaited first.
  QCoro::Task<> categories = deps_.categories.refreshCategories();
  // After this wait only the local task is used and nothing of the controller, so no liveness test
  // follows.
  co_await deps_.agents.loadAgents();
  // Already running since its call above; awaiting it makes reload() end only when both loads have
  // ended.
  co_await std::move(categories);
}

void AgentsListController::refresh() { runRefresh(); }

QCoro::Task<> AgentsListController::runRefresh() {
  const LivenessGuard alive = guard();
  // A count and not a flag, because refreshes can overlap: with two running, the end of the first
  // leaves 1 and the tab stays busy. If the controller is gone after the wait, the count is not
  // touched.
  ++refreshes_;
  Q_EMIT busyChanged();
  co_await reload();
  if (!alive) co_return;
  --refreshes_;
  Q_EMIT busyChanged();
}

// A refresh over agents that are already loaded does not count as loading.
bool AgentsListController::loading() const { return refreshes_ > 0 && !deps_.agents.loaded(); }

void AgentsListController::loadViewMode() {
  PreferenceStore* store = deps_.prefs.get();
  if (!store || !store->isAvailable()) return;
  const std::optional<qint64> stored = store->getInt(QString::fromLatin1(kViewModeKey));
  // Clamped before narrowing to int, so a stored 5000000000 becomes 1000 instead of wrapping. A
  // missing value means mode 0.
  const int mode = stored ? int(std::clamp<qint64>(*stored, -1000, 1000)) : 0;
  if (mode == viewMode_) return;
  viewMode_ = mode;
  Q_EMIT viewModeChanged();
  scheduleRebuild();
}

void AgentsListController::toggleViewMode() {
  // Any mode other than 0 goes back to 0, so an unexpected stored value such as 7 leaves the cycle
  // at the first toggle.
  viewMode_ = viewMode_ == 0 ? 1 : 0;
  Q_EMIT viewModeChanged();
  // Rebuilt at once and not queued, and before saving: the switch works for this session even when
  // the store is not available.
  rebuild();
  if (PreferenceStore* store = deps_.prefs.get(); store && store->isAvailable())
    store->setInt(QString::fromLatin1(kViewModeKey), viewMode_);
}

void AgentsListController::reloadAgents() { deps_.agents.loadAgents(); }

void AgentsListController::setLayoutWidth(double width) {
  // qFuzzyCompare is relative and does not work against 0, so 1 is added on both sides; the
  // starting width can then be compared too.
  if (qFuzzyCompare(width_ + 1, width + 1)) return;
  // Compared before width_ is overwritten. While a window is resized most pixel steps leave the
  // column counts alike, and then only the width is announced, without a new layout.
  const bool columnsChange = agentTilesPerRow(width_, 0) != agentTilesPerRow(width, 0) ||
                             agentTilesPerRow(width_, 1) != agentTilesPerRow(width, 1) ||
                             agentTilesPerRow(width_, 3) != agentTilesPerRow(width, 3);
  width_ = width;
  Q_EMIT layoutWidthChanged();
  if (columnsChange) rebuild();
}

int AgentsListController::categoryCount() const { return int(deps_.categories.categories().size()); }

// ---- the lines ----

QString AgentsListController::userId() const { return deps_.currentUserId(); }

bool AgentsListController::owned(const AgentModel& agent) const { return isOwnedAgent(agent, userId()); }

AgentPresenceLookup AgentsListController::presenceLookup() const {
  // The lookup holds a weak pointer and its own function object, not this, so it stays usable
  // after this call. Once the presence object is gone it answers as if there were no entry.
  QPointer<AgentPresence> presence(&deps_.presence.get());
  std::function<bool()> ready = deps_.linkReady.function();
  return [presence, ready](const QString& agentId) -> std::optional<bool> {
    // No entry must give nullopt and not false: isAgentShownOnline then uses the agent's own flag,
    // which a false would override.
    if (!presence || !presence->entryOf(agentId)) return std::nullopt;
    // A dropped link knows nothing current: everyone it reported is offline.
    if (!ready || !ready()) return false;
    return presence->isOnline(agentId);
  };
}

void AgentsListController::scheduleRebuild() {
  // Further requests before the queued call runs are covered by it, since rebuild() reads all its
  // sources afresh.
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  // Passing this as context makes Qt drop the queued call if the controller is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the rebuild, so that a change signalled during it queues another one and
        // is not lost.
        rebuildQueued_ = false;
        rebuild();
      },
      Qt::QueuedConnection);
}

void AgentsListController::rebuild() {
  AgentsTabInput input;
  input.own = deps_.agents.agents();
  input.shared = deps_.agents.sharedWithMe();
  input.categories = deps_.categories.categories();
  input.viewMode = viewMode_;
  input.userId = userId();
  input.presence = presenceLookup();
  // Until the page has reported a positive width the lines are laid out for 800.
  input.width = width_ > 0 ? width_ : 800;
  // Must be read before apply() replaces the lines, or a change between empty and filled could not
  // be noticed.
  const bool wasEmpty = isEmpty();
  model_->apply(layoutAgentsTab(deps_.texts, input));
  if (wasEmpty != isEmpty()) Q_EMIT linesChanged();
}

QList<AgentModel> AgentsListController::combinedAgents() const {
  QList<AgentModel> all = deps_.agents.agents();
  all.append(deps_.agents.sharedWithMe());
  return all;
}

// Own agents are searched first, so an id present in both lists gives the own entry. The result is
// a copy, which stays valid when a reload replaces the lists. Ids are compared as they are,
// without trimming.
std::optional<AgentModel> AgentsListController::findAgent(const QString& agentId) const {
  for (const AgentModel& a : deps_.agents.agents())
    if (a.id == agentId) return a;
  for (const AgentModel& a : deps_.agents.sharedWithMe())
    if (a.id == agentId) return a;
  return std::nullopt;
}

bool AgentsListController::hasAgentPresence(const QString& agentId) const {
  const QString id = agentId.trimmed();
  return !id.isEmpty() && deps_.presence->entryOf(id).has_value();
}

bool AgentsListController::isAgentOnline(const AgentModel& agent) const {
  return isAgentShownOnline(agent, presenceLookup());
}

bool AgentsListController::isAgentOnline(const QString& agentId) const {
  const std::optional<AgentModel> agent = findAgent(agentId);
  return agent && isAgentOnline(*agent);
}

void AgentsListController::toast(const QString& text, bool error) const { deps_.toast(text, error); }

// ---- navigation ----

std::optional<QCoro::Task<QVariant>> AgentsListController::openRoute(const QString& route, const QVariantMap& arguments,
                                                                     const QVariantMap& query) {
  return deps_.openRoute(route, arguments, query);
}

// The task is started and let go: the caller does not wait for the page, and the reload happens
// inside the task.
void AgentsListController::openQuickSetup() { openQuickSetupTask(); }

QCoro::Task<> AgentsListController::openQuickSetupTask() {
  const LivenessGuard alive = guard();
  std::optional<QCoro::Task<QVariant>> page = openRoute(QStringLiteral("/agent/quick-setup"));
  // If no page task came back, the wait is skipped but the agents are still reloaded.
  if (page) co_await std::move(*page);
  if (alive) reloadAgents();
}

void AgentsListController::openCreatePage() { openCreatePageTask(); }

QCoro::Task<> AgentsListController::openCreatePageTask() {
  const LivenessGuard alive = guard();
  std::optional<QCoro::Task<QVariant>> page = openRoute(QStringLiteral("/agent/create"));
  // Stays invalid when no page was opened, and showEditorResultToast shows nothing for that.
  QVariant result;
  if (page) result = co_await std::move(*page);
  if (!alive) co_return;
  reloadAgents();
  showEditorResultToast(result);
}

void AgentsListController::openCategories() { openRoute(QStringLiteral("/agent/categories")); }

void AgentsListController::showEditorResultToast(const QVariant& result) {
  if (const std::optional<QString> key = agentEditorResultMessageKey(result)) toast(deps_.texts.text(*key), false);
}

// ---- the action sheet ----

QVariantMap AgentsListController::agentSheet(const QString& agentId) const {
  const std::optional<AgentModel> found = findAgent(agentId);
  // The agent may have left the lists since the tile was drawn; an empty map tells the caller so.
  if (!found) return {};
  const AgentModel& a = *found;
  const bool isAgentApi = a.provider_type == 3;
  const bool mine = owned(a);
  QVariantList actions;
  // The action words are matched again in runAgentAction, so a new entry needs a branch there. A
  // new chat and the profile are offered for any agent; the rest needs ownership, and sharing,
  // scope and connection security also an agent of provider type 3.
  auto add = [&](const char* action, const char* key, const char* icon) {
    actions.append(QVariantMap{{QStringLiteral("action"), QString::fromLatin1(action)},
                               {QStringLiteral("textKey"), QString::fromLatin1(key)},
                               {QStringLiteral("icon"), QString::fromLatin1(icon)}});
  };
  add("new_chat", textKey("ai_agent_action_new_chat"), "assets/icons/chat.svg");
  add("profile", textKey("ai_agent_action_profile"), "assets/icons/info.svg");
  if (mine) add("config", textKey("ai_agent_action_config"), "assets/icons/edit.svg");
  if (isAgentApi && mine && deps_.isFeatureOn(QStringLiteral("agent_share")))
    add("share", textKey("ai_agent_action_share"), "assets/icons/forward.svg");
  if (isAgentApi && mine) {
    add("scope", textKey("ai_agent_action_scope"), "assets/icons/check.svg");
    add("conn_security", textKey("ai_agent_action_conn_security"), "assets/icons/globe.svg");
  }
  return {
      {QStringLiteral("agentId"), a.id},
      {QStringLiteral("name"), a.agent_name},
      {QStringLiteral("label"), agentProviderLabel(deps_.texts, a)},
      {QStringLiteral("isMain"), a.is_main},
      {QStringLiteral("isAgentApi"), isAgentApi},
      {QStringLiteral("online"), isAgentOnline(a)},
      {QStringLiteral("introduction"), a.introduction.trimmed()},
      {QStringLiteral("owned"), mine},
      {QStringLiteral("actions"), actions},
  };
}

void AgentsListController::runAgentAction(const QString& agentId, const QString& action) {
  // The agent is looked up anew and ownership tested again, because the lists may have changed
  // while the sheet was open. The share branch leaves that test to openShareSheet. An unknown
  // action does nothing.
  const std::optional<AgentModel> found = findAgent(agentId);
  if (!found) return;
  const AgentModel agent = *found;
  if (action == QLatin1String("new_chat")) {
    startChatWithAgent(agent);
  } else if (action == QLatin1String("profile")) {
    openAgentProfile(agent);
  } else if (action == QLatin1String("config") && owned(agent)) {
    openEditPage(agent);
  } else if (action == QLatin1String("share")) {
    openShareSheet(agent);
  } else if (action == QLatin1String("scope") && owned(agent)) {
    openScopesPage(agent);
  } else if (action == QLatin1String("conn_security") && owned(agent)) {
    openConnectionSecurityPage(agent);
  }
}

// The agent is passed by value, as in the other tasks here: a coroutine keeps its own copy across
// a wait, while a reference could point to an entry that a reload has replaced.
QCoro::Task<> AgentsListController::startChatWithAgent(AgentModel agent) {
  const QString id = agent.id.trimmed();
  if (id.isEmpty()) co_return;
  co_await deps_.openPrivateChatWithPeer(agent.agent_name, id, 2);
}

void AgentsListController::openAgentProfile(const AgentModel& agent) {
  const QString id = agent.id.trimmed();
  if (id.isEmpty()) return;
  const QString name = agent.agent_name.trimmed();
  const QString session = agent.session_id.trimmed();
  QVariantMap arguments{{QStringLiteral("peer_id"), id},
                        {QStringLiteral("peer_type"), QStringLiteral("2")},
                        {QStringLiteral("nickname"), name},
                        {QStringLiteral("introduction"), agent.introduction.trimmed()},
                        {QStringLiteral("avatar_url"), agent.profile.avatar_url.trimmed()},
                        {QStringLiteral("title"), name}};
  QVariantMap query{{QStringLiteral("peer_id"), id}, {QStringLiteral("peer_type"), QStringLiteral("2")}};
  // Left out of both maps when empty, so the page sees no session id at all instead of a blank
  // one.
  if (!session.isEmpty()) {
    arguments.insert(QStringLiteral("session_id"), session);
    query.insert(QStringLiteral("session_id"), session);
  }
  openRoute(QStringLiteral("/account-info"), arguments, query);
}

QCoro::Task<> AgentsListController::openEditPage(AgentModel agent) {
  const LivenessGuard alive = guard();
  QVariantMap arguments{{QStringLiteral("agent_id"), agent.id}, {QStringLiteral("agent"), QVariant::fromValue(agent)}};
  std::optional<QCoro::Task<QVariant>> page = openRoute(QStringLiteral("/agent/edit"), arguments);
  QVariant result;
  if (page) result = co_await std::move(*page);
  if (!alive) co_return;
  // Not awaited, so the toast appears without waiting for the agents to load.
  reloadAgents();
  showEditorResultToast(result);
}

QCoro::Task<> AgentsListController::openScopesPage(AgentModel agent) {
  const LivenessGuard alive = guard();
  QVariantMap arguments{{QStringLiteral("agent_id"), agent.id},
                        {QStringLiteral("agent_name"), agent.agent_name},
                        {QStringLiteral("provider_type"), int(agent.provider_type)}};
  std::optional<QCoro::Task<QVariant>> page = openRoute(QStringLiteral("/agent/scopes"), arguments);
  if (page) co_await std::move(*page);
  if (alive) reloadAgents();
}

// Needs no guard: after the wait nothing of the controller is used, as this page is not followed
// by a reload.
QCoro::Task<> AgentsListController::openConnectionSecurityPage(AgentModel agent) {
  QVariantMap arguments{{QStringLiteral("agent_id"), agent.id},
                        {QStringLiteral("agent_name"), agent.agent_name},
                        {QStringLiteral("provider_type"), int(agent.provider_type)}};
  std::optional<QCoro::Task<QVariant>> page = openRoute(QStringLiteral("/agent/conn-security"), arguments);
  if (page) co_await std::move(*page);
}

void AgentsListController::openShareSheet(const AgentModel& agent) {
  if (!owned(agent)) return;
  deps_.openShareSheet(agent);
}

// ---- ordering ----

void AgentsListController::beginSave() {
  // Counted like refreshes_, since saves may overlap. Each beginSave() is matched by an endSave()
  // after the last update, except when the controller is gone by then.
  ++saves_;
  Q_EMIT busyChanged();
}

void AgentsListController::endSave() {
  --saves_;
  Q_EMIT busyChanged();
}

// Reads the lines on show, not the service, so positions match what the user sees. Rows of one
// section are joined in line order: with rows of 3 and 2 tiles, the first tile of the second row
// has position 3. Lines of host boxes are left out.
QList<AgentModel> AgentsListController::sectionMembers(const QString& sectionId) const {
  QList<AgentModel> out;
  for (const AgentTabLine& line : model_->lines()) {
    if (line.kind != AgentTabLine::Tiles || line.sectionId != sectionId || line.chip == AgentTabLine::HostChip)
      continue;
    for (const AgentTabTile& t : line.tiles) out.append(t.agent);
  }
  return out;
}

// Puts the agent last in the category by giving it the highest sort order there plus one, leaving
// the others untouched. Nothing changes on screen until the reload, so after a refusal the old
// place is still shown and a toast is enough.
QCoro::Task<> AgentsListController::moveAgentToCategory(AgentModel agent, QString categoryId) {
  if (!owned(agent)) co_return;
  const LivenessGuard alive = guard();
  qint64 sortOrder = 0;
  bool any = false;
  for (const AgentModel& a : deps_.agents.agents()) {
    if (a.category_id != categoryId) continue;
    // Members with orders 0, 4 and 2 give 1, then 5, then 5. The first member is taken without a
    // maximum so that negative orders work: a single member at -5 gives -4, not 0. An empty
    // category gives 0.
    sortOrder = any ? std::max(sortOrder, a.sort_order + 1) : a.sort_order + 1;
    any = true;
  }
  Json items = Json::array();
  items.push_back(Json{{"agent_id", agent.id.toStdString()},
                       {"category_id", categoryId.toStdString()},
                       {"sort_order", any ? sortOrder : 0}});
  beginSave();
  const bool ok = co_await deps_.agents.batchSortAgents(std::move(items));
  if (!alive) co_return;
  endSave();
  if (!ok) {
    toast(deps_.texts.text(QStringLiteral("ai_agent_move_failed")), true);
    co_return;
  }
  co_await reload();
}

// Places the agent and renumbers the whole category from 0 in one request. Since every item
// carries the category id, an agent dropped from another category is moved and placed at the same
// time. The index counts among the other members: in A, B, C, moving A to index 1 inserts it into
// B, C and gives B, A, C with orders 0, 1, 2.
QCoro::Task<> AgentsListController::reorderAgentsInCategory(AgentModel agent, QString categoryId, int index) {
  if (!owned(agent)) co_return;
  const LivenessGuard alive = guard();
  QList<AgentModel> members;
  for (const AgentModel& a : deps_.agents.agents())
    if (a.category_id == categoryId && a.id != agent.id) members.append(a);
  std::stable_sort(members.begin(), members.end(), agentShownBefore);
  // Clamped, so -1 puts the agent first and an index past the end puts it last.
  members.insert(std::clamp<qsizetype>(index, 0, members.size()), agent);
  Json items = Json::array();
  for (qsizetype j = 0; j < members.size(); ++j)
    items.push_back(Json{{"agent_id", members[j].id.toStdString()},
                         {"category_id", categoryId.toStdString()},
                         {"sort_order", qint64(j)}});
  beginSave();
  const bool ok = co_await deps_.agents.batchSortAgents(std::move(items));
  if (!alive) co_return;
  endSave();
  if (!ok) {
    toast(deps_.texts.text(QStringLiteral("ai_agent_sort_failed")), true);
    co_return;
  }
  co_await reload();
}

// Tells promptRenameCategoryTask whether to ask again: false for an unknown category, a refusal or
// a controller that is gone.
QCoro::Task<bool> AgentsListController::renameCategory(QString id, QString name) {
  const LivenessGuard alive = guard();
  std::optional<AgentCategory> found;
  for (const AgentCategory& c : deps_.categories.categories())
    if (c.id == id) found = c;
  if (!found) co_return false;
  beginSave();
  // The update takes all fields of the category, so the present parent and sort order are sent
  // along to stay as they are.
  auto updating = deps_.categories.updateCategory(id, name, found->parent_id, found->sort_order);
  const bool ok = (co_await std::move(updating)).has_value();
  if (!alive) co_return false;
  endSave();
  if (ok) {
    toast(deps_.texts.text(QStringLiteral("ai_agent_category_update_success")), false);
  } else {
    toastCategoryRefusal(deps_.categories.lastError());
  }
  // Reloaded after a refusal too, so the tab shows the categories as they are now.
  auto reloading = reload();
  co_await std::move(reloading);
  co_return ok;
}

// Gives each category its position in ids as sort order and keeps its parent. It is meant for
// siblings that stay under the same parent; moveCategory handles a change of parent.
QCoro::Task<> AgentsListController::saveCategoryOrder(QStringList ids) {
  const LivenessGuard alive = guard();
  beginSave();
  // A refused update leaves the later ones to run; the reload shows what
  // the server kept.
  bool ok = true;
  QString refusal;
  for (qsizetype j = 0; j < ids.size(); ++j) {
    // Looked up again on every round, because the category list may have changed during the wait
    // for the previous update.
    std::optional<AgentCategory> found;
    for (const AgentCategory& c : deps_.categories.categories())
      if (c.id == ids[j]) found = c;
    // An id no longer present is skipped but still uses up its number: a, x, c with x gone gives a
    // 0 and c 2, which keeps the order.
    if (!found) continue;
    auto updating = deps_.categories.updateCategory(found->id, found->name, found->parent_id, qint64(j));
    const bool taken = (co_await std::move(updating)).has_value();
    if (!alive) co_return;
    // ok is still true only at the first refusal, so the toast gives that reason and not a later
    // one.
    if (!taken && ok) refusal = deps_.categories.lastError();
    ok = ok && taken;
  }
  endSave();
  if (!ok) toastCategoryRefusal(refusal);
  auto reloading = reload();
  co_await std::move(reloading);
}

// Moves a category under a parent at a position counted among the parent's other children, then
// renumbers them all. With children x and y and position 1 the orders become x 0, moved 1, y 2.
// Each category is a separate update, awaited in turn, so a refusal in the middle can leave part
// of the new order in place; the reload at the end shows the outcome.
QCoro::Task<> AgentsListController::moveCategory(QString id, QString newParentId, int position) {
  const LivenessGuard alive = guard();
  std::optional<AgentCategory> moved;
  for (const AgentCategory& c : deps_.categories.categories())
    if (c.id == id) moved = c;
  if (!moved) co_return;
  // Holds copies, so the loop below keeps its list even if the service's categories change during
  // the waits.
  QList<AgentCategory> siblings;
  for (const AgentCategory& c : deps_.categories.categories())
    if (c.parent_id == newParentId && c.id != id) siblings.append(c);
  std::stable_sort(siblings.begin(), siblings.end(), categoryShownBefore);
  // Clamped, so a position past the end appends.
  siblings.insert(std::clamp<qsizetype>(position, 0, siblings.size()), *moved);
  beginSave();
  bool ok = true;
  QString refusal;
  for (qsizetype j = 0; j < siblings.size(); ++j) {
    const AgentCategory c = siblings[j];
    auto updating = deps_.categories.updateCategory(c.id, c.name, newParentId, qint64(j));
    const bool taken = (co_await std::move(updating)).has_value();
    if (!alive) co_return;
    if (!taken && ok) refusal = deps_.categories.lastError();
    ok = ok && taken;
  }
  endSave();
  if (!ok) toastCategoryRefusal(refusal);
  auto reloading = reload();
  co_await std::move(reloading);
}

void AgentsListController::toastCategoryRefusal(const QString& reason) const {
  const QString why = reason;
  toast(why.isEmpty() ? deps_.texts.text(QStringLiteral("common_unknown_error")) : why, true);
}

bool AgentsListController::canDropAgentOnTile(const QString& agentId, const QString& tileAgentId) const {
  if (agentId.isEmpty() || agentId == tileAgentId || viewMode_ == 1) return false;
  // A shared agent cannot be moved: no place lights up for it.
  const std::optional<AgentModel> agent = findAgent(agentId);
  return agent && owned(*agent);
}

bool AgentsListController::canDropAgentOnSection(const QString& agentId, const QString& sectionId) const {
  if (viewMode_ == 1) return false;
  const std::optional<AgentModel> agent = findAgent(agentId);
  if (!agent || !owned(*agent)) return false;
  // The first line found for the section decides. A box with child categories takes no agents
  // itself, and a drop on the agent's present category would change nothing. A section that is not
  // on show is refused.
  for (const AgentTabLine& line : model_->lines()) {
    if (line.sectionId == sectionId && line.chip != AgentTabLine::HostChip)
      return !line.hasChildren && agent->category_id != sectionId;
  }
  return false;
}

bool AgentsListController::canDropCategoryOn(const QString& categoryId, const QString& targetSectionId) const {
  if (viewMode_ == 1 || categoryId.isEmpty() || targetSectionId == QLatin1String(kUncategorizedSectionId)) return false;
  if (categoryId == targetSectionId) return false;
  const QList<FlatCategory> flat = flattenCategoryTree(deps_.categories.categories());
  // A category placed inside its own subtree would become its own ancestor, so such targets are
  // refused.
  return !isInCategorySubtree(flat, categoryId, targetSectionId);
}

void AgentsListController::dropAgentOnTile(const QString& agentId, const QString& sectionId, int index) {
  const std::optional<AgentModel> agent = findAgent(agentId);
  if (!agent || viewMode_ == 1) return;
  // Ownership is tested in reorderAgentsInCategory, which does nothing for an agent of someone
  // else.
  reorderAgentsInCategory(*agent, sectionId, index);
}

void AgentsListController::dropAgentOnSection(const QString& agentId, const QString& sectionId) {
  const std::optional<AgentModel> agent = findAgent(agentId);
  if (!agent || !canDropAgentOnSection(agentId, sectionId)) return;
  moveAgentToCategory(*agent, sectionId);
}

void AgentsListController::dropCategoryOn(const QString& categoryId, const QString& targetSectionId) {
  dropCategoryOnTask(categoryId, targetSectionId);
}

// Where the category lands depends on the target. On a top-level target it goes right after it,
// also when it came from inside another category. On a nested target with the same parent it goes
// right after it too, and from a different parent it becomes the last child of the target's
// parent.
QCoro::Task<> AgentsListController::dropCategoryOnTask(QString categoryId, QString targetSectionId) {
  if (viewMode_ == 1 || categoryId == targetSectionId || targetSectionId == QLatin1String(kUncategorizedSectionId))
    co_return;
  const QList<FlatCategory> flat = flattenCategoryTree(deps_.categories.categories());
  // The pointers it returns lead into flat, which lives in this coroutine and is not changed, so
  // they hold across waits.
  const auto at = [&](const QString& id) -> const FlatCategory* {
    for (const FlatCategory& f : flat)
      if (f.category.id == id) return &f;
    return nullptr;
  };
  const FlatCategory* dragged = at(categoryId);
  const FlatCategory* target = at(targetSectionId);
  if (!dragged || !target) co_return;
  // Tested here as well as in canDropCategoryOn, because this path explains the refusal to the
  // user.
  if (isInCategorySubtree(flat, categoryId, targetSectionId)) {
    toast(deps_.texts.text(QStringLiteral("ai_agent_category_drop_into_own_subtree")), true);
    co_return;
  }
  const QString targetId = target->category.id;
  const QString draggedId = dragged->category.id;
  // The parent under which the tree shows the category decides, not the stored parent_id.
  const QString draggedParent = dragged->shownParentId;
  QStringList siblings;
  if (target->depth == 0) {
    for (const FlatCategory& f : flat)
      if (f.depth == 0) siblings.append(f.category.id);
    if (!siblings.contains(targetId)) co_return;
    if (draggedParent == QLatin1String(kUncategorizedSectionId)) {
      // Removed before the target's index is taken, or a move to the right would land one place
      // off: in a, b, c, dropping a on c leaves b, c, and inserting at 2 gives b, c, a.
      siblings.removeAll(draggedId);
      siblings.insert(siblings.indexOf(targetId) + 1, draggedId);
      co_await saveCategoryOrder(siblings);
    } else {
      // The parent changes, which saveCategoryOrder would not send. Dropped on b in a, b, c, the
      // category gets position 2, between b and c.
      co_await moveCategory(draggedId, QString::fromLatin1(kUncategorizedSectionId),
                            int(siblings.indexOf(targetId)) + 1);
    }
    co_return;
  }
  const QString parent = target->shownParentId;
  if (const FlatCategory* p = at(parent)) siblings = p->childIds;
  if (draggedParent == parent) {
    siblings.removeAll(draggedId);
    const qsizetype t = siblings.indexOf(targetId);
    if (t >= 0) siblings.insert(t + 1, draggedId);
    co_await saveCategoryOrder(siblings);
  } else {
    co_await moveCategory(draggedId, parent, int(siblings.size()));
  }
}

// ---- the keyboard's moves ----

bool AgentsListController::canMoveAgentBy(const QString& agentId, const QString& sectionId, int delta) const {
  if (viewMode_ == 1) return false;
  const std::optional<AgentModel> agent = findAgent(agentId);
  if (!agent || !owned(*agent)) return false;
  const QList<AgentModel> members = sectionMembers(sectionId);
  qsizetype at = -1;
  for (qsizetype i = 0; i < members.size(); ++i)
    if (members[i].id == agentId) at = i;
  // Both ends are checked: with 3 members, the one at 2 cannot go by 1, nor the one at 0 by -1.
  return at >= 0 && at + delta >= 0 && at + delta < members.size();
}

void AgentsListController::moveAgentBy(const QString& agentId, const QString& sectionId, int delta) {
  if (!canMoveAgentBy(agentId, sectionId, delta)) return;
  const QList<AgentModel> members = sectionMembers(sectionId);
  qsizetype at = 0;
  for (qsizetype i = 0; i < members.size(); ++i)
    if (members[i].id == agentId) at = i;
  // The target index works in both directions because reorderAgentsInCategory takes the agent out
  // first: B at 1 in A, B, C moved by 1 is inserted at 2 into A, C, giving A, C, B.
  reorderAgentsInCategory(members[at], sectionId, int(at + delta));
}

bool AgentsListController::canMoveCategoryBy(const QString& categoryId, int delta) const {
  if (viewMode_ == 1) return false;
  for (const AgentTabLine& line : model_->lines()) {
    if (line.kind != AgentTabLine::Header || line.chip != AgentTabLine::CategoryChip || line.sectionId != categoryId)
      continue;
    // The header line carries the ids of the category's siblings, so a keyboard move stays under
    // the same parent.
    const qsizetype at = line.siblingIds.indexOf(categoryId);
    return at >= 0 && at + delta >= 0 && at + delta < line.siblingIds.size();
  }
  return false;
}

void AgentsListController::moveCategoryBy(const QString& categoryId, int delta) {
  if (!canMoveCategoryBy(categoryId, delta)) return;
  for (const AgentTabLine& line : model_->lines()) {
    if (line.kind != AgentTabLine::Header || line.sectionId != categoryId) continue;
    QStringList ids = line.siblingIds;
    const qsizetype at = ids.indexOf(categoryId);
    // QList::move needs both positions in range, which canMoveCategoryBy has just established on
    // the same lines.
    ids.move(at, at + delta);
    saveCategoryOrder(ids);
    return;
  }
}

QVariantList AgentsListController::moveTargets(const QString& agentId) const {
  QVariantList out;
  const std::optional<AgentModel> agent = findAgent(agentId);
  if (!agent || !owned(*agent) || viewMode_ == 1) return out;
  for (const FlatCategory& f : flattenCategoryTree(deps_.categories.categories())) {
    // Only categories without children take agents, as in canDropAgentOnSection, and the present
    // one would be no move.
    if (f.hasChildren || f.category.id.trimmed() == agent->category_id) continue;
    out.append(QVariantMap{{QStringLiteral("id"), f.category.id.trimmed()},
                           {QStringLiteral("name"), f.category.name},
                           {QStringLiteral("depth"), f.depth}});
  }
  if (agent->category_id != QLatin1String(kUncategorizedSectionId))
    out.append(QVariantMap{{QStringLiteral("id"), QString::fromLatin1(kUncategorizedSectionId)},
                           {QStringLiteral("name"), deps_.texts.text(QStringLiteral("ai_agents_uncategorized"))},
                           {QStringLiteral("depth"), 0}});
  return out;
}

// Lists the parents a category can go under: the top level unless it is there already, then the
// other categories except its present parent, itself and its own subtree.
QVariantList AgentsListController::categoryMoveTargets(const QString& categoryId) const {
  QVariantList out;
  if (viewMode_ == 1) return out;
  const QList<FlatCategory> flat = flattenCategoryTree(deps_.categories.categories());
  const auto self =
      std::find_if(flat.begin(), flat.end(), [&](const FlatCategory& f) { return f.category.id == categoryId; });
  if (self == flat.end()) return out;
  const QString parent = self->shownParentId;
  if (parent != QLatin1String(kUncategorizedSectionId))
    out.append(QVariantMap{{QStringLiteral("id"), QString::fromLatin1(kUncategorizedSectionId)},
                           {QStringLiteral("name"), deps_.texts.text(QStringLiteral("ai_agent_category_top_level"))},
                           {QStringLiteral("depth"), 0}});
  for (const FlatCategory& f : flat) {
    if (f.category.id == parent || f.category.id == categoryId || isInCategorySubtree(flat, categoryId, f.category.id))
      continue;
    out.append(QVariantMap{{QStringLiteral("id"), f.category.id},
                           {QStringLiteral("name"), f.category.name},
                           {QStringLiteral("depth"), f.depth}});
  }
  return out;
}

void AgentsListController::moveCategoryUnder(const QString& categoryId, const QString& parentId) {
  if (viewMode_ == 1 || categoryId == parentId) return;
  const QList<FlatCategory> flat = flattenCategoryTree(deps_.categories.categories());
  const bool known =
      std::any_of(flat.begin(), flat.end(), [&](const FlatCategory& f) { return f.category.id == categoryId; });
  // The top level has no entry in the tree, so its id is accepted without being found there.
  const bool top = parentId == QLatin1String(kUncategorizedSectionId);
  const auto target =
      std::find_if(flat.begin(), flat.end(), [&](const FlatCategory& f) { return f.category.id == parentId; });
  if (!known || (!top && (target == flat.end() || isInCategorySubtree(flat, categoryId, parentId)))) return;
  // The category goes behind the existing children; it is not counted itself, matching how
  // moveCategory counts positions. With three other children the position is 3.
  qsizetype children = 0;
  for (const FlatCategory& f : flat)
    if (f.shownParentId == parentId && f.category.id != categoryId) ++children;
  moveCategory(categoryId, parentId, int(children));
}

void AgentsListController::promptRenameCategory(const QString& categoryId) { promptRenameCategoryTask(categoryId); }

QCoro::Task<> AgentsListController::promptRenameCategoryTask(QString categoryId) {
  std::optional<AgentCategory> found;
  for (const AgentCategory& c : deps_.categories.categories())
    if (c.id == categoryId) found = c;
  if (!found) co_return;
  const LivenessGuard alive = guard();
  // A name the server refused is offered again as typed. The prompt's texts
  // are named before the loop: GCC 12's optimised build broke the texts made
  // in the call's arguments on the second time round (the test crashed).
  QString shown = found->name;
  const QString title = deps_.texts.text(QStringLiteral("ai_agent_category_rename"));
  const QString hint = deps_.texts.text(QStringLiteral("ai_agent_category_name_hint"));
  for (;;) {
    auto asking = deps_.promptText(title, hint, shown);
    const std::optional<QString> entered = co_await std::move(asking);
    // No text means the prompt was dismissed, which ends the loop.
    if (!alive || !entered) co_return;
    const QString name = entered->trimmed();
    // A blank or unchanged name ends the prompt quietly, without an update.
    if (name.isEmpty() || name == found->name) co_return;
    auto renaming = renameCategory(categoryId, name);
    const bool ok = co_await std::move(renaming);
    if (!alive || ok) co_return;
    shown = *entered;
  }
}

void AgentsListController::showIntroduction(const QString& agentId) {
  const std::optional<AgentModel> agent = findAgent(agentId);
  if (!agent || agent->introduction.trimmed().isEmpty()) return;
  deps_.showTextDialog(agent->agent_name, agent->introduction.trimmed());
}

// ---- keyboard focus ----

namespace {

// The number of places in a line that can take the focus. 0 makes the keyboard skip the line, as
// with headers that have no category chip.
int tabLineStops(const AgentTabLine& line) {
  if (line.kind == AgentTabLine::Tiles) return int(line.tiles.size());
  if (line.kind == AgentTabLine::Header && line.chip == AgentTabLine::CategoryChip) return 1;
  return 0;
}

// Slot -1 stands for the chip and 0 upwards for tiles. Line -1 with slot -2 is the answer for no
// stop.
QVariantMap tabStop(int line, int slot) { return {{QStringLiteral("line"), line}, {QStringLiteral("slot"), slot}}; }

// A line's stop nearest to a column: the chip, or the tile of that column.
int tabSlotNear(const AgentTabLine& line, int column) {
  if (line.kind != AgentTabLine::Tiles) return -1;
  // Needs at least one tile, since std::clamp requires its upper bound not to be below 0;
  // focusStop skips lines without stops before calling.
  return std::clamp(column, 0, int(line.tiles.size()) - 1);
}

}  // namespace

// Finds where the focus goes from a stop. "next" and "prev" walk through the tiles of a row and
// then on to the neighbouring line with stops, while "up" and "down" change lines and keep the
// column as far as the row allows.
QVariantMap AgentsListController::focusStop(int lineIndex, int slot, const QString& direction) const {
  const QList<AgentTabLine>& lines = model_->lines();
  const int n = int(lines.size());
  const auto firstFrom = [&](int from, int step) -> QVariantMap {
    for (int i = from; i >= 0 && i < n; i += step) {
      const int stops = tabLineStops(lines[i]);
      if (stops == 0) continue;
      const bool chip = lines[i].kind == AgentTabLine::Header;
      // A row is entered at the near end: going forward at its first tile, going backward at its
      // last.
      return tabStop(i, chip ? -1 : (step > 0 ? 0 : stops - 1));
    }
    return tabStop(-1, -2);
  };
  // A line outside the list, for instance when nothing has the focus yet, leads to the first stop
  // whatever the direction.
  if (direction == QLatin1String("first") || lineIndex < 0 || lineIndex >= n) return firstFrom(0, 1);
  if (direction == QLatin1String("last")) return firstFrom(n - 1, -1);
  const AgentTabLine& here = lines[lineIndex];
  if (direction == QLatin1String("next")) {
    if (here.kind == AgentTabLine::Tiles && slot + 1 < int(here.tiles.size())) return tabStop(lineIndex, slot + 1);
    return firstFrom(lineIndex + 1, 1);
  }
  if (direction == QLatin1String("prev")) {
    if (here.kind == AgentTabLine::Tiles && slot > 0) return tabStop(lineIndex, slot - 1);
    return firstFrom(lineIndex - 1, -1);
  }
  const int step = direction == QLatin1String("down") ? 1 : direction == QLatin1String("up") ? -1 : 0;
  // An unknown direction leaves the focus where it is.
  if (step == 0) return tabStop(lineIndex, slot);
  for (int i = lineIndex + step; i >= 0 && i < n; i += step) {
    if (tabLineStops(lines[i]) == 0) continue;
    // From tile 4 into a row of two the focus lands on tile 1. A chip's -1 is raised to 0, so
    // going down from a chip leads to the first tile.
    return tabStop(i, tabSlotNear(lines[i], std::max(slot, 0)));
  }
  return tabStop(-1, -2);
}

// Lets the focus find an agent again by id after the lines have changed; the first tile from the
// top that shows it wins.
QVariantMap AgentsListController::stopOfAgent(const QString& agentId) const {
  const QList<AgentTabLine>& lines = model_->lines();
  for (int i = 0; i < int(lines.size()); ++i) {
    for (int j = 0; j < int(lines[i].tiles.size()); ++j)
      if (lines[i].tiles[j].agent.id == agentId) return tabStop(i, j);
  }
  return tabStop(-1, -2);
}

QVariantMap AgentsListController::stopOfCategory(const QString& categoryId) const {
  const QList<AgentTabLine>& lines = model_->lines();
  for (int i = 0; i < int(lines.size()); ++i) {
    // Only the header line holds the chip; the category's rows of tiles carry the same section id
    // and must not match.
    if (lines[i].kind == AgentTabLine::Header && lines[i].chip == AgentTabLine::CategoryChip &&
        lines[i].sectionId == categoryId)
      return tabStop(i, -1);
  }
  return tabStop(-1, -2);
}

}  // namespace nolu
