/*
 * Keeps one WebSocket link to the server: it connects, signs in, pings, and retries with growing
 * delays while linkWanted_ is set. A socket starts as pendingSocket_, becomes channel_ once it is
 * ready, and then feeds its text to the router, whose handlers return here for acks, kicks and
 * pongs. Each attempt has a number from linkGeneration_, and a callback or resumed coroutine
 * holding an older number must do nothing. closeSocket() drops the link and may retry, while
 * disconnectWith() takes it down for good. Requests wait in pending_ for the reply with their seq.
 */
#include "im/ImService.h"

#include "core/wiring/Callback.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "core/json/MessageValueReaders.h"
#include "im/Messaging.h"
#include "im/packets/ImFrame.h"
#include "im/records/InboundRowCheck.h"

#include <QCoroSignal>
#include <QUuid>
#include <QWebSocket>
#include <algorithm>
#include <chrono>

namespace nolu {
namespace {

// Seeds the request seqs in the constructor and feeds nextRequestSeq(), so both must stay in
// microseconds.
qint64 wallClockUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// After these kicks onKicked() takes the link down but leaves the local sign-in alone; with
// another reason, or none, it logs out.
bool isPreservingKickReason(const QString& reason) {
  return reason == QLatin1String("same_platform_login") || reason == QLatin1String("replaced_by_new_connection");
}

// `code` must be the number 0; the text "0" is a refusal.
bool isSuccessCode(const Json& code) { return code.is_number() && code.get<double>() == 0.0; }

}  // namespace

ImService::ImService(Clock& clock, ImServiceDeps options, std::shared_ptr<ImFollowUps> followUps, QObject* parent)
    : QObject(parent),
      auth_(std::move(options.auth)),
      followUps_(std::move(followUps)),
      clock_(&clock),
      notices_(*clock_),
      jitter_(std::move(options.reconnectJitterMs)),
      router_(*clock_),
      pending_(*clock_),
      requestSeq_(wallClockUs()),
      endpointUrl_(options.endpointUrl) {
  if (!auth_) missingNeighbour("the sign-in", std::source_location::current());
  if (!followUps_) missingNeighbour("the link's follow-ups", std::source_location::current());
  // The fallback spreads retries by 0 to 699 ms: a clock reading of 12345 gives 12345 % 700 = 445.
  if (!jitter_) jitter_ = [this] { return clock_->nowMs() % 700; };
  registerLinkOwners();
  router_.fastPath().pong = [this] { markPongReceived(); };
  router_.fastPath().reply = [this](const QString& kind, const Json& frame) { pending_.complete(kind, frame); };
  router_.fastPath().pushAck = [this](const QString& msgId) { sendPushAck(msgId); };
}

// Raising the generation makes late callbacks stale, and closing the sockets directly, not through
// closeSocket(), keeps signals and retries out of destruction.
ImService::~ImService() {
  linkWanted_ = false;
  ++linkGeneration_;
  closeChannel(pendingSocket_, false);
  closeChannel(channel_, false);
}

void ImService::setMessaging(std::unique_ptr<Messaging> messaging) { messaging_ = std::move(messaging); }

QCoro::Task<> ImService::syncSessionsFromServer(bool authoritative) {
  return followUps_->syncSessionsFromServer(*this, authoritative);
}

void ImService::requestAgentToolbar(const QString& sessionId) { followUps_->requestAgentToolbar(*this, sessionId); }

// Ends the process when setMessaging() has not supplied the features, so that call must come
// before anything that reaches them.
Messaging& ImService::features() const {
  if (!messaging_)
    missingNeighbour("the messaging features (the service was not assembled)", std::source_location::current());
  return *messaging_;
}

void ImService::onClose() {
  disconnect(ImConnectionStage::disconnected);
  notices_.stop();
  resetForSignOut();
}

void ImService::registerLinkOwners() {
  router_.setHandler("auth_ack", [this](const InboundPacket& p) { return onAuthAck(p.payload); });
  router_.setHandler("re_auth_ack", [this](const InboundPacket& p) {
    const Json& seq = jsonField(p.frame, "seq");
    // A seq that is no number matches no re_auth (seqs are positive).
    return onReAuthAck(p.payload, seq.is_null() ? std::nullopt : std::optional(toIntOrNull(seq).value_or(-1)));
  });
  router_.setHandler("kicked", [this](const InboundPacket& p) { return onKicked(p.payload); });
  router_.setHandler("pong", [this](const InboundPacket&) -> QCoro::Task<> {
    markPongReceived();
    co_return;
  });
  router_.setHandler("agent_session_bind_resp", [this](const InboundPacket& p) -> QCoro::Task<> {
    // The waiter takes a single frame, so the packet's payload is put back into a copy of its
    // frame before the reply is matched.
    Json frame = p.frame;
    frame["payload"] = p.payload;
    pending_.complete(p.cmd, frame);
    co_return;
  });
}

// A blank URL keeps the old one. A new one leaves the running link alone and counts from the next
// connectSocket().
void ImService::setEndpointUrl(const QString& url) {
  if (!url.trimmed().isEmpty()) endpointUrl_ = url.trimmed();
}

// An unchanged stage returns early, so listeners hear real changes only, and notices_ learns of
// the change before they do.
void ImService::setStage(ImConnectionStage stage) {
  if (stage_ == stage) return;
  stage_ = stage;
  notices_.onStageChanged(stage);
  Q_EMIT stageChanged(stage);
}

void ImService::setConnected(bool value) {
  if (connected_ == value) return;
  connected_ = value;
  Q_EMIT connectedChanged();
}

void ImService::setAuthenticated(bool value) {
  if (authenticated_ == value) return;
  authenticated_ = value;
  Q_EMIT authenticatedChanged();
}

// ---------------------------------------------------------------- link

void ImService::connectTo(const QString& url) {
  // These fields are set before the early return on purpose: calling this on a live link still
  // marks it wanted and stores the URL for the next attempt.
  linkWanted_ = true;
  suspendedInBackground_ = false;
  notices_.markFirstConnectPending();
  endpointUrl_ = url;
  if (connected_ || connectInFlight_) return;
  setStage(ImConnectionStage::connecting);
  reconnectAttempt_ = 0;
  // A retry left waiting here would make scheduleReconnect(false) return early if this attempt
  // fails.
  cancelTimer(reconnectTimer_);
  connectSocket();
}

void ImService::reconnectIfConfigured() {
  if (!endpointUrl_.isEmpty()) connectTo(endpointUrl_);
}

// Only shows the link as connecting and marks it wanted. No socket is opened and no timer started,
// so a connecting call has to follow.
void ImService::announceReconnect() {
  if (endpointUrl_.isEmpty() || connected_ || connectInFlight_) return;
  linkWanted_ = true;
  notices_.markFirstConnectPending();
  setStage(ImConnectionStage::connecting);
}

void ImService::resumeLink() {
  suspendedInBackground_ = false;
  if (connected_ && authenticated_) {
    Q_EMIT resumedWithLiveLink();  // the sync side pulls what was missed
    return;
  }
  notices_.markFirstConnectPending();
  linkWanted_ = true;
  setStage(ImConnectionStage::reconnecting);
  // Forced, so the retry has no delay. It also abandons an attempt in flight and drops a socket
  // that is open but not yet authenticated.
  scheduleReconnect(true);
}

void ImService::connectSocket() {
  if (endpointUrl_.isEmpty() || connected_ || connectInFlight_) return;
  setStage(reconnectAttempt_ < 1 ? ImConnectionStage::connecting : ImConnectionStage::reconnecting);
  // The new number is captured by the callbacks below; whatever raises linkGeneration_ later
  // silences them all at once.
  const int generation = ++linkGeneration_;
  connectInFlight_ = true;
  diagnosticLog(QStringLiteral("🔌 Connecting to WebSocket: ") + endpointUrl_);
  armConnectWatchdog(generation);

  const QUrl url(endpointUrl_);
  if (!url.isValid() || (url.scheme() != QLatin1String("ws") && url.scheme() != QLatin1String("wss"))) {
    // A bad URL takes the ordinary failure path, which clears the in-flight flag and the watchdog
    // and, while the link is wanted, schedules a retry.
    onConnectError(generation, QStringLiteral("invalid WebSocket URL ") + endpointUrl_);
    return;
  }
  auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  // A larger frame closes the link (1009) before its payload is read: no
  // frame of ours comes close, and unbounded ones would take the memory.
  socket->setMaxAllowedIncomingFrameSize(kMaxInboundFrameBytes);
  socket->setMaxAllowedIncomingMessageSize(kMaxInboundFrameBytes);
  pendingSocket_ = socket;
  connect(socket, &QWebSocket::connected, this, [this, generation] { onSocketReady(generation); });
  connect(socket, &QWebSocket::textMessageReceived, this, [this, generation](const QString& text) {
    if (generation == linkGeneration_) router_.onMessage(text.toUtf8());
  });
  connect(socket, &QWebSocket::disconnected, this, [this, generation] { onSocketClosed(generation); });
  connect(
      socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
      [this, generation, socket](QAbstractSocket::SocketError) { onSocketError(generation, socket->errorString()); });
  readyTimer_ = clock().singleShot(kSocketReadyTimeoutMs, [this, generation] {
    onConnectError(generation, QStringLiteral("socket not ready within %1 ms").arg(kSocketReadyTimeoutMs));
  });
  // Opened last, when the signals are connected and the ready timer runs, so no outcome of the
  // attempt goes unheard.
  socket->open(url);
}

void ImService::onSocketReady(int generation) {
  QWebSocket* socket = pendingSocket_;
  if (generation != linkGeneration_ || !connectInFlight_ || !socket) {
    // An abandoned attempt that became ready late: close it without a word.
    if (socket && generation != linkGeneration_) closeChannel(socket, false);
    return;
  }
  cancelTimer(readyTimer_);
  cancelTimer(connectWatchdogTimer_);
  // Ownership moves from the pending slot to channel_, so that closing the link later closes this
  // socket once and not twice.
  pendingSocket_ = nullptr;
  channel_ = socket;
  connectInFlight_ = false;
  setConnected(true);
  lastPongAtMs_ = clock().nowMs();  // the open counts as a pong
  setStage(ImConnectionStage::authenticating);
  // The task is not awaited: a QCoro coroutine runs at once up to its first suspension and lives
  // on without its task object.
  finishHandshake(generation);
}

QCoro::Task<> ImService::finishHandshake(int generation) {
  const LivenessGuard alive = alive_.guard();
  co_await sendAuth();
  // sendAuth() may have closed the link or outlived the service. The guard is tested first because
  // linkGeneration_ is a member and can't be read once the service is gone.
  if (!alive || generation != linkGeneration_) co_return;
  startHeartbeat();
}

void ImService::onConnectError(int generation, const QString& error) {
  // The ready timer, an error and a close can all report one attempt. The first to arrive gets
  // through; closeSocket() then raises the generation, so the others stop here.
  if (generation != linkGeneration_ || !connectInFlight_) return;
  diagnosticLog(QStringLiteral("❌ Connect error: ") + error);
  cancelTimer(readyTimer_);
  QWebSocket* socket = pendingSocket_;
  pendingSocket_ = nullptr;
  connectInFlight_ = false;
  closeChannel(socket, false);
  closeSocket();
}

void ImService::onSocketClosed(int generation) {
  if (generation != linkGeneration_) return;
  // A close before the socket was ready is a failed attempt; afterwards it is a lost link.
  if (connectInFlight_) {
    onConnectError(generation, QStringLiteral("connection closed before it was ready"));
    return;
  }
  diagnosticLog(QStringLiteral("🔌 WebSocket closed"));
  closeSocket();
}

void ImService::onSocketError(int generation, const QString& error) {
  if (generation != linkGeneration_) return;
  if (connectInFlight_) {
    onConnectError(generation, error);
    return;
  }
  diagnosticLog(QStringLiteral("❌ WebSocket error: ") + error);
  // closeSocket() also detaches the socket's signals, so the close that follows an error does not
  // run this path twice.
  closeSocket();
}

// A second limit on the attempt beside the ready timer. It recycles an attempt that is still
// marked in flight when kConnectWatchdogMs runs out.
void ImService::armConnectWatchdog(int generation) {
  cancelTimer(connectWatchdogTimer_);
  connectWatchdogTimer_ = clock().singleShot(kConnectWatchdogMs, [this, generation] {
    cancelTimer(connectWatchdogTimer_);
    if (!connectInFlight_ || generation != linkGeneration_) return;
    diagnosticLog(QStringLiteral("⚠️ Connect attempt wedged, force recycle"));
    connectInFlight_ = false;
    closeSocket(ImConnectionStage::reconnecting);
  });
}

QCoro::Task<> ImService::sendAuth() {
  const LivenessGuard alive = alive_.guard();
  const int generation = linkGeneration_;
  // A token good for another 30 seconds (30,000 ms) is used as it is; a shorter one is refreshed
  // before auth goes out.
  if (!auth_->hasAccessTokenValidFor(30'000)) {
    const TokenRefreshStatus status = co_await auth_->ensureFreshToken(false);
    // The refresh may take longer than the link lives. Without the generation check, an old
    // handshake would go on to send auth over, or close, a newer link.
    if (!alive || generation != linkGeneration_) co_return;
    if (status == TokenRefreshStatus::invalidSession) {
      diagnosticLog(QStringLiteral("❌ Session invalid before WS auth"));
      auth_->handleUnauthorized();
      co_return;
    }
    if (status == TokenRefreshStatus::temporaryFailure) {
      diagnosticLog(QStringLiteral("⚠️ Token refresh unavailable before WS auth, retry later"));
      closeSocket(ImConnectionStage::reconnecting);
      co_return;
    }
  }
  const QString token = auth_->accessToken();
  if (token.isEmpty()) {
    diagnosticLog(QStringLiteral("❌ No token available"));
    closeSocket(ImConnectionStage::reconnecting);
    co_return;
  }
  QString deviceId = auth_->deviceIdentityId().trimmed();
  if (deviceId.isEmpty()) {
    // Without a stored identity the id is random and made anew for each auth.
    deviceId = QStringLiteral("windows_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  }
  Json payload = Json::object();
  payload["token"] = token.toStdString();
  payload["device_id"] = deviceId.toStdString();
  payload["platform"] = "windows";
  diagnosticLog(QStringLiteral("📤 Sending auth..."));
  setStage(ImConnectionStage::authenticating);
  // The seq is fixed at 1 because onAuthAck() does not match by seq. The timeout is armed only
  // after a successful send, since a failed write has already closed the link.
  if (sendPacket(makeImFrame(QStringLiteral("auth"), 1, std::move(payload)))) armHandshakeTimeout("auth");
}

void ImService::sendReAuth() {
  if (!connected_ || !authenticated_ || !channel_) return;
  const QString token = auth_->accessToken();
  if (token.isEmpty()) return;
  // Now in ms, but above the last one: two re_auths in one millisecond
  // would otherwise share a seq, and their answers could not be told apart.
  const qint64 seq = std::max(clock().nowMs(), lastReAuthSeq_ + 1);
  // With the clock at 5000 and the last seq also 5000, this one is 5001. A clock set back still
  // yields rising seqs.
  lastReAuthSeq_ = seq;
  diagnosticLog(QStringLiteral("📤 Sending re_auth..."));
  if (sendPacket(makeImFrame(QStringLiteral("re_auth"), seq, {{"token", token.toStdString()}}), true)) {
    // Keeping the generation ties the wait to this link, so an answer that comes after a reconnect
    // is not accepted. A newer re_auth replaces the older wait.
    reAuthAwaited_ = OutstandingReAuth{seq, linkGeneration_};
    armHandshakeTimeout("re_auth");
  }
}

// onWsAuthFailure() passes no seq to ask merely whether some re_auth is still outstanding on this
// link.
bool ImService::answersOutstandingReAuth(std::optional<qint64> seq) const {
  if (!reAuthAwaited_ || reAuthAwaited_->generation != linkGeneration_) return false;
  // A server that echoes no seq is taken at its word for the one waiting.
  return !seq || *seq == reAuthAwaited_->seq;
}

void ImService::armHandshakeTimeout(const QString& what) {
  // auth and re_auth share this one timer, so arming it for one ends the wait for the other.
  cancelTimer(handshakeTimer_);
  handshakeTimer_ = clock().singleShot(kHandshakeTimeoutMs, [this, what] {
    cancelTimer(handshakeTimer_);
    if (!connected_) return;
    diagnosticLog(QStringLiteral("⚠️ ") + what + QStringLiteral(" handshake timeout, reconnecting..."));
    linkWanted_ = true;
    closeSocket(ImConnectionStage::reconnecting);
  });
}

QCoro::Task<> ImService::onAuthAck(Json payload) {
  cancelTimer(handshakeTimer_);
  // Refers into payload, which the coroutine holds by value. It stays valid across suspensions but
  // must not be read after payload is moved below.
  const Json& code = jsonField(payload, "code");
  if (isSuccessCode(code)) {
    setAuthenticated(true);
    // The retry delay starts over only once auth is accepted, not when the socket opens, so a
    // server that connects but keeps refusing auth is retried ever more slowly.
    reconnectAttempt_ = 0;
    setStage(ImConnectionStage::connected);
    diagnosticLog(QStringLiteral("✅ Auth success, user_id: ") + jsonTextForm(jsonField(payload, "user_id")));
    Q_EMIT linkAuthenticated(payload);
    // Held for the steps' run (the service holds it for its life anyway).
    const std::shared_ptr<ImFollowUps> followUps = followUps_;
    co_await followUps->afterAuth(*this, std::move(payload));
    co_return;
  }
  const Json& msg = jsonField(payload, "msg");
  diagnosticLog(QStringLiteral("❌ Auth failed: code=%1 msg=%2")
                    .arg(jsonTextForm(code), msg.is_null() ? QString() : jsonTextForm(msg)));
  // Checked before the failure path, which would refresh the token and could end the sign-in over
  // a passing server fault.
  if (keepSessionWhileServerBusy(code)) co_return;
  co_await onWsAuthFailure(false);
}

// 10003: the server is busy, not the token wrong; keep the sign-in and reconnect.
bool ImService::keepSessionWhileServerBusy(const Json& code) {
  if (!code.is_number() || code.get<double>() != 10003.0) return false;
  diagnosticLog(QStringLiteral("⚠️ Server temporarily unavailable, keep session"));
  linkWanted_ = true;
  closeSocket(ImConnectionStage::reconnecting);
  return true;
}

QCoro::Task<> ImService::onReAuthAck(Json payload, std::optional<qint64> seq) {
  // Only the answer to the re_auth this link waits for counts, and only once:
  // an unsolicited or repeated one would refresh the token and send re_auth
  // again, or stop the watchdog of a handshake still under way.
  if (!answersOutstandingReAuth(seq)) {
    diagnosticLog(QStringLiteral("⚠️ re_auth_ack ignored: no re_auth awaits it"));
    co_return;
  }
  // Cleared before the first suspension, so a repeated ack arriving during the await finds nothing
  // waiting.
  reAuthAwaited_.reset();
  const LivenessGuard alive = alive_.guard();
  cancelTimer(handshakeTimer_);
  const Json& code = jsonField(payload, "code");
  if (isSuccessCode(code)) {
    const qint64 expiresIn = readIntLenient(jsonField(payload, "expires_in"));
    // Zero or a negative lifetime leaves the stored expiry as it was.
    if (expiresIn > 0) co_await auth_->setTokenExpiry(expiresIn);
    if (!alive) co_return;
    // The send road's time-out count and the open chat's live state follow.
    Q_EMIT reAuthAccepted();
    co_return;
  }
  const Json& msg = jsonField(payload, "msg");
  diagnosticLog(QStringLiteral("❌ re_auth failed: code=%1 %2")
                    .arg(jsonTextForm(code), msg.is_null() ? QString() : jsonTextForm(msg)));
  if (keepSessionWhileServerBusy(code)) co_return;
  co_await onWsAuthFailure(true);
}

// The token is refreshed first and the outcome decides: a passing failure reconnects, an invalid
// session goes to the sign-in's handler, and a ready token is sent as re_auth or, after a failed
// first auth, through a new connection.
QCoro::Task<> ImService::onWsAuthFailure(bool reAuth) {
  const LivenessGuard alive = alive_.guard();
  const TokenRefreshStatus status = co_await auth_->ensureFreshToken(true);
  if (!alive) co_return;
  switch (status) {
    case TokenRefreshStatus::temporaryFailure:
      diagnosticLog(QStringLiteral("⚠️ WS auth refresh failed temporarily, keep session"));
      linkWanted_ = true;
      closeSocket(ImConnectionStage::reconnecting);
      break;
    case TokenRefreshStatus::invalidSession:
      diagnosticLog(QStringLiteral("❌ Session invalid after WS auth failure"));
      auth_->handleUnauthorized();
      break;
    case TokenRefreshStatus::ready:
      if (reAuth) {
        // The refresh itself sends re_auth with the new token; one more
        // would be answered twice.
        if (!answersOutstandingReAuth(std::nullopt)) sendReAuth();
      } else {
        diagnosticLog(QStringLiteral("🔁 Token refreshed after auth failure, reconnecting..."));
        linkWanted_ = true;
        closeSocket(ImConnectionStage::reconnecting);
      }
      break;
  }
}

QCoro::Task<> ImService::onKicked(Json payload) {
  const LivenessGuard alive = alive_.guard();
  cancelTimer(handshakeTimer_);
  const QString reason = trimmedTextOrNone(jsonField(payload, "reason")).value_or(QStringLiteral("unknown"));
  diagnosticLog(QStringLiteral("⚠️ Kicked by server: ") + reason);
  linkWanted_ = false;
  // The link goes down before the logout is awaited, so no retry can start while the sign-in is
  // being cleared.
  disconnectWith(ImConnectionStage::kicked);
  if (isPreservingKickReason(reason)) {
    diagnosticLog(QStringLiteral("ℹ️ Preserve local auth after kick: ") + reason);
    co_return;
  }
  co_await auth_->logout();
  if (!alive) co_return;
  const QString route = auth_->currentRoute();
  if (route != QLatin1String("/login")) auth_->navigateToLogin();
}

void ImService::startHeartbeat() {
  cancelTimer(heartbeatTimer_);
  heartbeatTimer_ = clock().createTimer();
  heartbeatTimer_->setSingleShot(false);
  connect(heartbeatTimer_.get(), &Timer::timeout, this, &ImService::heartbeatTick);
  heartbeatTimer_->start(kHeartbeatMs);
}

void ImService::heartbeatTick() {
  if (!connected_ || !channel_) return;
  const qint64 now = clock().nowMs();
  // A value below 1 means no pong time is held, so it pings on. Silence of exactly kPongDeadlineMs
  // still passes. As this is tested on ticks alone, a dead link may be noticed up to one heartbeat
  // after the deadline.
  if (lastPongAtMs_ < 1 || now - lastPongAtMs_ <= kPongDeadlineMs) {
    sendPacket(makeImFrame(QStringLiteral("ping"), now));
    return;
  }
  diagnosticLog(QStringLiteral("⚠️ Heartbeat timeout, force reconnect"));
  closeSocket();
}

void ImService::markPongReceived() { lastPongAtMs_ = clock().nowMs(); }

// Leaves out the connect watchdog, which both closing paths cancel themselves, and the retry
// timer, which only disconnectWith() stops.
void ImService::stopLinkTimers() {
  cancelTimer(heartbeatTimer_);
  cancelTimer(handshakeTimer_);
  cancelTimer(readyTimer_);
}

void ImService::closeChannel(QWebSocket* socket, bool logErrors) {
  if (!socket) return;
  // Detached first, because abort() can emit disconnected at once and would re-enter the closing
  // code.
  QObject::disconnect(socket, nullptr, this, nullptr);
  if (logErrors && socket->state() == QAbstractSocket::UnconnectedState &&
      socket->error() != QAbstractSocket::UnknownSocketError) {
    diagnosticLog(QStringLiteral("WebSocket close error: ") + socket->errorString());
  }
  socket->abort();
  // Deleted later, not now: this often runs inside one of the socket's own signals.
  socket->deleteLater();
}

// The stage argument counts only when the link is not wanted; a wanted link shows reconnecting
// whatever was passed. The generation rises first, so that callbacks and coroutines of the old
// link are stale before any listener runs.
void ImService::closeSocket(std::optional<ImConnectionStage> stage) {
  ++linkGeneration_;
  connectInFlight_ = false;
  cancelTimer(connectWatchdogTimer_);
  setConnected(false);
  setAuthenticated(false);
  lastPongAtMs_ = 0;
  stopLinkTimers();
  router_.resetChains();
  QWebSocket* old = channel_;
  // The member is emptied before the socket is closed, so code reached from here finds no
  // half-closed channel.
  channel_ = nullptr;
  closeChannel(old, true);
  QWebSocket* pending = pendingSocket_;
  pendingSocket_ = nullptr;
  closeChannel(pending, false);
  notifyLinkLost(false);
  if (!linkWanted_) {
    setStage(stage.value_or(ImConnectionStage::disconnected));
    return;
  }
  setStage(ImConnectionStage::reconnecting);
  // Not forced, so a retry that is already waiting keeps its time.
  scheduleReconnect(false);
}

// The final way down: it clears linkWanted_, cancels the waiting retry and resets the attempt
// count, so nothing reconnects until a caller asks. Listeners are told after the sockets are gone,
// and the stage changes last.
void ImService::disconnectWith(ImConnectionStage stage) {
  linkWanted_ = false;
  ++linkGeneration_;
  connectInFlight_ = false;
  lastPongAtMs_ = 0;
  stopLinkTimers();
  cancelTimer(reconnectTimer_);
  cancelTimer(connectWatchdogTimer_);
  QWebSocket* old = channel_;
  channel_ = nullptr;
  closeChannel(old, true);
  QWebSocket* pending = pendingSocket_;
  pendingSocket_ = nullptr;
  closeChannel(pending, false);
  pending_.onDisconnected();
  reconnectAttempt_ = 0;
  setConnected(false);
  setAuthenticated(false);
  notifyLinkLost(true);
  setStage(stage);
}

void ImService::notifyLinkLost(bool takenDown) {
  // Features hear of the loss before outside listeners. The loop uses iterators, so onLinkLost()
  // must not attach another feature.
  for (auto& entry : features_) entry->onLinkLost(takenDown);
  Q_EMIT linkLost(takenDown);
}

void ImService::scheduleReconnect(bool force) {
  if (!linkWanted_ || endpointUrl_.isEmpty()) return;
  if (connectInFlight_) {
    if (!force) return;
    // Abandon the running attempt: its late callbacks see another generation.
    ++linkGeneration_;
    connectInFlight_ = false;
    cancelTimer(connectWatchdogTimer_);
    cancelTimer(readyTimer_);
    QWebSocket* pending = pendingSocket_;
    pendingSocket_ = nullptr;
    closeChannel(pending, false);
  }
  // One retry waits at a time; only a forced call replaces it.
  if (!force && reconnectTimer_) return;
  if (connected_) {
    if (authenticated_) return;
    // An open link without auth is dropped and begun again. When forced, the delayed retry
    // closeSocket() has just set is replaced by the immediate one below.
    closeSocket(ImConnectionStage::reconnecting);
    // closeSocket scheduled the retry itself (the link is wanted).
    if (!force) return;
  }
  setStage(ImConnectionStage::reconnecting);
  if (force) reconnectAttempt_ = 0;
  const int n = std::clamp(reconnectAttempt_, 0, 5);
  // A forced retry leaves the count at 1, so connectSocket() shows reconnecting, and if it fails
  // the next wait is 2 s, not 1.
  ++reconnectAttempt_;
  // The waits are 1, 2, 4, 8 and 16 s, then 30 s from the sixth attempt on, where 1 << 5 = 32 is
  // capped; the jitter is added after the cap. With n = 3 and a jitter of 445 the delay is 8445
  // ms.
  const qint64 delay = force ? 0 : std::min<qint64>(qint64(1) << n, 30) * 1000 + jitter_();
  diagnosticLog(QStringLiteral("🔄 Reconnecting in %1ms (attempt %2)").arg(delay).arg(reconnectAttempt_));
  cancelTimer(reconnectTimer_);
  reconnectTimer_ = clock().singleShot(delay, [this] {
    // Emptied first, or the test for a waiting retry in scheduleReconnect() would block the next
    // one if this attempt fails.
    cancelTimer(reconnectTimer_);
    if (!connected_ && !connectInFlight_) connectSocket();
  });
}

// ---------------------------------------------------------------- packets

bool ImService::sendPacket(const Json& frame, bool authenticatedOnly) {
  // True means the frame was handed to the socket, not that the server received it. Only a blocked
  // agent_output_stop is logged; other packets are refused without a word.
  const QString cmd = trimmedText(jsonField(frame, "cmd"));
  const bool stopPacket = cmd == QLatin1String("agent_output_stop");
  if (!connected_ || !channel_) {
    if (stopPacket) {
      diagnosticLog(QStringLiteral("❌ agent_output_stop blocked before send connected=%1 has_channel=%2")
                        .arg(connected_ ? "true" : "false", channel_ ? "true" : "false"));
    }
    return false;
  }
  if (authenticatedOnly && !authenticated_) {
    if (stopPacket) diagnosticLog(QStringLiteral("❌ agent_output_stop blocked before send authenticated=false"));
    return false;
  }
  if (!writeFrameText(QString::fromUtf8(encodeImFrame(frame)), cmd)) return false;
  if (stopPacket) {
    const Json& payload = jsonField(frame, "payload");
    const QString runId = trimmedText(jsonField(payload, "run_id"));
    const Json& sessionId = jsonField(payload, "session_id");
    diagnosticLog(QStringLiteral("📡 agent_output_stop packet enqueued seq=%1 session_id=%2 run_id=%3")
                      .arg(jsonTextForm(jsonField(frame, "seq")),
                           sessionId.is_null() ? QStringLiteral("-") : jsonTextForm(sessionId),
                           runId.isEmpty() ? QStringLiteral("-") : runId));
  }
  return true;
}

// channel_ must be set; both callers check it. A failed write closes the link, so channel_ is null
// when this returns false.
bool ImService::writeFrameText(const QString& text, const QString& cmd) {
  const qint64 written = channel_->sendTextMessage(text);
  if (written <= 0 || channel_->state() != QAbstractSocket::ConnectedState) {
    diagnosticLog(QStringLiteral("❌ Send packet failed (%1): %2").arg(cmd, channel_->errorString()));
    closeSocket();
    return false;
  }
  return true;
}

// Takes the later of the wall clock and the service's clock, whose milliseconds are scaled to
// match: 5000 ms counts as 5,000,000.
qint64 ImService::nextRequestSeq() { return requestSeq_.next(std::max(wallClockUs(), clock().nowMs() * 1000)); }

QCoro::Task<RequestOutcome> ImService::request(QString kind, Json payload, QString sendFailureText, QString timeoutText,
                                               qint64 timeoutMs) {
  const qint64 seq = nextRequestSeq();
  if (!sendPacket(makeImFrame(kind, seq, std::move(payload)), true)) {
    // Nothing is registered for a frame that was not sent, so the caller gets the failure at once
    // and not after the timeout.
    co_return RequestOutcome::failure(sendFailureText);
  }
  // The waiter may complete before we start waiting (a time-out of 0).
  auto state = std::make_shared<std::optional<RequestOutcome>>();
  RequestWakeup wakeup;
  QPointer<RequestWakeup> wake(&wakeup);
  // Registered after the send without suspending in between, so a reply, which arrives through the
  // event loop, can't come too early. The callback shares state and holds wake weakly, so it may
  // outlive this coroutine.
  pending_.expect(PendingRequests::replyKindOf(kind), seq, timeoutMs, timeoutText,
                  [state, wake](const RequestOutcome& outcome) {
                    *state = outcome;
                    if (wake) Q_EMIT wake->done();
                  });
  // A signal emitted before anyone waits is lost, so an outcome already stored must skip the wait.
  if (!state->has_value()) {
    auto waiting = qCoro(&wakeup, &RequestWakeup::done);
    co_await std::move(waiting);
  }
  RequestOutcome out = state->value_or(RequestOutcome::failure(timeoutText));
  co_return out;
}

void ImService::sendPushAck(const QString& msgId) {
  // Checked here as well, because the spliced text goes straight to writeFrameText(), past the
  // checks in sendPacket().
  if (!connected_ || !authenticated_ || !channel_) return;
  // One per stored push: an id that JSON writes as it is (no quote,
  // backslash, control character or lone surrogate) is spliced into the
  // frame's text, which is what encodeImFrame writes for it.
  const bool plain = std::none_of(msgId.begin(), msgId.end(), [](QChar c) {
    return c.unicode() < 0x20 || c == QLatin1Char('"') || c == QLatin1Char('\\') || c.isSurrogate();
  });
  if (!plain) {
    sendPacket(makeImFrame(QStringLiteral("push_ack"), clock().nowMs(), {{"msg_id", msgId.toStdString()}}), true);
    return;
  }
  // For the id m1 at 5000 ms this gives {"cmd":"push_ack","seq":5000,"payload":{"msg_id":"m1"}}.
  const QString text = QLatin1String(R"({"cmd":"push_ack","seq":)") + QString::number(clock().nowMs()) +
                       QLatin1String(R"(,"payload":{"msg_id":")") + msgId + QLatin1String(R"("}})");
  writeFrameText(text, QStringLiteral("push_ack"));
}

// Closes no socket itself, which is why resetAll() takes the link down before calling it.
void ImService::resetForSignOut() {
  router_.resetChains();
  cancelTimer(handshakeTimer_);
  notices_.resetForSignOut();
  setStage(ImConnectionStage::disconnected);
  for (auto& entry : features_) entry->resetForSignOut();
}

QCoro::Task<> ImService::resetAll() {
  disconnectWith(ImConnectionStage::disconnected);
  // Each feature forgets its user before any is reset for sign-out. Nothing here suspends, so the
  // whole reset is done when the call returns.
  for (auto& entry : features_) entry->forgetUser();
  resetForSignOut();
  co_return;
}

QCoro::Task<> ImService::reloadForUser() {
  // All features are cleared before the first one loads, so none reads another's leftovers from
  // the previous user.
  for (auto& entry : features_) entry->resetForSignOut();
  const LivenessGuard alive = alive_.guard();
  // A feature may be attached while an earlier one loads; index, not iterators.
  for (std::size_t i = 0; i < features_.size(); ++i) {
    ImFeature* f = features_[i].get();
    // Loads run one after another in the order of attachment, and a later feature may rely on the
    // earlier ones having finished.
    co_await f->loadForUser();
    if (!alive) co_return;
  }
}

}  // namespace nolu
