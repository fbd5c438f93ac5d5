// The media room of the current call: joining, the microphone and the
// loudspeaker, the AI agent's participant, the room's events, the teardown.
#include "calls/controller/CallController.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"

namespace nolu {
namespace {

constexpr const char* kAgentIdentityPrefix = "ai_bot";

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

QCoro::Task<> CallController::connectRoom(QString url, QString token) {
  auto alive = alive_.guard();
  if (url.isEmpty() || token.isEmpty()) co_return;
  const QString startText = QStringLiteral("room_connect_start url=%1 tokenLen=%2 iceServers=%3")
                                .arg(url)
                                .arg(token.size())
                                .arg(iceServers_.size());
  logDiag(startText);
  sendClientDiag(QStringLiteral("room_connect_start"));

  auto fail = [this](const QString& error) {
    logDiag(QStringLiteral("room_connect_error err=") + error);
    sendClientDiag(QStringLiteral("room_connect_error"), error);
    toast(textKey("call_mic_failed"));
    endCall();
  };

  // One room at a time: an earlier one is left before the next is made, so
  // no microphone stays live in it.
  if (room_) {
    QObject::disconnect(roomEvents_);
    cancelTimer(aiGoneTimer_);
    cancelTimer(micCheckTimer_);
    QObject::disconnect(aiWaitEvents_);
    cancelTimer(aiWaitTimer_);
    teardownRoom(std::move(room_));
  }
  room_ = rooms_.createRoom();
  MediaRoom* room = room_.get();

  RoomConnectOptions options;
  options.autoSubscribe = true;
  for (const Json& entry : iceServers_) {
    const IceServerParse parsed = parseIceServer(entry);
    if (!parsed.server) {
      fail(parsed.error);
      co_return;
    }
    options.iceServers.push_back(*parsed.server);
  }
  const RoomResult connected = co_await room->connect(url, token, options);
  // Left (an end, a release, a newer connect) while connecting: the room is
  // someone else's to tear down.
  if (!alive || room_.get() != room) co_return;
  if (!connected.ok()) {
    fail(connected.error);
    co_return;
  }
  logDiag(QStringLiteral("room_connect_ok"));
  sendClientDiag(QStringLiteral("room_connect_ok"));

  // Read after the connect: a packet handled meanwhile decides.
  const bool publish = !(currentCall_ && currentCall_->state() == CallState::aiDelegated);
  const bool speaker = publish ? isSpeakerOn_ : true;
  const RoomResult routed = co_await audio_.setSpeakerOn(speaker);
  if (!alive || room_.get() != room) co_return;
  if (!routed.ok()) logDiag(QStringLiteral("Hardware setSpeakerOn error: ") + routed.error);
  setSpeakerFlag(speaker);
  logDiag(QStringLiteral("audio_session_reconfigured speaker=") + boolText(speaker));
  sendClientDiag(QStringLiteral("audio_session_reconfigured"), QStringLiteral("speaker=") + boolText(speaker));

  const RoomResult mic = co_await room->setMicrophoneEnabled(publish);
  if (!alive || room_.get() != room) co_return;
  if (!mic.ok()) {
    fail(mic.error);
    co_return;
  }
  setMuted(!publish);
  const QString micStage =
      publish ? QStringLiteral("mic_publish_ok") : QStringLiteral("mic_publish_skipped_ai_delegated");
  logDiag(micStage);
  sendClientDiag(micStage);
  if (publish) {
    checkMicTrack(QStringLiteral("after_publish"));
    micCheckTimer_ = clock_.singleShot(kMicCheckMs, [this, room] {
      if (room_.get() != room) return;
      checkMicTrack(QStringLiteral("after_2500ms"));
      audioCheckpoint(QStringLiteral("delayed_check"));
    });
  }
  subscribeRoomEvents();
  if (currentCall_ && currentCall_->state() == CallState::connecting) waitForAiParticipant();
  applyPendingMode();
}

void CallController::teardownRoom(std::unique_ptr<MediaRoom> room) {
  if (!room) return;
  // Nothing of the room reaches the controller any more.
  QObject::disconnect(room.get(), nullptr, this, nullptr);
  [](std::unique_ptr<MediaRoom> room, CallAudioOutput& audio, LivenessGuard alive) -> QCoro::Task<> {
    if (room->hasLocalParticipant()) {
      const RoomResult off = co_await room->setMicrophoneEnabled(false);
      if (!off.ok()) diagnosticLog(QStringLiteral("⚠️ [Call] teardown mic_off error: ") + off.error);
    }
    const RoomResult left = co_await room->leave();
    if (!left.ok()) diagnosticLog(QStringLiteral("⚠️ [Call] teardown disconnect error: ") + left.error);
    // The output is the controller's neighbour: gone with it at the end.
    if (!alive) co_return;
    const RoomResult speaker = co_await audio.setSpeakerOn(false);
    if (!speaker.ok()) diagnosticLog(QStringLiteral("Hardware speaker reset error: ") + speaker.error);
  }(std::move(room), audio_, alive_.guard());
}

QCoro::Task<> CallController::setMicEnabled(bool muted) {
  auto alive = alive_.guard();
  MediaRoom* room = room_.get();
  if (!room || !room->hasLocalParticipant()) co_return;
  const RoomResult result = co_await room->setMicrophoneEnabled(!muted);
  if (!alive) co_return;
  if (!result.ok()) diagnosticLog(QStringLiteral("⚠️ [Call] setMicEnabled error: ") + result.error);
}

void CallController::toggleMute() {
  setMuted(!isMuted_);
  setMicEnabled(isMuted_);
}

void CallController::toggleSpeaker() {
  setSpeakerFlag(!isSpeakerOn_);
  setSpeaker(isSpeakerOn_);
}

QCoro::Task<> CallController::setSpeaker(bool on) {
  auto alive = alive_.guard();
  const RoomResult result = co_await audio_.setSpeakerOn(on);
  if (!alive) co_return;
  if (!result.ok()) diagnosticLog(QStringLiteral("Hardware setSpeakerOn error: ") + result.error);
}

void CallController::checkMicTrack(const QString& tag) {
  QString detail;
  if (!room_ || !room_->hasLocalParticipant()) {
    detail = tag + QStringLiteral(" lp=null");
  } else {
    const QList<AudioPublication> pubs = room_->audioPublications();
    if (pubs.isEmpty()) {
      detail = tag + QStringLiteral(" pubs=0 no_audio_track");
    } else {
      const AudioPublication& first = pubs.first();
      detail = QStringLiteral("%1 pubs=%2 muted=%3 hasTrack=%4 sid=%5")
                   .arg(tag)
                   .arg(pubs.size())
                   .arg(boolText(first.muted), boolText(first.hasTrack), first.sid);
    }
  }
  logDiag(QStringLiteral("mic_track_state ") + detail);
  sendClientDiag(QStringLiteral("mic_track_state"), detail);
}

QCoro::Task<> CallController::audioCheckpoint(QString reason, bool force) {
  (void)reason;
  (void)force;
  co_return;
}

void CallController::onAudioSessionCall(const QString& method) {
  if (method != QLatin1String("onAudioInterruptionEnded")) return;
  logDiag(QStringLiteral("audio_interruption_ended"));
  sendClientDiag(QStringLiteral("audio_interruption_ended"));
  if (hasActiveCall() && !isMuted_) audioCheckpoint(QStringLiteral("interruption_ended"), true);
}

void CallController::subscribeRoomEvents() {
  if (!room_) return;
  QObject::disconnect(roomEvents_);
  cancelTimer(aiGoneTimer_);
  roomEvents_ = QObject::connect(room_.get(), &MediaRoom::roomEvent, this, &CallController::onRoomEvent);
}

void CallController::onRoomEvent(const RoomEvent& event) {
  trackAgentParticipant(event);
  switch (event.kind) {
    case RoomEvent::Kind::disconnected:
      logDiag(QStringLiteral("room_disconnected reason=") + event.reason);
      sendClientDiag(QStringLiteral("room_disconnected"), QStringLiteral("reason=") + event.reason);
      if (event.reason != QLatin1String(kClientInitiatedDisconnect) && hasActiveCall()) {
        toast(textKey("call_network_lost"));
        endCall();
      }
      break;
    case RoomEvent::Kind::reconnecting:
      logDiag(QStringLiteral("room_reconnecting"));
      sendClientDiag(QStringLiteral("room_reconnecting"));
      break;
    case RoomEvent::Kind::reconnected:
      logDiag(QStringLiteral("room_reconnected"));
      sendClientDiag(QStringLiteral("room_reconnected"));
      audioCheckpoint(QStringLiteral("reconnected"), true);
      break;
    default:
      break;
  }
}

void CallController::trackAgentParticipant(const RoomEvent& event) {
  if (!event.identity.startsWith(QLatin1String(kAgentIdentityPrefix))) return;
  if (event.kind == RoomEvent::Kind::participantConnected) {
    cancelTimer(aiGoneTimer_);
    return;
  }
  if (event.kind != RoomEvent::Kind::participantDisconnected || !currentCall_) return;
  const CallState state = currentCall_->state();
  if (state != CallState::aiDelegated && state != CallState::humanActive) return;
  logDiag(QStringLiteral("ai_bot_left -> start gone timer"));
  sendClientDiag(QStringLiteral("ai_bot_left"));
  const quint64 serial = currentCall_->serial();
  aiGoneTimer_ = clock_.singleShot(kAiGoneMs, [this, serial] {
    if (!isCurrent(serial) || !hasActiveCall()) return;
    logDiag(QStringLiteral("ai_bot_gone_timeout -> end"));
    sendClientDiag(QStringLiteral("ai_bot_gone_timeout"));
    toast(textKey("call_network_lost"));
    endCall();
  });
}

void CallController::waitForAiParticipant() {
  if (!room_ || !currentCall_) return;
  if (room_->remoteParticipantCount() > 0) {
    const QString count = QString::number(room_->remoteParticipantCount());
    logDiag(QStringLiteral("ai_participant_already_present count=") + count);
    sendClientDiag(QStringLiteral("ai_participant_already_present"), QStringLiteral("count=") + count);
    confirmAiConnected();
    audioCheckpoint(QStringLiteral("early_ai"));
    return;
  }
  logDiag(QStringLiteral("ai_participant_waiting"));
  sendClientDiag(QStringLiteral("ai_participant_waiting"));
  // The wait belongs to this call: a timer firing for an earlier one never
  // confirms a newer call.
  const quint64 serial = currentCall_->serial();
  QObject::disconnect(aiWaitEvents_);
  aiWaitEvents_ = QObject::connect(room_.get(), &MediaRoom::roomEvent, this, [this, serial](const RoomEvent& event) {
    if (event.kind != RoomEvent::Kind::participantConnected) return;
    logDiag(QStringLiteral("ai_participant_connected identity=") + event.identity);
    sendClientDiag(QStringLiteral("ai_participant_connected"), QStringLiteral("identity=") + event.identity);
    QObject::disconnect(aiWaitEvents_);
    cancelTimer(aiWaitTimer_);
    if (isCurrent(serial)) confirmAiConnected();
    audioCheckpoint(QStringLiteral("late_ai"), true);
  });
  aiWaitTimer_ = clock_.singleShot(kAiWaitMs, [this, serial] {
    QObject::disconnect(aiWaitEvents_);
    if (!isCurrent(serial) || currentCall_->state() != CallState::connecting) return;
    logDiag(QStringLiteral("ai_participant_fallback_timeout"));
    sendClientDiag(QStringLiteral("ai_participant_fallback_timeout"));
    confirmAiConnected();
  });
}

void CallController::confirmAiConnected() {
  if (!currentCall_ || currentCall_->state() != CallState::connecting) return;
  setCurrentCall(currentCall_->copyWith({.state = CallState::aiDelegated, .clearConnectingPhase = true}));
  if (!clockStartedAtMs_) startCallClock();
  logDiag(QStringLiteral("confirm_ai_connected state=aiDelegated"));
}

void CallController::applyPendingMode() {
  const std::optional<CallMode> mode = pendingMode_;
  setPendingMode(std::nullopt);
  if (!mode) return;
  if (*mode == CallMode::joined) {
    syncMuteState(false);
  } else if (*mode == CallMode::takeover && currentCall_ && currentCall_->state() == CallState::aiDelegated &&
             packetSender_) {
    takeover(packetSender_);
  }
}

}  // namespace nolu
