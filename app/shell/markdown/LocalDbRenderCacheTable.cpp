/*
 * Turns the render cache's reads and writes into jobs for the local database; each job ensures
 * that the table exists before it runs its statement. The two coroutines pick the store and clock,
 * wait for the job and log a failed result instead of passing it on.
 */
#include "LocalDbRenderCacheTable.h"

#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "im/store/LocalDb.h"

namespace nolu {
namespace {

using RenderCacheRows = std::vector<MarkdownRenderCacheRow>;

QCoro::Task<DbResult<Done>> queueRenderCacheUpsert(LocalDb& db, RenderCacheRows rows, qint64 nowMs) {
  // The job owns its rows because it may run after this function has returned; db is captured by
  // reference and must outlive the job.
  return db.withDatabase<Done>([&db, rows = std::move(rows), nowMs](SqliteDatabase& sqlite) {
    db.ensureMarkdownRenderCacheTable(sqlite);
    markdown_cache_sql::upsertRows(sqlite.handle(), rows, nowMs);
    return Done{};
  });
}

QCoro::Task<DbResult<RenderCacheRows>> queueRenderCacheLoad(LocalDb& db, QStringList keys, qint64 nowMs) {
  return db.withDatabase<RenderCacheRows>([&db, keys = std::move(keys), nowMs](SqliteDatabase& sqlite) {
    db.ensureMarkdownRenderCacheTable(sqlite);
    return markdown_cache_sql::loadRows(sqlite.handle(), keys, nowMs);
  });
}

}  // namespace

LocalDbRenderCacheTable::LocalDbRenderCacheTable(LocalDb* db, Clock* clock) : db_(db), clock_(clock) {}

QCoro::Task<void> LocalDbRenderCacheTable::upsertRows(std::vector<MarkdownRenderCacheRow> rows) {
  LocalDb& db = db_ ? *db_ : LocalDb::app();
  const qint64 now = (clock_ ? *clock_ : Clock::app()).nowMs();
  const DbResult<Done> result = co_await queueRenderCacheUpsert(db, std::move(rows), now);
  if (result.failed()) diagnosticLog(QStringLiteral("⚠️ Markdown render cache write failed: ") + result.error());
}

QCoro::Task<std::vector<MarkdownRenderCacheRow>> LocalDbRenderCacheTable::loadRows(QStringList keys) {
  LocalDb& db = db_ ? *db_ : LocalDb::app();
  // Taken before the job is queued, so time spent waiting does not change the moment the rows are
  // judged by.
  const qint64 now = (clock_ ? *clock_ : Clock::app()).nowMs();
  DbResult<RenderCacheRows> result = co_await queueRenderCacheLoad(db, std::move(keys), now);
  if (result.failed()) diagnosticLog(QStringLiteral("⚠️ Markdown render cache read failed: ") + result.error());
  // A failed read gives an empty list, the same answer as keys without rows.
  co_return std::move(result).valueOr({});
}

void installLocalDbRenderCacheTable() {
  // Static because the cache is handed a bare pointer that must stay valid after this call.
  static LocalDbRenderCacheTable table;
  setAppMarkdownRenderCacheTable(&table);
}

}  // namespace nolu
