#pragma once

#include "core/json/FormatError.h"
#include "core/json/Json.h"

#include <QString>
#include <optional>
#include <vector>

// The inbound call packets, each read once into its record. A text field is
// the text form of its value (a number reads as its digits), empty when the
// key is missing or null; a number field must be a JSON number (truncated)
// and takes its default when missing or null. A number field of another
// type, or an `ice_servers` element that is not an object, fails the read:
// such a packet has no effect.
namespace nolu {

struct RingPacket {
  QString callId;
  QString callerId;  // "0" when the ring has none
  QString callerName;
  int callMode = 1;
};

struct RoomGrantPacket {  // call:invite_ack, call:listen_ack
  QString callId;
  QString roomToken;
  QString roomUrl;
  std::vector<Json> iceServers;  // the elements of a non-empty list; empty otherwise
};

struct PeerAnsweredPacket {
  QString callId;
  QString mode;  // "human" when missing
  QString roomToken;
  QString roomUrl;
};

struct CallStatePacket {  // call:state, call:timeout, call:busy
  QString callId;
  std::optional<qint64> state;
  QString mode;
  QString reason;
};

struct QueuedPacket {
  QString callId;
  qint64 position = 1;
};

struct VoiceStatusEndPacket {
  QString callId;
  QString sessionId;
};

struct AiDelegatedPacket {
  QString callId;
  QString sessionId;
  QString peerName;
};

Parsed<RingPacket> readRingPacket(const Json& payload);
Parsed<RoomGrantPacket> readRoomGrantPacket(const Json& payload);
Parsed<PeerAnsweredPacket> readPeerAnsweredPacket(const Json& payload);
Parsed<CallStatePacket> readCallStatePacket(const Json& payload);
Parsed<QueuedPacket> readQueuedPacket(const Json& payload);  // call:queued and call:queue_update
VoiceStatusEndPacket readVoiceStatusEndPacket(const Json& payload);
AiDelegatedPacket readAiDelegatedPacket(const Json& payload);

// A call packet the client writes: {cmd, payload} with text values only.
Json callPacket(const char* cmd, std::initializer_list<std::pair<const char*, QString>> fields);

}  // namespace nolu
