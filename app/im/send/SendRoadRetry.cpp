#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "core/json/MessageValueReaders.h"
#include "im/agents/AgentDeliveryStatus.h"
#include "im/packets/ImFrame.h"
#include "im/send/SendRoad.h"
#include "im/store/LocalDb.h"
#include "im/store/LocalStoreChangeBus.h"
#include "im/window/MessageWindow.h"

#include <QUuid>

namespace nolu {
namespace {

QString retryTempPrefix() { return QStringLiteral("temp_"); }
QString retryStatusSending() { return QStringLiteral("sending"); }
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

// Built outside the coroutine: GCC 12 mishandles capturing lambdas there.
QCoro::Task<DbResult<qint64>> retryMoveRow(LocalDb& db, QString oldSeq, QString cid, QString newMsgId) {
  return db.withDatabase<qint64>([oldSeq, cid, newMsgId](SqliteDatabase& sql) {
    auto update = sql.prepare(
        QStringLiteral("UPDATE messages SET local_seq = ?, msg_id = ?, status = 'sending' WHERE local_seq = ?"));
    update.bind(1, cid).bind(2, newMsgId).bind(3, oldSeq);
    update.run();
    return sql.changes();
  });
}

}  // namespace

QCoro::Task<> SendRoad::retryFailedMessage(std::optional<QString> localSeq, std::optional<QString> msgId) {
  const LivenessGuard alive = alive_.guard();
  const std::optional<QString> oldSeq = retryTrimmedOrNone(localSeq);
  const std::optional<QString> serverId = retryTrimmedOrNone(msgId);
  if (oldSeq) {
    const DbResult<std::optional<Json>> found = co_await db_.getMessageByLocalSeq(*oldSeq);
    if (!alive) co_return;
    if (found.hasValue() && found.value()) {
      const Json row = *found.value();
      const QString sid = jsonTextOrEmpty(jsonField(row, "session_id"));
      const QString content = jsonTextOrEmpty(jsonField(row, "content"));
      if (sid.isEmpty() || content.isEmpty()) co_return;
      const QString status = jsonTextOrEmpty(jsonField(row, "status"));
      if (status.contains(QLatin1String("delegate"))) {
        const DbResult<Done> marked = co_await db_.setMessageStatusByLocalSeq(*oldSeq, retryStatusFailedDelegate());
        if (!alive || marked.failed()) co_return;
        const QString rowMsgId = trimmedText(jsonField(row, "msg_id"));
        if (!rowMsgId.isEmpty()) {
          LocalMessageUpdated updated;
          updated.sid = sid;
          updated.msgId = rowMsgId;
          db_.changes().publish(updated);
        }
        co_return;
      }
      std::optional<Json> extra = readJsonMapLenient(jsonField(row, "extra"));
      std::optional<QString> quoted =
          retryTrimmedOrNone(std::optional<QString>(jsonTextOrEmpty(jsonField(row, "quoted_message_id"))));
      std::optional<QStringList> visibleTo;
      if (auto parsed = parseVisibleTo(jsonField(row, "visible_to"))) visibleTo = *parsed;
      const QString cid = QUuid::createUuid().toString(QUuid::WithoutBraces);
      const QString newMsgId = retryTempPrefix() + cid;
      // One statement: the row changes its ids and status in place, so it is
      // never absent from the store (a failure leaves it failed, as it was).
      QCoro::Task<DbResult<qint64>> move = retryMoveRow(db_, *oldSeq, cid, newMsgId);
      const DbResult<qint64> moved = co_await std::move(move);
      if (!alive) co_return;
      if (moved.failed() || moved.value() != 1) {
        diagnosticLog(retryFailureText(moved.failed() ? moved.error() : QString()));
        co_return;
      }
      Json newRow = row;
      newRow["local_seq"] = cid.toStdString();
      newRow["msg_id"] = newMsgId.toStdString();
      newRow["status"] = retryStatusSending().toStdString();
      if (window_) window_->removeMessageFromWindow(retryTempPrefix() + *oldSeq);
      LocalMessagesInserted inserted;
      inserted.sid = sid;
      inserted.msgIds = {newMsgId};
      const Json& created = jsonField(row, "created_at");
      inserted.maxTs = created.is_number_integer() ? created.get<qint64>() : 0;
      inserted.rows = {newRow};
      db_.changes().publish(inserted);
      armSendAckTimer(cid);
      sendMessagePacket(cid, content, extra, quoted, sid, visibleTo);
      co_return;
    }
  }
  if (!serverId || !window_) co_return;
  for (const MessageModel& m : window_->messageWindow()) {
    if (m.msg_id != *serverId) continue;
    if (isAgentDeliveryFailure(m.agent_delivery_status.value_or(QString())) && !m.session_id.trimmed().isEmpty())
      requestDeliveryRetry(m.session_id, *serverId);
    break;
  }
}

void SendRoad::requestDeliveryRetry(const QString& sessionId, const QString& msgId) {
  const QString sid = sessionId.trimmed();
  const QString mid = msgId.trimmed();
  if (sid.isEmpty() || mid.isEmpty()) return;
  if (im_.isConnected() && im_.hasChannel() && im_.isAuthenticated()) {
    const Json payload{{"session_id", sid.toStdString()}, {"msg_id", mid.toStdString()}};
    if (im_.sendPacket(makeImFrame(QStringLiteral("retry_msg"), clock().nowMs(), payload), true)) return;
  }
  if (im_.isConnected() && im_.isAuthenticated()) return;
  if (!im_.endpointUrl().isEmpty()) im_.scheduleReconnect();
}

}  // namespace nolu
