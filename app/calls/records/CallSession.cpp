/*
 * Creates and copies the record of a call. Each creation form fills in the fields that stay fixed,
 * picks the starting state and draws a new serial. Later changes go through copyWith(), which
 * leaves the original untouched and carries the serial over.
 */
#include "calls/records/CallSession.h"

#include <atomic>

namespace nolu {

quint64 CallSession::nextSerial() {
  // Counting starts at 1, so the serial 0 of a default-constructed record matches no created call.
  // The atomic keeps serials distinct even when calls are created on several threads.
  static std::atomic<quint64> serial{0};
  return ++serial;
}

CallSession CallSession::ringing(QString callId, QString callerId, QString callerName, int callMode) {
  CallSession s;
  s.callId_ = std::move(callId);
  s.callerId_ = std::move(callerId);
  s.peerName_ = std::move(callerName);
  s.callMode_ = callMode;
  s.state_ = CallState::ringing;
  s.serial_ = nextSerial();
  return s;
}

CallSession CallSession::selfStartedAiCall(const QString& agentId, const QString& agentName) {
  CallSession s;
  s.peerName_ = agentName;
  s.state_ = CallState::connecting;
  s.isSelfStartedAiCall_ = true;
  s.serial_ = nextSerial();
  // The serial has to be set before this, since copyWith() copies it into the record that is
  // returned. The call id is still empty at this point and can be filled in later through
  // copyWith().
  return s.copyWith({.delegationMode = DelegationMode::aiDelegated,
                     .aiAgentId = agentId,
                     .aiAgentName = agentName,
                     .connectingPhase = ConnectingPhase::launching});
}

CallSession CallSession::listening(const DelegatedCall& call) {
  CallSession s;
  s.callId_ = call.callId;
  s.peerName_ = call.peerName;
  s.state_ = CallState::connecting;
  s.serial_ = nextSerial();
  return s.copyWith({.delegationMode = DelegationMode::aiDelegated});
}

CallSession CallSession::standby(const DelegatedCall& call) {
  CallSession s;
  s.callId_ = call.callId;
  s.peerName_ = call.peerName;
  // Unlike listening(), this starts in aiDelegated and not connecting.
  s.state_ = CallState::aiDelegated;
  s.serial_ = nextSerial();
  return s.copyWith({.delegationMode = DelegationMode::aiDelegated});
}

CallSession CallSession::copyWith(const Changes& c) const {
  CallSession s = *this;
  if (c.callId) s.callId_ = *c.callId;
  if (c.state) s.state_ = *c.state;
  if (c.delegationMode) s.delegationMode_ = *c.delegationMode;
  // An empty optional means "keep", so copyWith() can set or replace an agent, room or queue value
  // but not remove it.
  if (c.aiAgentId) s.aiAgentId_ = c.aiAgentId;
  if (c.aiAgentName) s.aiAgentName_ = c.aiAgentName;
  if (c.roomToken) s.roomToken_ = c.roomToken;
  if (c.roomUrl) s.roomUrl_ = c.roomUrl;
  // Clearing needs its own flag because an empty connectingPhase means "keep". When both are
  // given, clearing wins.
  if (c.clearConnectingPhase) {
    s.connectingPhase_.reset();
  } else if (c.connectingPhase) {
    s.connectingPhase_ = c.connectingPhase;
  }
  if (c.queuePosition) s.queuePosition_ = c.queuePosition;
  return s;
}

}  // namespace nolu
