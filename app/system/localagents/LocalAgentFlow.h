#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace nolu {

class Clock;
class LocalAgentAccount;
class GatewayApi;
class SystemTabController;
class ToastService;
class Translations;

// What the add-agent flow reaches. The panel that started it may go while
// it runs: the flow then still registers and probes, but touches no panel
// and opens no chat.
struct LocalAgentFlowNeighbours {
  SystemTabController& controller;
  LocalAgentAccount& account;
  ToastService& toasts;
  const Translations& texts;
  Clock& clock;
  // A new agent of a client type that can use it gets the AI gateway as its
  // provider.
  GatewayApi& gateway;
};

// Whether a new agent of the client type gets the AI gateway as provider.
bool usesGatewayProvider(const QString& clientType);

// The panel's side of the flow: its busy flag.
class LocalAgentFlowPanel {
 public:
  virtual ~LocalAgentFlowPanel() = default;
  virtual void setAddBusy(bool busy) = 0;
};

// Creates the agent on the service, registers it on the connector (its
// key goes only to a connector that proved who it is), waits 3 s for it to
// come up, probes, and opens its chat.
QCoro::Task<> createConnectorAgent(LocalAgentFlowNeighbours n, QPointer<QObject> panelObject,
                                   LocalAgentFlowPanel* panel, QString name, QString typeId);

}  // namespace nolu
