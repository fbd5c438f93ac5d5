#pragma once

#include "core/Liveness.h"
#include "system/gateway/GatewayRecords.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <optional>

namespace nolu {

class DialogService;
class GatewayApi;
class ToastService;
class Translations;
class UrlLauncher;

// What the gateway page needs, all required (given by the composition).
struct GatewayPageNeighbours {
  GatewayApi& gateway;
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

  QCoro::Task<> refreshNow();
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
  QString payUrl_;  // of the order the top-up dialog closed with
  AliveFlag alive_;
};

}  // namespace nolu
