#pragma once

#include "DevHttp.h"
#include "DevMessaging.h"
#include "DevStateStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

namespace nolu::dev {

class DevObjectStore;
class ImSocketServer;

// The agents of the development back end: every user's agents and agent
// categories behind "/agents/...", with the records the agent pages read
// (scopes, context file, IP rules, connection history, shares) and the two
// catalogues (install guides, voice models). Each agent is also a member of
// the messaging side (member type 2), so private sessions with it work, and
// its presence goes out over the IM link (`agent_state_sync`) to its owner
// and the users it is shared with. Ids in paths are read segment by segment
// from the path as sent, each decoded on its own. Agents and categories
// outlive a restart as the part "agents" (DevAgentsState.cpp); an API key
// does not (it is shown once, and only its hint is kept).
class DevAgents : public QObject, public DevStatePart {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;

  DevAgents(DevMessaging& messaging, ImSocketServer& im, DevObjectStore& objects, std::function<qint64()> nowMs,
            std::function<QString(const QString& key)> objectUrl, QObject* parent = nullptr);
  ~DevAgents() override;

  // The start user's agents: the demo agent (an agent-API agent, online)
  // and a few more in categories, one of them nested.
  void setUpDemo(const QString& userId, const QString& demoAgentId);
  // `count` agents of the user in count / 10 categories (a third of them
  // nested), every eleventh uncategorised, the provider types in turn, some
  // on named hosts, every seventh agent-API agent online.
  void seedAgents(const QString& userId, int count);

  // One request of "/agents..." by the signed-in user.
  DevRestResult handle(const DevHttpRequest& request, const QString& userId);

  // ---- for tests ----
  struct Recorded {
    QByteArray method;
    QByteArray rawPath;  // after "/v1"
    QList<QPair<QString, QString>> query;
    QByteArray body;
    QByteArray contentType;
    QList<DevFormPart> parts;  // a multipart body's parts
  };
  const QList<Recorded>& requests() const { return requests_; }
  void clearRequests() { requests_.clear(); }
  // Makes an agent for the user; the fields given in `fields` are merged
  // into the record. Returns its id.
  QString addAgent(const QString& ownerId, const QString& name, int providerType, const QString& categoryId = {},
                   const Json& fields = Json::object());
  QString addCategory(const QString& ownerId, const QString& name, const QString& parentId = QStringLiteral("0"),
                      qint64 sortOrder = 0, const QString& id = {});
  void shareAgent(const QString& agentId, const QString& userId);
  // One entry of the agent's connection history, as the server sends it.
  void addConnectionLog(const QString& agentId, Json entry);
  // A scope offered but refused when asked for.
  void withholdScope(const QString& scope) { withheldScopes_ << scope; }
  // Presence of an agent-API agent as the IM link reports it.
  void setAgentOnline(const QString& agentId, bool online);
  // Replaces config.host_meta of the agent's record (where it runs).
  void setHostMeta(const QString& agentId, const Json& hostMeta);
  // Where agent-API agents' programs connect (the agent API socket); agents
  // made later carry it as their `api_endpoint`, and kept ones that named
  // this server's socket of an earlier run (another port) name it again.
  void setAgentApiEndpoint(const QString& url);
  // Whether the key is the agent's (also one given before a restart: its
  // hash is kept).
  bool checkApiKey(const QString& agentId, const QString& key) const;
  // The key an agent-API agent made in this run was given (tests).
  QString apiKeyOf(const QString& agentId) const;
  Json agentRecord(const QString& agentId) const;
  QStringList agentIdsOf(const QString& ownerId) const;
  QStringList categoryIdsOf(const QString& ownerId) const;
  Json categoryRecord(const QString& categoryId) const;
  QString contextOf(const QString& agentId) const;
  // Every agent-API agent of every user; the id of the first online one.
  QString onlineAgentOf(const QString& ownerId) const;
  // Each reply of the list fails with this status and code (0: normal again).
  void failRequests(const QString& pathSuffix, int status, qint64 code, const QString& msg);

  void saveState(DevStateRows& rows) const override;
  void restoreState(const DevStateRows& rows) override;

 private:
  struct Agent {
    QString id;
    QString owner;
    Json record;         // the fields of the reply, without api_key
    QString apiKey;      // in this run only; the state keeps its hash
    QString apiKeyHash;  // SHA-256, hex
    QString context;
    QStringList scopes;
    Json ipRules = Json::array();
    Json connectionLogs = Json::array();
    QStringList sharedTo;
    qint64 connectionEpoch = 0;
  };
  struct Category {
    QString owner;
    Json record;
  };
  struct Failure {
    int status = 0;
    qint64 code = 0;
    QString msg;
  };

  DevRestResult list(const QString& userId) const;
  DevRestResult sharedWithMe(const QString& userId) const;
  DevRestResult create(const QString& userId, const Json& body);
  DevRestResult update(Agent& agent, const Json& body);
  DevRestResult remove(const QString& agentId);
  DevRestResult rotateKey(Agent& agent);
  DevRestResult uploadAvatar(Agent& agent, const DevHttpRequest& request);
  DevRestResult batchSort(const QString& userId, const Json& body);
  DevRestResult categories(const QString& userId, const QStringList& rest, const QByteArray& method, const Json& body);
  DevRestResult agentRoute(const QString& userId, const QStringList& rest, const DevHttpRequest& request,
                           const Json& body);
  DevRestResult scopes(Agent& agent, const QByteArray& method, const Json& body);
  DevRestResult ipRules(Agent& agent, const QStringList& rest, const QByteArray& method, const Json& body);
  DevRestResult shares(Agent& agent, const QStringList& rest, const QByteArray& method, const Json& body);
  static DevRestResult installGuides();
  static DevRestResult voiceModels();

  QString addAgentWithId(const QString& id, const QString& ownerId, const QString& name, int providerType,
                         const QString& categoryId, const Json& fields);
  Json replyOf(const Agent& agent, bool withKey = false) const;
  Agent* agentOf(const QString& agentId);
  const Agent* agentOf(const QString& agentId) const;
  bool visibleTo(const Agent& agent, const QString& userId) const;
  bool isCategoryOf(const QString& categoryId, const QString& userId) const;
  bool wouldCycle(const QString& categoryId, const QString& parentId) const;
  void pushPresence(const Agent& agent);
  void announceTo(const QString& userId);
  QString newApiKey();
  void giveApiKey(Agent& a);
  static QString apiKeyHash(const QString& key);
  qint64 now() const { return now_(); }

  DevMessaging& messaging_;
  ImSocketServer& im_;
  DevObjectStore& objects_;
  std::function<qint64()> now_;
  std::function<QString(const QString&)> objectUrl_;
  std::map<QString, Agent> agents_;
  std::map<QString, Category> categories_;
  QList<Recorded> requests_;
  QHash<QString, Failure> failures_;
  qint64 nextCategoryId_ = 301;
  qint64 nextRuleId_ = 9001;
  QStringList withheldScopes_;
  int created_ = 0;
  QString agentApiEndpoint_;
};

}  // namespace nolu::dev
