/*
 * Holds the data of the gateway relay page (wallet, ledger, top-ups, models, settings and agents),
 * shapes it into rows for QML, and carries out the user's changes. Loads run as coroutines that
 * fill the members and then signal one change, upon which the rows are built anew. Agent rows join
 * two sources by agent id: the gateway's agents and the local connector's names and enabled list.
 * Switching an agent on goes through the connector's own switch or through a credential issued by
 * the gateway and pushed to the connector. After a wait, members are touched only if the liveness
 * guard still holds.
 */
#include "system/views/GatewayRelayPageState.h"

#include "core/dialogs/DialogService.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/platform/UrlLauncher.h"
#include "core/toast/ToastService.h"
#include "system/connector/SystemTabController.h"
#include "system/gateway/GatewayApi.h"
#include "system/gateway/GatewayMoney.h"

#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>
#include <utility>

namespace nolu {

namespace {

// One way to pay. The label is a translation key; id and currency are sent with the order, and the
// prefix is only handed out through channelPrefix(). A channel's place in the table is the index
// used by the page's methods, so reordering the table changes what an index means.
struct Channel {
  const char* id;
  const char* label;
  const char* currency;
  const char* prefix;
};
// The payment channels, the first preselected.
constexpr Channel kChannels[] = {
    {"alipay", "gateway_relay_channel_alipay", "CNY", "\u00a5"},
    {"paypal", "gateway_relay_channel_paypal", "USD", "$"},
};

// An index outside the table falls back to the first channel: with two entries, -1 and 2 both give
// entry 0. Callers need no range check of their own.
const Channel& channelAt(int index) { return kChannels[index >= 0 && index < int(std::size(kChannels)) ? index : 0]; }

}  // namespace

// Sorts by prefix, ignoring case: "GPT-5" and "o3-mini" land in the second group. An empty result
// means no known group, which mappingGroups() shows as the "other" one.
QString relayModelGroup(const QString& clientModel) {
  const QString m = clientModel.toLower();
  if (m.startsWith(u"claude")) return QStringLiteral("Claude");
  if (m.startsWith(u"gpt") || m.startsWith(u"o1") || m.startsWith(u"o3")) return QStringLiteral("Codex");
  return {};
}

// Returns the translation key of the problem, or an empty string for a good amount. The check
// works on the digits as text, so no rounding or overflow can creep in however long the input is.
QString topUpAmountProblem(const QString& amount) {
  // Digits with at most two decimals: "12" and "12.5" pass, "12.", ".5", "-1" and "1.234" do not.
  static const QRegularExpression shape(QStringLiteral("^\\d+(\\.\\d{1,2})?$"));
  const QString t = amount.trimmed();
  if (!shape.match(t).hasMatch()) return QStringLiteral("gateway_relay_invalid_amount");
  const qsizetype point = t.indexOf(u'.');
  // Leading zeros are dropped below, leaving at least one digit, so that the length can be
  // compared: "007.50" becomes whole "7" and fraction "50".
  QString whole = point < 0 ? t : t.left(point);
  const QString fraction = point < 0 ? QString() : t.mid(point + 1);
  while (whole.size() > 1 && whole.startsWith(u'0')) whole.remove(0, 1);
  // A missing fraction counts as zero too, since an empty string has 0 zeros out of 0 characters.
  // "0", "0.0" and "000.00" are all refused by the next test, "0.01" is not.
  const bool fractionZero = fraction.count(u'0') == fraction.size();
  if (whole == u"0" && fractionZero) return QStringLiteral("gateway_relay_invalid_amount");
  // The limit is compared as text as well, so kMaxTopUp has to be a plain whole number without
  // leading zeros. An amount equal to it passes, but the same whole part with a fraction above
  // zero is too large.
  const QString max = QString::fromLatin1(GatewayRelayPageState::kMaxTopUp);
  // Same length: the digits compare as the numbers do.
  if (whole.size() > max.size() || (whole.size() == max.size() && whole > max) || (whole == max && !fractionZero))
    return QStringLiteral("gateway_relay_amount_too_large");
  return {};
}

// Client types for which the relay must be told a model. For other types enableRelay() sends an
// empty model and the rows show no model line.
bool relayNeedsModelChoice(const QString& clientType) {
  static const QStringList types{QStringLiteral("qwen"),    QStringLiteral("opencode"), QStringLiteral("pellisk"),
                                 QStringLiteral("gantrel"), QStringLiteral("pi"),       QStringLiteral("hermes")};
  return types.contains(clientType);
}

// Maps agent id to connector name. No value means the connector's agents are unknown, an empty map
// that it has none; setAgents() filters differently for the two, so they must not be merged.
std::optional<QMap<QString, QString>> connectorNamesFrom(const std::optional<QList<Json>>& agents) {
  if (!agents) return std::nullopt;
  QMap<QString, QString> names;
  for (const Json& a : *agents) {
    const QString id = jsonTextOrEmpty(jsonField(a, "agentId"));
    const QString name = jsonTextOrEmpty(jsonField(a, "name"));
    // An entry lacking either text is skipped, so a name found in the map is never empty. If an id
    // comes twice, the later entry wins.
    if (id.isEmpty() || name.isEmpty()) continue;
    names.insert(id, name);
  }
  return names;
}

GatewayRelayPageState::GatewayRelayPageState(GatewayPageNeighbours neighbours, QObject* parent)
    : QObject(parent), n_(neighbours) {
  // The rows' texts are made here: another language makes them again.
  connect(&n_.texts, &Translations::changed, this, &GatewayRelayPageState::changed);
}

GatewayRelayPageState::~GatewayRelayPageState() = default;

QString GatewayRelayPageState::text(const char* key) const { return n_.texts.text(QString::fromLatin1(key)); }

// Shows zero until a wallet is loaded, and again when a refresh brings none.
QString GatewayRelayPageState::balance() const {
  return formatAmount(wallet_ ? wallet_->balance : QStringLiteral("0"));
}

// Moves to tab 0, 1 or 2 and reloads that tab's data. Other numbers and the current tab are
// ignored, so choosing the same tab again loads nothing.
void GatewayRelayPageState::setTabIndex(int index) {
  if (index < 0 || index > 2 || index == tabIndex_) return;
  tabIndex_ = index;
  // Signalled before the load, so the tab changes at once and shows the rows held so far until new
  // ones arrive.
  Q_EMIT changed();
  if (index == 0) loadAgents();
  if (index == 1) loadLedger();
  if (index == 2) loadTopUps();
}

// Reloads only on the step from inactive to active; repeated calls with true do nothing. The
// agents are loaded whichever tab is in front, the ledger and top-ups only when theirs is.
void GatewayRelayPageState::setActive(bool active) {
  const bool back = !active_ && active;
  active_ = active;
  if (!back) return;
  loadAgents();
  if (tabIndex_ == 1) loadLedger();
  if (tabIndex_ == 2) loadTopUps();
}

QVariantList GatewayRelayPageState::ledger() const {
  QVariantList rows;
  for (const WalletLedgerEntry& e : ledger_) {
    rows.append(QVariantMap{{QStringLiteral("title"), e.provider + QStringLiteral(" \u00b7 ") + e.model},
                            {QStringLiteral("subtitle"), e.createdAt},
                            {QStringLiteral("amount"), text("gateway_relay_cost").arg(formatAmount(e.cost))},
                            {QStringLiteral("failed"), e.status == u"failed"}});
  }
  return rows;
}

QVariantList GatewayRelayPageState::topUps() const {
  QVariantList rows;
  for (const WalletTopUp& t : topUps_) {
    rows.append(QVariantMap{
        {QStringLiteral("title"), t.paymentChannel.isEmpty() ? text("gateway_relay_admin_topup") : t.paymentChannel},
        {QStringLiteral("subtitle"), t.createdAt},
        {QStringLiteral("amount"), text("gateway_relay_credit").arg(formatAmount(t.creditedAmount))}});
  }
  return rows;
}

QVariantList GatewayRelayPageState::models() const {
  QVariantList rows;
  for (const GatewayModel& m : models_) {
    // Prices go into one arg() call with the name: Qt then fills all places in one pass, and a
    // "%1" inside a model name is not taken for a place of its own.
    const QString in = formatUsdPrice(m.inputPricePerM);
    const QString out = formatUsdPrice(m.outputPricePerM);
    rows.append(
        QVariantMap{{QStringLiteral("model"), m.model},
                    {QStringLiteral("provider"), m.provider},
                    {QStringLiteral("priceLine"), text("gateway_relay_price_with_provider").arg(m.provider, in, out)},
                    {QStringLiteral("option"), text("gateway_relay_price_option").arg(m.model, in, out)}});
  }
  return rows;
}

// The pointer leads into models_ and is good only until the next refresh replaces that list; don't
// keep it across a wait.
const GatewayModel* GatewayRelayPageState::modelNamed(const QString& model) const {
  for (const GatewayModel& m : models_)
    if (m.model == model) return &m;
  return nullptr;
}

QString GatewayRelayPageState::priceLine(const QString& model) const {
  const GatewayModel* m = modelNamed(model);
  if (!m) return text("gateway_relay_model_unavailable");
  return text("gateway_relay_price").arg(formatUsdPrice(m->inputPricePerM), formatUsdPrice(m->outputPricePerM));
}

// Splits the model map into groups in a fixed order, the unnamed one last. Entries keep their
// order within a group, and a group without entries is left out. Empty as long as no settings are
// loaded.
QVariantList GatewayRelayPageState::mappingGroups() const {
  QVariantList groups;
  if (!settings_) return groups;
  for (const QString& group : {QStringLiteral("Claude"), QStringLiteral("Codex"), QString()}) {
    QVariantList entries;
    for (const auto& [client, target] : settings_->modelMap) {
      // The empty string in the list above matches the clients for which relayModelGroup() knows
      // no group.
      if (relayModelGroup(client) != group) continue;
      entries.append(QVariantMap{{QStringLiteral("client"), client},
                                 {QStringLiteral("target"), target},
                                 {QStringLiteral("priceLine"), priceLine(target)}});
    }
    if (entries.isEmpty()) continue;
    groups.append(QVariantMap{{QStringLiteral("group"), group.isEmpty() ? text("gateway_relay_group_other") : group},
                              {QStringLiteral("entries"), entries}});
  }
  return groups;
}

QStringList GatewayRelayPageState::suggestions() const {
  return {QStringLiteral("claude-opus-4-8"), QStringLiteral("claude-sonnet-4-5"), QStringLiteral("claude-haiku-4-5"),
          QStringLiteral("gpt-5"),           QStringLiteral("gpt-5-codex"),       QStringLiteral("o3")};
}

QString GatewayRelayPageState::channelCurrency(int channelIndex) const {
  return QString::fromLatin1(channelAt(channelIndex).currency);
}

QString GatewayRelayPageState::channelPrefix(int channelIndex) const {
  // The prefix can hold a character outside ASCII, hence UTF-8 here where the other channel texts
  // are read as Latin-1.
  return QString::fromUtf8(channelAt(channelIndex).prefix);
}

// ---------------------------------------------------------------- loads

void GatewayRelayPageState::refresh() { refreshNow(); }

// Loads everything the page shows. New values are kept in locals until the last answer is in and
// then stored together, so no reader sees a mix of old and new data.
QCoro::Task<> GatewayRelayPageState::refreshNow() {
  // Taken before the first wait. Once the page is destroyed the guard turns false, and no member
  // may be read or written.
  const LivenessGuard alive = alive_.guard();
  loading_ = true;
  Q_EMIT changed();
  GatewayApi& api = n_.gateway;
  // All at once; each ends in its value or its fallback.
  auto wallet = api.fetchWallet();
  auto ledger = api.fetchLedger();
  auto topUps = api.fetchTopUps();
  auto models = api.fetchModels();
  auto settings = api.fetchRelaySettings();
  auto agents = api.fetchRelayAgents();
  auto enabled = n_.connector.fetchRelayEnabledAgentNames();
  auto connectorAgents = n_.connector.fetchConnectorAgents();
  std::optional<WalletBalance> w = co_await std::move(wallet);
  QList<WalletLedgerEntry> l = co_await std::move(ledger);
  QList<WalletTopUp> t = co_await std::move(topUps);
  QList<GatewayModel> m = co_await std::move(models);
  std::optional<RelaySettings> s = co_await std::move(settings);
  QList<RelayAgent> a = co_await std::move(agents);
  std::optional<QStringList> e = co_await std::move(enabled);
  const std::optional<QList<Json>> c = co_await std::move(connectorAgents);
  if (!alive) co_return;
  // These members are stored without a signal; setAgents() at the end emits the one that covers
  // them and the loading mark.
  wallet_ = std::move(w);
  ledger_ = std::move(l);
  topUps_ = std::move(t);
  models_ = std::move(m);
  settings_ = std::move(s);
  loading_ = false;
  setAgents(std::move(a), std::move(e), connectorNamesFrom(c));
}

// Reloads only the ledger, for a change of tab or a return to the page. The old rows stay in place
// until the new ones are here.
QCoro::Task<> GatewayRelayPageState::loadLedger() {
  const LivenessGuard alive = alive_.guard();
  QList<WalletLedgerEntry> rows = co_await n_.gateway.fetchLedger();
  if (!alive) co_return;
  ledger_ = std::move(rows);
  Q_EMIT changed();
}

QCoro::Task<> GatewayRelayPageState::loadTopUps() {
  const LivenessGuard alive = alive_.guard();
  QList<WalletTopUp> rows = co_await n_.gateway.fetchTopUps();
  if (!alive) co_return;
  topUps_ = std::move(rows);
  Q_EMIT changed();
}

// ---------------------------------------------------------------- settings

QCoro::Task<bool> GatewayRelayPageState::saveSettings(std::optional<QString> defaultModel,
                                                      std::optional<QList<QPair<QString, QString>>> modelMap) {
  // Without loaded settings there is nothing to fill the part that was not given, so nothing is
  // sent.
  if (!settings_) co_return false;
  const LivenessGuard alive = alive_.guard();
  // The gateway takes both parts at once. A part passed as nullopt is filled from the current
  // settings, so changing the default model sends the present map along.
  RelaySettings next{defaultModel.value_or(settings_->defaultModel), modelMap.value_or(settings_->modelMap)};
  const bool saved = co_await n_.gateway.saveRelaySettings(next.defaultModel, next.modelMap);
  // The result is still returned when the page is gone, but no member or toast is touched.
  if (!alive) co_return saved;
  if (saved) {
    // Taken over only after the gateway accepted them; a failed save leaves the page showing the
    // former settings.
    settings_ = std::move(next);
    Q_EMIT changed();
    n_.toasts.show(text("gateway_relay_saved"), false);
  } else {
    n_.toasts.show(text("gateway_relay_save_failed"), true);
  }
  co_return saved;
}

void GatewayRelayPageState::chooseDefaultModel(const QString& model) {
  // An empty choice or the present default causes no request.
  if (!settings_ || model.isEmpty() || model == settings_->defaultModel) return;
  saveSettings(model, std::nullopt);
}

QString GatewayRelayPageState::channelLabel(int channelIndex) const { return text(channelAt(channelIndex).label); }

// Checks the two fields without storing anything, and tells the user by toast when one is missing.
// The client model is typed, so blanks alone count as missing.
bool GatewayRelayPageState::mappingComplete(const QString& clientModel, const QString& targetModel) const {
  if (!clientModel.trimmed().isEmpty() && !targetModel.isEmpty()) return true;
  n_.toasts.show(text("gateway_relay_add_mapping_incomplete"), true);
  return false;
}

namespace {
// Built outside the coroutines: GCC 12 miscompiles QStringLiteral in one.
QUrl systemDialog(const char* file) { return QUrl(QStringLiteral("qrc:/Nolu/System/qml/") + QLatin1String(file)); }
// The dialog gets the page itself and can read its rows and call its methods. The title is passed
// only when there is one, leaving the dialog's own value otherwise.
QVariantMap dialogProperties(GatewayRelayPageState* page, const QString& title = {}) {
  QVariantMap p{{QStringLiteral("page"), QVariant::fromValue(page)}};
  if (!title.isEmpty()) p.insert(QStringLiteral("title"), title);
  return p;
}
}  // namespace

void GatewayRelayPageState::changeDefaultModel() { runDefaultPicker(this); }
void GatewayRelayPageState::openAddMapping() { runAddMapping(this); }
void GatewayRelayPageState::openTopUp() { runTopUpDialog(this); }

// The page is held by a QPointer because it may be destroyed while the dialog is open. A dialog
// closed without a result changes nothing.
QCoro::Task<> GatewayRelayPageState::runDefaultPicker(QPointer<GatewayRelayPageState> page) {
  const std::optional<QVariant> chosen = co_await page->n_.dialogs.showAppDialog(
      systemDialog("GatewayModelPickerDialog.qml"),
      dialogProperties(page.data(), page->text("gateway_relay_pick_default_model")));
  if (!page || !chosen) co_return;
  page->chooseDefaultModel(chosen->toString());
}

QCoro::Task<> GatewayRelayPageState::runAddMapping(QPointer<GatewayRelayPageState> page) {
  const std::optional<QVariant> pair =
      co_await page->n_.dialogs.showAppDialog(systemDialog("GatewayMappingDialog.qml"), dialogProperties(page.data()));
  if (!page || !pair) co_return;
  const QStringList both = pair->toStringList();
  // The dialog answers with the client model first and the target second; an answer of any other
  // length is ignored.
  if (both.size() == 2) page->addMapping(both[0], both[1]);
}

// Shows the top-up dialog and, once it reports an order, opens the payment page whose address
// runTopUp() left in payUrl_. The address is taken out in the same step, so it can't be opened
// again by a later dialog.
QCoro::Task<> GatewayRelayPageState::runTopUpDialog(QPointer<GatewayRelayPageState> page) {
  AppDialogOptions options;
  // A click beside the dialog must not close it.
  options.barrierDismissible = false;
  const std::optional<QVariant> ordered = co_await page->n_.dialogs.showAppDialog(
      systemDialog("GatewayTopUpDialog.qml"), dialogProperties(page.data()), options);
  if (!page || !ordered || !ordered->toBool()) co_return;
  // The balance shows the top-up after the next refresh.
  page->openPayUrl(std::exchange(page->payUrl_, QString()));
}

// Adds a mapping or changes the target of an existing one. The result speaks of the input only: a
// save started here goes on after the return and reports by its own toast.
bool GatewayRelayPageState::addMapping(const QString& clientModel, const QString& targetModel) {
  const QString client = clientModel.trimmed();
  if (client.isEmpty() || targetModel.isEmpty()) {
    n_.toasts.show(text("gateway_relay_add_mapping_incomplete"), true);
    return false;
  }
  if (!settings_) return true;
  // Works on a copy, so settings_ keeps its content until the save succeeds. With a to x and b to
  // y, adding a to z gives a to z, b to y; adding c to z puts c at the end.
  QList<QPair<QString, QString>> map = settings_->modelMap;
  bool replaced = false;
  for (auto& entry : map) {
    if (entry.first != client) continue;
    entry.second = targetModel;  // an existing entry keeps its place
    replaced = true;
  }
  if (!replaced) map.append({client, targetModel});
  saveSettings(std::nullopt, std::move(map));
  return true;
}

void GatewayRelayPageState::deleteMapping(const QString& clientModel) {
  if (!settings_) return;
  QList<QPair<QString, QString>> map = settings_->modelMap;
  // Compares the exact name and drops every entry that has it.
  map.removeIf([&](const QPair<QString, QString>& e) { return e.first == clientModel; });
  saveSettings(std::nullopt, std::move(map));
}

// ---------------------------------------------------------------- top-up

bool GatewayRelayPageState::submitTopUp(const QString& amount, int channelIndex) {
  // One order at a time: a second submit while one is under way is refused without a toast.
  if (submitting_) return false;
  const QString problem = topUpAmountProblem(amount);
  // Handled apart because its text has places for the limit and the currency; the other problem's
  // key is looked up as it is.
  if (problem == u"gateway_relay_amount_too_large") {
    n_.toasts.show(text("gateway_relay_amount_too_large")
                       .arg(QString::fromLatin1(kMaxTopUp), QString::fromLatin1(channelAt(channelIndex).currency)),
                   true);
    return false;
  }
  if (!problem.isEmpty()) {
    n_.toasts.show(n_.texts.text(problem), true);
    return false;
  }
  // Returning true means the order was started. How it ended comes later through topUpFinished.
  runTopUp(amount.trimmed(), channelIndex);
  return true;
}

// The amount is taken by value since the coroutine outlives the caller's string. The channel may
// be a reference, as it points into the constant table.
QCoro::Task<> GatewayRelayPageState::runTopUp(QString amount, int channelIndex) {
  const LivenessGuard alive = alive_.guard();
  const Channel& channel = channelAt(channelIndex);
  submitting_ = true;
  Q_EMIT changed();
  const std::optional<TopUpOrder> order =
      co_await n_.gateway.createTopUp(amount, QString::fromLatin1(channel.id), QString::fromLatin1(channel.currency));
  if (!alive) co_return;
  submitting_ = false;
  Q_EMIT changed();
  // An order without a payment address can't be paid, so it counts as failed like no order at all.
  if (!order || order->payUrl.isEmpty()) {
    n_.toasts.show(text("gateway_relay_topup_failed"), true);
    Q_EMIT topUpFinished(false);
    co_return;
  }
  // Stored before the signal, so that whoever reacts to topUpFinished(true) finds it in place for
  // runTopUpDialog().
  payUrl_ = order->payUrl;
  Q_EMIT topUpFinished(true);
}

void GatewayRelayPageState::openPayUrl(const QString& url) {
  // Only a secure web page is handed to the browser: a payment never goes
  // over plain http, a file or another program's scheme.
  if (!isOpenablePayUrl(url)) {
    n_.toasts.show(text("gateway_relay_pay_url_invalid"), true);
    return;
  }
  // Strict parsing gives an invalid URL for malformed text where the tolerant mode would try to
  // repair it. The outcome picks both the text and the error flag of the toast.
  const bool opened = n_.urls.openExternal(QUrl(url, QUrl::StrictMode));
  n_.toasts.show(text(opened ? "gateway_relay_pay_opened" : "gateway_relay_pay_open_failed"), !opened);
}

}  // namespace nolu

namespace nolu {

// ---------------------------------------------------------------- agents

void GatewayRelayPageState::toast(const QString& message, bool error) const { n_.toasts.show(message, error); }

// Replaces the agents, the enabled list and the names together, with one signal. No names means
// the connector is unknown and all supported agents stay; an empty map means it runs none and all
// are removed.
void GatewayRelayPageState::setAgents(QList<RelayAgent> agents, std::optional<QStringList> enabled,
                                      std::optional<QMap<QString, QString>> names) {
  // Supported agents, and with a known connector only those it runs here.
  agents.removeIf([&](const RelayAgent& a) { return !a.supported || (names && !names->contains(a.agentId)); });
  // The filter above reads the names, so they are moved into their member only after it.
  relayAgents_ = std::move(agents);
  relayEnabled_ = std::move(enabled);
  connectorNames_ = std::move(names);
  Q_EMIT changed();
}

// The pointer is good until setAgents() replaces the list. The callers therefore copy the agent
// into a coroutine parameter before any wait.
const RelayAgent* GatewayRelayPageState::agentWithId(const QString& agentId) const {
  for (const RelayAgent& a : relayAgents_)
    if (a.agentId == agentId) return &a;
  return nullptr;
}

// The first non-empty one counts: the user's pending choice, then the model the gateway holds for
// the agent, then the default. Empty when none is set, which makes enableRelay() ask.
QString GatewayRelayPageState::currentModelFor(const RelayAgent& agent) const {
  if (const QString chosen = modelByAgent_.value(agent.agentId); !chosen.isEmpty()) return chosen;
  if (!agent.relayModel.isEmpty()) return agent.relayModel;
  return settings_ ? settings_->defaultModel : QString();
}

QVariantList GatewayRelayPageState::agentRows() const {
  QVariantList rows;
  // The state is known only when both the enabled list and the names arrived; with either missing,
  // the row is offline and its switch off.
  const bool offline = !relayEnabled_ || !connectorNames_;
  for (const RelayAgent& a : relayAgents_) {
    // The enabled list holds connector names, not ids. For id "a1" with the connector name "bob",
    // the agent is on when the list contains "bob".
    const QString name = connectorNames_ ? connectorNames_->value(a.agentId) : QString();
    const bool on = !name.isEmpty() && relayEnabled_ && relayEnabled_->contains(name);
    const bool needsModel = relayNeedsModelChoice(a.clientType);
    const QString model = currentModelFor(a);
    rows.append(QVariantMap{
        {QStringLiteral("agentId"), a.agentId},
        {QStringLiteral("name"), a.agentName},
        {QStringLiteral("title"), text("gateway_relay_agent_title").arg(a.agentName, a.clientType)},
        {QStringLiteral("status"), text(offline ? "gateway_relay_agent_offline"
                                        : on    ? "gateway_relay_agent_on"
                                                : "gateway_relay_agent_off")},
        {QStringLiteral("on"), on},
        {QStringLiteral("busy"), busyAgents_.contains(a.agentName)},
        {QStringLiteral("offline"), offline},
        {QStringLiteral("needsModel"), needsModel},
        {QStringLiteral("modelLine"), !needsModel       ? QString()
                                      : model.isEmpty() ? text("gateway_relay_model_unset")
                                                        : text("gateway_relay_model_selected").arg(model)}});
  }
  return rows;
}

void GatewayRelayPageState::loadAgents() { loadAgentsNow(); }

QCoro::Task<> GatewayRelayPageState::loadAgentsNow() {
  // A load already under way serves this call too, so a change of tab during it sends no second
  // set of requests.
  if (agentsLoading_) co_return;
  const LivenessGuard alive = alive_.guard();
  agentsLoading_ = true;
  Q_EMIT changed();
  auto agents = n_.gateway.fetchRelayAgents();
  auto enabled = n_.connector.fetchRelayEnabledAgentNames();
  auto connectorAgents = n_.connector.fetchConnectorAgents();
  QList<RelayAgent> a = co_await std::move(agents);
  std::optional<QStringList> e = co_await std::move(enabled);
  const std::optional<QList<Json>> c = co_await std::move(connectorAgents);
  if (!alive) co_return;
  // Cleared before setAgents(), whose signal then announces the end of loading as well.
  agentsLoading_ = false;
  setAgents(std::move(a), std::move(e), connectorNamesFrom(c));
}

void GatewayRelayPageState::toggleRelay(const QString& agentId, bool on) {
  if (const RelayAgent* a = agentWithId(agentId)) toggleRelayNow(*a, on);
}

// Switches one agent on or off and marks it busy meanwhile; a second toggle of a busy agent is
// dropped. The agent is a copy, because the list may be replaced during the waits.
QCoro::Task<> GatewayRelayPageState::toggleRelayNow(RelayAgent agent, bool on) {
  if (busyAgents_.contains(agent.agentName)) co_return;
  // The connector is addressed by its own name for the agent, so without an entry here the agent
  // can't be switched from this page.
  const std::optional<QString> name = connectorNames_ && connectorNames_->contains(agent.agentId)
                                          ? std::optional(connectorNames_->value(agent.agentId))
                                          : std::nullopt;
  if (!name) {
    toast(text("gateway_relay_agent_not_local"), true);
    co_return;
  }
  const LivenessGuard alive = alive_.guard();
  busyAgents_.insert(agent.agentName);
  Q_EMIT changed();
  const bool done = on ? co_await enableRelay(agent, *name, false) : co_await disableRelay(agent, *name);
  if (!alive) co_return;
  busyAgents_.remove(agent.agentName);
  Q_EMIT changed();
  // The switch is drawn from the connector's enabled list, so success shows only after a fresh
  // load. A failure changed nothing in that list and needs none.
  if (done) co_await refreshNow();
}

namespace {
QUrl pickerDialog() { return QUrl(QStringLiteral("qrc:/Nolu/System/qml/GatewayModelPickerDialog.qml")); }
}  // namespace

// No value when the dialog gave no answer or the page is gone; callers must test for an empty text
// besides.
QCoro::Task<std::optional<QString>> GatewayRelayPageState::pickAgentModel(QString agentName) {
  const LivenessGuard alive = alive_.guard();
  QVariantMap properties{{QStringLiteral("page"), QVariant::fromValue(this)},
                         {QStringLiteral("title"), text("gateway_relay_pick_agent_model").arg(agentName)}};
  const std::optional<QVariant> chosen = co_await n_.dialogs.showAppDialog(pickerDialog(), properties);
  if (!alive || !chosen) co_return std::nullopt;
  co_return chosen->toString();
}

// Settles the model, then takes one of two routes to switch the relay on. The reissue flag changes
// only the wording of failure toasts: true when the model of an agent already on is being changed.
QCoro::Task<bool> GatewayRelayPageState::enableRelay(RelayAgent agent, QString connectorName, bool reissue) {
  const LivenessGuard alive = alive_.guard();
  QString model;
  if (relayNeedsModelChoice(agent.clientType)) {
    model = currentModelFor(agent);
    if (model.isEmpty()) {
      const std::optional<QString> chosen = co_await pickAgentModel(agent.agentName);
      if (!alive) co_return false;
      if (!chosen || chosen->isEmpty()) {
        toast(text("gateway_relay_need_model"), true);
        co_return false;
      }
      model = *chosen;
      // Remembered before the switch-on is tried, so that after a failure the next try uses this
      // model without asking again. relayTurnedOn() drops it on success.
      modelByAgent_.insert(agent.agentId, model);
      Q_EMIT changed();
    }
  }
  // A connector without the switch gets a credential directly; one with it is asked first and may
  // still answer that it needs a key.
  if (n_.connector.connectorSupportsRelaySwitch())
    co_return co_await enableRelayViaConnector(std::move(agent), std::move(connectorName), std::move(model), reissue);
  co_return co_await applyRelayCredential(std::move(agent), std::move(connectorName), std::move(model), reissue);
}

namespace {
// The reason of a failed switch-on: what the connector said, else a fallback.
QString reasonOr(const QString& reason, const QString& fallback) { return reason.isEmpty() ? fallback : reason; }
}  // namespace

// The connector relays the agent now (by the switch or by its credential):
// the chosen model is no longer pending, and the toast says how it went.
void GatewayRelayPageState::relayTurnedOn(const RelayAgent& agent, const QString& model, bool busy) {
  // From here on the model comes from the agent's own data, which the callers' refresh brings up
  // to date.
  modelByAgent_.remove(agent.agentId);
  Q_EMIT changed();
  // The busy notice goes before the one naming the model, so a busy agent's toast leaves the model
  // out.
  if (busy)
    toast(text("gateway_relay_enabled_busy").arg(agent.agentName), false);
  else if (!model.isEmpty())
    toast(text("gateway_relay_enabled_with_model").arg(agent.agentName, model), false);
  else
    toast(text("gateway_relay_enabled").arg(agent.agentName), false);
}

QCoro::Task<bool> GatewayRelayPageState::enableRelayViaConnector(RelayAgent agent, QString connectorName, QString model,
                                                                 bool reissue) {
  const LivenessGuard alive = alive_.guard();
  const RelayToggleResult result = co_await n_.connector.setRelayEnabled(connectorName, true, model);
  if (!alive) co_return false;
  // Worked out once, straight after the call it belongs to, before a further request can change
  // the connector's error text.
  const QString reason = reasonOr(n_.connector.errorText(), text("gateway_relay_no_credential"));
  switch (result) {
    case RelayToggleResult::Ok:
    case RelayToggleResult::OkButBusy:
      relayTurnedOn(agent, model, result == RelayToggleResult::OkButBusy);
      co_return true;
    // The connector has no usable key for the agent, so the work goes on with issuing one, and
    // that route's result becomes this one's.
    case RelayToggleResult::NeedsKey:
      co_return co_await applyRelayCredential(std::move(agent), std::move(connectorName), std::move(model), reissue);
    case RelayToggleResult::Offline:
      toast(text(reissue ? "gateway_relay_reissue_offline" : "gateway_relay_connector_offline"), true);
      co_return false;
    case RelayToggleResult::WsOffline:
      toast(text("gateway_relay_ws_offline"), true);
      co_return false;
    case RelayToggleResult::CredentialTimeout:
      toast(reissue ? text("gateway_relay_reissue_failed_detail").arg(text("gateway_relay_credential_timeout"))
                    : text("gateway_relay_credential_timeout"),
            true);
      co_return false;
    case RelayToggleResult::Cancelled:
      toast(text("gateway_relay_toggle_cancelled"), true);
      co_return false;
    case RelayToggleResult::UnsupportedServer:
      toast(text("gateway_relay_server_unsupported"), true);
      co_return false;
    case RelayToggleResult::CredentialFailed:
      // A reissue's credential failure names the reissue; other failures
      // name the switch-on.
      toast(text(reissue ? "gateway_relay_reissue_failed_detail" : "gateway_relay_enable_failed_detail").arg(reason),
            true);
      co_return false;
    case RelayToggleResult::Failed:
      toast(text("gateway_relay_enable_failed_detail").arg(reason), true);
      co_return false;
  }
  co_return false;
}

// Has the gateway issue a credential for the agent, then pushes it to the connector. Both steps
// must succeed: a refused issue shows the gateway's reason, a failed push its own text.
QCoro::Task<bool> GatewayRelayPageState::applyRelayCredential(RelayAgent agent, QString connectorName, QString model,
                                                              bool reissue) {
  const LivenessGuard alive = alive_.guard();
  std::optional<RelayCredential> credential = co_await n_.gateway.issueRelayCredential(agent.agentId, model);
  if (!alive) co_return false;
  if (!credential) {
    toast(text(reissue ? "gateway_relay_reissue_failed_detail" : "gateway_relay_enable_failed_detail")
              .arg(reasonOr(n_.gateway.lastError(), text("gateway_relay_no_credential"))),
          true);
    co_return false;
  }
  // Filled by position, and the fields take plain texts, so two swapped lines could still compile:
  // the model stands between the two base addresses. The key is moved out and must not be read
  // from the credential afterwards.
  RelayCredentialPush push{connectorName,
                           agent.agentId,
                           credential->anthropicBaseUrl,
                           model,
                           credential->openaiBaseUrl,
                           std::move(credential->virtualKey)};
  const RelayCredentialPushResult result = co_await n_.connector.setRelayCredential(std::move(push));
  if (!alive) co_return false;
  switch (result) {
    case RelayCredentialPushResult::Ok:
    case RelayCredentialPushResult::OkButBusy:
      relayTurnedOn(agent, model, result == RelayCredentialPushResult::OkButBusy);
      co_return true;
    case RelayCredentialPushResult::Offline:
      toast(text(reissue ? "gateway_relay_reissue_offline" : "gateway_relay_connector_offline"), true);
      co_return false;
    case RelayCredentialPushResult::Failed:
      toast(text(reissue ? "gateway_relay_reissue_apply_failed" : "gateway_relay_enable_apply_failed"), true);
      co_return false;
  }
  co_return false;
}

// Switching off needs no model and no credential. A busy agent still counts as success, and
// results other than being offline share one failure text.
QCoro::Task<bool> GatewayRelayPageState::disableRelay(RelayAgent agent, QString connectorName) {
  const LivenessGuard alive = alive_.guard();
  const RelayToggleResult result = co_await n_.connector.setRelayEnabled(connectorName, false);
  if (!alive) co_return false;
  switch (result) {
    case RelayToggleResult::Ok:
      toast(text("gateway_relay_disabled_own_account").arg(agent.agentName), false);
      co_return true;
    case RelayToggleResult::OkButBusy:
      toast(text("gateway_relay_disabled_busy").arg(agent.agentName), false);
      co_return true;
    case RelayToggleResult::Offline:
      toast(text("gateway_relay_connector_offline"), true);
      co_return false;
    default:
      toast(text("gateway_relay_disable_failed"), true);
      co_return false;
  }
}

void GatewayRelayPageState::chooseAgentModel(const QString& agentId) {
  if (const RelayAgent* a = agentWithId(agentId)) chooseAgentModelNow(*a);
}

// Lets the user pick another model. For an agent that is off the choice is only kept; for one that
// is on the relay is switched on again with the new model, and the former choice comes back if
// that fails.
QCoro::Task<> GatewayRelayPageState::chooseAgentModelNow(RelayAgent agent) {
  if (busyAgents_.contains(agent.agentName)) co_return;
  const LivenessGuard alive = alive_.guard();
  const std::optional<QString> chosen = co_await pickAgentModel(agent.agentName);
  // Picking the model already in force ends here, without a request.
  if (!alive || !chosen || chosen->isEmpty() || *chosen == currentModelFor(agent)) co_return;
  const QString name = connectorNames_ ? connectorNames_->value(agent.agentId) : QString();
  const bool on = !name.isEmpty() && relayEnabled_ && relayEnabled_->contains(name);
  if (!on) {
    // Used at the next switch-on; nothing is sent now.
    modelByAgent_.insert(agent.agentId, *chosen);
    Q_EMIT changed();
    co_return;
  }
  // No value means there was no pending choice, which is restored by removing the entry and not by
  // storing an empty one.
  const std::optional<QString> previous =
      modelByAgent_.contains(agent.agentId) ? std::optional(modelByAgent_.value(agent.agentId)) : std::nullopt;
  // Must be stored before enableRelay(), which asks currentModelFor() for the model and would
  // otherwise send the former one.
  modelByAgent_.insert(agent.agentId, *chosen);
  busyAgents_.insert(agent.agentName);
  Q_EMIT changed();
  const bool done = co_await enableRelay(agent, name, true);
  if (!alive) co_return;
  busyAgents_.remove(agent.agentName);
  // After success relayTurnedOn() has already removed the pending choice, so only a failure has
  // something to undo.
  if (!done) {
    if (previous)
      modelByAgent_.insert(agent.agentId, *previous);
    else
      modelByAgent_.remove(agent.agentId);
  }
  Q_EMIT changed();
  // Loads anew after a failure too, unlike toggleRelayNow(), so the rows show what gateway and
  // connector now report.
  co_await refreshNow();
}

}  // namespace nolu
