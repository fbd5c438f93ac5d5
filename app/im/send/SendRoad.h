#pragma once

#include "core/Clock.h"
#include "core/Liveness.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"
#include "im/ImService.h"
#include "im/store/StoreGuard.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace nolu {

class LocalDb;
class MessageWindow;

// One message the user sends: its text, the session it goes to and what it
// may carry.
struct OutgoingMessage {
  QString content{};
  QString sessionId{};
  std::optional<Json> extra{};  // attachments, a card, the audit target, ...
  std::optional<QString> quotedMessageId{};
  // Who in a group may see it; none or empty: everyone.
  std::optional<QStringList> visibleTo{};
  // Whether the stored echo is announced (the open chat shows it at once);
  // false only stores it (a forward to another session).
  bool announce = true;
  // The client id to send it under (a card that waits for its answer's
  // acknowledgement names it); empty: a new one.
  QString clientMsgId{};
};

// What the send road is given of the features built before it (sync cursors,
// the session list, activity) and of local inference. Every entry but
// startLocalInference (no owner yet) is required.
struct SendRoadDeps {
  Callback<void(qint64 inboxSeq)> advanceInboxCursor;
  Callback<void()> requestPullSync;
  // The session row and list entry: last message, its time, no unread count.
  Callback<QCoro::Task<>(QString sessionId, QString lastMessage, qint64 timeMs, QString sessionType)> touchSession;
  Callback<QString(const QString& sessionId)> sessionTypeOf;
  Callback<void(const QString& sessionId)> stopComposing;
  std::optional<Callback<void(const Json& localInference, const QString& msgId)>> startLocalInference;
};

// The user text shown for a refusal text of send_nack.
QString sendErrorText(const QString& refusal);
// mention_user_ids of a group message: the caller's list (integers above 0,
// once each, in order), then every "@<digits>" of the content at a word start
// (not after an ASCII letter, digit or one of "+-._"), not yet listed.
std::vector<qint64> collectMentionUserIds(const Json& callerValue, const QString& content);
// Trimmed texts that parse as integers above 0, once each, in first order.
QStringList normalizeVisibleTo(const std::optional<QStringList>& list);

// The road of one outgoing text message: the local echo (store row, and the
// open window through the change bus), send_msg, the acknowledgement timer
// with its pull and recycle escalation, send_ack / send_nack, and the resend
// of pending messages after the link authenticated again.
//
// Each pending message is written at most once per authenticated link: the
// in-memory and the store resend share one record of what this link already
// carried, so a message of the open session is not sent twice. The road runs
// both resend steps itself on every accepted auth; a second call of either
// step on the same link (the post-auth sequence) writes nothing again.
class SendRoad : public QObject, public ImFeature {
  Q_OBJECT
 public:
  static constexpr qint64 kAckTimeoutMs = 15'000;
  static constexpr qint64 kAckRetryMs = 5'000;
  static constexpr std::size_t kPendingPageRows = 200;

  SendRoad(ImService& im, LocalDb& db, MessageWindow& window, SendRoadDeps deps,
           qint64 guardTimeoutMs = StoreGuard::kDefaultTimeoutMs);
  ~SendRoad() override;

  const SendRoadDeps& deps() const { return links_; }

  void resetForSignOut() override;
  // Every send ack timer goes and no store resend counts as running: the
  // next link starts its own.
  void onLinkLost(bool takenDown) override;

  // True when the message was stored (a later link carries it) or written to
  // the link; false when it went nowhere and is lost.
  QCoro::Task<bool> sendTextMessage(OutgoingMessage message);
  // Writes send_msg (true), or schedules a reconnect when the link is down.
  bool sendMessagePacket(const QString& clientMsgId, const QString& content, const std::optional<Json>& extra,
                         const std::optional<QString>& quotedMessageId, const QString& sessionId,
                         const std::optional<QStringList>& visibleTo);
  void armSendAckTimer(const QString& clientMsgId, qint64 timeoutMs = kAckTimeoutMs);
  void cancelSendTimeout(const QString& clientMsgId);
  void resetAckTimeoutStreak() { ackTimeoutStreak_ = 0; }
  int ackTimeoutStreak() const { return ackTimeoutStreak_; }
  bool hasAckTimer(const QString& clientMsgId) const { return sendAckTimers_.count(clientMsgId) > 0; }
  int pendingAckTimerCount() const { return int(sendAckTimers_.size()); }

  // A failed own message again: a row still in the store goes out under a
  // new client id, updated in place (so it keeps created_at and no crash or
  // store failure can lose it); a message the server holds whose delivery
  // to an agent failed is retried by the server (retry_msg).
  QCoro::Task<> retryFailedMessage(std::optional<QString> localSeq, std::optional<QString> msgId);
  void requestDeliveryRetry(const QString& sessionId, const QString& msgId);

  QCoro::Task<> onSendAck(Json payload);
  Q_SIGNAL void echoSettled(const QString& clientMsgId, bool accepted);
  QCoro::Task<> onSendNack(QString clientMsgId, qint64 code, QString msg);
  QCoro::Task<> onSendAckTimeout(QString clientMsgId);

  // The post-auth steps "resend_sending_messages_in_memory" and
  // "resend_pending_messages_from_db", in that order.
  QCoro::Task<> resendSendingInMemory();
  QCoro::Task<> resendPendingFromDb();
  bool isDbResendRunning() const { return dbResendRunning_; }

 private:
  Clock& clock() const { return im_.linkClock(); }
  bool linkReady() const;
  QString sessionTypeOf(const QString& sessionId) const;
  QCoro::Task<> touchSession(QString sessionId, QString lastMessage, qint64 timeMs);
  // Written on the current authenticated link already (no second copy).
  bool carriedOnThisLink(const QString& clientMsgId) const;
  QCoro::Task<> resendAfterAuth();
  QCoro::Task<> resendRows(std::vector<Json> rows);

  ImService& im_;
  LocalDb& db_;
  MessageWindow* window_;
  StoreGuard guard_;
  SendRoadDeps links_;
  std::unordered_map<QString, std::unique_ptr<Timer>> sendAckTimers_;
  int ackTimeoutStreak_ = 0;
  bool dbResendRunning_ = false;
  bool dbResendAgain_ = false;
  // Client ids written on the current authenticated link (emptied by the
  // next accepted auth).
  QSet<QString> writtenOnLink_;
  AliveFlag alive_;
};

}  // namespace nolu
