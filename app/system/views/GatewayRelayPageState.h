#pragma once

#include "core/Liveness.h"
#include "system/gateway/GatewayRecords.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <optional>

namespace nolu {

class DialogService;
class GatewayApi;
class SystemTabController;
class ToastService;
class Translations;
class UrlLauncher;

// What the gateway page needs, all required (given by the composition).
struct GatewayPageNeighbours {
  GatewayApi& gateway;
  // The local connector, which relays the agents' model calls.
  SystemTabController& connector;
  UrlLauncher& urls;
  ToastService& toasts;
  const Translations& texts;
  DialogService& dialogs;
};

// Which group a client model's mapping shows under: "Claude", "Codex" or ""
// (other), by the start of its lower-cased name.
QString relayModelGroup(const QString& clientModel);

// The amount rule of a top-up: empty when `amount` (trimmed) may be paid in
// `currency`, else the translation key of why not ("gateway_relay_invalid_
// amount": not digits with at most two decimals above 0;
// "gateway_relay_amount_too_large": above 100000). Exact: no float.
QString topUpAmountProblem(const QString& amount);

// Whether relaying an agent of the client type names the model explicitly.
bool relayNeedsModelChoice(const QString& clientType);

// Gateway agent id -> connector agent name from the connector's agent list
// (objects with `agentId` and `name`; those missing either are skipped, a
// later id wins); none when the connector gave no list.
std::optional<QMap<QString, QString>> connectorNamesFrom(const std::optional<QList<Json>>& agents);

// The AI gateway page of one shown system tab: the wallet balance, the relay
// settings (default model, model mapping), the usage ledger and the top-ups,
// the top-up order and its pay link. Every load falls back to an empty
// state, never to an error toast; saving says how it went. Made per page by
// SystemViews; its requests end harmlessly when the page goes.
class GatewayRelayPageState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by SystemViews.gatewayPage")
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString balance READ balance NOTIFY changed)
  Q_PROPERTY(int tabIndex READ tabIndex WRITE setTabIndex NOTIFY changed)
  // [{title, subtitle, amount, failed}] newest first, as the gateway sends them.
  Q_PROPERTY(QVariantList ledger READ ledger NOTIFY changed)
  // [{title, subtitle, amount}]
  Q_PROPERTY(QVariantList topUps READ topUps NOTIFY changed)
  // [{model, provider, priceLine, option}] in the gateway's order.
  Q_PROPERTY(QVariantList models READ models NOTIFY changed)
  Q_PROPERTY(bool hasSettings READ hasSettings NOTIFY changed)
  Q_PROPERTY(QString defaultModel READ defaultModel NOTIFY changed)
  Q_PROPERTY(QString defaultPriceLine READ defaultPriceLine NOTIFY changed)
  // [{group, entries: [{client, target, priceLine}]}]: Claude, Codex, other.
  Q_PROPERTY(QVariantList mappingGroups READ mappingGroups NOTIFY changed)
  Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
  Q_PROPERTY(bool agentsLoading READ agentsLoading NOTIFY changed)
  // [{agentId, name, title, status, on, busy, offline, needsModel, modelLine}]
  // in the gateway's order: the agents this machine's connector runs.
  Q_PROPERTY(QVariantList agentRows READ agentRows NOTIFY changed)
  // The models suggested as the agent's side of a mapping.
  Q_PROPERTY(QStringList suggestions READ suggestions CONSTANT)

 public:
  static constexpr const char* kMaxTopUp = "100000";

  GatewayRelayPageState(GatewayPageNeighbours neighbours, QObject* parent = nullptr);
  ~GatewayRelayPageState() override;

  bool loading() const { return loading_; }
  QString balance() const;
  int tabIndex() const { return tabIndex_; }
  void setTabIndex(int index);
  QVariantList ledger() const;
  QVariantList topUps() const;
  QVariantList models() const;
  bool hasSettings() const { return settings_.has_value(); }
  QString defaultModel() const { return settings_ ? settings_->defaultModel : QString(); }
  QString defaultPriceLine() const { return priceLine(defaultModel()); }
  QVariantList mappingGroups() const;
  bool submitting() const { return submitting_; }
  QStringList suggestions() const;
  const std::optional<RelaySettings>& settings() const { return settings_; }
  bool agentsLoading() const { return agentsLoading_; }
  QVariantList agentRows() const;
  const QList<RelayAgent>& relayAgents() const { return relayAgents_; }
  // The model relay uses for the agent: chosen here, the gateway's, the default.
  QString currentModelFor(const RelayAgent& agent) const;

  // The whole page again (balance included).
  Q_INVOKABLE void refresh();
  // The user came back to the tab: the open list again, not the balance.
  Q_INVOKABLE void setActive(bool active);
  // The dialogs of the page: the default model's picker, a new mapping, a
  // top-up (its pay link opened when an order came back).
  Q_INVOKABLE void changeDefaultModel();
  Q_INVOKABLE void openAddMapping();
  Q_INVOKABLE void openTopUp();
  // The mapping dialog's Add: false (with the toast) when incomplete.
  Q_INVOKABLE bool mappingComplete(const QString& clientModel, const QString& targetModel) const;
  Q_INVOKABLE QString channelLabel(int channelIndex) const;
  Q_INVOKABLE void chooseDefaultModel(const QString& model);
  // False (with the toast) when the mapping is incomplete: the dialog stays.
  Q_INVOKABLE bool addMapping(const QString& clientModel, const QString& targetModel);
  Q_INVOKABLE void deleteMapping(const QString& clientModel);
  // Checks the amount (a toast and false when it may not be paid), then asks
  // for the order; topUpFinished says how it went.
  Q_INVOKABLE bool submitTopUp(const QString& amount, int channelIndex);
  Q_INVOKABLE void openPayUrl(const QString& url);
  Q_INVOKABLE QString channelCurrency(int channelIndex) const;
  Q_INVOKABLE QString channelPrefix(int channelIndex) const;
  // The agent section: its list again, an agent's switch, its model line.
  Q_INVOKABLE void loadAgents();
  Q_INVOKABLE void toggleRelay(const QString& agentId, bool on);
  Q_INVOKABLE void chooseAgentModel(const QString& agentId);

  QCoro::Task<> refreshNow();
  QCoro::Task<> loadAgentsNow();
  QCoro::Task<> toggleRelayNow(RelayAgent agent, bool on);
  QCoro::Task<> chooseAgentModelNow(RelayAgent agent);
  QCoro::Task<bool> saveSettings(std::optional<QString> defaultModel,
                                 std::optional<QList<QPair<QString, QString>>> modelMap);

 Q_SIGNALS:
  void changed();
  // ok: an order with a pay link came back; the dialog closes, then the link opens.
  void topUpFinished(bool ok);

 private:
  QString text(const char* key) const;
  QString priceLine(const QString& model) const;
  const GatewayModel* modelNamed(const QString& model) const;
  QCoro::Task<> loadLedger();
  QCoro::Task<> loadTopUps();
  QCoro::Task<> runTopUp(QString amount, int channelIndex);
  QCoro::Task<std::optional<QString>> pickAgentModel(QString agentName);
  QCoro::Task<bool> enableRelay(RelayAgent agent, QString connectorName, bool reissue);
  void relayTurnedOn(const RelayAgent& agent, const QString& model, bool busy);
  QCoro::Task<bool> enableRelayViaConnector(RelayAgent agent, QString connectorName, QString model, bool reissue);
  QCoro::Task<bool> applyRelayCredential(RelayAgent agent, QString connectorName, QString model, bool reissue);
  QCoro::Task<bool> disableRelay(RelayAgent agent, QString connectorName);
  void setAgents(QList<RelayAgent> agents, std::optional<QStringList> enabled,
                 std::optional<QMap<QString, QString>> names);
  const RelayAgent* agentWithId(const QString& agentId) const;
  void toast(const QString& message, bool error) const;
  static QCoro::Task<> runDefaultPicker(QPointer<GatewayRelayPageState> page);
  static QCoro::Task<> runAddMapping(QPointer<GatewayRelayPageState> page);
  static QCoro::Task<> runTopUpDialog(QPointer<GatewayRelayPageState> page);

  GatewayPageNeighbours n_;
  bool loading_ = true;
  bool active_ = true;
  int tabIndex_ = 0;
  bool submitting_ = false;
  std::optional<WalletBalance> wallet_;
  QList<WalletLedgerEntry> ledger_;
  QList<WalletTopUp> topUps_;
  QList<GatewayModel> models_;
  std::optional<RelaySettings> settings_;
  bool agentsLoading_ = false;
  QList<RelayAgent> relayAgents_;
  std::optional<QStringList> relayEnabled_;
  std::optional<QMap<QString, QString>> connectorNames_;
  QSet<QString> busyAgents_;
  QMap<QString, QString> modelByAgent_;
  QString payUrl_;  // of the order the top-up dialog closed with
  AliveFlag alive_;
};

}  // namespace nolu
