/*
 * Gives each QML engine one object that builds the states behind the system tab's screens.
 * provide() must run before QML first uses the singleton, because create() only looks up the
 * object provide() parented to the engine. The factory methods hand out references from the stored
 * neighbours, so those must outlive the states made here.
 */
#include "system/views/SystemViews.h"

#include "core/dialogs/DialogService.h"
#include "system/clients/AgentClientTypes.h"
#include "system/connector/SystemTabController.h"
#include "system/views/CliInstallDialogState.h"
#include "system/views/ConnectorStatusTabState.h"
#include "system/views/GatewayRelayPageState.h"
#include "system/views/LocalAgentsPanelState.h"

#include <QQmlEngine>

namespace nolu {

SystemViews::SystemViews(SystemViewsNeighbours neighbours, QObject* parent)
    : QObject(parent), neighbours_(neighbours) {}

SystemViews& SystemViews::provide(QQmlEngine& engine, SystemViewsNeighbours neighbours) {
  // A second call for the same engine returns the first object and ignores the neighbours passed
  // in.
  if (auto* made = engine.findChild<SystemViews*>(QString(), Qt::FindDirectChildrenOnly)) return *made;
  auto* views = new SystemViews(neighbours, &engine);
  QQmlEngine::setObjectOwnership(views, QQmlEngine::CppOwnership);
  return *views;
}

SystemViews* SystemViews::create(QQmlEngine* qmlEngine, QJSEngine*) {
  if (auto* made = qmlEngine ? qmlEngine->findChild<SystemViews*>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
    return made;
  // Reached for a null engine too; qFatal does not return, so no value follows.
  qFatal("SystemViews: the composition provided none for this engine");
}

ConnectorStatusTabState* SystemViews::statusTab(QObject* owner) {
  const LocalAgentFlowNeighbours& f = neighbours_.flow;
  auto* tab = new ConnectorStatusTabState(f.controller, f.toasts, neighbours_.dialogs, f.texts, owner);
  // Keeps the QML garbage collector from deleting the state, which leaves its lifetime to the
  // owner. With a null owner nothing would delete it.
  QQmlEngine::setObjectOwnership(tab, QQmlEngine::CppOwnership);
  return tab;
}

LocalAgentsPanelState* SystemViews::agentsPanel(QObject* owner) {
  auto* panel = new LocalAgentsPanelState(neighbours_.flow, neighbours_.dialogs, owner);
  QQmlEngine::setObjectOwnership(panel, QQmlEngine::CppOwnership);
  return panel;
}

CliInstallDialogState* SystemViews::cliInstall(const QString& typeId, QObject* owner) {
  const AgentClientTypeInfo* row = agentClientTypeById(typeId);
  // QML receives null for an unknown type id and must check for it.
  if (!row) return nullptr;
  SystemTabController& controller = neighbours_.flow.controller;
  // The callback captures the controller, not this object, and starts a new probe when the state
  // calls it.
  auto* state = new CliInstallDialogState(
      controller, neighbours_.flow.texts, neighbours_.clipboard, *row, [&controller] { controller.probeAgents(true); },
      owner);
  QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
  return state;
}

GatewayRelayPageState* SystemViews::gatewayPage(QObject* owner) {
  const LocalAgentFlowNeighbours& f = neighbours_.flow;
  // The fields are filled by position, so this order must follow the declaration of
  // GatewayPageNeighbours; f.controller becomes its connector.
  auto* page = new GatewayRelayPageState(
      GatewayPageNeighbours{f.gateway, f.controller, neighbours_.urls, f.toasts, f.texts, neighbours_.dialogs}, owner);
  QQmlEngine::setObjectOwnership(page, QQmlEngine::CppOwnership);
  return page;
}

}  // namespace nolu
