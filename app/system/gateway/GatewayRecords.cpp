/*
 * Turns reply bodies of the gateway into its records. parseJsonKeepingNumberText builds the Json
 * with fractions held as strings, and the record builders read their fields from it through
 * gatewayText, which supplies a fallback for a missing one. A fractional amount thus stays text
 * from the body to the record. isOpenablePayUrl stands apart and judges a link such as the one in
 * a TopUpOrder.
 */
#include "system/gateway/GatewayRecords.h"

#include <QUrl>

namespace nolu {

namespace {

// The document builder of nlohmann, with fraction and exponent numbers kept
// as the text they were written with.
class NumberTextParser final : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  // `false` turns exceptions off: a syntax error is recorded instead and shows in is_errored.
  explicit NumberTextParser(Json& root) : json_sax_dom_parser(root, false) {}
  // Hides the base's (sax_parse calls it on this type).
  bool number_float(number_float_t, const string_t& text) {
    // The base's string handler takes a non-const reference, hence the copy. A 0.10 in the body is
    // stored as "0.10" with its last zero; integers too large for 64 bits arrive here as well.
    string_t copy = text;
    return string(copy);
  }
};

}  // namespace

Json parseJsonKeepingNumberText(const QByteArray& body) {
  Json root;
  NumberTextParser parser(root);
  // On an error the half-built root is dropped, so a caller gets null and not part of a document.
  if (!Json::sax_parse(body.constBegin(), body.constEnd(), &parser) || parser.is_errored()) return Json();
  return root;
}

QString gatewayText(const Json& object, const char* key, const QString& fallback) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  // Integers, booleans and nested values get here. A fraction is already a string and has returned
  // above, so it comes out without quotes.
  return QString::fromStdString(it->dump());
}

WalletBalance walletBalanceFrom(const Json& o) { return {gatewayText(o, "balance", QStringLiteral("0"))}; }

// The values are matched to the fields by position, and the fields are all QString: reordering the
// struct would swap values without a compile error. The same goes for the other builders that
// return a braced list of several fields.
WalletTopUp walletTopUpFrom(const Json& o) {
  return {gatewayText(o, "credited_amount", QStringLiteral("0")), gatewayText(o, "payment_channel"),
          gatewayText(o, "created_at")};
}

WalletLedgerEntry walletLedgerEntryFrom(const Json& o) {
  return {gatewayText(o, "provider"), gatewayText(o, "model"), gatewayText(o, "cost", QStringLiteral("0")),
          gatewayText(o, "status"), gatewayText(o, "created_at")};
}

GatewayModel gatewayModelFrom(const Json& o) {
  return {gatewayText(o, "provider"), gatewayText(o, "model"), gatewayText(o, "input_price_per_m", QStringLiteral("0")),
          gatewayText(o, "output_price_per_m", QStringLiteral("0"))};
}

RelaySettings relaySettingsFrom(const Json& o) {
  RelaySettings s;
  s.defaultModel = gatewayText(o, "default_model");
  const auto map = o.is_object() ? o.find("model_map") : o.end();
  if (o.is_object() && map != o.end() && map->is_object()) {
    for (const auto& [k, v] : map->items()) {
      const QString key = QString::fromStdString(k);
      // A null value becomes empty and its pair is dropped below; a number such as 7 is kept as
      // "7".
      const QString value = v.is_string() ? QString::fromStdString(v.get<std::string>())
                                          : (v.is_null() ? QString() : QString::fromStdString(v.dump()));
      if (!key.isEmpty() && !value.isEmpty()) s.modelMap.append({key, value});
    }
  }
  return s;
}

RelayAgent relayAgentFrom(const Json& o) {
  RelayAgent a;
  a.agentId = gatewayText(o, "agent_id");
  a.agentName = gatewayText(o, "agent_name");
  a.clientType = gatewayText(o, "client_type");
  const auto supported = o.is_object() ? o.find("supported") : o.end();
  // Just the JSON value true counts: the text "true" or a 1 leaves the agent unsupported.
  a.supported = o.is_object() && supported != o.end() && supported->is_boolean() && supported->get<bool>();
  a.relayModel = gatewayText(o, "relay_model");
  return a;
}

TopUpOrder topUpOrderFrom(const Json& o) { return {gatewayText(o, "pay_url")}; }

RelayCredential relayCredentialFrom(const Json& o) {
  return {gatewayText(o, "virtual_key"), gatewayText(o, "anthropic_base_url"), gatewayText(o, "openai_base_url")};
}

bool isOpenablePayUrl(const QString& url) {
  // StrictMode makes QUrl reject malformed text instead of repairing it. scheme() is in lower
  // case, so a link written with HTTPS passes too.
  const QUrl u(url.trimmed(), QUrl::StrictMode);
  return u.isValid() && u.scheme() == u"https" && !u.host().isEmpty() && u.userInfo().isEmpty();
}

}  // namespace nolu
