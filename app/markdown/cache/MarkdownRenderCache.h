#pragma once

#include <QCoroTask>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/text/TextHash.h"
#include "markdown/tree/ChatMarkdownNode.h"

struct sqlite3;

namespace nolu {

class ChatMarkdownPipeline;

// SHA-256 of the text's UTF-8 bytes, 64 lower-case hex characters.
QString markdownCacheKey(const QString& text);

struct MarkdownRenderCacheRow {
  QString cacheKey;
  QString normalizedText;  // the unwrapped source text that was rendered
  QString payload;         // ChatMarkdownRenderResult::toJson
};

// The persistent level of the cache. The local store implements it on its
// serial queue (the table lives in the signed-in user's database); the
// markdown code only sees this interface.
class MarkdownRenderCacheTable {
 public:
  virtual ~MarkdownRenderCacheTable() = default;
  virtual QCoro::Task<void> upsertRows(std::vector<MarkdownRenderCacheRow> rows) = 0;
  virtual QCoro::Task<std::vector<MarkdownRenderCacheRow>> loadRows(QStringList keys) = 0;
};

// The persistent level the app uses, installed by the composition; null
// (memory only) until then.
MarkdownRenderCacheTable* appMarkdownRenderCacheTable();
void setAppMarkdownRenderCacheTable(MarkdownRenderCacheTable* table);

// The table's statements on an open SQLite connection, for the store's
// worker to run (each call is one transaction; errors are thrown as
// std::runtime_error for the store's queue to turn into values).
namespace markdown_cache_sql {
inline constexpr int kMaxRows = 1024;
void ensureTable(sqlite3* db);
void upsertRows(sqlite3* db, const std::vector<MarkdownRenderCacheRow>& rows, qint64 nowMs);
std::vector<MarkdownRenderCacheRow> loadRows(sqlite3* db, const QStringList& keys, qint64 nowMs);
}  // namespace markdown_cache_sql

// Process-wide memory level: at most 64 results keyed by text, in insertion
// order; a lookup makes its entry the newest.
class MarkdownRenderCache {
 public:
  static constexpr size_t kCapacity = 64;
  static MarkdownRenderCache& app();

  ChatMarkdownRenderResultPtr lookup(const QString& text);
  bool contains(const QString& text) const;
  void remember(const QString& text, ChatMarkdownRenderResultPtr result);
  size_t size() const;
  // Lets every result go: back at Home no body shows one, and results kept
  // from a closed chat hold heap pages among its freed memory. The next
  // chat's first page takes its stored renders as a first open does.
  void clear();
  void clearForTests() { clear(); }

 private:
  mutable QMutex mutex_;
  std::list<std::pair<QString, ChatMarkdownRenderResultPtr>> order_;
  std::unordered_map<QString, std::list<std::pair<QString, ChatMarkdownRenderResultPtr>>::iterator, TextHash> index_;
};

// What renders and keeps a message body, handed in by the composition: the
// memory level, the pipeline, and the persistent level of the signed-in
// user (null while there is none).
struct MarkdownRendering {
  MarkdownRenderCache& cache;
  const ChatMarkdownPipeline& pipeline;
  std::function<MarkdownRenderCacheTable*()> table;
};

// True when the message text is within the length limit, unwraps to a
// non-empty text and that text has a memory entry (order unchanged).
bool isRenderCached(const MarkdownRenderCache& cache, const QString& messageText);

// The stored row of a full render of `text`.
MarkdownRenderCacheRow markdownRenderCacheRow(const QString& text, const ChatMarkdownRenderResult& result);

// Writes one row for a full render (not awaited by the caller).
void storeRenderResultInDatabase(MarkdownRenderCacheTable& table, const QString& text,
                                 const ChatMarkdownRenderResult& result);

// Up to `limit` texts not yet in memory are looked up in the table and
// their stored results put into memory.
QCoro::Task<void> prewarmMarkdownRenderCache(MarkdownRenderCache& cache, MarkdownRenderCacheTable& table,
                                             QStringList texts, int limit);

}  // namespace nolu
