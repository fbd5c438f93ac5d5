#pragma once

#include "core/AppEnums.h"

#include <QMetaType>
#include <QString>
#include <optional>

namespace nolu {

// A call that an AI agent answers for the user; kept under the id of the
// chat session it belongs to.
struct DelegatedCall {
  QString callId;
  QString peerName;
  bool operator==(const DelegatedCall&) const = default;
};

// The record of the one call the client handles. Immutable: every change is
// a new record made by copyWith(); the caller, the peer's name, the call
// mode and whether the user started it are fixed at creation.
//
// `serial` tells calls apart (copies keep it): a timer or a room connect
// started for one call checks it before it touches the current one.
class CallSession {
  Q_GADGET
  Q_PROPERTY(QString callId READ callId CONSTANT)
  Q_PROPERTY(QString peerName READ peerName CONSTANT)
  Q_PROPERTY(nolu::CallState state READ state CONSTANT)
  Q_PROPERTY(nolu::DelegationMode delegationMode READ delegationMode CONSTANT)
  Q_PROPERTY(QString aiAgentId READ aiAgentIdText CONSTANT)
  Q_PROPERTY(QString aiAgentName READ aiAgentNameText CONSTANT)
  Q_PROPERTY(bool isSelfStartedAiCall READ isSelfStartedAiCall CONSTANT)
  Q_PROPERTY(int queuePosition READ queuePositionOrZero CONSTANT)
  Q_PROPERTY(bool hasConnectingPhase READ hasConnectingPhase CONSTANT)
  Q_PROPERTY(nolu::ConnectingPhase connectingPhase READ connectingPhaseOrLaunching CONSTANT)

 public:
  // Arguments of copyWith(); a field left out (or none) keeps its value.
  struct Changes {
    std::optional<QString> callId = std::nullopt;
    std::optional<CallState> state = std::nullopt;
    std::optional<DelegationMode> delegationMode = std::nullopt;
    std::optional<QString> aiAgentId = std::nullopt;
    std::optional<QString> aiAgentName = std::nullopt;
    std::optional<QString> roomToken = std::nullopt;
    std::optional<QString> roomUrl = std::nullopt;
    std::optional<ConnectingPhase> connectingPhase = std::nullopt;
    bool clearConnectingPhase = false;
    std::optional<int> queuePosition = std::nullopt;
  };

  CallSession() = default;  // for QVariant; never a current call

  // The creation forms.
  static CallSession ringing(QString callId, QString callerId, QString callerName, int callMode);
  static CallSession selfStartedAiCall(const QString& agentId, const QString& agentName);
  static CallSession listening(const DelegatedCall& call);
  static CallSession standby(const DelegatedCall& call);

  CallSession copyWith(const Changes& changes) const;

  const QString& callId() const { return callId_; }
  const QString& callerId() const { return callerId_; }
  const QString& peerName() const { return peerName_; }
  int callMode() const { return callMode_; }
  CallState state() const { return state_; }
  DelegationMode delegationMode() const { return delegationMode_; }
  const std::optional<QString>& aiAgentId() const { return aiAgentId_; }
  const std::optional<QString>& aiAgentName() const { return aiAgentName_; }
  const std::optional<QString>& roomToken() const { return roomToken_; }
  const std::optional<QString>& roomUrl() const { return roomUrl_; }
  const std::optional<ConnectingPhase>& connectingPhase() const { return connectingPhase_; }
  bool isSelfStartedAiCall() const { return isSelfStartedAiCall_; }
  const std::optional<int>& queuePosition() const { return queuePosition_; }
  quint64 serial() const { return serial_; }

  QString aiAgentIdText() const { return aiAgentId_.value_or(QString()); }
  QString aiAgentNameText() const { return aiAgentName_.value_or(QString()); }
  int queuePositionOrZero() const { return queuePosition_.value_or(0); }
  bool hasConnectingPhase() const { return connectingPhase_.has_value(); }
  ConnectingPhase connectingPhaseOrLaunching() const { return connectingPhase_.value_or(ConnectingPhase::launching); }

 private:
  static quint64 nextSerial();

  QString callId_;
  QString callerId_;
  QString peerName_;
  int callMode_ = 1;
  CallState state_ = CallState::idle;
  DelegationMode delegationMode_ = DelegationMode::human;
  std::optional<QString> aiAgentId_;
  std::optional<QString> aiAgentName_;
  std::optional<QString> roomToken_;
  std::optional<QString> roomUrl_;
  std::optional<ConnectingPhase> connectingPhase_;
  bool isSelfStartedAiCall_ = false;
  std::optional<int> queuePosition_;
  quint64 serial_ = 0;
};

}  // namespace nolu

Q_DECLARE_METATYPE(nolu::CallSession)
