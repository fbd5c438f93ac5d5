#pragma once

#include "agents/tab/AgentsTabLayout.h"
#include "agents/tab/AgentsTabModel.h"
#include "core/AppEnums.h"
#include "core/lifecycle/PageController.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Maybe.h"
#include "core/wiring/Ref.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace nolu {

class AgentCategoryService;
class AgentPresence;
class AgentService;
class PreferenceStore;
class Translations;

// The name of the result an agent page closes with when it saved or deleted
// the agent ("saved", "deleted"); the agents tab shows its message as a
// success toast.
QString agentEditorResultName(AgentEditorResult result);
// The message key of a result ("saved", "deleted"); none for anything else.
std::optional<QString> agentEditorResultMessageKey(const QVariant& result);

struct AgentsListDeps {
  AgentService& agents;
  AgentCategoryService& categories;
  Clock& clock;
  const Translations& texts;
  Maybe<PreferenceStore> prefs;  // absent where the machine keeps no preferences: the view mode is not kept
  Callback<QString()> currentUserId;
  // The home's current tab (the agents tab is 1) for the home's controller,
  // which follows it; none for the agent pages' own, which loads once.
  std::optional<Callback<std::optional<int>()>> currentTab;
  // Presence from the IM link (no entry for an agent: nothing known).
  Ref<AgentPresence> presence;
  Callback<bool()> linkReady;  // connected and authenticated
  Callback<void()> reauthIfLinked;
  // Opens a route; none when nothing was pushed (it is the current one),
  // else completes with the page's result when it closes.
  Callback<std::optional<QCoro::Task<QVariant>>(QString route, QVariantMap arguments, QVariantMap query)> openRoute;
  // Opens (or makes) the private session with the peer and its chat.
  Callback<QCoro::Task<QString>(QString title, QString peerId, qint64 peerType)> openPrivateChatWithPeer;
  Callback<bool(const QString& flag)> isFeatureOn;
  Callback<void(const QString& text, bool error)> toast;
  // The one-field prompt (title, hint, initial text): the entered text, none
  // when cancelled.
  Callback<QCoro::Task<std::optional<QString>>(QString title, QString hint, QString initial)> promptText;
  // Shows the agent's share dialog (offered when the server enables sharing).
  Callback<void(const AgentModel& agent)> openShareSheet;
  // A dialog with a title, a text and one "common_confirm" button.
  Callback<void(const QString& title, const QString& text)> showTextDialog;
};

// The agents tab: the view mode, when the lists reload, the tab's lines, and
// what its tiles, sheets and drags do. Every rule of the tab lives here; the
// page lays out the lines and hands each action in.
class AgentsListController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the home route's bindings")
  Q_PROPERTY(nolu::AgentsTabModel* model READ model CONSTANT)
  Q_PROPERTY(int viewMode READ viewMode NOTIFY viewModeChanged)
  Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY linesChanged)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY busyChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY busyChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY busyChanged)
  Q_PROPERTY(double layoutWidth READ layoutWidth WRITE setLayoutWidth NOTIFY layoutWidthChanged)
  Q_PROPERTY(int categoryCount READ categoryCount NOTIFY linesChanged)

 public:
  static constexpr int kAgentsTab = 1;
  static constexpr const char* kViewModeKey = "agents_view_mode";

  explicit AgentsListController(AgentsListDeps deps, QObject* parent = nullptr);
  ~AgentsListController() override;

  void onInit() override;
  void onClose() override;

  AgentsTabModel* model() const { return model_.get(); }
  int viewMode() const { return viewMode_; }
  bool isEmpty() const { return model_->count() == 0; }
  bool refreshing() const { return refreshes_ > 0; }
  bool saving() const { return saves_ > 0; }
  // The first load still runs and nothing is shown yet.
  bool loading() const;
  double layoutWidth() const { return width_; }
  void setLayoutWidth(double width);
  int categoryCount() const;
  const AgentsListDeps& deps() const { return deps_; }

  // The combined list (own, then shared) and the presence verdict.
  QList<AgentModel> combinedAgents() const;
  std::optional<AgentModel> findAgent(const QString& agentId) const;
  Q_INVOKABLE bool isAgentOnline(const QString& agentId) const;
  bool isAgentOnline(const AgentModel& agent) const;
  bool hasAgentPresence(const QString& agentId) const;

  // ---- loading ----
  QCoro::Task<> reload();
  Q_INVOKABLE void refresh();  // reload, with `refreshing` set until it ends
  Q_INVOKABLE void reloadIfOnAgentsTab();
  Q_INVOKABLE void onCurrentTabChanged();
  void loadViewMode();
  Q_INVOKABLE void toggleViewMode();
  void reloadAgents();

  // ---- navigation ----
  Q_INVOKABLE void openQuickSetup();
  Q_INVOKABLE void openCreatePage();
  Q_INVOKABLE void openCategories();
  QCoro::Task<> openQuickSetupTask();
  QCoro::Task<> openCreatePageTask();
  void showEditorResultToast(const QVariant& result);
  std::optional<QCoro::Task<QVariant>> openRoute(const QString& route, const QVariantMap& arguments = {},
                                                 const QVariantMap& query = {});

  // ---- the action sheet ----
  // What the sheet shows of an agent: {agentId, name, label, isMain, isAgentApi,
  // online, introduction, owned, actions: [{action, textKey, icon}]}; empty
  // for an unknown agent.
  Q_INVOKABLE QVariantMap agentSheet(const QString& agentId) const;
  // One of the sheet's actions ("new_chat", "profile", "config", "share",
  // "scope", "conn_security") on the agent.
  Q_INVOKABLE void runAgentAction(const QString& agentId, const QString& action);
  QCoro::Task<> startChatWithAgent(AgentModel agent);
  void openAgentProfile(const AgentModel& agent);
  QCoro::Task<> openEditPage(AgentModel agent);
  QCoro::Task<> openScopesPage(AgentModel agent);
  QCoro::Task<> openConnectionSecurityPage(AgentModel agent);
  void openShareSheet(const AgentModel& agent);

  // ---- ordering and category editing ----
  QCoro::Task<> moveAgentToCategory(AgentModel agent, QString categoryId);
  QCoro::Task<> reorderAgentsInCategory(AgentModel agent, QString categoryId, int index);
  // False when the server refused it (said in a toast).
  QCoro::Task<bool> renameCategory(QString id, QString name);
  // The categories' updates go one after another; the first the server
  // refuses ends the save, says why, and the order is then loaded as the
  // server has it.
  QCoro::Task<> saveCategoryOrder(QStringList ids);
  QCoro::Task<> moveCategory(QString id, QString newParentId, int position);

  // Whether the agent may be dropped on a tile (its own id is refused) or on
  // a section (one the agent already sits in, one with child categories and
  // a shared agent are refused).
  Q_INVOKABLE bool canDropAgentOnTile(const QString& agentId, const QString& tileAgentId) const;
  Q_INVOKABLE bool canDropAgentOnSection(const QString& agentId, const QString& sectionId) const;
  // A category on another section: refused onto itself, onto the
  // uncategorised section and into its own subtree.
  Q_INVOKABLE bool canDropCategoryOn(const QString& categoryId, const QString& targetSectionId) const;
  Q_INVOKABLE void dropAgentOnTile(const QString& agentId, const QString& sectionId, int index);
  Q_INVOKABLE void dropAgentOnSection(const QString& agentId, const QString& sectionId);
  // The drop of a category onto a section: the top-level or nested order, or
  // a move; a drop into its own subtree is refused with a message.
  Q_INVOKABLE void dropCategoryOn(const QString& categoryId, const QString& targetSectionId);
  QCoro::Task<> dropCategoryOnTask(QString categoryId, QString targetSectionId);
  // The keyboard's move up and down: the agent one place earlier or later
  // in its section; the category one place among its siblings.
  Q_INVOKABLE void moveAgentBy(const QString& agentId, const QString& sectionId, int delta);
  Q_INVOKABLE void moveCategoryBy(const QString& categoryId, int delta);
  // Whether a move by delta is possible (the menu disables it otherwise).
  Q_INVOKABLE bool canMoveAgentBy(const QString& agentId, const QString& sectionId, int delta) const;
  Q_INVOKABLE bool canMoveCategoryBy(const QString& categoryId, int delta) const;
  // The categories an agent can be moved into from its menu:
  // [{id, name, depth}] with the uncategorised section last.
  Q_INVOKABLE QVariantList moveTargets(const QString& agentId) const;
  // Where a category can be moved under, for its menu: the top level
  // (unless it is there), then every category outside its own subtree but
  // its parent, with or without children; each {id, name, depth}.
  Q_INVOKABLE QVariantList categoryMoveTargets(const QString& categoryId) const;
  // The category becomes the last child of `parentId` ("0": top level).
  Q_INVOKABLE void moveCategoryUnder(const QString& categoryId, const QString& parentId);
  Q_INVOKABLE void promptRenameCategory(const QString& categoryId);
  QCoro::Task<> promptRenameCategoryTask(QString categoryId);
  // The whole introduction of the agent in a dialog.
  Q_INVOKABLE void showIntroduction(const QString& agentId);

  // ---- keyboard focus over the lines ----
  // The focus stops are each category chip (slot -1) and each tile (slot
  // 0..). From a stop, the next one in a direction ("next", "prev", "down",
  // "up", "first", "last"): {line, slot}, or {line: -1} when there is none.
  Q_INVOKABLE QVariantMap focusStop(int line, int slot, const QString& direction) const;
  // The stop of an agent's tile or a category's chip; {line: -1} when not shown.
  Q_INVOKABLE QVariantMap stopOfAgent(const QString& agentId) const;
  Q_INVOKABLE QVariantMap stopOfCategory(const QString& categoryId) const;

 Q_SIGNALS:
  void viewModeChanged();
  void linesChanged();
  void busyChanged();
  void layoutWidthChanged();

 private:
  void scheduleRebuild();
  void rebuild();
  AgentPresenceLookup presenceLookup() const;
  QString userId() const;
  bool owned(const AgentModel& agent) const;
  QCoro::Task<> initialLoad();
  QCoro::Task<> runRefresh();
  void toast(const QString& text, bool error) const;
  // The server's reason for the last refused category update.
  void toastCategoryRefusal(const QString& reason) const;
  // The section's members as shown (own and shared), in display order.
  QList<AgentModel> sectionMembers(const QString& sectionId) const;
  void beginSave();
  void endSave();

  AgentsListDeps deps_;
  std::unique_ptr<AgentsTabModel> model_;
  int viewMode_ = 0;
  double width_ = 0;
  bool rebuildQueued_ = false;
  int refreshes_ = 0;
  int saves_ = 0;
  std::optional<int> lastTab_;
};

}  // namespace nolu
