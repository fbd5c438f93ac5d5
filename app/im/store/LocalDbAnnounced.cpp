#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"
#include "core/json/MessageValueReaders.h"
#include "im/store/LocalDb.h"

namespace nolu {
namespace {

using Bus = QPointer<LocalStoreChangeBus>;

// The bus may go with its store while a write is still on its way back.
void publishAll(const Bus& bus, std::vector<LocalStoreChange> changes) {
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

std::vector<LocalStoreChange> insertedChanges(std::vector<LocalMessagesInserted> events) {
  std::vector<LocalStoreChange> out;
  out.reserve(events.size());
  for (LocalMessagesInserted& event : events) {
    if (!event.msgIds.isEmpty() && !event.sid.trimmed().isEmpty()) out.emplace_back(std::move(event));
  }
  return out;
}

QCoro::Task<DbResult<Done>> announceHandedOver(QCoro::Task<DbResult<Done>> write, Bus bus,
                                               std::shared_ptr<std::vector<Json>> rows) {
  DbResult<Done> result = co_await std::move(write);
  if (result.hasValue()) publishAll(bus, insertedChanges(insertedEventsBySession(std::move(*rows))));
  co_return result;
}

QCoro::Task<DbResult<std::optional<Json>>> readAndAnnounce(QCoro::Task<DbResult<Done>> write,
                                                           QCoro::Task<DbResult<std::optional<Json>>> read, Bus bus,
                                                           QString msgId) {
  DbResult<Done> written = co_await std::move(write);
  DbResult<std::optional<Json>> row = co_await std::move(read);
  if (!written.hasValue()) {
    co_return written.failed() ? DbResult<std::optional<Json>>::failure(written.error())
                               : DbResult<std::optional<Json>>::none();
  }
  if (row.hasValue()) {
    const std::optional<Json> stored = std::move(row).valueOr(std::nullopt);
    const QString sid = stored ? trimmedText(jsonField(*stored, "session_id")) : QString();
    if (!sid.isEmpty()) publishAll(bus, {LocalMessageUpdated{sid, msgId, stored, {}, {}}});
    co_return DbResult<std::optional<Json>>::of(stored);
  }
  co_return row;
}

LocalMessagesInserted insertedOne(const Json& row) {
  LocalMessagesInserted event;
  event.sid = trimmedText(jsonField(row, "session_id"));
  const QString id = trimmedText(jsonField(row, "msg_id"));
  if (!id.isEmpty()) event.msgIds.append(id);
  event.maxTs = normalizeEpochMillis(readJsonInt(jsonField(row, "created_at")));
  event.rows = {row};
  return event;
}

// A change is only announced for a message of a known session.
std::vector<LocalStoreChange> whenComplete(LocalStoreChange change) {
  const QString sid = sessionIdOf(change);
  std::vector<LocalStoreChange> out;
  if (sid.isEmpty()) return out;
  if (const auto* inserted = std::get_if<LocalMessagesInserted>(&change); inserted && inserted->msgIds.isEmpty()) {
    return out;
  }
  out.push_back(std::move(change));
  return out;
}

// The rows of a history page that the merge left out (edited, revoked or
// their chat's history deleted here meanwhile) are not announced: the open window would take the page's
// older copy back in.
void dropRowsLeftOut(LocalMessagesInserted& event, const QSet<QString>& left) {
  if (left.isEmpty()) return;
  std::erase_if(event.rows, [&](const Json& row) { return left.contains(trimmedText(jsonField(row, "msg_id"))); });
  event.msgIds.removeIf([&](const QString& id) { return left.contains(id); });
  event.maxTs = 0;
  for (const Json& row : event.rows) {
    event.maxTs = std::max(event.maxTs, normalizeEpochMillis(readJsonInt(jsonField(row, "created_at"))));
  }
}

QCoro::Task<DbResult<Done>> announceHistoryMerge(QCoro::Task<DbResult<QSet<QString>>> merge, Bus bus,
                                                 LocalMessagesInserted event) {
  DbResult<QSet<QString>> result = co_await std::move(merge);
  if (result.failed()) co_return DbResult<Done>::failure(result.error());
  if (!result.hasValue()) co_return DbResult<Done>::none();
  dropRowsLeftOut(event, result.value());
  publishAll(bus, whenComplete(std::move(event)));
  co_return DbResult<Done>::of({});
}

}  // namespace

QCoro::Task<DbResult<Done>> LocalDb::storeMessages(std::vector<Json> messages) {
  std::vector<LocalStoreChange> changes = insertedChanges(insertedEventsBySession(messages));
  return announceAfter(batchInsertMessages(std::move(messages)), Bus(changes_), std::move(changes));
}

QCoro::Task<DbResult<Done>> LocalDb::storeMessagesHandedOver(std::shared_ptr<std::vector<Json>> messages) {
  auto write = batchInsertSharedMessages(messages);
  return announceHandedOver(std::move(write), Bus(changes_), std::move(messages));
}

QCoro::Task<DbResult<Done>> LocalDb::storeHistoryPage(QString sessionId, std::vector<Json> messages,
                                                      QHash<QString, QString> clientMsgIds,
                                                      std::optional<quint64> requestedAt) {
  LocalMessagesInserted event;
  event.sid = sessionId.trimmed();
  for (const Json& item : messages) {
    const QString id = trimmedText(jsonField(item, "msg_id"));
    if (!id.isEmpty()) event.msgIds.append(id);
    event.maxTs = std::max(event.maxTs, normalizeEpochMillis(readJsonInt(jsonField(item, "created_at"))));
  }
  event.rows = messages;
  if (!clientMsgIds.isEmpty()) {
    for (Json& row : event.rows) {
      const QString clientId = clientMsgIds.value(trimmedText(jsonField(row, "msg_id")));
      if (!clientId.isEmpty()) row["client_msg_id"] = clientId.toStdString();
    }
  }
  auto merge = mergeHistoryPage(std::move(messages), requestedAt.value_or(localEditMark()));
  return announceHistoryMerge(std::move(merge), Bus(changes_), std::move(event));
}

QCoro::Task<DbResult<Done>> LocalDb::storeNewMessage(Json message) {
  LocalMessagesInserted event = insertedOne(message);
  return announceAfter(upsertMessage(std::move(message)), Bus(changes_), whenComplete(std::move(event)));
}

QCoro::Task<DbResult<Done>> LocalDb::storeEditedMessage(Json message) {
  LocalMessageUpdated event{
      trimmedText(jsonField(message, "session_id")), trimmedText(jsonField(message, "msg_id")), message, {}, {}};
  if (event.msgId.isEmpty()) event.sid.clear();
  return announceAfter(upsertMessage(std::move(message)), Bus(changes_), whenComplete(std::move(event)));
}

QCoro::Task<DbResult<Done>> LocalDb::storeEcho(Json row) {
  LocalMessagesInserted event = insertedOne(row);
  return announceAfter(insertMessageRow(std::move(row)), Bus(changes_), whenComplete(std::move(event)));
}

QCoro::Task<DbResult<Done>> LocalDb::removeMessage(QString sessionId, QString msgId) {
  LocalMessageRevoked event{sessionId.trimmed(), msgId.trimmed()};
  if (event.msgId.isEmpty()) event.sid.clear();
  return announceAfter(deleteMessage(std::move(msgId)), Bus(changes_), whenComplete(std::move(event)));
}

QCoro::Task<DbResult<Done>> LocalDb::acknowledgeEcho(QString sessionId, QString localSeq, QString serverMsgId,
                                                     qint64 inboxSeq, qint64 serverTimeMs) {
  LocalMessageUpdated event{sessionId.trimmed(), serverMsgId, std::nullopt, localSeq, serverTimeMs};
  auto write = updateAckMsg(std::move(localSeq), std::move(serverMsgId), inboxSeq, serverTimeMs);
  return announceAfter(std::move(write), Bus(changes_), whenComplete(std::move(event)));
}

QCoro::Task<DbResult<Done>> LocalDb::setEchoStatus(QString sessionId, QString msgId, QString localSeq, QString status) {
  LocalMessageUpdated event{sessionId.trimmed(), msgId.trimmed(), std::nullopt, std::nullopt, std::nullopt};
  if (event.msgId.isEmpty()) event.sid.clear();
  auto write = setMessageStatusByLocalSeq(std::move(localSeq), std::move(status));
  return announceAfter(std::move(write), Bus(changes_), whenComplete(std::move(event)));
}

QCoro::Task<DbResult<std::optional<Json>>> LocalDb::setDeliveryStatusAnnounced(QString msgId, QString status) {
  auto write = updateAgentDeliveryStatusByMsgId(msgId, std::move(status));
  auto read = getMessageByMsgId(msgId);
  return readAndAnnounce(std::move(write), std::move(read), Bus(changes_), std::move(msgId));
}

}  // namespace nolu
