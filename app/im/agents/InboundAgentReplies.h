#pragma once

#include "core/Clock.h"
#include "core/Liveness.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"
#include "im/ImService.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace nolu {

class AgentDeliveryStatus;
class LocalDb;

// Asks for the session delegates of the signed-in user: `delegate_list`, no
// seq, empty payload, on an authenticated link only (dropped otherwise). The
// reply (delegate_list_resp) replaces the whole delegate map.
bool sendDelegateList(ImService& im);
// Hands a session to an agent that answers for the user, at most
// `maxConsecutiveReplies` times in a row (10 when below 1), and takes it
// back: delegate_start and delegate_stop, the time as their seq, on an
// authenticated link only (dropped otherwise).
bool sendDelegateStart(ImService& im, const QString& sessionId, const QString& agentId, qint64 maxConsecutiveReplies,
                       qint64 nowMs);
bool sendDelegateStop(ImService& im, const QString& sessionId, qint64 nowMs);
// Hands the session's voice calls to a voice agent that answers them for the
// user, and takes them back: call:voice_delegate_start / _stop, no seq, on an
// authenticated link only (dropped otherwise: false).
bool sendVoiceDelegateStart(ImService& im, const QString& sessionId, const QString& agentId);
bool sendVoiceDelegateStop(ImService& im, const QString& sessionId);

struct InboundAgentRepliesDeps {
  Clock& clock;  // the link's
  // Tells the user of a refused retry, delegation or bind.
  Callback<void(const QString& text)> toast;
  qint64 storeTimeoutMs = 6000;
};

// Answers the dispatcher settles itself: the retry of a delivery
// (retry_msg_ack), which agent answers for the user in a session
// (delegate_ack, delegate_list_resp) and the reply to binding a chat to an
// agent's working session (agent_session_bind_resp).
class InboundAgentReplies : public QObject, public ImFeature {
  Q_OBJECT
  Q_PROPERTY(QVariantMap delegates READ delegatesMap NOTIFY delegatesChanged)

 public:
  static constexpr qint64 kDefaultMaxConsecutiveReplies = 10;

  InboundAgentReplies(ImService& im, LocalDb& db, AgentDeliveryStatus& delivery, InboundAgentRepliesDeps options,
                      QObject* parent = nullptr);
  ~InboundAgentReplies() override;

  QCoro::Task<> onRetryMsgAck(Json payload);
  void onDelegateAck(const Json& payload);
  void onDelegateListResp(const Json& payload);
  // The frame (its own seq) and the payload of agent_session_bind_resp.
  void onAgentSessionBindResp(const Json& frame, const Json& payload);

  // The value when above 0, else the session's current limit, else 10.
  qint64 readMaxConsecutiveReplies(const Json& value, const QString& sessionId) const;

  // session id -> {agent_id, active, max_consecutive_replies, channel_unavailable[, last_error_code]}
  std::optional<Json> delegateOf(const QString& sessionId) const;
  bool hasDelegate(const QString& sessionId) const { return delegates_.contains(sessionId); }
  int delegateCount() const { return int(delegates_.size()); }
  QVariantMap delegatesMap() const;
  // The delegate's channel is offline (agent_delivery_error, scope "delegate").
  void markDelegateChannelUnavailable(const QString& sessionId, const QString& code);
  // A message of the delegate arrived: its channel works again.
  void clearDelegateChannelError(const QString& sessionId);
  // session id -> the agent answering the session's voice calls (empty text
  // when the acknowledgement named none); none without a voice delegate.
  std::optional<QString> voiceDelegateOf(const QString& sessionId) const;
  // call:voice_delegate_ack: `active` exactly true keeps the agent for the
  // session, any other value drops it; no session id, nothing changes.
  void applyVoiceDelegateAck(const Json& payload);

  void resetForSignOut() override;

 Q_SIGNALS:
  void delegatesChanged();
  void voiceDelegatesChanged();

 private:
  void writeDelegate(const QString& sessionId, const QString& agentId, qint64 limit);

  ImService& im_;
  Clock& clock_;
  LocalDb& db_;
  AgentDeliveryStatus& delivery_;
  Callback<void(const QString&)> toast_;
  qint64 storeTimeoutMs_;
  QHash<QString, Json> delegates_;
  QHash<QString, QString> voiceDelegates_;
  AliveFlag alive_;
};

}  // namespace nolu
