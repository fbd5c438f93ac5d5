#pragma once

#include "DevAccountApi.h"
#include "DevAgentApi.h"
#include "DevAgentApiSocket.h"
#include "DevAgentClient.h"
#include "DevAudit.h"
#include "DevAuthFlows.h"
#include "DevCalls.h"
#include "DevEggMarket.h"
#include "DevFriends.h"
#include "DevGateway.h"
#include "DevHostFiles.h"
#include "DevHttp.h"
#include "DevLocalInference.h"
#include "DevMessaging.h"
#include "DevObjectStore.h"
#include "DevReports.h"
#include "DevSettingsApi.h"
#include "DevSkills.h"
#include "DevStateStore.h"
#include "DevUpdateFeed.h"
#include "DevWebhookApi.h"
#include "DevWidgetApi.h"
#include "ImSocketServer.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace nolu::dev {

struct DevServerSettings {
  quint16 port = 0;  // 0: any free port
  // Where the state is kept (DevStateStore); empty: in memory, gone at exit.
  QString stateFolder;
  // The account created at start (found again in a kept state). An empty
  // password makes a random one at its creation, kept and printed at every
  // start; a password given replaces the account's. No password is built
  // into the client.
  QString userName = QStringLiteral("demo");
  QString password;
  // The first user id of a fresh state. The program draws it, so that a
  // reset state never hands out the ids (and with them the client's local
  // databases) of an earlier one.
  qint64 firstUserId = 10001;
  QString email = QStringLiteral("demo@example.com");
  QString nickname = QStringLiteral("Demo");
  qint64 accessTokenTtlSec = 7200;  // lifetime of access tokens
  // A second person to befriend: accepts a request after this many ms (-1
  // never); no such person when the name is empty.
  QString demoFriendName = QStringLiteral("lin");
  QString demoFriendNickname = QStringLiteral("Lin");
  int demoFriendAcceptMs = 1500;
  // Feature names answered by "/features" (signed out) and "/users/features".
  QStringList publicFeatures = {QStringLiteral("auth_register"), QStringLiteral("region_select")};
  QStringList userFeatures = {QStringLiteral("auth_register"), QStringLiteral("region_select"),
                              QStringLiteral("agent_share"), QStringLiteral("conversation_audit"),
                              QStringLiteral("voice_call")};
  bool phoneLoginEnabled = false;
  bool phoneRegisterEnabled = false;
  // Routes under "/v1/_test/" for the client's tests (echo, streaming).
  bool testRoutes = false;
  // The demo agent's host: the folder its agent lists (and its file server
  // serves), and the file server the agent's record advertises (no address:
  // none). Loopback stands in for the host's tailnet address.
  QString hostFilesFolder;
  QString hostFilesAddress;
  qint64 hostFilesHttpsPort = 0;
  qint64 hostFilesHttpPort = 0;
  // Time source of token expiry; the wall clock when empty.
  std::function<qint64()> nowMs;

  // Reads a JSON settings file: {"port", "user", "password", "email",
  // "nickname", "access_token_ttl_sec", "features", "user_features",
  // "phone_login_enabled", "phone_register_enabled"}; keys left out keep
  // the values of `base`.
  static std::optional<DevServerSettings> fromJsonFile(const QString& path, const DevServerSettings& base,
                                                       QString* error);
};

// The development back end: REST under "/v1" with the code/msg/data envelope
// on 127.0.0.1, its state kept by a DevStateStore (a file for `make run`, in
// memory for tests). Tests start it in-process on a free port and steer it
// through the hooks below.
class DevServer : public QObject, public DevStatePart {
  Q_OBJECT
 public:
  using Settings = DevServerSettings;

  explicit DevServer(Settings settings = Settings(), QObject* parent = nullptr);
  ~DevServer() override;

  // Binds 127.0.0.1; returns false when the port is taken or the state could
  // not be opened (startError() says which).
  bool start();
  QString startError() const { return startError_; }
  void stop();
  // The kept state: parts attach here to outlive a restart.
  DevStateStore& state() const { return *state_; }
  // True when the state was new at start (the demo account, agent, friend
  // and agents were made then).
  bool freshState() const { return freshState_; }
  // Accounts and sign-in sessions (the part "accounts").
  void saveState(DevStateRows& rows) const override;
  void restoreState(const DevStateRows& rows) override;
  quint16 port() const { return port_; }
  QString baseUrl() const;  // "http://127.0.0.1:<port>/v1"
  // The PNG the demo agent's image reply points to.
  static QByteArray demoPicturePng();
  const Settings& settings() const { return settings_; }
  QString password() const { return password_; }  // the start account's
  QString startUserId() const { return startUserId_; }
  DevHttpServer* httpServer() const { return http_.get(); }
  // The IM WebSocket endpoint, on its own loopback port.
  ImSocketServer* imServer() const { return im_.get(); }
  QString imUrl() const { return im_->url(); }  // "ws://127.0.0.1:<port>/ws"
  // The sign-in flows (codes, captcha, reset, phone, QR) and their test hooks.
  DevAuthFlows* authFlows() const { return authFlows_.get(); }
  // Sessions, messages, the inbox and the demo agent.
  DevMessaging* messaging() const { return messaging_.get(); }
  DevUpdateFeed* updateFeed() const { return updateFeed_.get(); }
  // Friends, requests, user search and friend QR codes, with the IM link's
  // friend events and sync.
  DevFriends* friends() const { return friends_.get(); }
  // The second demo person, who accepts friend requests after a moment (and
  // signs in with the start account's password).
  QString demoFriendId() const { return demoFriendId_; }
  // Attachment uploads: presign, the PUT port, delete.
  DevObjectStore* objectStore() const { return oss_.get(); }
  DevReports* reports() const { return reports_.get(); }
  // Agents and agent categories ("/agents/...").
  DevAgents* agents() const { return agents_.get(); }
  // The local model endpoint and the relay of local inference.
  DevLocalInference* localInference() const { return localInference_.get(); }
  // The AI gateway (wallet, models, relay settings and credentials).
  DevGateway* gateway() const { return gateway_.get(); }
  // The outside agent program that connects to agent-API agents.
  DevAgentClient* agentClient() const { return agentClient_.get(); }
  // The agent API's WebSocket, where agent programs (the local connector's
  // agents) connect.
  DevAgentApiSocket* agentApiSocket() const { return agentApi_.get(); }
  // The user's settings, notification preferences and profile changes.
  DevSettingsApi* settingsApi() const { return settingsApi_.get(); }
  // The demo agent's host folder and the favourite host paths.
  DevHostFiles* hostFiles() const { return hostFiles_.get(); }
  // Advertises a file server in the demo agent's record (address empty: none).
  void setDemoFileServer(const QString& address, qint64 httpsPort, qint64 httpPort);
  // Devices and the account's deletion; session webhooks; widget sites.
  DevAccountApi* accountApi() const { return accountApi_.get(); }
  DevWebhookApi* webhookApi() const { return webhookApi_.get(); }
  DevWidgetApi* widgetApi() const { return widgetApi_.get(); }
  // Voice calls: call packets, rooms on the back end's Janus, the people and
  // agents in them.
  DevCalls* calls() const { return voiceCalls_.get(); }
  // The demo agent's recorded turns (conversation audit).
  DevAudit* audit() const { return audit_.get(); }
  // The eggs pond's market.
  DevEggMarket* eggMarket() const { return eggMarket_.get(); }
  DevSkillLibrary* skillLibrary() const { return skillLibrary_.get(); }
  bool hasUser(const QString& userId) const { return users_.count(userId) > 0; }
  // Creates an account that can sign in; returns its user id (empty when the
  // name is taken or empty).
  QString addUser(const QString& name, const QString& password);

  // ---- hooks for tests ----
  // Requests that reached a path (without "/v1"; e.g. "/auth/login").
  int callCount(const QString& path) const { return calls_.value(path); }
  int totalCalls() const;
  void resetCallCounts() { calls_.clear(); }
  // The last request to a path (headers lower-cased); empty when none.
  DevHttpRequest lastRequest(const QString& path) const { return last_.value(path); }
  // Every access token issued so far stops working (refresh tokens stay).
  void expireAllAccessTokens();
  // Answers the path with this response instead of its route.
  void overrideRoute(const QString& path, DevHttpResponse response);
  // Never answers the path (until cleared or the server stops).
  void stallRoute(const QString& path);
  // Drops the connection of every request to the path without an answer.
  void dropRoute(const QString& path);
  // Runs the path's route at once (its events go out) but holds its answer
  // until releaseHeldReplies(path): a reply that comes after the events.
  void holdReplies(const QString& path);
  // Sends the held answers of the path; returns how many there were.
  int releaseHeldReplies(const QString& path);
  int heldReplyCount(const QString& path) const;
  void clearRouteOverride(const QString& path);
  void clearRouteOverrides();
  int stalledCount() const;
  // Answers the requests held by stallRoute(path) as the route would now;
  // returns how many were still waiting.
  int releaseStalled(const QString& path);
  void setFeatures(const QStringList& publicFeatures, const QStringList& userFeatures);
  void setAccessTokenTtlSec(qint64 seconds) { settings_.accessTokenTtlSec = seconds; }
  // Issues a session for the user with this name (as a sign-in would) and
  // returns its data object ({access_token, refresh_token, expires_in, user}).
  QByteArray issueSessionFor(const QString& userName);

 Q_SIGNALS:
  void requestReceived(const QString& path);

 private:
  struct User;
  struct Session;
  struct Override {
    enum class Kind { Respond, Stall, Drop, Hold } kind = Kind::Respond;
    DevHttpResponse response;
  };

  void handle(const DevHttpRequest& request, const DevResponder& responder);
  void route(const QString& path, const DevHttpRequest& request, const DevResponder& responder);
  // "/sessions/...", "/messages/delete" and "/users/{id}/profile" for a signed-in user.
  DevHttpResponse sessionRoute(const QString& path, const DevHttpRequest& request, const QString& userId);
  qint64 now() const;
  User* createUser(const QString& userName, const QString& email, const QString& password);
  User* findUserByAccount(const QString& account);
  User* authorize(const DevHttpRequest& request);  // nullptr: no valid access token
  QByteArray issueSession(const User& user);
  DevSettingsApi::Host settingsHost();
  void makeAccountApis();
  Session* authorizeSession(const DevHttpRequest& request);
  QByteArray grantData(const User& user, const QString& accessToken, const QString& refreshToken) const;
  void setUpFriends();
  void attachState();
  void setUpStartAccount();

  Settings settings_;
  std::unique_ptr<DevStateStore> state_;
  QString startError_;
  bool freshState_ = true;
  QString password_;
  std::unique_ptr<DevHttpServer> http_;
  std::unique_ptr<ImSocketServer> im_;
  std::unique_ptr<DevAuthFlows> authFlows_;
  std::unique_ptr<DevMessaging> messaging_;  // after im_: it uses it
  std::unique_ptr<DevObjectStore> oss_;
  std::unique_ptr<DevReports> reports_;
  std::unique_ptr<DevAgents> agents_;  // after messaging_ and oss_: it uses them
  std::unique_ptr<DevAgentClient> agentClient_;
  std::unique_ptr<DevLocalInference> localInference_;  // after messaging_ and agents_
  std::unique_ptr<DevGateway> gateway_;                // after agents_
  std::unique_ptr<DevAgentApiSocket> agentApi_;
  std::unique_ptr<DevFriends> friends_;
  QString demoFriendId_;
  std::unique_ptr<DevSettingsApi> settingsApi_;
  std::unique_ptr<DevHostFiles> hostFiles_;
  std::unique_ptr<DevAccountApi> accountApi_;
  std::unique_ptr<DevWebhookApi> webhookApi_;
  std::unique_ptr<DevWidgetApi> widgetApi_;
  std::unique_ptr<DevEggMarket> eggMarket_;
  std::unique_ptr<DevSkillLibrary> skillLibrary_;
  std::unique_ptr<DevCalls> voiceCalls_;  // after im_: it uses it
  std::unique_ptr<DevAudit> audit_;       // after messaging_: it follows its messages
  // The device a sign-in body named, for the session it issues.
  QString pendingDeviceId_, pendingPlatform_;
  std::unique_ptr<DevUpdateFeed> updateFeed_ = std::make_unique<DevUpdateFeed>();
  quint16 port_ = 0;
  quint16 keptImPort_ = 0;        // the IM link's port in the last run, tried first
  quint16 keptAgentApiPort_ = 0;  // the agent API socket's, likewise
  QString startUserId_;
  std::map<QString, std::unique_ptr<User>> users_;        // by id
  std::map<QString, std::unique_ptr<Session>> sessions_;  // by id
  QHash<QString, QString> accessIndex_;                   // tokenKey(access token) -> session id
  QHash<QString, QString> refreshIndex_;                  // tokenKey(refresh token) -> session id
  QHash<QString, int> calls_;
  QHash<QString, DevHttpRequest> last_;
  QHash<QString, Override> overrides_;
  struct StalledRequest {
    QString path;
    DevHttpRequest request;
    DevResponder responder;
  };
  QList<StalledRequest> stalled_;
  struct HeldReply {
    QString path;
    DevResponder responder;
    DevHttpResponse response;
  };
  QList<HeldReply> held_;
  qint64 nextUserId_ = 0;  // settings_.firstUserId on a fresh state
  qint64 nextSessionId_ = 1;
};

}  // namespace nolu::dev
