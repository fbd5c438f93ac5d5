/*
 * Turns operations on the gateway's REST service into requests and their replies into records.
 * Each operation ends up in `call`, which judges the reply's envelope and hands back its `data`;
 * the list readers get there through `list`, which adds the paging and converts item by item.
 * Parser and record builders come from GatewayRecords. `lastError_` is the one result kept between
 * calls, and issueRelayCredential alone writes it.
 */
#include "system/gateway/GatewayApi.h"

#include "core/http/HttpClient.h"

#include <QUrl>

namespace nolu {

// toPercentEncoding encodes a slash too, so the id `a/b` gives `/gateway/agents/a%2Fb/provider`
// and adds no segment. Its output is plain ASCII, hence fromLatin1.
QString GatewayApi::agentPath(const QString& agentId, const char* what) {
  return QStringLiteral("/gateway/agents/") + QString::fromLatin1(QUrl::toPercentEncoding(agentId)) + u'/' +
         QLatin1String(what);
}

QCoro::Task<std::optional<Json>> GatewayApi::call(HttpRequest request, QString* msg) {
  request.responseType = ResponseType::Bytes;
  // Replies with an error status are wanted as results, so that `msg` can be read from their body;
  // the status itself is checked further down.
  request.acceptAllStatuses = true;
  const HttpResult result = co_await client_.send(std::move(request));
  if (!result.ok()) {
    const HttpError& e = result.error();
    // A failed send can still carry a response. If its body is not JSON it parses to null, and
    // gatewayText then gives an empty text.
    if (msg && e.response) *msg = gatewayText(parseJsonKeepingNumberText(e.response->body), "msg");
    co_return std::nullopt;
  }
  const HttpResponse& r = result.response();
  const Json body = parseJsonKeepingNumberText(r.body);
  if (msg && body.is_object()) *msg = gatewayText(body, "msg");
  const auto code = body.is_object() ? body.find("code") : body.end();
  // `code` has to be a JSON integer: the text "0" fails, and so does 0.0, which the parser has
  // turned into a string.
  const bool zero = body.is_object() && code != body.end() && code->is_number_integer() && code->get<qint64>() == 0;
  if (r.statusCode != 200 || !zero) co_return std::nullopt;
  // `msg` was filled before the verdict was known; clearing it keeps a success from leaving a
  // reason behind.
  if (msg) msg->clear();
  const auto data = body.find("data");
  // A success without `data` gives a null Json, not none, so saveRelaySettings and
  // setAgentProvider still see a value and return true. Callers that need an object test for it
  // themselves.
  co_return data == body.end() ? Json() : *data;
}

// A failed call and a reply without `items` both end in an empty list, so the caller cannot tell
// them apart. A paged list asks for page 1 with 20 items and reads no further.
template <class Record>
QCoro::Task<QList<Record>> GatewayApi::list(QString path, bool paged, Record (*from)(const Json&)) {
  HttpRequest request = HttpRequest::get(path);
  if (paged)
    request.query = {{QStringLiteral("page"), QStringLiteral("1")},
                     {QStringLiteral("page_size"), QStringLiteral("20")}};
  const std::optional<Json> data = co_await call(std::move(request));
  QList<Record> out;
  if (!data || !data->is_object()) co_return out;
  const auto items = data->find("items");
  if (items == data->end() || items->is_null()) co_return out;
  if (!items->is_array()) co_return {};
  for (const Json& item : *items) {
    if (!item.is_object()) co_return {};  // one bad item fails the list
    out.append(from(item));
  }
  co_return out;
}

QCoro::Task<std::optional<WalletBalance>> GatewayApi::fetchWallet() {
  const std::optional<Json> data = co_await call(HttpRequest::get(QStringLiteral("/gateway/wallet")));
  if (!data || !data->is_object()) co_return std::nullopt;
  // The balance sits one level down, in `data.wallet`; a missing wallet gives none, not a balance
  // of 0.
  const auto wallet = data->find("wallet");
  if (wallet == data->end() || !wallet->is_object()) co_return std::nullopt;
  co_return walletBalanceFrom(*wallet);
}

QCoro::Task<QList<WalletTopUp>> GatewayApi::fetchTopUps() {
  co_return co_await list<WalletTopUp>(QStringLiteral("/gateway/wallet/topups"), true, &walletTopUpFrom);
}

QCoro::Task<QList<WalletLedgerEntry>> GatewayApi::fetchLedger() {
  co_return co_await list<WalletLedgerEntry>(QStringLiteral("/gateway/wallet/ledger"), true, &walletLedgerEntryFrom);
}

QCoro::Task<QList<GatewayModel>> GatewayApi::fetchModels() {
  co_return co_await list<GatewayModel>(QStringLiteral("/gateway/models"), false, &gatewayModelFrom);
}

QCoro::Task<QList<RelayAgent>> GatewayApi::fetchRelayAgents() {
  co_return co_await list<RelayAgent>(QStringLiteral("/gateway/agents"), false, &relayAgentFrom);
}

QCoro::Task<std::optional<RelaySettings>> GatewayApi::fetchRelaySettings() {
  const std::optional<Json> data = co_await call(HttpRequest::get(QStringLiteral("/gateway/relay-settings")));
  if (!data || !data->is_object()) co_return std::nullopt;
  co_return relaySettingsFrom(*data);
}

QCoro::Task<bool> GatewayApi::saveRelaySettings(QString defaultModel, QList<QPair<QString, QString>> modelMap) {
  Json map = Json::object();
  // A model named twice keeps its last target, as the later assignment overwrites the earlier.
  for (const auto& [from, to] : modelMap) map[from.toStdString()] = to.toStdString();
  const Json body = {{"default_model", defaultModel.toStdString()}, {"model_map", map}};
  co_return (co_await call(HttpRequest::put(QStringLiteral("/gateway/relay-settings"), body))).has_value();
}

QCoro::Task<std::optional<RelayCredential>> GatewayApi::issueRelayCredential(QString agentId, QString model) {
  // Cleared before the request, so that a reason from an earlier failure does not outlast it.
  lastError_.clear();
  Json body = Json::object();
  if (!model.isEmpty()) body["model"] = model.toStdString();
  QString msg;
  const std::optional<Json> data = co_await call(HttpRequest::post(agentPath(agentId, "relay-credential"), body), &msg);
  if (data && data->is_object()) co_return relayCredentialFrom(*data);
  // Also reached when the reply succeeded but its data is no object; `call` has then emptied
  // `msg`, and no reason is left.
  lastError_ = msg;
  co_return std::nullopt;
}

QCoro::Task<bool> GatewayApi::setAgentProvider(QString agentId) {
  co_return (co_await call(HttpRequest::withMethod("POST", agentPath(agentId, "provider")))).has_value();
}

QCoro::Task<std::optional<TopUpOrder>> GatewayApi::createTopUp(QString amount, QString channel, QString currency) {
  const Json body = {{"amount", amount.trimmed().toStdString()},
                     {"currency", currency.toStdString()},
                     {"channel", channel.toStdString()}};
  const std::optional<Json> data = co_await call(HttpRequest::post(QStringLiteral("/gateway/wallet/topup"), body));
  if (!data || !data->is_object()) co_return std::nullopt;
  co_return topUpOrderFrom(*data);
}

}  // namespace nolu
