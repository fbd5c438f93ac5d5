#pragma once

#include "core/json/Json.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace nolu {

// One entry of an `ice_servers` list as the room client takes it.
struct IceServer {
  std::optional<QStringList> urls;  // none when the list was missing or empty
  std::optional<QString> username;
  std::optional<QString> credential;

  bool operator==(const IceServer&) const = default;
};

// Reads one element of an `ice_servers` list. `urls` must be a JSON list of
// texts when present; anything else is a format error (the connect that
// would use it fails).
struct IceServerParse {
  std::optional<IceServer> server;
  QString error;  // set when server is none
};
IceServerParse parseIceServer(const Json& entry);

struct RoomConnectOptions {
  bool autoSubscribe = true;
  std::vector<IceServer> iceServers;  // empty: none passed
};

// The outcome of a room operation: empty error on success.
struct RoomResult {
  QString error;
  bool ok() const { return error.isEmpty(); }
  static RoomResult success() { return {}; }
  static RoomResult failure(QString text) { return {text.isEmpty() ? QStringLiteral("unknown error") : text}; }
};

// One audio publication of the local participant.
struct AudioPublication {
  QString sid;
  bool muted = false;
  bool hasTrack = false;
};

// What happened in a room.
struct RoomEvent {
  enum class Kind { participantConnected, participantDisconnected, disconnected, reconnecting, reconnected };
  Kind kind = Kind::disconnected;
  QString identity;  // participants
  QString reason;    // disconnected
};

// The disconnect reason of a room this client left itself.
inline constexpr const char* kClientInitiatedDisconnect = "client_initiated";

// A real-time media room (named by role): joined with an address and an
// access token, carrying the local microphone out and the other
// participants' audio in. One object per join; after leave() it is not
// used again.
class MediaRoom : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~MediaRoom() override = default;

  virtual QCoro::Task<RoomResult> connect(QString url, QString token, RoomConnectOptions options) = 0;
  // Whether the room has a local participant (it has one once connected).
  virtual bool hasLocalParticipant() const = 0;
  // Switches the local microphone on or off; fails without a local participant.
  virtual QCoro::Task<RoomResult> setMicrophoneEnabled(bool enabled) = 0;
  virtual QList<AudioPublication> audioPublications() const = 0;
  virtual int remoteParticipantCount() const = 0;
  // Leaves (disconnects) the room; completes once its media is stopped. Safe
  // to call more than once and on a room that never connected.
  virtual QCoro::Task<RoomResult> leave() = 0;

 Q_SIGNALS:
  void roomEvent(const nolu::RoomEvent& event);
};

// Makes the room objects of the calls.
class MediaRoomFactory {
 public:
  virtual ~MediaRoomFactory() = default;
  virtual std::unique_ptr<MediaRoom> createRoom() = 0;
};

// Where call audio plays: the loudspeaker or the default output. Desktops
// have one output; their implementation keeps the choice and moves nothing.
class CallAudioOutput {
 public:
  virtual ~CallAudioOutput() = default;
  virtual QCoro::Task<RoomResult> setSpeakerOn(bool on) = 0;
};

}  // namespace nolu

Q_DECLARE_METATYPE(nolu::RoomEvent)
