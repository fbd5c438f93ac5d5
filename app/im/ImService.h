#pragma once

#include "core/AppEnums.h"
#include "core/Clock.h"
#include "core/Lifecycle.h"
#include "core/Liveness.h"
#include "core/json/Json.h"
#include "im/ImFollowUps.h"
#include "im/ImSignIn.h"
#include "im/OpenChat.h"
#include "im/link/LinkNotices.h"
#include "im/packets/PendingRequests.h"
#include "im/routing/InboundRouter.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWebSocket;

namespace nolu {

struct Messaging;

// A part of the messaging core with state of its own (cursors, read state,
// the send road, the message window, streams, ...). The messaging assembly
// builds the features in a fixed order, hands each its neighbours and
// attaches them to the one ImService; they take part in the sign-out reset,
// the per-user reload and the loss of the link.
class ImFeature {
 public:
  virtual ~ImFeature() = default;
  // Drops every per-user value (sign-out, account switch). Never fails.
  virtual void resetForSignOut() {}
  // Sign-out of the whole service (resetAll): also forgets what this feature
  // keeps for the user outside memory. Runs before resetForSignOut.
  virtual void forgetUser() {}
  // Reads the per-user state of the signed-in user (after the store switched).
  virtual QCoro::Task<> loadForUser() { co_return; }
  // The link went: what a feature holds for it (timers, in-flight marks)
  // goes. takenDown: the link stays down (disconnect) rather than dropped
  // and restored.
  virtual void onLinkLost(bool takenDown) { (void)takenDown; }
};

// Wakes a request coroutine when its waiter completes.
class RequestWakeup : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void done();
};

struct ImServiceDeps {
  // The sign-in is required: a link cannot authenticate without one.
  explicit ImServiceDeps(std::shared_ptr<ImSignIn> auth) : auth(std::move(auth)) {}

  std::shared_ptr<ImSignIn> auth;
  // The jitter added to a back-off delay, 0..699 ms; the clock's ms modulo 700
  // when none.
  std::function<qint64()> reconnectJitterMs;
  QString endpointUrl;
};

// The IM service: owns the WebSocket link of the signed-in user (connect,
// auth, heartbeat, back-off reconnect, kick), the single send operation, the
// request waiters and the inbound routing. Later features register their
// inbound owners on router() and write through sendPacket().
class ImService : public QObject, public Lifecycle {
  Q_OBJECT
  Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
  Q_PROPERTY(bool authenticated READ isAuthenticated NOTIFY authenticatedChanged)
  Q_PROPERTY(nolu::ImConnectionStage stage READ stage NOTIFY stageChanged)

 public:
  static constexpr qint64 kHeartbeatMs = 30'000;
  static constexpr qint64 kPongDeadlineMs = 90'000;
  static constexpr qint64 kSocketReadyTimeoutMs = 10'000;
  static constexpr qint64 kConnectWatchdogMs = 20'000;
  static constexpr qint64 kHandshakeTimeoutMs = 12'000;
  static constexpr qint64 kRequestTimeoutMs = 15'000;

  // The follow-ups are required (the assembly's, or a quiet pair in a test of
  // the bare link).
  ImService(Clock& clock, ImServiceDeps options, std::shared_ptr<ImFollowUps> followUps, QObject* parent = nullptr);
  ~ImService() override;

  void onClose() override;

  bool isConnected() const { return connected_; }
  bool isAuthenticated() const { return authenticated_; }
  ImConnectionStage stage() const { return stage_; }
  QString endpointUrl() const { return endpointUrl_; }
  void setEndpointUrl(const QString& url);
  int reconnectAttempt() const { return reconnectAttempt_; }
  bool linkWanted() const { return linkWanted_; }
  qint64 lastPongAtMs() const { return lastPongAtMs_; }
  bool isReconnectScheduled() const { return reconnectTimer_ != nullptr; }
  // The notice windows that keep the connection banner hidden for a while.
  LinkNotices& notices() { return notices_; }
  InboundRouter& router() { return router_; }
  PendingRequests& pendingRequests() { return pending_; }
  ImSignIn& auth() const { return *auth_; }
  // The chat the user has open (kept by the message window).
  OpenChat& openChat() { return openChat_; }
  const OpenChat& openChat() const { return openChat_; }
  // Send road and message window: the link's clock (timers of features run
  // on it), whether a socket channel is open, and the recycle of the link
  // that wants it back (closeSocket then reconnects).
  Clock& linkClock() const { return *clock_; }
  bool hasChannel() const { return !channel_.isNull(); }
  void setLinkWanted(bool wanted) { linkWanted_ = wanted; }

  // ---- link ----
  void connectTo(const QString& url);
  void reconnectIfConfigured();
  // Says a reconnectIfConfigured() follows shortly (the socket waits for
  // the first frame's work): the stage reads connecting from now on, so no
  // frame in between shows the link as down.
  void announceReconnect();
  void resumeLink();
  // The application is hidden or suspended: the network watcher leaves the
  // link alone then. Cleared by connectTo and resumeLink.
  bool inBackground() const { return suspendedInBackground_; }
  void setInBackground(bool background) { suspendedInBackground_ = background; }
  void disconnect(ImConnectionStage stage = ImConnectionStage::disconnected) { disconnectWith(stage); }
  void disconnectWith(ImConnectionStage stage);
  void scheduleReconnect(bool force = false);
  void closeSocket(std::optional<ImConnectionStage> stage = std::nullopt);
  void heartbeatTick();
  void markPongReceived();
  void sendReAuth();

  // ---- packets ----
  // Writes one frame; false while the link is down (or not authenticated when
  // authenticatedOnly), and after a write failure, which drops the link.
  bool sendPacket(const Json& frame, bool authenticatedOnly = false);
  qint64 nextRequestSeq();
  // Sends a request under a fresh seq and waits for its reply (`kind` +
  // "_resp"). A refused write fails at once with sendFailureText; no reply
  // within timeoutMs fails with timeoutText.
  QCoro::Task<RequestOutcome> request(QString kind, Json payload, QString sendFailureText, QString timeoutText,
                                      qint64 timeoutMs = kRequestTimeoutMs);
  void sendPushAck(const QString& msgId);

  // Clears the per-user link state (sign-out).
  void resetForSignOut();
  // Sign-out and account switch: closes the link (stage disconnected) and
  // resets the link and every feature.
  QCoro::Task<> resetAll();
  // Resets the per-user state and loads it again for the signed-in user,
  // feature by feature in attach order.
  QCoro::Task<> reloadForUser();

  // A forced session sync from the server (or the one in flight), awaited
  // by whoever asks; authoritative: a complete listing also prunes rows the
  // server no longer lists. Through the follow-ups.
  QCoro::Task<> syncSessionsFromServer(bool authoritative);
  // Asks for a session's agent toolbar, through the follow-ups.
  void requestAgentToolbar(const QString& sessionId);

  // ---- features ----
  // Only the assembly adds features (they take part in the sign-out reset,
  // the reload and the loss of the link) and then hands over the one record
  // of them. Features never look each other up: they are handed their
  // neighbours.
  template <class T>
  T* addFeature(std::unique_ptr<T> feature) {
    T* raw = feature.get();
    features_.push_back(std::move(feature));
    return raw;
  }
  void setMessaging(std::unique_ptr<Messaging> messaging);
  // The assembled features; only a service made by the assembly has them.
  bool isAssembled() const { return messaging_ != nullptr; }
  Messaging& features() const;

 Q_SIGNALS:
  void connectedChanged();
  void authenticatedChanged();
  void stageChanged(nolu::ImConnectionStage stage);
  // The server accepted auth on this link; the post-auth steps start here.
  void linkAuthenticated(const nolu::Json& ackPayload);
  // The server accepted re_auth on the current link (after the new token
  // expiry was stored).
  void reAuthAccepted();
  // The app came back (or the network did) while the link is up: what was
  // missed meanwhile is pulled.
  void resumedWithLiveLink();
  // The link was lost; every feature has dropped what it held for it.
  void linkLost(bool takenDown);
  // The calls AI agents answer for the user, as the last page of a pull-sync
  // reply lists them (its `active_voice_calls`, each element an object).
  void delegatedCallsSnapshot(const std::vector<nolu::Json>& calls);

 private:
  Clock& clock() const { return *clock_; }
  void setStage(ImConnectionStage stage);
  void setConnected(bool value);
  void setAuthenticated(bool value);
  void connectSocket();
  void onSocketReady(int generation);
  void onConnectError(int generation, const QString& error);
  void onSocketClosed(int generation);
  void onSocketError(int generation, const QString& error);
  QCoro::Task<> finishHandshake(int generation);
  QCoro::Task<> sendAuth();
  void armHandshakeTimeout(const QString& what);
  void armConnectWatchdog(int generation);
  void startHeartbeat();
  void stopLinkTimers();
  // Tells every feature, then listeners, that the link went.
  void notifyLinkLost(bool takenDown);
  void closeChannel(QWebSocket* socket, bool logErrors);
  // Writes one encoded frame on the open channel; a failed write drops the link.
  bool writeFrameText(const QString& text, const QString& cmd);
  QCoro::Task<> onAuthAck(Json payload);
  bool keepSessionWhileServerBusy(const Json& code);
  // seq: the acknowledgement's own seq (none when it carries none).
  QCoro::Task<> onReAuthAck(Json payload, std::optional<qint64> seq);
  // Whether an acknowledgement with this seq answers the re_auth that waits
  // for one on this link.
  bool answersOutstandingReAuth(std::optional<qint64> seq) const;
  QCoro::Task<> onKicked(Json payload);
  QCoro::Task<> onWsAuthFailure(bool reAuth);
  void registerLinkOwners();

  std::shared_ptr<ImSignIn> auth_;
  std::shared_ptr<ImFollowUps> followUps_;
  Clock* clock_;
  LinkNotices notices_;
  std::function<qint64()> jitter_;
  InboundRouter router_;
  PendingRequests pending_;
  RequestSeqCounter requestSeq_;

  bool connected_ = false;
  bool authenticated_ = false;
  ImConnectionStage stage_ = ImConnectionStage::disconnected;
  QString endpointUrl_;
  bool linkWanted_ = true;
  bool suspendedInBackground_ = false;
  bool connectInFlight_ = false;
  int linkGeneration_ = 0;
  // The re_auth that waits for its acknowledgement, and the link it was sent
  // on; the seq of the last one sent (each one gets a seq of its own).
  struct OutstandingReAuth {
    qint64 seq = 0;
    int generation = 0;
  };
  std::optional<OutstandingReAuth> reAuthAwaited_;
  qint64 lastReAuthSeq_ = 0;
  int reconnectAttempt_ = 0;
  qint64 lastPongAtMs_ = 0;
  QPointer<QWebSocket> channel_;
  QPointer<QWebSocket> pendingSocket_;
  std::unique_ptr<Timer> heartbeatTimer_;
  std::unique_ptr<Timer> reconnectTimer_;
  std::unique_ptr<Timer> handshakeTimer_;
  std::unique_ptr<Timer> connectWatchdogTimer_;
  std::unique_ptr<Timer> readyTimer_;
  OpenChat openChat_;
  std::vector<std::unique_ptr<ImFeature>> features_;
  std::unique_ptr<Messaging> messaging_;
  AliveFlag alive_;
};

}  // namespace nolu
