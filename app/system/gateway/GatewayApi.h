#pragma once

#include "core/http/HttpTypes.h"
#include "system/gateway/GatewayRecords.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace nolu {

class HttpClient;

// The AI gateway's REST service: the wallet (balance, top-ups, ledger), the
// models with their prices, the relay settings and the relayable agents,
// relay credentials and the provider switch of an agent. Every operation
// returns its value or a fallback (none, false, an empty list); a reply is a
// success only with status 200 and the envelope's `code` the number 0.
// Numbers with a fraction keep their text (no amount is a float). The agent
// id goes into its path as one percent-encoded segment.
class GatewayApi {
 public:
  // The client of the API base, signed in by the composition.
  explicit GatewayApi(HttpClient& client) : client_(client) {}

  QCoro::Task<std::optional<WalletBalance>> fetchWallet();
  QCoro::Task<QList<WalletTopUp>> fetchTopUps();
  QCoro::Task<QList<WalletLedgerEntry>> fetchLedger();
  QCoro::Task<QList<GatewayModel>> fetchModels();
  QCoro::Task<QList<RelayAgent>> fetchRelayAgents();
  QCoro::Task<std::optional<RelaySettings>> fetchRelaySettings();
  QCoro::Task<bool> saveRelaySettings(QString defaultModel, QList<QPair<QString, QString>> modelMap);
  // On failure `lastError` holds the reply's `msg` when it had one.
  QCoro::Task<std::optional<RelayCredential>> issueRelayCredential(QString agentId, QString model);
  QCoro::Task<bool> setAgentProvider(QString agentId);
  // The amount goes as the text the user typed, trimmed.
  QCoro::Task<std::optional<TopUpOrder>> createTopUp(QString amount, QString channel, QString currency);

  QString lastError() const { return lastError_; }

  // "/gateway/agents/<id>/<what>", the id one encoded segment.
  static QString agentPath(const QString& agentId, const char* what);

 private:
  // The envelope's data of a successful reply; none otherwise. `msg` gets
  // the reply's reason when the body was an object with one.
  QCoro::Task<std::optional<Json>> call(HttpRequest request, QString* msg = nullptr);
  template <class Record>
  QCoro::Task<QList<Record>> list(QString path, bool paged, Record (*from)(const Json&));

  HttpClient& client_;
  QString lastError_;
};

}  // namespace nolu
