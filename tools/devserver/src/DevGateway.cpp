/*
 * Answers the /gateway/ routes from per-user records held in memory, wrapping each reply in a JSON
 * envelope of code, msg and data. A request first meets any failure scripted for its path, then
 * the user's record is looked up, the body parsed and the routes tried in turn, ending in a 404.
 * Records are created and seeded on first use, so routes, test controls and restoring work on the
 * same ones. User records and the order counter are saved and restored; scripted failures and
 * recorded requests are not.
 */
#include "DevGateway.h"

#include "DevJsonText.h"
#include "DevStateJson.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace nolu::dev {

namespace {

using Json = nlohmann::ordered_json;

// The envelope is joined by hand because dataText is already JSON and must go out byte for byte;
// it has to be a complete JSON value, such as "null". Only msg passes through dump(), which quotes
// and escapes it.
QByteArray gatewayEnvelope(qint64 code, const QString& msg, const QByteArray& dataText) {
  return "{\"code\":" + QByteArray::number(code) +
         ",\"msg\":" + QByteArray::fromStdString(Json(msg.toStdString()).dump()) + ",\"data\":" + dataText + "}";
}

DevHttpResponse gatewayOk(const QByteArray& dataText) {
  return DevHttpResponse::json(200, gatewayEnvelope(0, "ok", dataText));
}
DevHttpResponse gatewayOk(const Json& data) { return gatewayOk(QByteArray::fromStdString(data.dump())); }

// A decimal text as a JSON number literal (0 when it is none).
QByteArray gatewayNumber(const QString& decimal) {
  // "12.50", "-3" and "1e-7" pass and are returned unchanged; "", ".5" and "+1" do not match and
  // become 0, so the reply still parses as JSON.
  static const QRegularExpression shape(QStringLiteral(R"(^-?\d+(\.\d+)?([eE][+-]?\d+)?$)"));
  return shape.match(decimal).hasMatch() ? decimal.toUtf8() : QByteArrayLiteral("0");
}

// Items whose amount fields are decimal texts, written as numbers.
QByteArray gatewayItems(const QList<Json>& items, const char* amountKey) {
  // The amount is swapped for a marker text, the item dumped, and the marker then replaced by the
  // literal. Storing a double instead would let dump() choose the digits, for example 1e-07 for
  // "0.0000001".
  QByteArray out = "{\"items\":[";
  for (int i = 0; i < items.size(); ++i) {
    Json copy = items[i];
    const QString amount = textOf(copy, amountKey);
    copy[amountKey] = "@AMOUNT@";
    QByteArray text = QByteArray::fromStdString(copy.dump());
    // The quotes belong to the searched text, so they vanish with the marker: "cost":"@AMOUNT@"
    // becomes "cost":0.0000001, a number and not a text.
    text.replace("\"@AMOUNT@\"", gatewayNumber(amount));
    out += (i ? "," : "") + text;
  }
  // There is no real paging: the whole list goes out as page 1, whatever page the request asks
  // for.
  return out + "],\"page\":1,\"page_size\":20}";
}

}  // namespace

DevGateway::DevGateway(std::function<QList<AgentInfo>(const QString& userId)> agentsOf)
    : agentsOf_(std::move(agentsOf)) {}

// Even a read such as balanceOf creates the record. References handed out stay valid when other
// users are added, because std::map does not move its elements.
DevGateway::UserState& DevGateway::user(const QString& id) {
  auto it = users_.find(id);
  if (it != users_.end()) return it->second;
  UserState s;
  // The seeded amounts differ in shape, "10.00" with trailing zeros and "5" without a fraction,
  // and one payment channel is empty. A client sees each of these forms in a fresh account.
  s.topUps = {Json{{"credited_amount", "10.00"}, {"payment_channel", "card"}, {"created_at", "2026-12-01 09:30"}},
              Json{{"credited_amount", "5"}, {"payment_channel", ""}, {"created_at", "2026-11-20 18:02"}}};
  s.ledger = {Json{{"provider", "anthropic"},
                   {"model", "claude-sonnet-4-5"},
                   {"cost", "0.0123"},
                   {"status", "ok"},
                   {"created_at", "2026-12-02 10:00"}},
              Json{{"provider", "openai"},
                   {"model", "gpt-5"},
                   {"cost", "0.0000001"},
                   {"status", "failed"},
                   {"created_at", "2026-12-02 10:05"}}};
  return users_.emplace(id, std::move(s)).first->second;
}

// One failure is held per path; scripting the same path again before it is used replaces the
// earlier one. The path must equal the one given to route(), such as "/gateway/wallet".
void DevGateway::failNext(const QString& path, int status, qint64 code, const QString& msg) {
  failures_.insert(path, {status, code, msg});
}

DevHttpResponse DevGateway::route(const QString& path, const DevHttpRequest& request, const QString& userId) {
  // The failure is checked before anything else, so a failed request changes no user record and is
  // not added to the recorded requests. It applies to the path whatever the method or user.
  if (const auto f = failures_.constFind(path); f != failures_.constEnd()) {
    // Copied first, because remove() destroys the entry that f points to.
    const Failure failure = *f;
    failures_.remove(path);
    return DevHttpResponse::json(failure.status, gatewayEnvelope(failure.code, failure.msg, "null"));
  }
  UserState& u = user(userId);
  const QByteArray& method = request.method;
  // With exceptions switched off, an empty or malformed body gives a discarded value instead of
  // throwing. That value is not an object, so the routes below test is_object() before reading
  // fields.
  const Json body = Json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
  if (path == u"/gateway/wallet" && method == "GET")
    return gatewayOk("{\"wallet\":{\"id\":\"w-" + userId.toUtf8() + "\",\"balance\":" + gatewayNumber(u.balance) +
                     "}}");
  if (path == u"/gateway/wallet/topups" && method == "GET") return gatewayOk(gatewayItems(u.topUps, "credited_amount"));
  if (path == u"/gateway/wallet/ledger" && method == "GET") return gatewayOk(gatewayItems(u.ledger, "cost"));
  if (path == u"/gateway/models" && method == "GET") {
    // Sent as raw text to keep the digits as written. Parsed and dumped again, 15.000000 would
    // come out as 15.0.
    return gatewayOk(QByteArrayLiteral(
        R"({"items":[{"provider":"anthropic","model":"claude-sonnet-4-5","input_price_per_m":3,"output_price_per_m":15.000000},)"
        R"({"provider":"openai","model":"gpt-5","input_price_per_m":1.25,"output_price_per_m":10},)"
        R"({"provider":"qwen","model":"qwen3-coder","input_price_per_m":0.150000,"output_price_per_m":2.5000004}]})"));
  }
  if (path == u"/gateway/relay-settings" && method == "GET") {
    Json map = Json::object();
    for (const auto& [k, v] : u.modelMap) map[k.toStdString()] = v.toStdString();
    return gatewayOk(Json{{"default_model", u.defaultModel.toStdString()}, {"model_map", map}});
  }
  if (path == u"/gateway/relay-settings" && method == "PUT") {
    if (!body.is_object()) return DevHttpResponse::json(400, gatewayEnvelope(400, "bad body", "null"));
    u.defaultModel = textOf(body, "default_model");
    // The map is replaced as a whole: the old pairs go even when the body has no model_map.
    u.modelMap.clear();
    // The type test also proves that the key exists, which operator[] on a const object requires.
    // A target that is not a text is kept as an empty one.
    if (body.value("model_map", Json()).is_object())
      for (const auto& [k, v] : body["model_map"].items())
        u.modelMap.append(
            {QString::fromStdString(k), v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString()});
    return gatewayOk(Json(nullptr));
  }
  if (path == u"/gateway/agents" && method == "GET") {
    Json items = Json::array();
    // The callback may be unset; the list is then empty rather than the call throwing.
    for (const AgentInfo& a : agentsOf_ ? agentsOf_(userId) : QList<AgentInfo>()) {
      // Provider types 2 and 3 are listed, but only type 3 is marked as supported.
      if (a.providerType != 2 && a.providerType != 3) continue;
      // An agent counts as configured once relay-credential has stored a model for it; until then
      // relay_model is empty.
      items.push_back({{"agent_id", a.id.toStdString()},
                       {"agent_name", a.name.toStdString()},
                       {"client_type", a.clientType.toStdString()},
                       {"supported", a.providerType == 3},
                       {"configured", u.relayModels.contains(a.id)},
                       {"relay_model", u.relayModels.value(a.id).toStdString()}});
    }
    return gatewayOk(Json{{"items", items}});
  }
  if (path == u"/gateway/wallet/topup" && method == "POST") {
    // Recorded before the check, so tests also see bodies that are refused.
    topUpRequests_.append(body);
    // The amount must be a text: {"amount":"5"} is accepted, {"amount":5} is refused. The refusal
    // travels with HTTP status 200, so a client has to read the envelope's code.
    if (!body.is_object() || !body.value("amount", Json()).is_string())
      return DevHttpResponse::json(200, gatewayEnvelope(4001, "amount must be a decimal text", "null"));
    // Orders are numbered from 1 across all users, and the pay link is payBase_ with that number
    // added. Neither the balance nor the top-up list changes here.
    const QString id = QString::number(++orders_);
    return gatewayOk(Json{{"topup_order_id", id.toStdString()}, {"pay_url", (payBase_ + id).toStdString()}});
  }
  // /gateway/agents/<id>/relay-credential and /provider; the id is one
  // encoded segment of the path as sent.
  static const QRegularExpression agentRoute(
      QStringLiteral(R"(^/v1/gateway/agents/([^/]+)/(relay-credential|provider)$)"));
  // Matched against the raw path, which still has the /v1 prefix and its percent signs. An id
  // "a/b" arrives as "a%2Fb", fits in one segment and is decoded only after the match; in a
  // decoded path it would look like two segments.
  const QRegularExpressionMatch m = agentRoute.match(QString::fromUtf8(request.rawPath));
  if (m.hasMatch() && method == "POST") {
    const QString agentId = QUrl::fromPercentEncoding(m.captured(1).toUtf8());
    // The id must belong to one of this user's own agents; otherwise nothing is recorded or
    // stored.
    bool known = false;
    for (const AgentInfo& a : agentsOf_ ? agentsOf_(userId) : QList<AgentInfo>()) known = known || a.id == agentId;
    if (!known) return DevHttpResponse::json(200, gatewayEnvelope(404, "agent not found", "null"));
    if (m.captured(2) == u"provider") {
      // The switch is only noted for tests through providerSwitches(); no user state changes.
      providerSwitches_.append(agentId);
      return gatewayOk(Json(nullptr));
    }
    credentialRequests_.append(Json{{"agent_id", agentId.toStdString()}, {"body", body}});
    const QString model = body.is_object() ? textOf(body, "model") : QString();
    // The default is resolved now and stored as text, so a later change of the default model
    // leaves agents that are already configured as they were.
    u.relayModels.insert(agentId, model.isEmpty() ? u.defaultModel : model);
    // The reference points into the map, so filling it also stores the key. The first request
    // makes it and later ones for the same agent return the same key.
    QString& key = keys_[agentId];
    if (key.isEmpty()) key = QStringLiteral("vk-") + QString::number(QRandomGenerator::global()->generate64(), 16);
    return gatewayOk(Json{{"virtual_key", key.toStdString()},
                          {"anthropic_base_url", "https://gateway.example.test/anthropic"},
                          {"openai_base_url", "https://gateway.example.test/openai/v1"}});
  }
  return DevHttpResponse::json(404, gatewayEnvelope(404, "not found", "null"));
}

// ---------------------------------------------------------------- state

void DevGateway::saveState(DevStateRows& rows) const {
  const auto array = [](const QList<Json>& items) {
    Json out = Json::array();
    for (const Json& item : items) out.push_back(item);
    return out;
  };
  for (const auto& [id, u] : users_) {
    Json map = Json::array();
    // Pairs in an array keep the order of the list; restoreState accepts exactly this shape of two
    // texts.
    for (const auto& [client, target] : u.modelMap) map.push_back(Json::array({jsStr(client), jsStr(target)}));
    Json relay = Json::object();
    for (auto it = u.relayModels.constBegin(); it != u.relayModels.constEnd(); ++it)
      relay[jsStr(it.key())] = jsStr(it.value());
    rows[QStringLiteral("user/") + id] = Json{{"balance", jsStr(u.balance)}, {"topups", array(u.topUps)},
                                              {"ledger", array(u.ledger)},   {"default_model", jsStr(u.defaultModel)},
                                              {"model_map", std::move(map)}, {"relay_models", std::move(relay)}};
  }
  // One counter serves all users, so it has a row of its own.
  rows[QStringLiteral("main")] = Json{{"orders", orders_}};
}

void DevGateway::restoreState(const DevStateRows& rows) {
  for (const auto& [key, value] : rows) {
    if (key == u"main") {
      // Keeps the larger count, so order ids already given out are not used again: a saved 7 makes
      // the next order 8.
      orders_ = qMax(orders_, int(jsInt(value, "orders", orders_)));
      continue;
    }
    if (!key.startsWith(u"user/") || !value.is_object()) continue;
    // user() seeds the record first and the fields in the row then replace the seeds. A row
    // without "ledger" keeps the two seeded entries, while an empty array clears them.
    UserState& u = user(key.mid(5));
    if (value.contains("balance")) u.balance = jsText(value, "balance");
    if (value.value("topups", Json()).is_array())
      u.topUps = QList<Json>(value["topups"].begin(), value["topups"].end());
    if (value.value("ledger", Json()).is_array())
      u.ledger = QList<Json>(value["ledger"].begin(), value["ledger"].end());
    if (value.contains("default_model")) u.defaultModel = jsText(value, "default_model");
    if (value.value("model_map", Json()).is_array()) {
      u.modelMap.clear();
      // A malformed pair is skipped and the rest are still read.
      for (const Json& pair : value["model_map"])
        if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
          u.modelMap.append(
              {QString::fromStdString(pair[0].get<std::string>()), QString::fromStdString(pair[1].get<std::string>())});
    }
    if (value.value("relay_models", Json()).is_object()) {
      u.relayModels.clear();
      for (const auto& [agent, model] : value["relay_models"].items())
        if (model.is_string()) u.relayModels.insert(QString::fromStdString(agent), QString::fromStdString(model));
    }
  }
}

}  // namespace nolu::dev
