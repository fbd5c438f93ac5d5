#pragma once

#include "calls/media/CallAudioPipeline.h"
#include "calls/media/JanusSignalling.h"
#include "calls/room/MediaRoom.h"
#include "core/Clock.h"
#include "core/Liveness.h"

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <memory>
#include <optional>

namespace nolu {

// Where a room URL points: the media server's WebSocket, the room and the
// name this client joins under. A room URL is "wss://host[:port]/path"
// (or "ws://" to the loopback address) with the query keys `room` and,
// optionally, `identity`.
struct JanusRoomAddress {
  QUrl server;  // without the query
  QString room;
  QString identity;
};
// None when the URL is unusable: another scheme, clear text off loopback
// (the token would travel in the clear), or no room.
std::optional<JanusRoomAddress> parseJanusRoomUrl(const QString& url);

// The media room on a Janus AudioBridge: one WebRTC connection per
// participant, the bridge mixing everybody else's audio back into it.
class JanusMediaRoom final : public MediaRoom {
  Q_OBJECT
 public:
  static constexpr qint64 kConnectTimeoutMs = 15'000;
  static constexpr qint64 kLeaveWaitMs = 2'000;

  JanusMediaRoom(Clock& clock, CallAudioDevices devices, QObject* parent = nullptr);
  ~JanusMediaRoom() override;

  QCoro::Task<RoomResult> connect(QString url, QString token, RoomConnectOptions options) override;
  bool hasLocalParticipant() const override { return connected_ && pipeline_ != nullptr; }
  QCoro::Task<RoomResult> setMicrophoneEnabled(bool enabled) override;
  QList<AudioPublication> audioPublications() const override;
  int remoteParticipantCount() const override { return int(participants_.size()); }
  QCoro::Task<RoomResult> leave() override;

  // Room objects alive in this process (a room is let go once its teardown
  // has ended).
  static int liveCount();

  // What the room's audio measures (for the level meter and the tests).
  CallAudioPipeline* pipeline() const { return pipeline_.data(); }
  QString identity() const { return identity_; }

 private:
  void onPluginEvent(qint64 handle, const Json& data);
  void addParticipants(const Json& list);
  void lost(const QString& reason);
  void emitEvent(RoomEvent::Kind kind, QString identity = {}, QString reason = {});

  Clock& clock_;
  CallAudioDevices devices_;
  JanusSignalling signalling_;
  QPointer<CallAudioPipeline> pipeline_;
  qint64 handle_ = 0;
  QString room_;
  QString identity_;
  QString ownId_;
  QHash<QString, QString> participants_;  // Janus participant id -> display name
  bool connected_ = false;
  bool disconnected_ = false;
  bool reconnecting_ = false;
  bool mediaStopped_ = false;
  AliveFlag alive_;
};

class JanusMediaRoomFactory final : public MediaRoomFactory {
 public:
  JanusMediaRoomFactory(Clock& clock, CallAudioDevices devices) : clock_(clock), devices_(devices) {}
  std::unique_ptr<MediaRoom> createRoom() override;
  const CallAudioDevices& devices() const { return devices_; }

 private:
  Clock& clock_;
  CallAudioDevices devices_;
};

}  // namespace nolu
