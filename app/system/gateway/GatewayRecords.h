#pragma once

#include "core/json/Json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace nolu {

// A reply body as JSON whose numbers with a fraction or an exponent keep the
// text they were written with (as JSON strings): amounts never pass through
// a binary float. Null for a body that is not JSON.
Json parseJsonKeepingNumberText(const QByteArray& body);

struct WalletBalance {
  QString balance = QStringLiteral("0");
};
struct WalletTopUp {
  QString creditedAmount = QStringLiteral("0");
  QString paymentChannel;  // empty: made by an administrator
  QString createdAt;
};
struct WalletLedgerEntry {
  QString provider;
  QString model;
  QString cost = QStringLiteral("0");
  QString status;  // "failed" marks a failed call
  QString createdAt;
};
struct GatewayModel {
  QString provider;
  QString model;
  QString inputPricePerM = QStringLiteral("0");
  QString outputPricePerM = QStringLiteral("0");
};
struct RelaySettings {
  QString defaultModel;
  QList<QPair<QString, QString>> modelMap;  // client model → gateway model, in the server's order
};
struct RelayAgent {
  QString agentId;
  QString agentName;
  QString clientType;
  bool supported = false;
  QString relayModel;
};
struct TopUpOrder {
  QString payUrl;
};
// `virtualKey` is a secret: it goes only to the authenticated connector and
// is never logged, shown or stored.
struct RelayCredential {
  QString virtualKey;
  QString anthropicBaseUrl;
  QString openaiBaseUrl;
};

// A field as text: strings as they are, other values in their JSON text
// ("true", "7"); `fallback` when missing or null.
QString gatewayText(const Json& object, const char* key, const QString& fallback = {});

WalletBalance walletBalanceFrom(const Json& o);
WalletTopUp walletTopUpFrom(const Json& o);
WalletLedgerEntry walletLedgerEntryFrom(const Json& o);
GatewayModel gatewayModelFrom(const Json& o);
RelaySettings relaySettingsFrom(const Json& o);
RelayAgent relayAgentFrom(const Json& o);
TopUpOrder topUpOrderFrom(const Json& o);
RelayCredential relayCredentialFrom(const Json& o);

// Whether a pay link may be opened: an absolute https URL with a host and no
// user info. Anything else (http, a file, a custom scheme) is refused.
bool isOpenablePayUrl(const QString& url);

}  // namespace nolu
