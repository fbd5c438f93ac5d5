// The local store against raw sqlite3 on the same schema, pragmas, batch size
// and SQL: 100,000 messages inserted, then the newest 120 of a session that
// holds all of them read back. Each benchmark runs both sides in one go and
// reports both times and their ratio (store / raw).
#include "core/json/JsonText.h"
#include "core/json/MessageValueReaders.h"
#include "im/records/MessageModel.h"
#include "im/store/LocalDb.h"
#include "im/store/LocalDbSchema.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <string>
#include <vector>

using namespace nolu;

namespace {

constexpr int kStoredMessages = 100000;
constexpr int kBatchSize = 500;
constexpr int kNewest = 120;
constexpr int kReads = 300;

std::vector<std::vector<Json>> makeBatches() {
  std::vector<std::vector<Json>> batches;
  for (int start = 0; start < kStoredMessages; start += kBatchSize) {
    std::vector<Json> batch;
    for (int i = start; i < start + kBatchSize; ++i) {
      batch.push_back(Json{{"msg_id", std::to_string(1000000 + i)},
                           {"session_id", "s-bench"},
                           {"sender_id", i % 2 ? "u1" : "a1"},
                           {"sender_type", i % 2 ? 1 : 2},
                           {"msg_type", 1},
                           {"content", "message number " + std::to_string(i) + " with some ordinary chat text in it"},
                           {"extra", {{"mentions", Json::array()}, {"i", i}}},
                           {"status", "success"},
                           {"inbox_seq", i},
                           {"created_at", 1700000000000LL + i}});
    }
    batches.push_back(std::move(batch));
  }
  return batches;
}

int msgIdCollation(void*, int la, const void* a, int lb, const void* b) {
  return compareMsgIdsTotal(std::string_view(static_cast<const char*>(a), size_t(la)),
                            std::string_view(static_cast<const char*>(b), size_t(lb)));
}

// The raw side: the C API with the store's schema, pragmas and collation.
struct RawDb {
  sqlite3* db = nullptr;
  explicit RawDb(const QString& path) {
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_create_collation(db, "MSGID", SQLITE_UTF8, nullptr, msgIdCollation);
    for (const QString& sql : LocalDbSchema::createTableStatements() + LocalDbSchema::createIndexStatements()) {
      sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
  }
  ~RawDb() {
    sqlite3_finalize(cached);
    sqlite3_close_v2(db);
  }

  void insert(const std::vector<std::vector<Json>>& batches) {
    static const char* kColumns[] = {"msg_id",  "session_id", "sender_id", "sender_type", "msg_type",
                                     "content", "extra",      "status",    "inbox_seq",   "created_at"};
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT OR REPLACE INTO messages (msg_id, session_id, sender_id, sender_type, msg_type, content, "
        "extra, status, inbox_seq, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        -1, &stmt, nullptr);
    for (const auto& batch : batches) {
      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      for (const Json& m : batch) {
        for (int c = 0; c < 10; ++c) {
          const Json& v = m[kColumns[c]];
          if (v.is_number_integer()) {
            sqlite3_bind_int64(stmt, c + 1, v.get<qint64>());
          } else {
            const std::string text = v.is_string() ? v.get<std::string>() : v.dump();
            sqlite3_bind_text(stmt, c + 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
          }
        }
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
      }
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(stmt);
  }

  // The baseline: the statement prepared for each read, every column read.
  size_t readNewest(const char* sid, int limit) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kNewestSql, -1, &stmt, nullptr);
    const size_t bytes = stepNewest(stmt, sid, limit);
    sqlite3_finalize(stmt);
    return bytes;
  }

  // The same with one statement kept across reads, as the store keeps its
  // statements: shows what preparing costs the baseline.
  size_t readNewestCached(const char* sid, int limit) {
    if (!cached) sqlite3_prepare_v3(db, kNewestSql, -1, SQLITE_PREPARE_PERSISTENT, &cached, nullptr);
    const size_t bytes = stepNewest(cached, sid, limit);
    sqlite3_reset(cached);
    return bytes;
  }

  static constexpr const char* kNewestSql =
      "SELECT * FROM messages WHERE session_id = ? AND (msg_type IS NULL OR msg_type != 4) "
      "ORDER BY created_at DESC, msg_id COLLATE MSGID DESC LIMIT ?";
  sqlite3_stmt* cached = nullptr;

 private:
  static size_t stepNewest(sqlite3_stmt* stmt, const char* sid, int limit) {
    sqlite3_bind_text(stmt, 1, sid, -1, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 2, limit);
    size_t bytes = 0;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_TEXT)
          bytes += size_t(sqlite3_column_bytes(stmt, c));
        else
          bytes += size_t(sqlite3_column_int64(stmt, c) & 1);
      }
    }
    return bytes;
  }
};

// EXPLAIN QUERY PLAN of the newest-messages query, one line per step.
std::string queryPlan(sqlite3* db) {
  std::string plan;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + RawDb::kNewestSql).c_str(), -1, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, "s-bench", -1, SQLITE_STATIC);
  sqlite3_bind_int(stmt, 2, kNewest);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    plan += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
    plan += '\n';
  }
  sqlite3_finalize(stmt);
  return plan;
}

double storeInsertMs(LocalDb& store, const std::vector<std::vector<Json>>& batches) {
  // The store takes each batch over, as its callers hand over the messages
  // they parsed; the copy is made before the clock starts, since the raw side
  // reads the same messages without one.
  auto owned = batches;
  QElapsedTimer timer;
  timer.start();
  for (auto& batch : owned) {
    if (!QCoro::waitFor(store.batchInsertMessages(std::move(batch))).hasValue()) std::abort();
  }
  return timer.nsecsElapsed() / 1e6;
}

double rawInsertMs(RawDb& raw, const std::vector<std::vector<Json>>& batches) {
  QElapsedTimer timer;
  timer.start();
  raw.insert(batches);
  return timer.nsecsElapsed() / 1e6;
}

double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void reportPair(benchmark::State& state, const char* unit, double store, double raw) {
  state.counters[std::string("store_") + unit] = store;
  state.counters[std::string("raw_") + unit] = raw;
  state.counters["ratio"] = raw > 0 ? store / raw : 0;
}

void BM_StoreVsRawInsert100k(benchmark::State& state) {
  const auto batches = makeBatches();
  double store = 0, raw = 0;
  for (auto _ : state) {
    QTemporaryDir dir;
    {
      RawDb rawDb(QDir(dir.path()).filePath(QStringLiteral("raw.db")));
      raw = rawInsertMs(rawDb, batches);
    }
    LocalDb db(LocalDbDeps{dir.path()});
    QCoro::waitFor(db.switchUserNamespace(QStringLiteral("bench")));
    store = storeInsertMs(db, batches);
  }
  reportPair(state, "ms", store, raw);
}
BENCHMARK(BM_StoreVsRawInsert100k)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StoreVsRawReadNewest120Of100k(benchmark::State& state) {
  const auto batches = makeBatches();
  QTemporaryDir dir;
  RawDb rawDb(QDir(dir.path()).filePath(QStringLiteral("raw.db")));
  rawDb.insert(batches);
  LocalDb db(LocalDbDeps{dir.path()});
  QCoro::waitFor(db.switchUserNamespace(QStringLiteral("bench")));
  storeInsertMs(db, batches);

  // A fair comparison needs the same plan on both sides (same schema, same
  // collation, same statistics).
  const std::string rawPlan = queryPlan(rawDb.db);
  const auto storePlan =
      QCoro::waitFor(db.withDatabase<std::string>([](SqliteDatabase& store) { return queryPlan(store.handle()); }));
  if (!storePlan.hasValue() || storePlan.value() != rawPlan || rawPlan.empty()) {
    state.SkipWithError("the store and the raw side plan the query differently");
    return;
  }

  // The two sides take turns, read by read, so that a change in the load of
  // the machine reaches both alike; each side reports its medianOf read.
  double store = 0, raw = 0, rawCached = 0, hop = 0, freeing = 0, viaMaps = 0;
  for (auto _ : state) {
    std::vector<double> rawUs, rawCachedUs, storeUs, hopUs, freeUs, viaMapsUs;
    size_t sink = 0;
    QElapsedTimer timer;
    for (int i = 0; i < kReads; ++i) {
      timer.start();
      sink += rawDb.readNewest("s-bench", kNewest);
      rawUs.push_back(timer.nsecsElapsed() / 1e3);

      timer.start();
      sink += rawDb.readNewestCached("s-bench", kNewest);
      rawCachedUs.push_back(timer.nsecsElapsed() / 1e3);

      timer.start();
      // The read the message window makes: records, no maps.
      auto rows = QCoro::waitFor(db.getLatestMessageRecords(QStringLiteral("s-bench"), kNewest));
      if (!rows.hasValue() || rows.value().size() != size_t(kNewest)) std::abort();
      benchmark::DoNotOptimize(rows);
      const qint64 beforeFree = timer.nsecsElapsed();
      rows = {};  // freed inside the measured read, as the raw side frees its statement
      storeUs.push_back(timer.nsecsElapsed() / 1e3);
      freeUs.push_back((timer.nsecsElapsed() - beforeFree) / 1e3);

      // What the window did before it read records: the maps, then a
      // record made from each.
      timer.start();
      {
        auto maps = QCoro::waitFor(db.getLatestMessages(QStringLiteral("s-bench"), kNewest));
        if (!maps.hasValue() || maps.value().size() != size_t(kNewest)) std::abort();
        std::vector<StoredMessageRecord> converted;
        converted.reserve(maps.value().size());
        for (const Json& row : maps.value()) converted.push_back(storedMessageRecord(row));
        benchmark::DoNotOptimize(converted);
      }
      viaMapsUs.push_back(timer.nsecsElapsed() / 1e3);

      // The fixed cost of any store call: the hop to the worker and back.
      timer.start();
      if (!QCoro::waitFor(db.withDatabase<int>([](SqliteDatabase&) { return 0; })).hasValue()) std::abort();
      hopUs.push_back(timer.nsecsElapsed() / 1e3);
    }
    benchmark::DoNotOptimize(sink);
    raw = medianOf(std::move(rawUs));
    rawCached = medianOf(std::move(rawCachedUs));
    store = medianOf(std::move(storeUs));
    hop = medianOf(std::move(hopUs));
    freeing = medianOf(std::move(freeUs));
    viaMaps = medianOf(std::move(viaMapsUs));
  }
  reportPair(state, "us_per_read", store, raw);
  state.counters["raw_cached_us_per_read"] = rawCached;
  state.counters["ratio_to_cached"] = rawCached > 0 ? store / rawCached : 0;
  state.counters["store_empty_call_us"] = hop;
  state.counters["store_free_us"] = freeing;
  state.counters["store_maps_then_records_us"] = viaMaps;
}
BENCHMARK(BM_StoreVsRawReadNewest120Of100k)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
