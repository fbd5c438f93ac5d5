/*
 * Ties writes to the message store to the change events that listeners receive, so that an event
 * goes out only after its write has come back with a value. The LocalDb methods build the event
 * from their arguments, start the write and pass both to a file-local coroutine. That coroutine
 * awaits the write, decides from its result whether to publish on the bus, and hands the outcome
 * to the caller. A write that failed or ended as none is reported as such and publishes nothing.
 * Methods that return a message also start a read after the write and announce what it found.
 */
#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"
#include "core/json/MessageValueReaders.h"
#include "im/store/LocalDb.h"

namespace nolu {
namespace {

using Bus = QPointer<LocalStoreChangeBus>;

// The bus may go with its store while a write is still on its way back.
void publishAll(const Bus& bus, std::vector<LocalStoreChange> changes) {
  // QPointer turns null once the bus is destroyed, so late changes are dropped here while the
  // caller still gets the result of the write.
  if (!bus) return;
  for (LocalStoreChange& change : changes) bus->publish(change);
}

// Coroutine parameters are taken by value: the store may be gone by the time
// the write comes back.
QCoro::Task<DbResult<Done>> announceAfter(QCoro::Task<DbResult<Done>> write, Bus bus,
                                          std::vector<LocalStoreChange> changes) {
  DbResult<Done> result = co_await std::move(write);
  if (result.hasValue()) publishAll(bus, std::move(changes));
  co_return result;
}

// Events with no message ids or with a blank session are left out, so the result may be shorter
// than the input or empty.
std::vector<LocalStoreChange> insertedChanges(std::vector<LocalMessagesInserted> events) {
  std::vector<LocalStoreChange> out;
  out.reserve(events.size());
  for (LocalMessagesInserted& event : events) {
    if (!event.msgIds.isEmpty() && !event.sid.trimmed().isEmpty()) out.emplace_back(std::move(event));
  }
  return out;
}

// The write works on the same vector that rows points to, so it may be moved from only after the
// write has come back. Moving earlier would empty what is being inserted.
QCoro::Task<DbResult<Done>> announceStored(QCoro::Task<DbResult<Done>> write, Bus bus,
                                           std::shared_ptr<std::vector<MessageRow>> rows) {
  DbResult<Done> result = co_await std::move(write);
  if (result.hasValue()) publishAll(bus, insertedChanges(insertedEventsBySession(messagesOf(std::move(*rows)))));
  co_return result;
}

// The outcome of the write comes first: its failure or none is returned even when the read found a
// row. The session is taken from the stored row, because the caller knows only the message id.
QCoro::Task<DbResult<std::optional<MessageModel>>> readAndAnnounce(
    QCoro::Task<DbResult<Done>> write, QCoro::Task<DbResult<std::optional<MessageModel>>> read, Bus bus,
    QString msgId) {
  DbResult<Done> written = co_await std::move(write);
  // Awaited before the write's outcome is looked at, so both tasks have finished on every way out.
  DbResult<std::optional<MessageModel>> found = co_await std::move(read);
  if (!written.hasValue()) {
    co_return written.failed() ? DbResult<std::optional<MessageModel>>::failure(written.error())
                               : DbResult<std::optional<MessageModel>>::none();
  }
  if (found.hasValue()) {
    std::optional<MessageModel> stored = std::move(found).valueOr(std::nullopt);
    const QString sid = stored ? stored->session_id.trimmed() : QString();
    // With no row, or a row with a blank session, nothing is published, but the caller still gets
    // the read's result.
    if (!sid.isEmpty()) publishAll(bus, {LocalMessageUpdated{sid, msgId, stored, {}, {}}});
    co_return DbResult<std::optional<MessageModel>>::of(std::move(stored));
  }
  // Only a failed or none read gets here, and it is passed on as it is.
  co_return found;
}

QCoro::Task<DbResult<std::optional<MessageModel>>> announceMove(QCoro::Task<DbResult<qint64>> move,
                                                                QCoro::Task<DbResult<std::optional<MessageModel>>> read,
                                                                Bus bus, QString fromMsgId) {
  DbResult<qint64> moved = co_await std::move(move);
  DbResult<std::optional<MessageModel>> found = co_await std::move(read);
  if (!moved.hasValue()) {
    co_return moved.failed() ? DbResult<std::optional<MessageModel>>::failure(moved.error())
                             : DbResult<std::optional<MessageModel>>::none();
  }
  // Exactly one row must have changed. With 0 no row had the old sequence, so nothing was moved
  // and a row found under the new one is not reported as the result of this call.
  if (moved.value() != 1) co_return DbResult<std::optional<MessageModel>>::of(std::nullopt);
  if (found.failed()) co_return DbResult<std::optional<MessageModel>>::failure(found.error());
  // A read that ended as none becomes an empty optional here, whereas readAndAnnounce passes none
  // on.
  std::optional<MessageModel> now = std::move(found).valueOr(std::nullopt);
  if (now && !now->session_id.trimmed().isEmpty()) {
    // The row already carries its new id, so fromMsgId is what lets a listener find the entry it
    // held before.
    publishAll(bus, {LocalMessageMoved{now->session_id.trimmed(), fromMsgId, *now}});
  }
  co_return DbResult<std::optional<MessageModel>>::of(std::move(now));
}

// A message without an id leaves msgIds empty, which whenComplete takes as nothing to announce.
LocalMessagesInserted insertedOne(const MessageModel& message) {
  LocalMessagesInserted event;
  event.sid = message.session_id.trimmed();
  if (!message.msg_id.isEmpty()) event.msgIds.append(message.msg_id);
  event.maxTs = message.created_at;
  event.messages = {message};
  return event;
}

// A change is only announced for a message of a known session.
std::vector<LocalStoreChange> whenComplete(LocalStoreChange change) {
  const QString sid = sessionIdOf(change);
  std::vector<LocalStoreChange> out;
  if (sid.isEmpty()) return out;
  // Only insert events are checked for ids here. For the other kinds, storeEditedMessage,
  // removeMessage and setEchoStatus clear sid when the id is empty, which stops the event at the
  // check above.
  if (const auto* inserted = std::get_if<LocalMessagesInserted>(&change); inserted && inserted->msgIds.isEmpty()) {
    return out;
  }
  out.push_back(std::move(change));
  return out;
}

// An echo acknowledged after its message was recalled here left the store:
// the window lets go of it instead of confirming it.
QCoro::Task<DbResult<Done>> announceAcknowledged(QCoro::Task<DbResult<bool>> write, Bus bus,
                                                 LocalMessageUpdated event) {
  DbResult<bool> result = co_await std::move(write);
  if (result.failed()) co_return DbResult<Done>::failure(result.error());
  if (result.isNone()) co_return DbResult<Done>::none();
  // True stands for the recalled case here, the opposite sense to announceIfStored, where true
  // lets the event go out.
  if (!result.value()) {
    publishAll(bus, whenComplete(std::move(event)));
  } else if (!event.sid.isEmpty()) {
    // The window may hold the message under either id, so both are revoked. With client id "abc"
    // and server id "s1" the events name "temp_abc" and "s1". The prefix must match the one
    // resendEchoUnder writes.
    const QString echoId = QStringLiteral("temp_") + event.clientMsgId.value_or(QString());
    publishAll(bus, {LocalMessageRevoked{event.sid, echoId}, LocalMessageRevoked{event.sid, event.msgId}});
  }
  co_return DbResult<Done>::of({});
}

// A copy of a message removed here is neither stored nor announced.
QCoro::Task<DbResult<Done>> announceIfStored(QCoro::Task<DbResult<bool>> write, Bus bus,
                                             std::vector<LocalStoreChange> changes) {
  DbResult<bool> result = co_await std::move(write);
  if (result.failed()) co_return DbResult<Done>::failure(result.error());
  if (result.isNone()) co_return DbResult<Done>::none();
  // A skipped copy still ends as Done, so the caller cannot tell it from a stored one.
  if (result.value()) publishAll(bus, std::move(changes));
  co_return DbResult<Done>::of({});
}

// The rows of a history page that the merge left out (edited, revoked or
// their chat's history deleted here meanwhile) are not announced: the open window would take the page's
// older copy back in.
void dropRowsLeftOut(LocalMessagesInserted& event, const QSet<QString>& left) {
  if (left.isEmpty()) return;
  std::erase_if(event.messages, [&](const MessageModel& m) { return left.contains(m.msg_id); });
  event.msgIds.removeIf([&](const QString& id) { return left.contains(id); });
  // The newest row may be among those dropped, so the maximum is taken again. Times 100, 200 and
  // 300 with the last one left out give 200, and an emptied page gives 0.
  event.maxTs = 0;
  for (const MessageModel& m : event.messages) event.maxTs = std::max(event.maxTs, m.created_at);
}

QCoro::Task<DbResult<Done>> announceHistoryMerge(QCoro::Task<DbResult<QSet<QString>>> merge, Bus bus,
                                                 LocalMessagesInserted event) {
  DbResult<QSet<QString>> result = co_await std::move(merge);
  if (result.failed()) co_return DbResult<Done>::failure(result.error());
  if (!result.hasValue()) co_return DbResult<Done>::none();
  dropRowsLeftOut(event, result.value());
  // If the merge left out every row, msgIds is empty by now and whenComplete drops the event,
  // while the result is still Done.
  publishAll(bus, whenComplete(std::move(event)));
  co_return DbResult<Done>::of({});
}

}  // namespace

QCoro::Task<DbResult<Done>> LocalDb::storeMessages(std::vector<MessageRow> rows) {
  // One vector serves both the write and the announcement, which saves a copy of the rows.
  auto shared = std::make_shared<std::vector<MessageRow>>(std::move(rows));
  auto write = insertMessageRowsNotRemoved(shared);
  return announceStored(std::move(write), Bus(changes_), std::move(shared));
}

QCoro::Task<DbResult<Done>> LocalDb::storeHistoryPage(QString sessionId, std::vector<MessageRow> rows,
                                                      QHash<QString, QString> clientMsgIds,
                                                      std::optional<quint64> requestedAt) {
  // The event is filled before the merge because the rows are moved into it. It starts out with
  // the whole page, and announceHistoryMerge later takes out what was not stored.
  LocalMessagesInserted event;
  event.sid = sessionId.trimmed();
  event.messages.reserve(rows.size());
  for (const MessageRow& row : rows) {
    const MessageModel& m = row.message;
    if (!m.msg_id.isEmpty()) event.msgIds.append(m.msg_id);
    event.maxTs = std::max(event.maxTs, m.created_at);
    event.messages.push_back(m);
    // An id missing from the map gives an empty string and changes nothing. The client id goes
    // into the announced copy only; the row to be stored stays as it came.
    const QString clientId = clientMsgIds.value(m.msg_id);
    if (!clientId.isEmpty()) event.messages.back().client_msg_id = clientId;
  }
  auto merge = mergeHistoryPage(std::move(rows), requestedAt.value_or(localEditMark()));
  return announceHistoryMerge(std::move(merge), Bus(changes_), std::move(event));
}

QCoro::Task<DbResult<Done>> LocalDb::storeNewMessage(MessageRow row) {
  // Copies the message first, since the next statement moves row into the write.
  LocalMessagesInserted event = insertedOne(row.message);
  return announceIfStored(upsertRecordRow(std::move(row)), Bus(changes_), whenComplete(std::move(event)));
}

QCoro::Task<DbResult<Done>> LocalDb::storeEditedMessage(MessageRow row) {
  LocalMessageUpdated event{row.message.session_id.trimmed(), row.message.msg_id, row.message, {}, {}};
  // Without an id the event could not say which message changed. Clearing sid makes whenComplete
  // drop it, while the row is still written.
  if (event.msgId.isEmpty()) event.sid.clear();
  return announceIfStored(upsertRecordRow(std::move(row)), Bus(changes_), whenComplete(std::move(event)));
}

QCoro::Task<DbResult<Done>> LocalDb::storeEcho(MessageRow row) {
  LocalMessagesInserted event = insertedOne(row.message);
  return announceAfter(insertMessageRecordRow(std::move(row)), Bus(changes_), whenComplete(std::move(event)));
}

// Gives a waiting echo a new client id in place instead of adding a second row. For old "a1" and
// new "b2", the row "temp_a1" becomes "temp_b2" with status 'sending', and the event names
// "temp_a1" as the id it came from.
QCoro::Task<DbResult<std::optional<MessageModel>>> LocalDb::resendEchoUnder(QString oldLocalSeq, QString newClientId) {
  const QString newMsgId = QStringLiteral("temp_") + newClientId;
  auto move = withDatabase<qint64>([oldLocalSeq, newClientId, newMsgId](SqliteDatabase& db) {
    auto update = db.prepare(
        QStringLiteral("UPDATE messages SET local_seq = ?, msg_id = ?, status = 'sending' WHERE local_seq = ?"));
    update.bind(1, newClientId).bind(2, newMsgId).bind(3, oldLocalSeq);
    update.run();
    // This count is what announceMove tests; it is 0 when no row has the old sequence.
    return db.changes();
  });
  // Started after the move, because no row is expected under the new sequence until the update has
  // run.
  auto read = getMessageRecordByLocalSeq(newClientId);
  return announceMove(std::move(move), std::move(read), Bus(changes_), QStringLiteral("temp_") + oldLocalSeq);
}

QCoro::Task<DbResult<Done>> LocalDb::removeMessage(QString sessionId, QString msgId) {
  LocalMessageRevoked event{sessionId.trimmed(), msgId.trimmed()};
  if (event.msgId.isEmpty()) event.sid.clear();
  return announceAfter(deleteMessage(std::move(msgId)), Bus(changes_), whenComplete(std::move(event)));
}

QCoro::Task<DbResult<Done>> LocalDb::acknowledgeEcho(QString sessionId, QString localSeq, QString serverMsgId,
                                                     qint64 inboxSeq, qint64 serverTimeMs) {
  // The event has no message body. localSeq goes in as the client id, from which
  // announceAcknowledged forms the temp_ id, and it is copied here before the write takes it.
  LocalMessageUpdated event{sessionId.trimmed(), serverMsgId, std::nullopt, localSeq, serverTimeMs};
  auto write = acknowledgeEchoRow(std::move(localSeq), std::move(serverMsgId), inboxSeq, serverTimeMs);
  return announceAcknowledged(std::move(write), Bus(changes_), std::move(event));
}

// The row is found by localSeq alone; msgId serves only the event. A blank msgId therefore still
// updates the status but announces nothing.
QCoro::Task<DbResult<Done>> LocalDb::setEchoStatus(QString sessionId, QString msgId, QString localSeq, QString status) {
  LocalMessageUpdated event{sessionId.trimmed(), msgId.trimmed(), std::nullopt, std::nullopt, std::nullopt};
  if (event.msgId.isEmpty()) event.sid.clear();
  auto write = setMessageStatusByLocalSeq(std::move(localSeq), std::move(status));
  return announceAfter(std::move(write), Bus(changes_), whenComplete(std::move(event)));
}

QCoro::Task<DbResult<std::optional<MessageModel>>> LocalDb::setDeliveryStatusAnnounced(QString msgId, QString status) {
  auto write = updateAgentDeliveryStatusByMsgId(msgId, std::move(status));
  // Started after the write so that the announced message shows the new delivery status.
  auto read = getMessageRecordByMsgId(msgId);
  return readAndAnnounce(std::move(write), std::move(read), Bus(changes_), std::move(msgId));
}

}  // namespace nolu
