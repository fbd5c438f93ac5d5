/*
 * Keeps the state of one voice call at a time and moves it along as server packets arrive. A
 * packet enters through onCallPacket, is parsed into a typed record, usually checked against the
 * current call, and turned into a replacement record for setCurrentCall, which emits the change
 * signals and updates the wake lock. The call mode is derived from that record, the mute and
 * standby flags and a pending mode; lastMode_ remembers what was last announced. endCall drops
 * timers and room, resets the flags, marks the record ended and has it cleared shortly after.
 */
#include "calls/controller/CallController.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/platform/NativeChannels.h"
#include "core/platform/Permissions.h"
#include "core/platform/ScreenWakeLock.h"
#include "core/toast/ToastService.h"

namespace nolu {
namespace {

QString stateName(const std::optional<CallSession>& call) {
  return call ? enumMemberName(call->state()) : QStringLiteral("null");
}

}  // namespace

CallController::CallController(CallControllerNeighbours n, QObject* parent)
    : QObject(parent),
      clock_(n.clock),
      isFeatureEnabled_(std::move(n.isFeatureEnabled)),
      toasts_(n.toasts),
      translations_(n.translations),
      permissions_(n.permissions),
      link_(n.link),
      screens_(n.screens),
      rooms_(n.rooms),
      audio_(n.audio),
      wakeLock_(n.wakeLock),
      channels_(n.channels) {
  // Packets kept while the link was down get their next chance as soon as it authenticates. With
  // this as the receiver, Qt drops the connection when the controller is destroyed.
  QObject::connect(&link_, &CallLink::authenticated, this, &CallController::flushUnsent);
}

CallController::~CallController() {
  cancelCallTimers();
  // The room's own end stops its media.
  room_.reset();
}

// The handler captures this, so onClose has to replace it with an empty one before the controller
// goes away.
void CallController::onInit() {
  channels_.setMethodCallHandler(QString::fromLatin1(NativeChannels::kAudioSession),
                                 [this](const QString& method, const QVariant&) { onAudioSessionCall(method); });
}

void CallController::onClose() {
  cancelCallTimers();
  // cancelCallTimers leaves these timers alone, so they are dropped here; otherwise a pending
  // clear could still fire after closing.
  clearTimers_.clear();
  setWakelock(false);
  teardownRoom(std::move(room_));
  channels_.setMethodCallHandler(QString::fromLatin1(NativeChannels::kAudioSession), {});
}

// ---- observable state ----

bool CallController::hasActiveCall() const { return currentCall_ && currentCall_->state() != CallState::ended; }

// Standby wins over whatever the record says. For a delegated call the mute flag decides: muted is
// listening, unmuted is joined. In the remaining states, such as connecting, the pending mode
// shows through, or listening when none is set. Since the result depends on four fields, a setter
// that changes one of them must compare it with lastMode_ and emit callModeChanged when it
// differs.
CallMode CallController::currentCallMode() const {
  if (isStandby_ || !currentCall_) return CallMode::standby;
  switch (currentCall_->state()) {
    case CallState::humanActive:
      return CallMode::takeover;
    case CallState::aiDelegated:
      return isMuted_ ? CallMode::listening : CallMode::joined;
    default:
      return pendingMode_.value_or(CallMode::listening);
  }
}

bool CallController::isCallVisible() const {
  if (!currentCall_) return false;
  switch (currentCall_->state()) {
    case CallState::connecting:
    case CallState::active:
    case CallState::aiDelegated:
    case CallState::humanActive:
    case CallState::queued:
      return true;
    default:
      return false;
  }
}

QVariantMap CallController::delegatedCallsMap() const {
  QVariantMap out;
  for (auto it = delegatedCalls_.constBegin(); it != delegatedCalls_.constEnd(); ++it)
    out.insert(it.key(),
               QVariantMap{{QStringLiteral("call_id"), it->callId}, {QStringLiteral("peer_name"), it->peerName}});
  return out;
}

// The clamp covers a clock that was set back during the call: started at 10000 and read at 12500
// gives 2500, but read at 9400 gives 0 instead of -600.
qint64 CallController::callElapsedMs() const {
  return clockStartedAtMs_ ? std::max<qint64>(0, clock_.nowMs() - *clockStartedAtMs_) : 0;
}

bool CallController::minimize() {
  setMinimizedFlag(true);
  return true;
}

void CallController::restore() { setMinimizedFlag(false); }

// The single place where the record is replaced, so that the signals and the wake lock follow each
// change. currentCallChanged is emitted even for an equal record, while callModeChanged is emitted
// only when the derived mode moved.
void CallController::setCurrentCall(std::optional<CallSession> call) {
  currentCall_ = std::move(call);
  Q_EMIT currentCallChanged();
  const CallMode mode = currentCallMode();
  if (mode != lastMode_) {
    lastMode_ = mode;
    Q_EMIT callModeChanged();
  }
  // The screen stays awake while a call goes on.
  setWakelock(currentCall_ && currentCall_->state() != CallState::idle && currentCall_->state() != CallState::ended);
}

// Changes the flag and its signals only; the microphone itself is switched through setMicEnabled.
// The mode check is needed because muting turns a delegated call from joined into listening.
void CallController::setMuted(bool muted) {
  if (isMuted_ == muted) return;
  isMuted_ = muted;
  Q_EMIT mutedChanged();
  if (currentCallMode() != lastMode_) {
    lastMode_ = currentCallMode();
    Q_EMIT callModeChanged();
  }
}

void CallController::setSpeakerFlag(bool on) {
  if (isSpeakerOn_ == on) return;
  isSpeakerOn_ = on;
  Q_EMIT speakerOnChanged();
}

void CallController::setStandby(bool standby) {
  if (isStandby_ == standby) return;
  isStandby_ = standby;
  Q_EMIT standbyChanged();
  if (currentCallMode() != lastMode_) {
    lastMode_ = currentCallMode();
    Q_EMIT callModeChanged();
  }
}

void CallController::setMinimizedFlag(bool minimized) {
  if (isMinimized_ == minimized) return;
  isMinimized_ = minimized;
  Q_EMIT minimizedChanged();
}

// The pending mode has no signal of its own. It becomes visible through currentCallMode, and only
// in states that do not fix the mode themselves: setting it during humanActive announces nothing.
void CallController::setPendingMode(std::optional<CallMode> mode) {
  pendingMode_ = mode;
  if (currentCallMode() != lastMode_) {
    lastMode_ = currentCallMode();
    Q_EMIT callModeChanged();
  }
}

void CallController::toast(const char* key) { toasts_.show(translations_.text(QString::fromLatin1(key)), true); }

void CallController::logDiag(const QString& text) const {
  diagnosticLog(QStringLiteral("[CallDiag] ") + QString::number(clock_.nowMs()) + QLatin1Char(' ') + text);
}

// An empty list keeps the servers received earlier, so a grant that carries none does not wipe
// them.
void CallController::storeIceServers(const std::vector<Json>& servers) {
  if (!servers.empty()) iceServers_ = servers;
}

// ---- inbound call packets ----

bool CallController::onCallPacket(const QString& cmd, const Json& payload) {
  // A payload that is not an object is replaced by an empty one, so the handlers can rely on
  // getting an object. The reference keeps the resulting temporary alive until the end of the
  // method.
  const Json& p = payload.is_object() ? payload : Json::object();
  // Gates a handler on the voice feature. A known packet still counts as taken when the feature is
  // off, so the method returns true for it. The end of a delegated call and the queue update and
  // expiry skip the gate and are handled either way.
  auto voice = [this](auto handler) {
    if (voiceEnabled()) handler();
  };
  if (cmd == QLatin1String("call:invite_ack")) {
    voice([&] { onInviteAck(p); });
  } else if (cmd == QLatin1String("call:ring")) {
    voice([&] { onIncomingRing(p); });
  } else if (cmd == QLatin1String("call:peer_answered")) {
    voice([&] { onPeerAnswered(p); });
  } else if (cmd == QLatin1String("call:ai_delegated")) {
    voice([&] { onAiDelegatedRegistered(p); });
  } else if (cmd == QLatin1String("call:listen_ack")) {
    voice([&] { onListenAck(p); });
  } else if (cmd == QLatin1String("call:voice_status_end")) {
    onVoiceStatusEnd(p);
  } else if (cmd == QLatin1String("call:state") || cmd == QLatin1String("call:timeout") ||
             cmd == QLatin1String("call:busy")) {
    voice([&] { onStateEvent(p); });
  } else if (cmd == QLatin1String("call:queued")) {
    voice([&] { onQueued(p); });
  } else if (cmd == QLatin1String("call:queue_update")) {
    onQueueUpdate(p);
  } else if (cmd == QLatin1String("call:queue_expired")) {
    onQueueExpired();
  } else {
    return false;
  }
  return true;
}

void CallController::onIncomingRing(const Json& payload) {
  const Parsed<RingPacket> ring = readRingPacket(payload);
  if (!ring) {
    logDiag(QStringLiteral("ring_UNREADABLE ") + ring.error());
    return;
  }
  // An ended record that has not been cleared yet does not count as active, so a new ring may
  // replace it at once. A repeated ring for the current call must be dropped before the busy
  // answer, or the controller would reject the very call it is in.
  if (hasActiveCall()) {
    // The call going on stays; the new caller is told the user is busy.
    if (!ring->callId.isEmpty() && ring->callId == currentCall_->callId()) {
      logDiag(QStringLiteral("ring_DUPLICATE callId=") + ring->callId);
      return;
    }
    logDiag(QStringLiteral("ring_BUSY callId=") + ring->callId + QStringLiteral(" current=") + currentCall_->callId());
    if (!ring->callId.isEmpty())
      link_.sendAuthed(callPacket("call:reject", {{"call_id", ring->callId}, {"reason", QStringLiteral("busy")}}));
    return;
  }
  setCurrentCall(CallSession::ringing(ring->callId, ring->callerId, ring->callerName, ring->callMode));
  screens_.showIncomingCall();
}

void CallController::onInviteAck(const Json& payload) {
  const Parsed<RoomGrantPacket> ack = readRoomGrantPacket(payload);
  if (!ack) {
    logDiag(QStringLiteral("invite_ack_UNREADABLE ") + ack.error());
    return;
  }
  // Stored before the call id is checked, so the servers are taken even from an acknowledgement
  // that is ignored below.
  storeIceServers(ack->iceServers);
  logDiag(QStringLiteral("invite_ack_received callId=%1 roomUrl=%2 tokenLen=%3 iceServers=%4")
              .arg(ack->callId, ack->roomUrl)
              .arg(ack->roomToken.size())
              .arg(iceServers_.size()));
  if (ack->callId.isEmpty()) {
    logDiag(QStringLiteral("invite_ack_SKIPPED callId_empty=true"));
    return;
  }
  // Only the call waiting for this acknowledgement takes it: a stray one
  // must not join a room with the microphone on.
  if (!hasActiveCall() || (!currentCall_->callId().isEmpty() && currentCall_->callId() != ack->callId)) {
    logDiag(QStringLiteral("invite_ack_IGNORED no_matching_call callId=") + ack->callId);
    return;
  }
  // Cancelled only after the match, so a stray acknowledgement leaves the watchdog running for the
  // call that still waits.
  cancelTimer(inviteWatchdog_);
  logDiag(QStringLiteral("invite_ack_watchdog_cancelled"));
  CallSession::Changes changes{.callId = ack->callId, .roomToken = ack->roomToken, .roomUrl = ack->roomUrl};
  // Only the launching phase moves on to waiting; a call already in another phase keeps it.
  if (currentCall_->connectingPhase() == ConnectingPhase::launching) changes.connectingPhase = ConnectingPhase::waiting;
  setCurrentCall(currentCall_->copyWith(changes));
  if (!ack->roomToken.isEmpty()) connectRoom(ack->roomUrl, ack->roomToken);
}

void CallController::onPeerAnswered(const Json& payload) {
  const Parsed<PeerAnsweredPacket> answered = readPeerAnsweredPacket(payload);
  if (!answered) return;
  logDiag(QStringLiteral("peer_answered callId=") + answered->callId + QStringLiteral(" mode=") + answered->mode);
  if (!hasActiveCall() || currentCall_->callId() != answered->callId) return;
  const bool ai = answered->mode == QLatin1String("ai_delegated");
  CallSession::Changes changes{.state = ai ? CallState::aiDelegated : CallState::active,
                               .delegationMode = ai ? DelegationMode::aiDelegated : DelegationMode::human};
  // An empty token or address leaves the value from an earlier grant in place instead of
  // overwriting it.
  if (!answered->roomToken.isEmpty()) changes.roomToken = answered->roomToken;
  if (!answered->roomUrl.isEmpty()) changes.roomUrl = answered->roomUrl;
  setCurrentCall(currentCall_->copyWith(changes));
  // When an AI agent answered, the user starts muted and the mode becomes listening; when a person
  // answered, the user starts unmuted.
  setMuted(ai);
  if (!answered->roomToken.isEmpty()) connectRoom(answered->roomUrl, answered->roomToken);
  // The clock starts once per call. A repeated answer must not set the elapsed time back to zero.
  if (!clockStartedAtMs_) startCallClock();
}

void CallController::onListenAck(const Json& payload) {
  cancelTimer(listenWatchdog_);
  const Parsed<RoomGrantPacket> ack = readRoomGrantPacket(payload);
  if (!ack) return;
  storeIceServers(ack->iceServers);
  if (ack->callId.isEmpty() || !hasActiveCall() || currentCall_->callId() != ack->callId) return;
  setStandby(false);
  // Muted before the record turns aiDelegated, so that setCurrentCall derives listening directly
  // instead of announcing joined first.
  setMuted(true);
  setCurrentCall(currentCall_->copyWith({.state = CallState::aiDelegated,
                                         .delegationMode = DelegationMode::aiDelegated,
                                         .roomToken = ack->roomToken,
                                         .roomUrl = ack->roomUrl}));
  if (!ack->roomToken.isEmpty()) connectRoom(ack->roomUrl, ack->roomToken);
  if (!clockStartedAtMs_) startCallClock();
}

void CallController::onStateEvent(const Json& payload) {
  const Parsed<CallStatePacket> event = readCallStatePacket(payload);
  if (!event) return;
  const QString currentId = currentCall_ ? currentCall_->callId() : QString();
  logDiag(QStringLiteral("call_state_event callId=%1 state=%2 mode=%3 sessionCallId=%4")
              .arg(event->callId, event->state ? QString::number(*event->state) : QStringLiteral("null"), event->mode,
                   currentId));
  if (!currentCall_ || event->callId != currentId) {
    logDiag(QStringLiteral("call_state_IGNORED callId_mismatch"));
    return;
  }
  // The order of the branches decides. Being answered elsewhere ends the call whatever else the
  // packet says, and a known mode wins over the state number. Without either, a state of 2 or more
  // ends the call, and so does a reason that comes without a state. A packet with state 1 and no
  // mode changes nothing.
  if (event->reason == QLatin1String("answered_elsewhere")) {
    logDiag(QStringLiteral("call_state_END_CALL answered_elsewhere"));
    endCall();
  } else if (event->mode == QLatin1String("human_active")) {
    setCurrentCall(currentCall_->copyWith({.state = CallState::humanActive, .delegationMode = DelegationMode::mixed}));
    // A call the user started with an AI keeps its present mute setting here.
    if (!currentCall_->isSelfStartedAiCall()) syncMuteState(false);
  } else if (event->mode == QLatin1String("ai_delegated")) {
    setCurrentCall(
        currentCall_->copyWith({.state = CallState::aiDelegated, .delegationMode = DelegationMode::aiDelegated}));
    syncMuteState(true);
  } else if (event->state && *event->state >= 2) {
    logDiag(QStringLiteral("call_state_END_CALL server_state=%1 reason=%2").arg(*event->state).arg(event->reason));
    endCall();
  } else if (!event->state && !event->reason.isEmpty()) {
    logDiag(QStringLiteral("call_state_END_CALL no_state reason=") + event->reason);
    endCall();
  }
}

void CallController::syncMuteState(bool muted) {
  setMuted(muted);
  // The flag is passed on as it is, not inverted: despite the method's name, its parameter is
  // declared as muted.
  setMicEnabled(muted);
  logDiag(QStringLiteral("sync_mute_state muted=") + (muted ? QStringLiteral("true") : QStringLiteral("false")));
  if (!muted) audioCheckpoint(QStringLiteral("mode_unmute"), true);
}

void CallController::onQueued(const Json& payload) {
  const Parsed<QueuedPacket> queued = readQueuedPacket(payload);
  if (!queued || queued->callId.isEmpty()) return;
  if (currentCall_) {
    // The record takes the id from the packet, so that later packets, which are matched by call
    // id, find this call.
    setCurrentCall(currentCall_->copyWith(
        {.callId = queued->callId, .state = CallState::queued, .queuePosition = int(queued->position)}));
  }
  logDiag(QStringLiteral("call_queued callId=%1 position=%2").arg(queued->callId).arg(queued->position));
}

void CallController::onQueueUpdate(const Json& payload) {
  const Parsed<QueuedPacket> update = readQueuedPacket(payload);
  if (!update) return;
  if (currentCall_ && currentCall_->state() == CallState::queued)
    setCurrentCall(currentCall_->copyWith({.queuePosition = int(update->position)}));
  logDiag(QStringLiteral("call_queue_update position=%1").arg(update->position));
}

void CallController::onQueueExpired() {
  // An expiry that arrives after the call has left the queue must not end it, so it is only
  // logged.
  if (currentCall_ && currentCall_->state() == CallState::queued) {
    endCall();
    toast(textKey("call_queue_expired"));
  }
  logDiag(QStringLiteral("call_queue_expired"));
}

void CallController::onVoiceStatusEnd(const Json& payload) {
  const VoiceStatusEndPacket end = readVoiceStatusEndPacket(payload);
  // The two ids are handled independently: the session id removes a delegated call, the call id
  // ends the current one, and one packet may do both. The signal is emitted only if an entry was
  // really removed.
  if (!end.sessionId.isEmpty() && delegatedCalls_.remove(end.sessionId) > 0) Q_EMIT delegatedCallsChanged();
  if (!end.callId.isEmpty() && currentCall_ && currentCall_->callId() == end.callId) endCall();
  logDiag(QStringLiteral("voice_status_end call=%1 session=%2 remaining=%3")
              .arg(end.callId, end.sessionId)
              .arg(delegatedCalls_.size()));
}

void CallController::onAiDelegatedRegistered(const Json& payload) {
  const AiDelegatedPacket p = readAiDelegatedPacket(payload);
  if (p.callId.isEmpty() || p.sessionId.isEmpty()) return;
  // Keyed by session, so a second registration for the same session replaces the first and the
  // total stays the same.
  delegatedCalls_.insert(p.sessionId, DelegatedCall{p.callId, p.peerName});
  Q_EMIT delegatedCallsChanged();
  logDiag(QStringLiteral("ai_delegated_registered call=%1 session=%2 total=%3")
              .arg(p.callId, p.sessionId)
              .arg(delegatedCalls_.size()));
}

void CallController::applyDelegatedSnapshot(const std::vector<Json>& calls) {
  if (!voiceEnabled()) return;
  // The snapshot replaces the whole table instead of being merged into it, so calls missing from
  // the reply disappear and an empty list clears everything. Entries lacking either id are
  // skipped, and of two with the same session the later one stays.
  QHash<QString, DelegatedCall> next;
  for (const Json& element : calls) {
    const AiDelegatedPacket p = readAiDelegatedPacket(element);
    if (p.callId.isEmpty() || p.sessionId.isEmpty()) continue;
    next.insert(p.sessionId, DelegatedCall{p.callId, p.peerName});
  }
  delegatedCalls_ = std::move(next);
  Q_EMIT delegatedCallsChanged();
  logDiag(QStringLiteral("delegated_snapshot_applied total=%1").arg(delegatedCalls_.size()));
}

// ---- ends ----

void CallController::cancelCallTimers() {
  cancelTimer(inviteWatchdog_);
  cancelTimer(listenWatchdog_);
  QObject::disconnect(roomEvents_);
  cancelTimer(aiGoneTimer_);
  cancelTimer(micCheckTimer_);
  QObject::disconnect(aiWaitEvents_);
  cancelTimer(aiWaitTimer_);
}

void CallController::endCall() {
  logDiag(QStringLiteral("end_call callId=%1 state=%2")
              .arg(currentCall_ ? currentCall_->callId() : QStringLiteral("null"), stateName(currentCall_)));
  cancelCallTimers();
  // Moving the pointer leaves room_ null at once, so room() no longer hands out a room that is
  // being torn down.
  teardownRoom(std::move(room_));
  stopCallClock();
  setMinimizedFlag(false);
  setMuted(false);
  setSpeakerFlag(false);
  setStandby(false);
  setPendingMode(std::nullopt);
  standbySessionId_.reset();
  // Without a current call only the flags and resources are reset. Ending an already ended call
  // schedules a second clear, which finds the record gone and does nothing.
  if (currentCall_) {
    setCurrentCall(currentCall_->copyWith({.state = CallState::ended}));
    scheduleClearEnded();
  }
}

void CallController::endForSignOut() {
  unsent_.clear();
  packetSender_ = nullptr;
  if (!delegatedCalls_.isEmpty()) {
    delegatedCalls_.clear();
    Q_EMIT delegatedCallsChanged();
  }
  if (currentCall_) endCall();
}

void CallController::scheduleClearEnded() {
  // The serial is captured instead of the record, so the timer can tell whether the call it was
  // set for is still the current one 500 ms later.
  const quint64 serial = currentCall_->serial();
  auto timer = clock_.singleShot(kClearEndedMs, [this, serial] {
    // A call that became current meanwhile stays, and so does its view.
    if (isCurrent(serial) && currentCall_->state() == CallState::ended) {
      setCurrentCall(std::nullopt);
      screens_.closeOpenDialog();
    }
  });
  // Fired timers are let go at the next end.
  std::erase_if(clearTimers_, [](const std::unique_ptr<Timer>& t) { return !t->isActive(); });
  clearTimers_.push_back(std::move(timer));
}

// Frees the same resources as endCall but leaves the record, the standby flag and the standby
// session untouched and schedules no clear, so what becomes of the record is up to the caller.
void CallController::releaseCallResources() {
  cancelCallTimers();
  teardownRoom(std::move(room_));
  stopCallClock();
  setMinimizedFlag(false);
  setMuted(false);
  setSpeakerFlag(false);
  setPendingMode(std::nullopt);
}

void CallController::startCallClock() { clockStartedAtMs_ = clock_.nowMs(); }

void CallController::stopCallClock() { clockStartedAtMs_.reset(); }

void CallController::setWakelock(bool on) {
  if (isWakelockOn_ == on) return;
  // Set before the platform answers, so further requests for the same state return early. The flag
  // therefore holds the last request, not a confirmed result; a failure is only logged.
  isWakelockOn_ = on;
  // The lambda captures nothing and takes everything as parameters, because the closure is gone
  // after this statement while the coroutine may still be suspended; parameters live in its frame.
  // The controller may also be destroyed during the wait, so the guard has to be checked before
  // self is used again.
  [](CallController* self, ScreenWakeLock& lock, bool on, LivenessGuard alive) -> QCoro::Task<> {
    PlatformResult<> result;
    if (on) {
      result = co_await lock.enable();
    } else {
      result = co_await lock.disable();
    }
    if (!alive) co_return;
    if (result.ok()) {
      self->logDiag(QStringLiteral("wakelock=") + (on ? QStringLiteral("true") : QStringLiteral("false")));
    } else {
      self->logDiag(QStringLiteral("wakelock_error on=%1 err=%2")
                        .arg(on ? QStringLiteral("true") : QStringLiteral("false"), result.error().message));
    }
  }(this, wakeLock_, on, alive_.guard());
}

}  // namespace nolu
