#pragma once

#include "DevHttp.h"
#include "DevMessaging.h"
#include "DevStateStore.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

namespace nolu::dev {

// The AI gateway of the development back end, per user: a wallet whose
// amounts are decimal texts written into the replies as JSON numbers exactly
// as held (no float on this side either), top-ups and a usage ledger, the
// models with prices, relay settings, the agents that can be relayed (the
// user's local and agent API agents), relay credentials and the provider
// switch. Kept in the back end's state (a row per user; virtual keys are
// never kept, a new one is issued when asked); tests script failures and the
// pay link.
class DevGateway : public DevStatePart {
 public:
  using Json = nlohmann::ordered_json;
  // The user's agents as {id, name, provider type, client type}.
  struct AgentInfo {
    QString id;
    QString name;
    int providerType = 0;
    QString clientType;
  };

  explicit DevGateway(std::function<QList<AgentInfo>(const QString& userId)> agentsOf);

  static bool claims(const QString& path) { return path.startsWith(u"/gateway/"); }
  // The reply of a /gateway/ route for the signed-in user.
  DevHttpResponse route(const QString& path, const DevHttpRequest& request, const QString& userId);

  // ---- test controls ----
  void setBalance(const QString& userId, const QString& decimalText) { user(userId).balance = decimalText; }
  QString balanceOf(const QString& userId) { return user(userId).balance; }
  // The next request of `path` is answered with status and envelope code/msg.
  void failNext(const QString& path, int status, qint64 code, const QString& msg);
  // The pay link's base (an https address unless a test says otherwise).
  void setPayBase(const QString& base) { payBase_ = base; }
  QStringList providerSwitches() const { return providerSwitches_; }
  QList<Json> credentialRequests() const { return credentialRequests_; }
  QList<Json> topUpRequests() const { return topUpRequests_; }
  QString virtualKeyOf(const QString& agentId) const { return keys_.value(agentId); }

  void saveState(DevStateRows& rows) const override;
  void restoreState(const DevStateRows& rows) override;

 private:
  struct UserState {
    QString balance = QStringLiteral("12.50");
    QList<Json> topUps;
    QList<Json> ledger;
    QString defaultModel = QStringLiteral("claude-sonnet-4-5");
    QList<QPair<QString, QString>> modelMap;
    QMap<QString, QString> relayModels;  // agent id -> model
  };
  struct Failure {
    int status;
    qint64 code;
    QString msg;
  };
  UserState& user(const QString& id);

  std::function<QList<AgentInfo>(const QString&)> agentsOf_;
  std::map<QString, UserState> users_;
  QMap<QString, Failure> failures_;
  QString payBase_ = QStringLiteral("https://pay.example.test/order/");
  int orders_ = 0;
  QStringList providerSwitches_;
  QList<Json> credentialRequests_;
  QList<Json> topUpRequests_;
  QMap<QString, QString> keys_;
};

}  // namespace nolu::dev
