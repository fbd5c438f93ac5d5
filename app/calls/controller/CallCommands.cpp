// The commands of the call screens and the chat.
#include "calls/controller/CallController.h"

#include "core/i18n/Translations.h"
#include "core/platform/Permissions.h"

namespace nolu {
namespace {

QString flagText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

// For commands that must leave now or not at all. An empty sender counts as a failed send; the
// packet is then dropped and the user told, so callers change the call's state only after true.
bool CallController::sendOrRefuse(const CallPacketSender& send, const Json& packet) {
  if (send && send(packet)) return true;
  logDiag(QStringLiteral("send_REFUSED offline cmd=") + QString::fromStdString(packet.value("cmd", std::string())));
  toast(textKey("call_not_sent_offline"));
  return false;
}

// For commands whose local effect happens regardless, such as ending a call. A packet that could
// not leave is queued for flushUnsent, and false lets the caller decide whether to tell the user.
bool CallController::sendOrKeep(const CallPacketSender& send, const Json& packet) {
  if (send && send(packet)) return true;
  logDiag(QStringLiteral("send_KEPT offline cmd=") + QString::fromStdString(packet.value("cmd", std::string())));
  // The time of queuing is stored to limit the packet's age. Beyond kUnsentMax entries the oldest
  // are discarded first.
  unsent_.push_back(UnsentPacket{packet, clock_.nowMs()});
  while (int(unsent_.size()) > kUnsentMax) unsent_.pop_front();
  return false;
}

// Retries the queued packets in their original order through the authenticated link.
void CallController::flushUnsent() {
  const qint64 now = clock_.nowMs();
  // The queue is emptied into a local one, so packets that fail again can be appended to unsent_
  // without disturbing the loop.
  std::deque<UnsentPacket> waiting = std::move(unsent_);
  unsent_.clear();
  for (UnsentPacket& p : waiting) {
    // Too old packets are dropped; one exactly kUnsentKeepMs old is still tried.
    if (now - p.atMs > kUnsentKeepMs) continue;
    // A packet that fails again keeps its first timestamp, so repeated attempts do not extend its
    // life.
    if (!link_.sendAuthed(p.packet)) unsent_.push_back(std::move(p));
  }
}

// Asks only when access is not granted yet. False also covers a controller destroyed during the
// request, so callers must check their own guard before touching members.
QCoro::Task<bool> CallController::ensureMicPermission() {
  auto alive = alive_.guard();
  if (permissions_.status(Permission::Microphone) == PermissionStatus::Granted) co_return true;
  const PermissionStatus status = co_await permissions_.request(Permission::Microphone);
  if (!alive) co_return false;
  co_return status == PermissionStatus::Granted;
}

// Ends the active call to make room for another. A call that already has nextCallId is left alone;
// an empty nextCallId releases whatever call is active.
void CallController::releaseEarlierCall(const QString& nextCallId) {
  if (!hasActiveCall() || (!nextCallId.isEmpty() && currentCall_->callId() == nextCallId)) return;
  // Copied because the reference on the next line points into currentCall_, which is cleared at
  // the end.
  const QString id = currentCall_->callId();
  const CallSession& call = *currentCall_;
  // Ringing is tested first, so such a call is rejected even in standby. A self-started AI call
  // outside standby is hung up although its mode is aiDelegated, whereas another call delegated to
  // the AI is only left.
  const char* cmd =
      call.state() == CallState::ringing ? "call:reject"
      : (isStandby_ || (call.delegationMode() == DelegationMode::aiDelegated && !call.isSelfStartedAiCall()))
          ? "call:leave"
          : "call:hangup";
  logDiag(QStringLiteral("release_earlier_call callId=%1 with=%2").arg(id, QLatin1String(cmd)));
  // A call that has not received its id cannot be named in a packet, so it is released only on
  // this side.
  if (!id.isEmpty()) {
    Json packet = call.state() == CallState::ringing
                      ? callPacket(cmd, {{"call_id", id}, {"reason", QStringLiteral("busy")}})
                      : callPacket(cmd, {{"call_id", id}});
    // Without authentication the empty sender makes sendOrKeep queue the packet straight away.
    sendOrKeep(link_.isAuthenticated() ? CallPacketSender([this](const Json& p) { return link_.sendAuthed(p); })
                                       : CallPacketSender(),
               packet);
  }
  releaseCallResources();
  setStandby(false);
  standbySessionId_.reset();
  setCurrentCall(std::nullopt);
}

// Asks for the microphone, sends the answer, and only then moves the ringing call to connecting. A
// refused permission or a failed send leaves it ringing.
QCoro::Task<> CallController::answer(CallPacketSender send) {
  auto alive = alive_.guard();
  if (!currentCall_ || currentCall_->state() != CallState::ringing) co_return;
  // The serial identifies this very call across the permission request, during which another call
  // may have taken its place.
  const quint64 serial = currentCall_->serial();
  const bool granted = co_await ensureMicPermission();
  if (!alive || !granted) co_return;
  // The caller may have given up meanwhile.
  if (!isCurrent(serial) || currentCall_->state() != CallState::ringing) co_return;
  if (!sendOrRefuse(send, callPacket("call:answer", {{"call_id", currentCall_->callId()}}))) co_return;
  // Remembered for later packets that get no sender of their own, such as those of sendClientDiag.
  packetSender_ = send;
  setCurrentCall(currentCall_->copyWith({.state = CallState::connecting}));
}

void CallController::reject(CallPacketSender send) {
  if (!currentCall_ || currentCall_->state() != CallState::ringing) return;
  // Declined here in any case; a reject that could not leave goes out once
  // the link is back.
  sendOrKeep(send,
             callPacket("call:reject", {{"call_id", currentCall_->callId()}, {"reason", QStringLiteral("rejected")}}));
  endCall();
}

// Ends a ringing call without sending a reject, unlike reject.
void CallController::dismissIncoming() {
  if (!currentCall_ || currentCall_->state() != CallState::ringing) return;
  endCall();
}

// Lets the agent take a ringing call. Unlike answer it does not request the microphone and so
// never suspends; if the packet cannot leave, the call keeps ringing.
void CallController::answerWithAi(QString agentId, QString agentName, CallPacketSender send) {
  if (!currentCall_ || currentCall_->state() != CallState::ringing) return;
  if (!sendOrRefuse(send,
                    callPacket("call:answer_with_ai", {{"call_id", currentCall_->callId()}, {"agent_id", agentId}})))
    return;
  packetSender_ = send;
  setCurrentCall(currentCall_->copyWith({.state = CallState::connecting,
                                         .delegationMode = DelegationMode::aiDelegated,
                                         .aiAgentId = agentId,
                                         .aiAgentName = agentName}));
}

void CallController::hangUp(CallPacketSender send) {
  if (!currentCall_) return;
  // The room is left here whatever happens to the packet; one that did not
  // leave is sent once the link is back, and the user is told.
  if (!sendOrKeep(send, callPacket("call:hangup", {{"call_id", currentCall_->callId()}})))
    toast(textKey("call_ended_offline"));
  endCall();
}

// Sends call:leave instead of call:hangup and clears the call directly rather than through
// endCall. The packet is built first because it needs the id of the call being cleared.
void CallController::leaveCall(CallPacketSender send) {
  if (!currentCall_) return;
  if (!sendOrKeep(send, callPacket("call:leave", {{"call_id", currentCall_->callId()}})))
    toast(textKey("call_ended_offline"));
  releaseCallResources();
  setCurrentCall(std::nullopt);
}

// Moves an AI-delegated call to humanActive once the packet has left. The mode becomes mixed, not
// aiDelegated, and the mute state is synchronised after the new state is in place.
void CallController::takeover(CallPacketSender send) {
  if (!currentCall_ || currentCall_->state() != CallState::aiDelegated) return;
  if (!sendOrRefuse(send, callPacket("call:takeover", {{"call_id", currentCall_->callId()}}))) return;
  setCurrentCall(currentCall_->copyWith({.state = CallState::humanActive, .delegationMode = DelegationMode::mixed}));
  syncMuteState(false);
}

// The reverse of takeover. If the packet is refused the call stays humanActive, which switchMode
// checks to learn whether the hand-back worked.
void CallController::handBack(CallPacketSender send) {
  if (!currentCall_ || currentCall_->state() != CallState::humanActive) return;
  if (!sendOrRefuse(send, callPacket("call:hand_back", {{"call_id", currentCall_->callId()}}))) return;
  setCurrentCall(
      currentCall_->copyWith({.state = CallState::aiDelegated, .delegationMode = DelegationMode::aiDelegated}));
  syncMuteState(true);
}

// Steps out of the room but keeps the call on display. From humanActive with a room,
// call:hand_back goes first, then call:leave, then the room's resources are released; a refused
// hand-back stops before any of this.
void CallController::leaveToStandby(CallPacketSender send) {
  if (!currentCall_) return;
  const QString id = currentCall_->callId();
  // Handing back is what lets the agent speak again: without it the call is
  // not left.
  if (currentCall_->state() == CallState::humanActive &&
      !sendOrRefuse(send, callPacket("call:hand_back", {{"call_id", id}})))
    return;
  // Without a room there is nothing to leave, so only the displayed state changes.
  if (room_) {
    sendOrKeep(send, callPacket("call:leave", {{"call_id", id}}));
    releaseCallResources();
  }
  setPendingMode(std::nullopt);
  setStandby(true);
  setCurrentCall(
      currentCall_->copyWith({.state = CallState::aiDelegated, .delegationMode = DelegationMode::aiDelegated}));
}

// Joins a delegated call as a listener. The session must be known in delegatedCalls_ and voice
// enabled, otherwise the request is ignored.
void CallController::listen(const QString& sessionId, CallPacketSender send) {
  if (!voiceEnabled() || !delegatedCalls_.contains(sessionId)) return;
  const DelegatedCall delegated = delegatedCalls_.value(sessionId);
  // Nothing changes for a listen that cannot leave.
  if (!link_.isAuthenticated()) {
    // The empty sender is deliberate: it makes sendOrRefuse log and show the offline notice
    // without sending anything.
    sendOrRefuse(CallPacketSender(), callPacket("call:listen", {{"call_id", delegated.callId}}));
    return;
  }
  packetSender_ = send;
  standbySessionId_ = sessionId;
  setStandby(false);
  // Only a different call is left first. Listening to the call already displayed, for example from
  // standby, sends no call:leave.
  if (hasActiveCall() && currentCall_->callId() != delegated.callId) {
    sendOrKeep(send, callPacket("call:leave", {{"call_id", currentCall_->callId()}}));
    releaseCallResources();
    toast(textKey("call_switch_handed_back"));
  }
  setCurrentCall(CallSession::listening(delegated));
  const quint64 serial = currentCall_->serial();
  // The listening session is shown before the send, so a failed send has to replace it with the
  // standby one.
  if (!sendOrRefuse(send, callPacket("call:listen", {{"call_id", delegated.callId}}))) {
    // Watched from outside the room, as before the listen.
    setStandby(true);
    setCurrentCall(CallSession::standby(delegated));
    return;
  }
  // Gives up on a join that stays in connecting. Serial, call id and state must all still match,
  // so a late timer does not touch a call that has progressed or been replaced.
  listenWatchdog_ = clock_.singleShot(kListenWatchdogMs, [this, serial, callId = delegated.callId] {
    if (!isCurrent(serial) || currentCall_->callId() != callId || currentCall_->state() != CallState::connecting)
      return;
    logDiag(QStringLiteral("listen_watchdog_FIRE call=") + callId);
    toast(textKey("call_listen_failed"));
    releaseCallResources();
    setCurrentCall(std::nullopt);
  });
}

// Shows a delegated call in standby without sending call:listen; a different active call is left
// first. The session id is stored so that switchMode can later listen to it.
void CallController::openDelegatedCall(const QString& sessionId, CallPacketSender send) {
  if (!voiceEnabled() || !delegatedCalls_.contains(sessionId)) return;
  const DelegatedCall delegated = delegatedCalls_.value(sessionId);
  packetSender_ = send;
  if (hasActiveCall() && currentCall_->callId() != delegated.callId) {
    sendOrKeep(send, callPacket("call:leave", {{"call_id", currentCall_->callId()}}));
    releaseCallResources();
  }
  standbySessionId_ = sessionId;
  setPendingMode(std::nullopt);
  setStandby(true);
  setCurrentCall(CallSession::standby(delegated));
}

// Translates the mode chosen on the call screen into the commands above. Choosing the current mode
// does nothing, and with no call only the sender is remembered.
void CallController::switchMode(CallMode mode, CallPacketSender send) {
  if (!voiceEnabled() || mode == currentCallMode()) return;
  packetSender_ = send;
  if (!currentCall_) return;
  if (isStandby_) {
    // A call in standby has to be joined through listen before another mode can apply, so the
    // wanted mode is recorded as pending.
    if (mode != CallMode::standby && standbySessionId_) {
      setPendingMode(mode);
      setStandby(false);
      listen(*standbySessionId_, send);
      // A listen that could not leave keeps the call watched from outside.
      if (isStandby_) setPendingMode(std::nullopt);
    }
    return;
  }
  const CallState state = currentCall_->state();
  switch (mode) {
    case CallMode::standby:
      leaveToStandby(send);
      break;
    case CallMode::listening:
      // handBack already synchronises the mute state with true, so only the other states need the
      // direct call.
      if (state == CallState::humanActive) {
        handBack(send);
      } else {
        syncMuteState(true);
      }
      break;
    case CallMode::joined:
      if (state == CallState::humanActive) {
        // The hand-back synchronises with true, so the call with false has to come after it for
        // the user to end up joined rather than listening.
        handBack(send);
        // Still speaking for himself when the hand-back could not leave.
        if (currentCall_ && currentCall_->state() == CallState::humanActive) break;
      }
      syncMuteState(false);
      break;
    case CallMode::takeover:
      // In any state other than aiDelegated the choice has no effect, as takeover applies to
      // delegated calls only.
      if (state == CallState::aiDelegated) takeover(send);
      break;
  }
}

// Starts an AI call tied to a chat session. The feature flag, the microphone and the link are
// checked in that order before any earlier call is touched, so a failure in one of them leaves
// that call running.
QCoro::Task<> CallController::startVoiceBrain(QString agentId, QString agentName, QString sessionId,
                                              CallPacketSender send) {
  auto alive = alive_.guard();
  logDiag(QStringLiteral("voice_brain_start agentId=%1 browser=false platform=windows").arg(agentId));
  if (!isFeatureEnabled_(QStringLiteral("voice_brain"))) {
    logDiag(QStringLiteral("voice_brain_start_BLOCKED capability_disabled"));
    co_return;
  }
  logDiag(QStringLiteral("voice_brain_ensure_mic_before"));
  const bool granted = co_await ensureMicPermission();
  if (!alive) co_return;
  logDiag(QStringLiteral("voice_brain_ensure_mic_after granted=") + flagText(granted));
  if (!granted) co_return;
  logDiag(QStringLiteral("voice_brain_wait_ws_before"));
  logDiag(QStringLiteral("voice_brain_wait_ws_after waitMs=0"));
  packetSender_ = send;
  logDiag(QStringLiteral("voice_brain_send_before wsConnected=%1 wsAuthed=%2")
              .arg(flagText(link_.isConnected()), flagText(link_.isAuthenticated())));
  // The call starts only when its packet can leave; an earlier call is
  // ended first, not left running under the new one.
  if (!link_.isAuthenticated()) {
    // The payload can stay empty: with no sender the packet is used only for the command name in
    // the log.
    sendOrRefuse(CallPacketSender(), callPacket("call:voice_brain", {}));
    co_return;
  }
  // The empty id matches no call, so any active one is released, even one with the same agent.
  releaseEarlierCall({});
  if (!sendOrRefuse(send, callPacket("call:voice_brain", {{"agent_id", agentId}, {"session_id", sessionId}})))
    co_return;
  logDiag(QStringLiteral("voice_brain_send_after call:voice_brain sent"));
  setCurrentCall(CallSession::selfStartedAiCall(agentId, agentName));
  const quint64 serial = currentCall_->serial();
  // The new call starts without an id. If it is still current, active and without one when the
  // timer fires, it is ended; the log line is written in either case, before that test.
  inviteWatchdog_ = clock_.singleShot(kInviteWatchdogMs, [this, serial] {
    logDiag(QStringLiteral("voice_brain_watchdog_FIRE callId=%1 isEmpty=%2 isInCall=%3")
                .arg(currentCall_ ? currentCall_->callId() : QString(),
                     flagText(!currentCall_ || currentCall_->callId().isEmpty()), flagText(hasActiveCall())));
    if (isCurrent(serial) && hasActiveCall() && currentCall_->callId().isEmpty()) endCall();
  });
  logDiag(QStringLiteral("voice_brain_watchdog_set 45s"));
}

// Follows the same steps as startVoiceBrain, but is gated by voiceEnabled instead of the
// voice_brain flag and sends no session id.
QCoro::Task<> CallController::startDirectAiCall(QString agentId, QString agentName, CallPacketSender send) {
  auto alive = alive_.guard();
  logDiag(QStringLiteral("test_start agentId=%1 browser=false platform=windows").arg(agentId));
  if (!voiceEnabled()) {
    logDiag(QStringLiteral("direct_ai_start_BLOCKED capability_disabled"));
    co_return;
  }
  logDiag(QStringLiteral("direct_ai_ensure_mic_before"));
  const bool granted = co_await ensureMicPermission();
  if (!alive) co_return;
  logDiag(QStringLiteral("direct_ai_ensure_mic_after granted=") + flagText(granted));
  if (!granted) co_return;
  logDiag(QStringLiteral("direct_ai_wait_ws_before"));
  logDiag(QStringLiteral("direct_ai_wait_ws_after waitMs=0"));
  packetSender_ = send;
  logDiag(QStringLiteral("direct_ai_send_before wsConnected=%1 wsAuthed=%2")
              .arg(flagText(link_.isConnected()), flagText(link_.isAuthenticated())));
  if (!link_.isAuthenticated()) {
    sendOrRefuse(CallPacketSender(), callPacket("call:direct_ai", {}));
    co_return;
  }
  releaseEarlierCall({});
  if (!sendOrRefuse(send, callPacket("call:direct_ai", {{"agent_id", agentId}}))) co_return;
  logDiag(QStringLiteral("direct_ai_send_after call:direct_ai sent"));
  setCurrentCall(CallSession::selfStartedAiCall(agentId, agentName));
  // Ties the timer to this call, so one left over from an earlier start cannot end a later call
  // that is also waiting for its id.
  const quint64 serial = currentCall_->serial();
  inviteWatchdog_ = clock_.singleShot(kInviteWatchdogMs, [this, serial] {
    logDiag(QStringLiteral("watchdog_FIRE callId=%1 isEmpty=%2 isInCall=%3")
                .arg(currentCall_ ? currentCall_->callId() : QString(),
                     flagText(!currentCall_ || currentCall_->callId().isEmpty()), flagText(hasActiveCall())));
    if (isCurrent(serial) && hasActiveCall() && currentCall_->callId().isEmpty()) endCall();
  });
  logDiag(QStringLiteral("direct_ai_watchdog_set 45s"));
  logDiag(QStringLiteral("direct_ai_end_dialog_shown"));
}

// Reports a diagnostic stage through the sender remembered from an earlier command, and does
// nothing before there is one. The send result is ignored: a lost report is neither queued nor
// shown to the user.
void CallController::sendClientDiag(const QString& stage, const QString& detail) {
  if (!packetSender_) return;
  // With no current call the report still goes out, carrying an empty call_id.
  Json packet = callPacket("call:client_diag",
                           {{"call_id", currentCall_ ? currentCall_->callId() : QString()}, {"stage", stage}});
  if (!detail.isEmpty()) packet["payload"]["detail"] = detail.toStdString();
  packetSender_(packet);
}

}  // namespace nolu
