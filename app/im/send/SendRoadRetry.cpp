/*
 * Resends a message that failed, or asks the server to repeat a failed delivery to an agent.
 * retryFailedMessage first looks for a stored row by local sequence and moves that row to a new id
 * before sending it again. Only when no such row turns up does it look by server id and hand over
 * to requestDeliveryRetry, which sends a retry_msg packet or, with the link down, schedules a
 * reconnect.
 */
#include "core/DiagnosticLog.h"
#include "im/agents/AgentDeliveryStatus.h"
#include "im/packets/ImFrame.h"
#include "im/send/SendRoad.h"
#include "im/store/LocalDb.h"

#include <QUuid>

namespace nolu {
namespace {

QString retryFailureText(const QString& error) {
  return QStringLiteral("Retry failed message: store update failed: ") +
         (error.isEmpty() ? QStringLiteral("row gone") : error);
}
QString retryStatusFailedDelegate() { return QStringLiteral("failed_delegate"); }

std::optional<QString> retryTrimmedOrNone(const std::optional<QString>& v) {
  if (!v) return std::nullopt;
  const QString t = v->trimmed();
  return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

}  // namespace

QCoro::Task<> SendRoad::retryFailedMessage(std::optional<QString> localSeq, std::optional<QString> msgId) {
  // Taken before the first co_await and checked after the lookups, since the object may be gone
  // when the coroutine resumes. The two ids are parameters by value for a similar reason: the
  // caller's strings need not outlive the first suspension.
  const LivenessGuard alive = alive_.guard();
  const std::optional<QString> oldSeq = retryTrimmedOrNone(localSeq);
  const std::optional<QString> serverId = retryTrimmedOrNone(msgId);
  if (oldSeq) {
    const DbResult<std::optional<MessageModel>> found = co_await db_.getMessageRecordByLocalSeq(*oldSeq);
    if (!alive) co_return;
    if (found.hasValue() && found.value()) {
      const MessageModel& echo = *found.value();
      const QString sid = echo.session_id;
      if (sid.isEmpty() || echo.content.isEmpty()) co_return;
      // A row with such a status is not sent again: it is set to failed_delegate and the method
      // ends, without trying the server id.
      if (echo.status.value_or(QString()).contains(QLatin1String("delegate"))) {
        const QString echoId = echo.msg_id;
        co_await db_.setEchoStatus(sid, echoId, *oldSeq, retryStatusFailedDelegate());
        co_return;
      }
      const QString cid = QUuid::createUuid().toString(QUuid::WithoutBraces);
      // One statement: the row changes its ids and status in place, so it is
      // never absent from the store (a failure leaves it failed, as it was);
      // the store announces the move to the open chat.
      const DbResult<std::optional<MessageModel>> moved = co_await db_.resendEchoUnder(*oldSeq, cid);
      if (!alive) co_return;
      // A store error and a vanished row both stop here, so no packet goes out under an id that
      // has no row.
      if (moved.failed() || !moved.hasValue() || !moved.value()) {
        diagnosticLog(retryFailureText(moved.failed() ? moved.error() : QString()));
        co_return;
      }
      const MessageModel& resent = *moved.value();
      // The row, the timer and the packet must carry the same cid. Arming comes first, so no
      // packet leaves without a running timer.
      armSendAckTimer(cid);
      sendMessagePacket(cid, resent.content, resent.extra, retryTrimmedOrNone(resent.quoted_message_id), sid,
                        resent.visible_to);
      co_return;
    }
  }
  if (!serverId) co_return;
  const DbResult<std::optional<MessageModel>> stored = co_await db_.getMessageRecordByMsgId(*serverId);
  if (!alive || !stored.hasValue() || !stored.value()) co_return;
  const MessageModel& m = *stored.value();
  if (isAgentDeliveryFailure(m.agent_delivery_status.value_or(QString())) && !m.session_id.trimmed().isEmpty())
    requestDeliveryRetry(m.session_id, *serverId);
}

void SendRoad::requestDeliveryRetry(const QString& sessionId, const QString& msgId) {
  const QString sid = sessionId.trimmed();
  const QString mid = msgId.trimmed();
  if (sid.isEmpty() || mid.isEmpty()) return;
  if (im_.isConnected() && im_.hasChannel() && im_.isAuthenticated()) {
    const Json payload{{"session_id", sid.toStdString()}, {"msg_id", mid.toStdString()}};
    if (im_.sendPacket(makeImFrame(QStringLiteral("retry_msg"), clock().nowMs(), payload), true)) return;
  }
  // With the link up and signed in, a missing channel or a failed send ends here; only a link that
  // is down or not signed in leads to a reconnect.
  if (im_.isConnected() && im_.isAuthenticated()) return;
  if (!im_.endpointUrl().isEmpty()) im_.scheduleReconnect();
}

}  // namespace nolu
