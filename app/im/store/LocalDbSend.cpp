/*
 * Looks up, inserts and updates single messages, pages through a session from a cursor, and lists
 * messages still waiting to be sent. The SQL runs in closures given to withDatabase or
 * withDatabaseOr, and the reads give back rows as JSON maps. The methods that return records or
 * messages wrap such a read in a coroutine that converts the maps after the await and passes
 * failure and none on. Paging works only while a query's cursor condition and its ORDER BY use the
 * same columns in the same order.
 */
#include "core/json/JsonReaders.h"
#include "im/records/MessageModel.h"
#include "im/store/LocalDb.h"

#include <algorithm>

// Store operations of the send road, the message window's keyset pages and
// the single-row reads of the window's change-bus listener.
namespace nolu {
namespace {

// Reads the first row of a prepared query as a map, or none.
std::optional<Json> firstRow(SqliteStatement& query) {
  if (!query.step()) return std::nullopt;
  return query.rowObject();
}

std::vector<Json> sortedRows(std::vector<Json> rows) {
  auto sorted = sortedMessageRows(std::move(rows));
  // Rows that cannot be sorted make the whole read fail instead of giving back a page in doubtful
  // order.
  if (!sorted) throw StoreFormatError(sorted.error());
  return std::move(sorted).value();
}

// Keyset page read; the SQL texts are fixed, only values are bound.
std::vector<Json> keysetPage(SqliteDatabase& db, const char* sql, const QString& sessionId, qint64 time,
                             const QString& msgId, int limit) {
  auto query = db.prepare(QString::fromLatin1(sql));
  // Both page queries must keep this order of placeholders: session, time twice, id, limit. The
  // time is bound twice because the cursor condition tests it once for inequality and once for
  // equality. A negative limit becomes 0, since SQLite reads a negative LIMIT as no limit.
  query.bind(1, sessionId).bind(2, time).bind(3, time).bind(4, msgId).bind(5, qint64(std::max(0, limit)));
  std::vector<Json> rows;
  while (query.step()) rows.push_back(query.rowObject());
  // The SQL order decides which rows fit in the limit; this sort then gives pages read in either
  // direction the same order.
  return sortedRows(std::move(rows));
}

// Row maps read on the worker become messages on the awaiting thread.
QCoro::Task<DbResult<std::vector<StoredMessageRecord>>> recordsOfRows(QCoro::Task<DbResult<std::vector<Json>>> read) {
  DbResult<std::vector<Json>> rows = co_await std::move(read);
  if (rows.failed()) co_return DbResult<std::vector<StoredMessageRecord>>::failure(rows.error());
  if (rows.isNone()) co_return DbResult<std::vector<StoredMessageRecord>>::none();
  std::vector<StoredMessageRecord> out;
  out.reserve(rows.value().size());
  for (const Json& row : rows.value()) out.push_back(storedMessageRecord(row));
  co_return DbResult<std::vector<StoredMessageRecord>>::of(std::move(out));
}

QCoro::Task<DbResult<std::vector<MessageModel>>> messagesOfRows(QCoro::Task<DbResult<std::vector<Json>>> read) {
  DbResult<std::vector<StoredMessageRecord>> records = co_await recordsOfRows(std::move(read));
  if (records.failed()) co_return DbResult<std::vector<MessageModel>>::failure(records.error());
  if (records.isNone()) co_return DbResult<std::vector<MessageModel>>::none();
  std::vector<MessageModel> out;
  for (StoredMessageRecord& record : std::move(records).valueOr({})) {
    // Rows that do not yield a message are skipped, so the list may be shorter than the number of
    // rows read.
    if (std::optional<MessageModel> m = storedMessageFrom(std::move(record))) out.push_back(std::move(*m));
  }
  co_return DbResult<std::vector<MessageModel>>::of(std::move(out));
}

QCoro::Task<DbResult<std::optional<MessageModel>>> messageOfRow(QCoro::Task<DbResult<std::optional<Json>>> read) {
  DbResult<std::optional<Json>> row = co_await std::move(read);
  if (row.failed()) co_return DbResult<std::optional<MessageModel>>::failure(row.error());
  if (row.isNone()) co_return DbResult<std::optional<MessageModel>>::none();
  const std::optional<Json>& found = row.value();
  // An empty optional inside a value means the query ran and found no row, which is different from
  // none.
  if (!found) co_return DbResult<std::optional<MessageModel>>::of(std::nullopt);
  // This is also empty when the row exists but yields no message, so callers cannot tell that from
  // a missing row.
  co_return DbResult<std::optional<MessageModel>>::of(storedMessageFrom(storedMessageRecord(*found)));
}

}  // namespace

QCoro::Task<DbResult<std::vector<StoredMessageRecord>>> LocalDb::getMessageRecordsAfter(QString sessionId,
                                                                                        qint64 cursorTime,
                                                                                        QString cursorMsgId,
                                                                                        int limit) {
  return recordsOfRows(getMessagesAfter(std::move(sessionId), cursorTime, std::move(cursorMsgId), limit));
}

QCoro::Task<DbResult<std::vector<StoredMessageRecord>>> LocalDb::getMessageRecordsBefore(QString sessionId,
                                                                                         qint64 cursorTime,
                                                                                         QString cursorMsgId,
                                                                                         int limit) {
  return recordsOfRows(getMessagesBefore(std::move(sessionId), cursorTime, std::move(cursorMsgId), limit));
}

QCoro::Task<DbResult<std::optional<MessageModel>>> LocalDb::getMessageRecordByMsgId(QString msgId) {
  return messageOfRow(getMessageByMsgId(std::move(msgId)));
}

QCoro::Task<DbResult<std::optional<MessageModel>>> LocalDb::getMessageRecordByLocalSeq(QString localSeq) {
  return messageOfRow(getMessageByLocalSeq(std::move(localSeq)));
}

QCoro::Task<DbResult<Done>> LocalDb::insertMessageRow(Json row) {
  auto parsed = toMessageRow(row);
  // A row that does not parse fails here, before any work reaches the database.
  if (!parsed) return readyTask(DbResult<Done>::failure(parsed.error()));
  return withDatabase<Done>([row = std::move(parsed).value()](SqliteDatabase& db) {
    std::string columns;
    std::string marks;
    for (const auto& [key, value] : row.items()) {
      // Names and marks grow in the same pass, so their counts agree. Keys msg_id and status give
      // "msg_id, status" and "?, ?".
      columns += (columns.empty() ? "" : ", ") + key;
      marks += marks.empty() ? "?" : ", ?";
    }
    // Keys are the table's columns (toMessageRow keeps nothing else).
    auto insert = db.prepare("INSERT INTO messages (" + columns + ") VALUES (" + marks + ")");
    int index = 1;
    // SQLite numbers parameters from 1. The row has not changed since the first pass, so its items
    // come in the same order and each value meets its own column.
    for (const auto& [key, value] : row.items()) insert.bind(index++, value);
    // A plain INSERT, so a msg_id already in the table makes it fail and leaves the stored row as
    // it was.
    insert.run();
    return Done{};
  });
}

QCoro::Task<DbResult<std::optional<Json>>> LocalDb::getMessageByLocalSeq(QString localSeq) {
  return withDatabase<std::optional<Json>>([localSeq](SqliteDatabase& db) {
    // The schema does not make local_seq unique, so LIMIT 1 settles on one row if several share
    // it.
    auto query = db.prepare(QStringLiteral("SELECT * FROM messages WHERE local_seq = ? LIMIT 1"));
    query.bind(1, localSeq);
    return firstRow(query);
  });
}

QCoro::Task<DbResult<Done>> LocalDb::setMessageStatusByLocalSeq(QString localSeq, QString status) {
  return withDatabase<Done>([localSeq, status](SqliteDatabase& db) {
    auto update = db.prepare(QStringLiteral("UPDATE messages SET status = ? WHERE local_seq = ?"));
    update.bind(1, status).bind(2, localSeq);
    // A localSeq that matches no row changes nothing and still ends as Done.
    update.run();
    return Done{};
  });
}

QCoro::Task<DbResult<std::vector<MessageModel>>> LocalDb::getPendingEchoes(QString sessionId) {
  auto read = withDatabaseOr<std::vector<Json>>(
      [sessionId](SqliteDatabase& db) {
        // The first seven characters are compared, so a longer status that begins with 'sending'
        // counts too, whereas the outbound queries below want exactly 'sending'. With more than
        // 200 matches the oldest ones are returned.
        auto query = db.prepare(
            QStringLiteral("SELECT * FROM messages WHERE session_id = ? AND local_seq IS NOT NULL AND "
                           "substr(status, 1, 7) = 'sending' ORDER BY created_at ASC, local_seq ASC LIMIT 200"));
        query.bind(1, sessionId);
        std::vector<Json> rows;
        while (query.step()) rows.push_back(query.rowObject());
        return rows;
      },
      {});
  return messagesOfRows(std::move(read));
}

// Gives the first 200 rows, oldest first. The created_at and local_seq of the last row are the
// cursor with which getPendingOutboundRowsAfter goes on.
QCoro::Task<DbResult<std::vector<Json>>> LocalDb::getPendingOutboundRows() {
  return withDatabaseOr<std::vector<Json>>(
      [](SqliteDatabase& db) {
        auto query =
            db.prepare(QStringLiteral("SELECT * FROM messages WHERE local_seq IS NOT NULL AND status = 'sending' "
                                      "ORDER BY created_at ASC, local_seq ASC LIMIT 200"));
        std::vector<Json> rows;
        while (query.step()) rows.push_back(query.rowObject());
        return rows;
      },
      {});
}

// The filter and order must stay the same as in getPendingOutboundRows, or rows would be skipped
// or repeated between pages. After a last row of (1000, "b"), the next page takes (1000, "c") and
// (1001, "a") but not (1000, "a").
QCoro::Task<DbResult<std::vector<Json>>> LocalDb::getPendingOutboundRowsAfter(qint64 createdAt, QString localSeq) {
  return withDatabaseOr<std::vector<Json>>(
      [createdAt, localSeq](SqliteDatabase& db) {
        auto query =
            db.prepare(QStringLiteral("SELECT * FROM messages WHERE local_seq IS NOT NULL AND status = 'sending' AND "
                                      "(created_at > ? OR (created_at = ? AND local_seq > ?)) "
                                      "ORDER BY created_at ASC, local_seq ASC LIMIT 200"));
        query.bind(1, createdAt).bind(2, createdAt).bind(3, localSeq);
        std::vector<Json> rows;
        while (query.step()) rows.push_back(query.rowObject());
        return rows;
      },
      {});
}

QCoro::Task<DbResult<std::vector<Json>>> LocalDb::getMessagesAfter(QString sessionId, qint64 cursorTime,
                                                                   QString cursorMsgId, int limit) {
  // The cursor is brought to milliseconds before it is compared with created_at.
  const qint64 t = normalizeEpochMillis(cursorTime);
  return withDatabaseOr<std::vector<Json>>(
      [=](SqliteDatabase& db) {
        // The comparison is strict, so the cursor message itself is not returned. Messages with
        // the same time are told apart by id, and the condition and the ORDER BY must both use the
        // MSGID collation, or such messages could be lost between pages. In SQL, NULL != 4 is not
        // true, so the IS NULL test is what keeps rows without a type.
        return keysetPage(db,
                          "SELECT * FROM messages WHERE session_id = ? AND (created_at > ? OR (created_at = ? AND "
                          "msg_id COLLATE MSGID > ?)) AND (msg_type IS NULL OR msg_type != 4) "
                          "ORDER BY created_at ASC, msg_id COLLATE MSGID ASC LIMIT ?",
                          sessionId, t, cursorMsgId, limit);
      },
      {});
}

QCoro::Task<DbResult<std::vector<Json>>> LocalDb::getMessagesBefore(QString sessionId, qint64 cursorTime,
                                                                    QString cursorMsgId, int limit) {
  const qint64 t = normalizeEpochMillis(cursorTime);
  return withDatabaseOr<std::vector<Json>>(
      [=](SqliteDatabase& db) {
        // Reads newest first so that the limit keeps the messages nearest the cursor. With
        // messages at times 1 to 10, a cursor time of 8, an id that sorts first and a limit of 3,
        // it takes 7, 6 and 5; ascending order would take 1, 2 and 3.
        return keysetPage(db,
                          "SELECT * FROM messages WHERE session_id = ? AND (created_at < ? OR (created_at = ? AND "
                          "msg_id COLLATE MSGID < ?)) AND (msg_type IS NULL OR msg_type != 4) "
                          "ORDER BY created_at DESC, msg_id COLLATE MSGID DESC LIMIT ?",
                          sessionId, t, cursorMsgId, limit);
      },
      {});
}

QCoro::Task<DbResult<std::optional<Json>>> LocalDb::getMessageByMsgId(QString msgId) {
  return withDatabase<std::optional<Json>>([msgId](SqliteDatabase& db) {
    // msg_id is the primary key, so at most one row can match.
    auto query = db.prepare(QStringLiteral("SELECT * FROM messages WHERE msg_id = ? LIMIT 1"));
    query.bind(1, msgId);
    return firstRow(query);
  });
}

}  // namespace nolu
