#pragma once

#include "calls/controller/CallNeighbours.h"
#include "calls/records/CallPackets.h"
#include "calls/records/CallSession.h"
#include "calls/room/MediaRoom.h"
#include "core/Clock.h"
#include "core/Lifecycle.h"
#include "core/Liveness.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QVariantMap>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nolu {

class NativeChannels;
class Permissions;
class ScreenWakeLock;
class ToastService;
class Translations;

// What the call controller is handed by the composition; all required.
struct CallControllerNeighbours {
  Clock& clock;
  // Whether the server enables a feature ("voice_call", "voice_brain").
  Callback<bool(const QString& flag)> isFeatureEnabled;
  ToastService& toasts;
  Translations& translations;
  Permissions& permissions;
  CallLink& link;
  CallScreens& screens;
  MediaRoomFactory& rooms;
  CallAudioOutput& audio;
  ScreenWakeLock& wakeLock;
  NativeChannels& channels;
};

// The one owner of voice calls: the current call (an immutable record,
// replaced on every change), its media room, its timers, the calls AI agents
// answer for the user, and the flags the call screens show. Driven by the
// server's call packets (handed over by the IM link as they arrive) and by
// the commands of the screens and the chat.
class CallController : public QObject, public Lifecycle {
  Q_OBJECT
  Q_PROPERTY(bool hasCurrentCall READ hasCurrentCall NOTIFY currentCallChanged)
  Q_PROPERTY(nolu::CallSession currentCall READ currentCallOrEmpty NOTIFY currentCallChanged)
  Q_PROPERTY(bool hasActiveCall READ hasActiveCall NOTIFY currentCallChanged)
  Q_PROPERTY(bool isCallVisible READ isCallVisible NOTIFY currentCallChanged)
  Q_PROPERTY(bool isMinimized READ isMinimized NOTIFY minimizedChanged)
  Q_PROPERTY(bool isMuted READ isMuted NOTIFY mutedChanged)
  Q_PROPERTY(bool isSpeakerOn READ isSpeakerOn NOTIFY speakerOnChanged)
  Q_PROPERTY(bool isStandby READ isStandby NOTIFY standbyChanged)
  Q_PROPERTY(nolu::CallMode currentCallMode READ currentCallMode NOTIFY callModeChanged)
  Q_PROPERTY(QVariantMap delegatedCalls READ delegatedCallsMap NOTIFY delegatedCallsChanged)

 public:
  static constexpr qint64 kInviteWatchdogMs = 45'000;
  static constexpr qint64 kListenWatchdogMs = 10'000;
  static constexpr qint64 kAiWaitMs = 30'000;
  static constexpr qint64 kAiGoneMs = 15'000;
  static constexpr qint64 kMicCheckMs = 2'500;
  static constexpr qint64 kClearEndedMs = 500;
  // Packets that could not leave (a hang-up while offline) wait this long for
  // the link to come back, at most this many.
  static constexpr qint64 kUnsentKeepMs = 120'000;
  static constexpr int kUnsentMax = 8;

  explicit CallController(CallControllerNeighbours neighbours, QObject* parent = nullptr);
  ~CallController() override;

  void onInit() override;
  void onClose() override;

  // ---- observable state ----
  const std::optional<CallSession>& currentCall() const { return currentCall_; }
  bool hasCurrentCall() const { return currentCall_.has_value(); }
  CallSession currentCallOrEmpty() const { return currentCall_.value_or(CallSession()); }
  bool hasActiveCall() const;
  Q_INVOKABLE bool hasDelegatedCall(const QString& sessionId) const { return delegatedCalls_.contains(sessionId); }
  CallMode currentCallMode() const;
  bool isCallVisible() const;
  bool isMinimized() const { return isMinimized_; }
  bool isMuted() const { return isMuted_; }
  bool isSpeakerOn() const { return isSpeakerOn_; }
  bool isStandby() const { return isStandby_; }
  const QHash<QString, DelegatedCall>& delegatedCalls() const { return delegatedCalls_; }
  QVariantMap delegatedCallsMap() const;
  std::optional<QString> standbySessionId() const { return standbySessionId_; }
  std::optional<CallMode> pendingMode() const { return pendingMode_; }
  // Connected time of the current call (ms; 0 while not connected).
  Q_INVOKABLE qint64 callElapsedMs() const;
  bool isWakelockOn() const { return isWakelockOn_; }
  const std::vector<Json>& iceServers() const { return iceServers_; }
  // The room of the current call (null while none).
  MediaRoom* room() const { return room_.get(); }

  Q_INVOKABLE bool minimize();
  Q_INVOKABLE void restore();

  // ---- inbound call packets (the IM link's fast path) ----
  // One call packet by kind; false for a kind the controller does not take.
  bool onCallPacket(const QString& cmd, const Json& payload);
  void onIncomingRing(const Json& payload);
  void onInviteAck(const Json& payload);
  void onPeerAnswered(const Json& payload);
  void onListenAck(const Json& payload);
  void onStateEvent(const Json& payload);
  void onQueued(const Json& payload);
  void onQueueUpdate(const Json& payload);
  void onQueueExpired();
  void onVoiceStatusEnd(const Json& payload);
  void onAiDelegatedRegistered(const Json& payload);
  // The `active_voice_calls` of a pull-sync reply (its last page).
  void applyDelegatedSnapshot(const std::vector<Json>& calls);

  // ---- commands (every caller passes the IM link's authenticated sender) ----
  QCoro::Task<> answer(CallPacketSender send);
  void reject(CallPacketSender send);
  void dismissIncoming();
  void answerWithAi(QString agentId, QString agentName, CallPacketSender send);
  void hangUp(CallPacketSender send);
  void leaveCall(CallPacketSender send);
  void takeover(CallPacketSender send);
  void handBack(CallPacketSender send);
  void leaveToStandby(CallPacketSender send);
  void listen(const QString& sessionId, CallPacketSender send);
  void openDelegatedCall(const QString& sessionId, CallPacketSender send);
  void switchMode(CallMode mode, CallPacketSender send);
  QCoro::Task<> startVoiceBrain(QString agentId, QString agentName, QString sessionId, CallPacketSender send);
  QCoro::Task<> startDirectAiCall(QString agentId, QString agentName, CallPacketSender send);
  void sendClientDiag(const QString& stage, const QString& detail = {});

  // ---- audio ----
  Q_INVOKABLE void toggleMute();
  Q_INVOKABLE void toggleSpeaker();
  QCoro::Task<> setMicEnabled(bool muted);
  QCoro::Task<> setSpeaker(bool on);
  void checkMicTrack(const QString& tag);
  // Re-checks the audio route; nothing to re-check on a desktop.
  QCoro::Task<> audioCheckpoint(QString reason, bool force = false);
  void onAudioSessionCall(const QString& method);

  // ---- ends ----
  void endCall();
  void releaseCallResources();
  // The user signs out: the call ends, and nothing kept for this user's link
  // (unsent packets, delegated calls) goes to the next one's.
  void endForSignOut();

  void logDiag(const QString& text) const;

 Q_SIGNALS:
  void currentCallChanged();
  void minimizedChanged();
  void mutedChanged();
  void speakerOnChanged();
  void standbyChanged();
  void callModeChanged();
  void delegatedCallsChanged();

 private:
  struct UnsentPacket {
    Json packet;
    qint64 atMs = 0;
  };

  void setCurrentCall(std::optional<CallSession> call);
  void setMuted(bool muted);
  void setSpeakerFlag(bool on);
  void setStandby(bool standby);
  void setMinimizedFlag(bool minimized);
  void setPendingMode(std::optional<CallMode> mode);
  bool voiceEnabled() const { return isFeatureEnabled_(QStringLiteral("voice_call")); }
  void toast(const char* key);
  void storeIceServers(const std::vector<Json>& servers);
  // Sends; when the packet did not leave, keeps it for the next authenticated
  // link and tells the user (a hang-up, a reject, a leave end here anyway).
  bool sendOrKeep(const CallPacketSender& send, const Json& packet);
  void flushUnsent();
  // A command that changes a call only once its packet left.
  bool sendOrRefuse(const CallPacketSender& send, const Json& packet);
  // Ends or leaves an earlier call before another one takes its place.
  void releaseEarlierCall(const QString& nextCallId);
  bool isCurrent(quint64 serial) const { return currentCall_ && currentCall_->serial() == serial; }

  QCoro::Task<> connectRoom(QString url, QString token);
  void teardownRoom(std::unique_ptr<MediaRoom> room);
  void subscribeRoomEvents();
  void onRoomEvent(const RoomEvent& event);
  void trackAgentParticipant(const RoomEvent& event);
  void waitForAiParticipant();
  void confirmAiConnected();
  void applyPendingMode();
  void syncMuteState(bool muted);
  void setWakelock(bool on);
  void cancelCallTimers();
  void scheduleClearEnded();
  void startCallClock();
  void stopCallClock();
  QCoro::Task<bool> ensureMicPermission();

  Clock& clock_;
  Callback<bool(const QString&)> isFeatureEnabled_;
  ToastService& toasts_;
  Translations& translations_;
  Permissions& permissions_;
  CallLink& link_;
  CallScreens& screens_;
  MediaRoomFactory& rooms_;
  CallAudioOutput& audio_;
  ScreenWakeLock& wakeLock_;
  NativeChannels& channels_;

  std::optional<CallSession> currentCall_;
  std::unique_ptr<MediaRoom> room_;
  bool isWakelockOn_ = false;
  std::unique_ptr<Timer> inviteWatchdog_;
  std::unique_ptr<Timer> micCheckTimer_;
  QMetaObject::Connection roomEvents_;
  std::unique_ptr<Timer> aiGoneTimer_;
  std::unique_ptr<Timer> listenWatchdog_;
  // The wait for the AI participant after a connect: its listener and timer.
  QMetaObject::Connection aiWaitEvents_;
  std::unique_ptr<Timer> aiWaitTimer_;
  std::vector<std::unique_ptr<Timer>> clearTimers_;
  CallPacketSender packetSender_;
  std::vector<Json> iceServers_;
  QHash<QString, DelegatedCall> delegatedCalls_;
  bool isMinimized_ = false;
  std::optional<qint64> clockStartedAtMs_;
  bool isMuted_ = false;
  bool isSpeakerOn_ = false;
  bool isStandby_ = false;
  std::optional<QString> standbySessionId_;
  std::optional<CallMode> pendingMode_;
  std::deque<UnsentPacket> unsent_;
  CallMode lastMode_ = CallMode::standby;
  AliveFlag alive_;
};

}  // namespace nolu
