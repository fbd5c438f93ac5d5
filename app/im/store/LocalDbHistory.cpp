#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "im/records/MessageModel.h"
#include "im/store/LocalDb.h"

namespace nolu {
namespace {

// The INSERT for a row of toMessageRow (known columns only, so no data
// reaches the SQL text); a row of the same columns reuses the cached statement.
std::string historyPageInsertSql(const Json& row) {
  std::string columns;
  std::string marks;
  for (const auto& [key, value] : row.items()) {
    if (!columns.empty()) {
      columns += ", ";
      marks += ", ";
    }
    columns += key;
    marks += '?';
  }
  return "INSERT OR REPLACE INTO messages (" + columns + ") VALUES (" + marks + ")";
}

void historyPageLogUnvouched(qsizetype rows) {
  diagnosticLog(
      QStringLiteral(
          "⚠️ History page of %1 rows not stored: more local edits than remembered since it was asked for")
          .arg(rows));
}

}  // namespace

QCoro::Task<DbResult<QSet<QString>>> LocalDb::mergeHistoryPage(std::vector<Json> messages, quint64 requestedAt) {
  if (messages.empty()) return readyTask(DbResult<QSet<QString>>::of({}));
  return withDatabase<QSet<QString>>([this, messages = std::move(messages), requestedAt](SqliteDatabase& db) {
    QSet<QString> left;
    const bool vouched = edits_.remembersSince(requestedAt);
    std::vector<Json> rows;
    rows.reserve(messages.size());
    for (const Json& message : messages) {
      const QString id = trimmedText(jsonField(message, "msg_id"));
      const QString sid = trimmedText(jsonField(message, "session_id"));
      if (!vouched || edits_.changedAfter(id, requestedAt) || edits_.sessionClearedAfter(sid, requestedAt)) {
        left.insert(id);
        continue;
      }
      // Checked before the transaction: one bad map fails the page unwritten.
      auto row = toMessageRow(message);
      if (!row) throw StoreFormatError(row.error());
      rows.push_back(std::move(row).value());
    }
    if (!vouched) historyPageLogUnvouched(qsizetype(messages.size()));
    if (rows.empty()) return left;
    inTransaction(db, [&] {
      for (const Json& row : rows) {
        auto insert = db.prepare(historyPageInsertSql(row));
        int index = 1;
        for (const auto& [key, value] : row.items()) insert.bind(index++, value);
        insert.run();
      }
    });
    return left;
  });
}

}  // namespace nolu
