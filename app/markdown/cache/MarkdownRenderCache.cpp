/*
 * Keeps finished markdown renders in memory, least recently used out first, and in an SQLite table
 * that can refill that memory. Memory is keyed by the unwrapped message text, the table by the
 * SHA-256 of that text. Prewarming picks the texts not yet in memory, hashes them on a worker,
 * loads their rows, decodes them on a worker and remembers the results. The functions in
 * markdown_cache_sql do the table work on a connection the caller passes in, and report SQLite
 * failures they check as exceptions.
 */
#include "MarkdownRenderCache.h"

#include <atomic>

#include <sqlite3.h>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <stdexcept>
#include <type_traits>

#include "core/PoolFuture.h"
#include "core/memory/RenderWorkers.h"
#include "markdown/cache/StoredRenderReader.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/text/JsonMessageText.h"

namespace nolu {

// Hex of a SHA-256 digest is 64 characters, the width the table declares for cache_key.
QString markdownCacheKey(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

MarkdownRenderCache& MarkdownRenderCache::app() {
  static MarkdownRenderCache instance;
  return instance;
}

ChatMarkdownRenderResultPtr MarkdownRenderCache::lookup(const QString& text) {
  QMutexLocker lock(&mutex_);
  auto it = index_.find(text);
  if (it == index_.end()) return nullptr;
  // Moves the entry to the recently used end. splice relinks the list node without copying it, so
  // the iterator stored in index_ stays valid.
  order_.splice(order_.end(), order_, it->second);
  return it->second->second;
}

// Leaves the order alone, so asking does not count as a use and does not delay eviction.
bool MarkdownRenderCache::contains(const QString& text) const {
  QMutexLocker lock(&mutex_);
  return index_.count(text) > 0;
}

void MarkdownRenderCache::remember(const QString& text, ChatMarkdownRenderResultPtr result) {
  QMutexLocker lock(&mutex_);
  auto it = index_.find(text);
  if (it != index_.end()) {
    // A known text gets the new result but keeps its place in the eviction order; lookup is what
    // moves an entry.
    it->second->second = std::move(result);
    return;
  }
  order_.emplace_back(text, std::move(result));
  index_.emplace(text, std::prev(order_.end()));
  while (order_.size() > kCapacity) {
    // The index entry goes first, because its key is read from the list node that pop_front
    // destroys.
    index_.erase(order_.front().first);
    order_.pop_front();
  }
}

size_t MarkdownRenderCache::size() const {
  QMutexLocker lock(&mutex_);
  return order_.size();
}

void MarkdownRenderCache::clear() {
  // Freed outside the lock: a result's tree may be large.
  std::list<std::pair<QString, ChatMarkdownRenderResultPtr>> order;
  {
    QMutexLocker lock(&mutex_);
    index_.clear();
    order.swap(order_);
  }
}

namespace {
// Null until a table is set. The pointer is not owned here, so whoever sets it must keep the table
// alive while it can still be loaded.
std::atomic<MarkdownRenderCacheTable*> gAppRenderCacheTable{nullptr};
}  // namespace

MarkdownRenderCacheTable* appMarkdownRenderCacheTable() { return gAppRenderCacheTable.load(); }
void setAppMarkdownRenderCacheTable(MarkdownRenderCacheTable* table) { gAppRenderCacheTable.store(table); }

bool isRenderCached(const MarkdownRenderCache& cache, const QString& messageText) {
  // Applies the same length check and unwrapping as the prewarm, so both ask the cache for the
  // same key. A text over the limit or empty once unwrapped counts as not cached.
  if (!isWithinMarkdownLengthLimit(messageText)) return false;
  const QString unwrapped = unwrapJsonMessageText(messageText);
  return !unwrapped.isEmpty() && cache.contains(unwrapped);
}

MarkdownRenderCacheRow markdownRenderCacheRow(const QString& text, const ChatMarkdownRenderResult& result) {
  return {markdownCacheKey(text), text, result.toJson()};
}

void storeRenderResultInDatabase(MarkdownRenderCacheTable& table, const QString& text,
                                 const ChatMarkdownRenderResult& result) {
  std::vector<MarkdownRenderCacheRow> rows{markdownRenderCacheRow(text, result)};
  // Fire and forget: a failed write loses this row only.
  auto task = table.upsertRows(std::move(rows));
  Q_UNUSED(task);
}

namespace {

using DecodedRenders = std::vector<std::pair<QString, ChatMarkdownRenderResultPtr>>;

// The stored results of the rows that match their candidate, in the
// candidates' order. Runs on a worker: decoding a stored render costs about
// three times parsing its text again, and the chat is opening meanwhile.
DecodedRenders decodeStoredRenders(const QStringList& keys, const QHash<QString, QString>& candidates,
                                   const std::vector<MarkdownRenderCacheRow>& rows) {
  QHash<QString, ChatMarkdownRenderResultPtr> byKey;
  for (const auto& row : rows) {
    auto it = candidates.find(row.cacheKey);
    // The key alone is not trusted: the stored text must equal the wanted one, and so must the
    // text inside the decoded payload below. A row that fails either test or cannot be decoded is
    // left out, as if it had not been stored.
    if (it == candidates.end() || row.normalizedText != it.value()) continue;
    auto result = readStoredRender(row.payload);
    if (!result || result->normalizedText != it.value()) continue;
    byKey.insert(row.cacheKey, std::make_shared<const ChatMarkdownRenderResult>(std::move(*result)));
  }
  DecodedRenders out;
  // Walks the keys rather than the rows, which restores the candidates' order; keys without a
  // usable row are skipped.
  for (const QString& key : keys)
    if (auto found = byKey.value(key)) out.emplace_back(candidates.value(key), std::move(found));
  return out;
}

// The wanted texts by their keys, in the walk's order.
struct KeyedTexts {
  QStringList keys;
  QHash<QString, QString> candidates;  // key → text
};

}  // namespace

// The cache and the table are held by reference across the awaits, so both must outlive the task;
// the texts are taken by value and live in the coroutine itself.
QCoro::Task<void> prewarmMarkdownRenderCache(MarkdownRenderCache& cache, MarkdownRenderCacheTable& table,
                                             QStringList texts, int limit) {
  if (limit <= 0) co_return;
  QSet<QString> seen;
  QStringList wanted;
  for (const QString& text : texts) {
    // The limit counts texts still to be loaded, not texts looked at. With limit 2 and texts A
    // (cached), B, B, C, the walk skips A and the second B and ends with B and C.
    if (wanted.size() >= limit) break;
    if (!isWithinMarkdownLengthLimit(text)) continue;
    const QString unwrapped = unwrapJsonMessageText(text);
    if (unwrapped.isEmpty()) continue;
    const qsizetype seenBefore = seen.size();
    seen.insert(unwrapped);  // one hash of the text: a repeat leaves the size as it was
    if (seen.size() == seenBefore) continue;
    if (cache.contains(unwrapped)) continue;
    wanted << unwrapped;
  }
  if (wanted.isEmpty()) co_return;
  // The keys digest whole texts: made on a worker, not in the caller's turn
  // (a chat's open, where they were a few per cent of its first page).
  QFuture<KeyedTexts> keying = runOnPool(renderWorkers(), [wanted = std::move(wanted)] {
    KeyedTexts out;
    for (const QString& text : wanted) {
      const QString key = markdownCacheKey(text);
      out.candidates.insert(key, text);
      out.keys << key;
    }
    return out;
  });
  KeyedTexts keyed = co_await keying;
  std::vector<MarkdownRenderCacheRow> rows = co_await table.loadRows(keyed.keys);
  // With nothing stored there is nothing to decode, so no second job goes to the pool.
  if (rows.empty()) co_return;
  // `keyed` may be moved now that loadRows has finished with its keys; the job owns its data and
  // does not depend on this coroutine's locals.
  QFuture<DecodedRenders> decoding = runOnPool(renderWorkers(), [keyed = std::move(keyed), rows = std::move(rows)] {
    return decodeStoredRenders(keyed.keys, keyed.candidates, rows);
  });
  // Remembered in the texts' order (the store answers in its own): when
  // more are found than memory holds, the last texts of the walk stay.
  const DecodedRenders results = co_await decoding;
  for (const auto& [text, result] : results) cache.remember(text, result);
}

namespace markdown_cache_sql {
namespace {

struct Statement {
  Statement(sqlite3* db, const char* sql) {
    // A failed prepare leaves stmt null, so nothing is left to finalize even though the destructor
    // does not run when a constructor throws.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt); }
  void bind(int i, const QString& s) {
    const QByteArray b = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `b` is gone when bind
    // returns. Parameters count from 1, the columns in text() from 0.
    sqlite3_bind_text(stmt, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
  }
  void bind(int i, qint64 v) { sqlite3_bind_int64(stmt, i, v); }
  int step() { return sqlite3_step(stmt); }
  QString text(int col) {
    // The text is fetched before its length: sqlite3_column_text may convert the value, and
    // sqlite3_column_bytes then gives the size of the UTF-8 form. An SQL NULL becomes a null
    // QString.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(stmt, col)) : QString();
  }
  sqlite3_stmt* stmt = nullptr;
};

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // The message is copied before sqlite3_free releases SQLite's buffer.
    const std::string message = err ? err : "sqlite error";
    sqlite3_free(err);
    throw std::runtime_error(message);
  }
}

QByteArray placeholders(qsizetype n) {
  QByteArray out;
  // For n = 3 this gives "?,?,?", one parameter for each key of an IN list.
  for (qsizetype i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

}  // namespace

void ensureTable(sqlite3* db) {
  exec(db,
       "CREATE TABLE IF NOT EXISTS markdown_render_cache (cache_key CHAR(64) PRIMARY KEY, normalized_text TEXT NOT "
       "NULL, payload TEXT NOT NULL, updated_at INTEGER NOT NULL)");
  // The index covers the column upsertRows sorts by when it looks for the oldest rows.
  exec(db, "CREATE INDEX IF NOT EXISTS idx_markdown_render_cache_updated_at ON markdown_render_cache (updated_at)");
}

void upsertRows(sqlite3* db, const std::vector<MarkdownRenderCacheRow>& rows, qint64 nowMs) {
  // Points into `rows` instead of copying the payloads. Rows with a blank key, text or payload are
  // dropped, and if none remain the database is not touched.
  std::vector<const MarkdownRenderCacheRow*> kept;
  for (const auto& r : rows)
    if (!r.cacheKey.trimmed().isEmpty() && !r.normalizedText.trimmed().isEmpty() && !r.payload.trimmed().isEmpty())
      kept.push_back(&r);
  if (kept.empty()) return;
  ensureTable(db);
  // Inserts and the trim form one transaction, so a failure in either leaves the table as it was.
  exec(db, "BEGIN");
  try {
    {
      Statement insert(db,
                       "INSERT OR REPLACE INTO markdown_render_cache (cache_key, normalized_text, payload, updated_at) "
                       "VALUES (?, ?, ?, ?)");
      for (const auto* r : kept) {
        // A statement that has been stepped must be reset before it takes new bindings.
        sqlite3_reset(insert.stmt);
        insert.bind(1, r->cacheKey);
        insert.bind(2, r->normalizedText);
        insert.bind(3, r->payload);
        insert.bind(4, nowMs);
        if (insert.step() != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
      }
    }
    qint64 count = 0;
    {
      Statement c(db, "SELECT COUNT(*) as count FROM markdown_render_cache");
      if (c.step() == SQLITE_ROW) count = sqlite3_column_int64(c.stmt, 0);
    }
    if (count > kMaxRows) {
      // Brings the table back to kMaxRows: if the count is 5 over, the 5 rows with the smallest
      // updated_at are deleted. The count is taken after the inserts, so it includes them.
      Statement del(db,
                    "DELETE FROM markdown_render_cache\nWHERE cache_key IN (\nSELECT cache_key\nFROM "
                    "markdown_render_cache\nORDER BY updated_at ASC\nLIMIT ?\n)");
      del.bind(1, count - kMaxRows);
      if (del.step() != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    }
    exec(db, "COMMIT");
  } catch (...) {
    // The statements were finalized while the exception left their blocks, so none is still open
    // when the rollback runs.
    exec(db, "ROLLBACK");
    throw;
  }
}

std::vector<MarkdownRenderCacheRow> loadRows(sqlite3* db, const QStringList& keys, qint64 nowMs) {
  QStringList unique;
  for (const QString& k : keys) {
    const QString t = k.trimmed();
    // Repeated keys are dropped, so each one takes a single parameter in the query.
    if (!t.isEmpty() && !unique.contains(t)) unique << t;
  }
  std::vector<MarkdownRenderCacheRow> rows;
  if (unique.isEmpty()) return rows;
  ensureTable(db);
  {
    const QByteArray sql =
        "SELECT cache_key, normalized_text, payload\nFROM markdown_render_cache\nWHERE cache_key IN (" +
        placeholders(unique.size()) + ")";
    Statement select(db, sql.constData());
    for (qsizetype i = 0; i < unique.size(); ++i) select.bind(int(i) + 1, unique[i]);
    while (select.step() == SQLITE_ROW) {
      MarkdownRenderCacheRow row{select.text(0), select.text(1), select.text(2)};
      if (row.cacheKey.isEmpty() || row.normalizedText.isEmpty() || row.payload.isEmpty()) continue;
      rows.push_back(std::move(row));
    }
  }
  // Being read renews a row's updated_at, so the trim in upsertRows removes the rows that have
  // gone longest without being written or read. The select's block has closed by now, which
  // finalized it before this write.
  if (!rows.empty()) {
    const QByteArray sql = "UPDATE markdown_render_cache\nSET updated_at = ?\nWHERE cache_key IN (" +
                           placeholders(qsizetype(rows.size())) + ")";
    Statement update(db, sql.constData());
    update.bind(1, nowMs);
    // Parameter 1 is the time, so keys start at 2: two rows fill parameters 2 and 3.
    for (size_t i = 0; i < rows.size(); ++i) update.bind(int(i) + 2, rows[i].cacheKey);
    if (update.step() != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
  }
  return rows;
}

}  // namespace markdown_cache_sql
}  // namespace nolu
