/*
 * Turns the JSON payloads of inbound call packets into plain records, and builds the packets the
 * client sends. Each reader takes its texts through textField, which reports no error, and its
 * numbers through numberField, whose format error the reader passes straight to its caller. A
 * caller therefore gets either a complete record or an error, never a half-filled one. The
 * functions share no state and can be called in any order.
 */
#include "calls/records/CallPackets.h"

#include "core/json/JsonReaders.h"

#include <cmath>

namespace nolu {
namespace {

QString textField(const Json& payload, const char* key) { return jsonTextOrEmpty(jsonField(payload, key)); }

// A number field: missing or null gives the fallback (none when there is none).
Parsed<std::optional<qint64>> numberField(const Json& payload, const char* key) {
  const Json& value = jsonField(payload, key);
  // The read succeeds with an empty optional here, so a caller can tell a number that was left out
  // from one that is malformed.
  if (value.is_null()) return std::optional<qint64>();
  if (value.is_number_integer()) return std::optional<qint64>(value.get<qint64>());
  if (value.is_number_float()) {
    // Casting NaN, an infinity or a value beyond the qint64 range is undefined, so those are
    // turned away first. The bound 9.0e18 sits just under the qint64 maximum of about 9.22e18.
    // Thus 1e19 is an error, 2.9 reads as 2 and -2.9 as -2.
    const double d = value.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18)
      return FormatError{QStringLiteral("%1 is out of range").arg(QLatin1String(key))};
    return std::optional<qint64>(qint64(std::trunc(d)));
  }
  return FormatError{QStringLiteral("%1 must be a number").arg(QLatin1String(key))};
}

}  // namespace

Parsed<RingPacket> readRingPacket(const Json& p) {
  const Parsed<std::optional<qint64>> mode = numberField(p, "call_mode");
  if (!mode) return mode.formatError();
  RingPacket r;
  r.callId = textField(p, "call_id");
  // Null is tested separately because textField alone would give an empty text. Only a missing or
  // null caller becomes "0"; an empty text in the packet stays empty.
  r.callerId = jsonField(p, "caller_id").is_null() ? QStringLiteral("0") : textField(p, "caller_id");
  r.callerName = textField(p, "caller_name");
  r.callMode = int(mode->value_or(1));
  return r;
}

Parsed<RoomGrantPacket> readRoomGrantPacket(const Json& p) {
  RoomGrantPacket r;
  r.callId = textField(p, "call_id");
  r.roomToken = textField(p, "room_token");
  r.roomUrl = textField(p, "room_url");
  const Json& list = jsonField(p, "ice_servers");
  // A missing value or one that is not a list leaves iceServers empty and the read still succeeds.
  if (list.is_array()) {
    for (const Json& entry : list) {
      // One bad element drops the whole packet, including the entries already collected.
      if (!entry.is_object()) return FormatError{QStringLiteral("an ice_servers element is not an object")};
      r.iceServers.push_back(entry);
    }
  }
  return r;
}

Parsed<PeerAnsweredPacket> readPeerAnsweredPacket(const Json& p) {
  PeerAnsweredPacket r;
  r.callId = textField(p, "call_id");
  r.mode = jsonField(p, "mode").is_null() ? QStringLiteral("human") : textField(p, "mode");
  r.roomToken = textField(p, "room_token");
  r.roomUrl = textField(p, "room_url");
  return r;
}

Parsed<CallStatePacket> readCallStatePacket(const Json& p) {
  const Parsed<std::optional<qint64>> state = numberField(p, "state");
  if (!state) return state.formatError();
  CallStatePacket r;
  r.callId = textField(p, "call_id");
  // Kept optional with no default, so the receiver can see that the packet named no state.
  r.state = *state;
  r.mode = textField(p, "mode");
  r.reason = textField(p, "reason");
  return r;
}

Parsed<QueuedPacket> readQueuedPacket(const Json& p) {
  const Parsed<std::optional<qint64>> position = numberField(p, "position");
  if (!position) return position.formatError();
  QueuedPacket r;
  r.callId = textField(p, "call_id");
  r.position = position->value_or(1);
  return r;
}

VoiceStatusEndPacket readVoiceStatusEndPacket(const Json& p) {
  return {textField(p, "call_id"), textField(p, "session_id")};
}

AiDelegatedPacket readAiDelegatedPacket(const Json& p) {
  return {textField(p, "call_id"), textField(p, "session_id"), textField(p, "peer_name")};
}

Json callPacket(const char* cmd, std::initializer_list<std::pair<const char*, QString>> fields) {
  // Starting from an object matters when there are no fields: the payload is then {} and not null.
  Json payload = Json::object();
  for (const auto& [key, value] : fields) payload[key] = value.toStdString();
  Json packet = Json::object();
  packet["cmd"] = cmd;
  packet["payload"] = std::move(payload);
  return packet;
}

}  // namespace nolu
