#pragma once

#include "system/localagents/LocalAgentFlow.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

class QJSEngine;
class QQmlEngine;

namespace nolu {

class CliInstallDialogState;
class Clipboard;
class ConnectorStatusTabState;
class DialogService;
class GatewayApi;
class GatewayRelayPageState;
class UrlLauncher;
class LocalAgentsPanelState;
class SystemTabController;

// What the system tab's screens of one engine reach, all required.
struct SystemViewsNeighbours {
  LocalAgentFlowNeighbours flow;
  DialogService& dialogs;
  // Null when the platform has none: commands are then shown, not copied.
  Clipboard* clipboard;
  // The desktop's opener of the AI gateway's pay links.
  UrlLauncher& urls;
};

// The system tab's screens' door to the connector controller: the
// controller itself and the per-screen states it makes (each owned by the
// item that asked for it). One per engine, provided by the composition.
class SystemViews : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(nolu::SystemTabController* controller READ controller CONSTANT)

 public:
  explicit SystemViews(SystemViewsNeighbours neighbours, QObject* parent = nullptr);

  static SystemViews& provide(QQmlEngine& engine, SystemViewsNeighbours neighbours);
  // An engine the composition gave none ends the process: a system tab
  // without its controller would show nothing true.
  static SystemViews* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

  SystemTabController* controller() const { return &neighbours_.flow.controller; }

  Q_INVOKABLE nolu::ConnectorStatusTabState* statusTab(QObject* owner);
  Q_INVOKABLE nolu::LocalAgentsPanelState* agentsPanel(QObject* owner);
  Q_INVOKABLE nolu::CliInstallDialogState* cliInstall(const QString& typeId, QObject* owner);
  Q_INVOKABLE nolu::GatewayRelayPageState* gatewayPage(QObject* owner);

 private:
  SystemViewsNeighbours neighbours_;
};

}  // namespace nolu
