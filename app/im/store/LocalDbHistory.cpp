/*
 * Merges a fetched history page into the message table, keeping out rows changed or cleared
 * locally since the page was requested, and returns the ids left out so the caller can skip
 * announcing them.
 */
#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "im/records/MessageModel.h"
#include "im/store/LocalDb.h"

namespace nolu {
namespace {

void historyPageLogUnvouched(qsizetype rows) {
  diagnosticLog(
      QStringLiteral(
          "⚠️ History page of %1 rows not stored: more local edits than remembered since it was asked for")
          .arg(rows));
}

}  // namespace

QCoro::Task<DbResult<QSet<QString>>> LocalDb::mergeHistoryPage(std::vector<MessageRow> messages, quint64 requestedAt) {
  // An empty page needs no database work and leaves nothing out.
  if (messages.empty()) return readyTask(DbResult<QSet<QString>>::of({}));
  return withDatabase<QSet<QString>>([this, messages = std::move(messages), requestedAt](SqliteDatabase& db) {
    QSet<QString> left;
    // When the edit record no longer reaches back to requestedAt, no row can be checked, so the
    // whole page is left out.
    const bool vouched = edits_.remembersSince(requestedAt);
    std::vector<MessageRow> rows;
    rows.reserve(messages.size());
    for (const MessageRow& message : messages) {
      const QString& id = message.message.msg_id;
      const QString sid = message.message.session_id.trimmed();
      if (!vouched || edits_.changedAfter(id, requestedAt) || edits_.sessionClearedAfter(sid, requestedAt)) {
        left.insert(id);
        continue;
      }
      rows.push_back(message);
    }
    if (!vouched) historyPageLogUnvouched(qsizetype(messages.size()));
    if (rows.empty()) return left;
    insertMessageRowsInTransaction(db, rows);
    return left;
  });
}

}  // namespace nolu
