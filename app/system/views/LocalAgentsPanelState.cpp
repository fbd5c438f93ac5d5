/*
 * Turns the controller's lists of probed, deployed and installed agents into maps for QML, and
 * runs the dialogs that add, install and remove agents. The readings are rebuilt from the
 * controller on each call and nothing is cached, so QML reads them again whenever changed fires.
 * Adding goes from the type dialog to the name dialog, then to createConnectorAgent. The panel can
 * be destroyed while a dialog is open, so the static coroutines hold it by QPointer and touch it
 * after a wait only once they have checked it.
 */
#include "system/views/LocalAgentsPanelState.h"

#include "core/Clock.h"
#include "core/dialogs/DialogService.h"
#include "core/i18n/Translations.h"
#include "system/clients/AgentClientTypes.h"
#include "system/connector/SystemTabController.h"
#include "system/localagents/ClientTypeGroups.h"

#include <QUrl>

namespace nolu {

namespace {

constexpr qint64 kNameDialogDelayMs = 120;

QUrl systemQml(const char* file) { return QUrl(QStringLiteral("qrc:/Nolu/System/qml/") + QLatin1String(file)); }

// Dialog properties, made outside the coroutines (GCC 12 miscompiles braced
// lists inside them).
QVariantMap typeDialogProperties(LocalAgentsPanelState* panel, const QString& typeId) {
  // The dialog gets the panel itself, not a copy of its data, so it can call typeDialog again for
  // fresh rows.
  return {{QStringLiteral("panel"), QVariant::fromValue(panel)}, {QStringLiteral("typeId"), typeId}};
}

QVariantMap nameDialogProperties(LocalAgentsPanelState* panel, const QString& label, const QString& suggested) {
  return {{QStringLiteral("panel"), QVariant::fromValue(panel)},
          {QStringLiteral("label"), label},
          {QStringLiteral("suggestedName"), suggested}};
}

QVariantMap installDialogProperties(const QString& typeId) { return {{QStringLiteral("typeId"), typeId}}; }

AppDialogOptions wideDialog() {
  AppDialogOptions options;
  options.size = AppDialogSize::wide;
  return options;
}

}  // namespace

LocalAgentsPanelState::LocalAgentsPanelState(LocalAgentFlowNeighbours flow, DialogService& dialogs, QObject* parent)
    : QObject(parent), flow_(flow), dialogs_(dialogs) {
  // Both sources feed the one signal behind groups, probing and emptyHint. The translations count
  // too because the getters return finished text: without that connection a language switch would
  // leave the old strings on screen.
  connect(&flow_.controller, &SystemTabController::changed, this, &LocalAgentsPanelState::changed);
  connect(&flow_.texts, &Translations::changed, this, &LocalAgentsPanelState::changed);
}

QString LocalAgentsPanelState::text(const char* key) const { return flow_.texts.text(QString::fromLatin1(key)); }

QVariantList LocalAgentsPanelState::groups() const {
  const SystemTabController& c = flow_.controller;
  QVariantList out;
  for (const ClientTypeGroup& g : groupAgentsByClientType(c.probedAgents(), c.installedClients())) {
    QString detail;
    // The counts are shown when something was probed or when there is no client record. With 1
    // deployed and 3 probed agents, arg fills in 1 first and 3 second, so a translation must
    // number its placeholders in that order. The else branch is reached only with a client record,
    // which is why it can dereference it.
    if (!g.agents.isEmpty() || !g.installedClient) {
      detail = text(textKey("system_deployed_probe"))
                   .arg(c.deployedAgentsOfType(g.clientType.id).size())
                   .arg(g.agents.size());
    } else {
      detail = g.installedClient->installed ? text(textKey("system_command_installed_agent_zero"))
                                            : text(textKey("system_not_installed_click_install"));
    }
    out.append(QVariantMap{{QStringLiteral("typeId"), g.clientType.id},
                           {QStringLiteral("label"), g.clientType.label},
                           {QStringLiteral("iconAsset"), g.clientType.iconAsset},
                           {QStringLiteral("monochrome"), g.clientType.monochromeIcon},
                           {QStringLiteral("status"), g.status},
                           {QStringLiteral("statusColor"), probeStatusColor(g.status)},
                           {QStringLiteral("detail"), detail},
                           {QStringLiteral("probedCount"), int(g.agents.size())}});
  }
  return out;
}

bool LocalAgentsPanelState::probing() const { return flow_.controller.probing(); }

QString LocalAgentsPanelState::emptyHint() const {
  const SystemTabController& c = flow_.controller;
  // Groups the same two lists as groups() does, so the hint and the list agree on whether there is
  // anything to show.
  if (c.probing() || !groupAgentsByClientType(c.probedAgents(), c.installedClients()).isEmpty()) return {};
  return c.running() ? text(textKey("system_no_agent_commands")) : text(textKey("system_connector_not_running"));
}

void LocalAgentsPanelState::setAddBusy(bool busy) {
  // Setting the same value again emits nothing, so bindings run only on a real change.
  if (addBusy_ == busy) return;
  addBusy_ = busy;
  Q_EMIT addBusyChanged();
}

// Returns without waiting for the probe to end; probing() tells QML whether one is running.
void LocalAgentsPanelState::reprobe() { flow_.controller.probeAgents(true); }

QVariantMap LocalAgentsPanelState::typeDialog(const QString& typeId) const {
  const AgentClientTypeInfo* row = agentClientTypeById(typeId);
  // An unknown type id gives an empty map, so the caller finds none of the keys below.
  if (!row) return {};
  const SystemTabController& c = flow_.controller;
  const std::optional<InstalledCliClient> installed = c.installedClientOfType(row->id);
  const DeployedAgentsList list =
      deployedAgentsList(*row, c.deployedAgentsOfType(row->id), c.probedAgentsOfType(row->id), installed, flow_.texts);
  QVariantList rows;
  for (const DeployedAgentRow& r : list.rows)
    rows.append(QVariantMap{{QStringLiteral("deployed"), r.deployed},
                            {QStringLiteral("name"), r.name},
                            {QStringLiteral("dotColor"), r.dotColor},
                            {QStringLiteral("line"), r.line},
                            {QStringLiteral("details"), r.details},
                            {QStringLiteral("actionsEnabled"), r.actionsEnabled}});
  // showInstall is true both when there is no client record and when the record says the client is
  // not installed.
  return {{QStringLiteral("typeId"), row->id},
          {QStringLiteral("label"), row->label},
          {QStringLiteral("iconAsset"), row->iconAsset},
          {QStringLiteral("monochrome"), row->monochromeIcon},
          {QStringLiteral("hint"), list.hint},
          {QStringLiteral("rows"), rows},
          {QStringLiteral("showInstall"), !(installed && installed->installed)}};
}

QString LocalAgentsPanelState::suggestAgentName(const QString& typeId) const {
  const SystemTabController& c = flow_.controller;
  // The namespace is spelled out because this member hides the free function of the same name.
  return nolu::suggestAgentName(typeId, c.connectorAgents(), int(c.deployedAgentsOfType(typeId).size()),
                                flow_.clock.nowMs());
}

void LocalAgentsPanelState::restartAgent(const QString& name) { flow_.controller.restartLocalAgent(name); }

void LocalAgentsPanelState::confirmRemoveAgent(const QString& name) { runRemove(this, name); }

void LocalAgentsPanelState::openAgentTypeDialog(const QString& typeId) {
  // Unknown ids stop here, and the flow relies on it: runNameDialog dereferences the row it looks
  // up for this id.
  if (agentClientTypeById(typeId)) runTypeDialog(this, typeId);
}

// The id is taken by value so that it lives in the coroutine's frame; a reference to the caller's
// string could dangle after the first wait.
QCoro::Task<> LocalAgentsPanelState::runTypeDialog(QPointer<LocalAgentsPanelState> panel, QString typeId) {
  const std::optional<QVariant> choice = co_await panel->dialogs_.showAppDialog(
      systemQml("AgentTypeDialog.qml"), typeDialogProperties(panel.data(), typeId), wideDialog());
  // An empty choice means the dialog closed without a result, which ends the flow just as a
  // destroyed panel does.
  if (!panel || !choice) co_return;
  // These strings must match the results AgentTypeDialog.qml closes with; any other value ends the
  // flow quietly.
  if (choice->toString() == u"install") {
    co_await panel->openCliInstallDialog(typeId);
  } else if (choice->toString() == u"add") {
    co_await panel->openAddAgentNameDialog(typeId);
  }
}

QCoro::Task<> LocalAgentsPanelState::openAddAgentNameDialog(QString typeId) {
  // The type dialog has closed; the name dialog follows a moment later.
  co_await runNameDialog(this, std::move(typeId));
}

QCoro::Task<> LocalAgentsPanelState::runNameDialog(QPointer<LocalAgentsPanelState> panel, QString typeId) {
  co_await sleepFor(panel->flow_.clock, kNameDialogDelayMs);
  if (!panel) co_return;
  const AgentClientTypeInfo* row = agentClientTypeById(typeId);
  // The suggested name is worked out after the delay, so it reflects the agents known when the
  // dialog opens.
  const std::optional<QVariant> name = co_await panel->dialogs_.showAppDialog(
      systemQml("AddAgentNameDialog.qml"),
      nameDialogProperties(panel.data(), row->label, panel->suggestAgentName(typeId)));
  if (!panel || !name) co_return;
  const QString chosen = name->toString().trimmed();
  // A name of only spaces trims to empty and creates nothing. The busy flag is read after the
  // dialog closes, since another add may have started while it was open.
  if (chosen.isEmpty() || panel->addBusy_) co_return;
  co_await createConnectorAgent(panel->flow_, panel.data(), panel.data(), chosen, typeId);
}

QCoro::Task<> LocalAgentsPanelState::openCliInstallDialog(QString typeId) {
  co_await dialogs_.showAppDialog(systemQml("AgentCliInstallDialog.qml"), installDialogProperties(typeId));
}

QCoro::Task<> LocalAgentsPanelState::runRemove(QPointer<LocalAgentsPanelState> panel, QString name) {
  // Taken before the dialog opens, because the panel may be gone once it closes. A confirmed
  // removal then still runs, through the controller alone, so the controller must outlive this
  // coroutine.
  SystemTabController& controller = panel->flow_.controller;
  const bool confirmed = co_await panel->dialogs_.showConfirmDialog(
      panel->text(textKey("system_confirm_remove_agent")).arg(name), panel->text(textKey("system_remove_agent")), {},
      panel->text(textKey("system_remove")), true);
  if (!confirmed) co_return;
  // Awaited first so that the probe starts after the removal has finished and not beside it.
  co_await controller.removeLocalAgent(name);
  co_await controller.probeAgents(true);
}

}  // namespace nolu
