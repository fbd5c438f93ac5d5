// Local search over 100,000 stored messages and 2,000 sessions: the store's
// search (both queries, through the store's queue, into hit records) against
// the same two SQL statements run by raw sqlite3 on the same file. The two
// sides take turns, search by search; each run reports the medians and their
// ratio (store / raw). Run with --benchmark_repetitions=5 for five runs.
#include "conversations/search/LocalSearchQueries.h"
#include "im/store/LocalDb.h"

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

// The message count must stay a multiple of kSearchBatch, because the inner fill loop runs a whole
// batch each time: 100,000 / 500 gives 200 batches. With 2,000 sessions, each session gets 50
// messages.
constexpr int kSearchMessages = 100000;
constexpr int kSearchSessions = 2000;
constexpr int kSearchBatch = 500;
constexpr int kSearchRounds = 15;

// Both fill functions index this list modulo a literal 12, so changing its length means changing
// those places too.
const char* const kSearchWords[] = {"deploy", "review", "lunch",   "invoice", "design", "meeting",
                                    "report", "budget", "release", "ticket",  "agent",  "weather"};

std::vector<std::vector<Json>> searchBenchMessages() {
  std::vector<std::vector<Json>> batches;
  for (int start = 0; start < kSearchMessages; start += kSearchBatch) {
    std::vector<Json> batch;
    for (int i = start; i < start + kSearchBatch; ++i) {
      // The first word follows i % 12 and the second i / 12, so the pairs repeat after 144
      // messages. Message 84 names deploy and budget (84 % 12 = 0, 84 / 12 = 7).
      std::string text = "message " + std::to_string(i) + " about the " + kSearchWords[i % 12] + " and the " +
                         kSearchWords[(i / 12) % 12] + " with some ordinary chat text";
      // 101 messages (0, 997, up to 99,700) get this text, whose % and _ are both wildcards in an
      // SQL LIKE pattern.
      if (i % 997 == 0) text += " get 50%_off today";
      batch.push_back(Json{{"msg_id", std::to_string(1000000 + i)},
                           {"session_id", "s" + std::to_string(i % kSearchSessions)},
                           {"sender_id", "u1"},
                           {"sender_type", 1},
                           {"msg_type", i % 50 == 0 ? 4 : 1},
                           {"content", text},
                           {"status", "success"},
                           {"created_at", 1700000000000LL + i}});
    }
    batches.push_back(std::move(batch));
  }
  return batches;
}

std::vector<Json> searchBenchSessions() {
  std::vector<Json> rows;
  for (int i = 0; i < kSearchSessions; ++i) {
    // The ids s0 to s1999 are the ones the messages refer to. The title and last-message words lie
    // three apart, so a word hits different sessions through each: invoice is in the title of
    // session 3 and in the last message of session 0.
    rows.push_back(Json{{"session_id", "s" + std::to_string(i)},
                        {"title", std::string("Chat ") + kSearchWords[i % 12] + " " + std::to_string(i)},
                        {"type", i % 4 == 0 ? "group" : "private"},
                        {"peer_nickname", "Peer " + std::to_string(i)},
                        {"last_message", std::string("the latest ") + kSearchWords[(i + 3) % 12]},
                        {"updated_at", 1700000000000LL + i}});
  }
  return rows;
}

// Runs the statement with the keyword patterns and reads every row's text
// into strings, as the store builds its records.
size_t rawSearch(sqlite3* db, const QString& sql, const QStringList& patterns) {
  sqlite3_stmt* stmt = nullptr;
  const QByteArray text = sql.toUtf8();
  sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr);
  // Sized before the loop and kept until the statement is finalized: SQLITE_STATIC makes sqlite
  // keep the pointer instead of copying the bytes, so these strings must not move or change while
  // the statement runs.
  std::vector<std::string> values(patterns.size());
  for (int i = 0; i < patterns.size(); ++i) {
    values[size_t(i)] = patterns[i].toStdString();
    sqlite3_bind_text(stmt, i + 1, values[size_t(i)].data(), int(values[size_t(i)].size()), SQLITE_STATIC);
  }
  std::vector<std::string> out;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      // The pointer is only good until the next step, so the text is copied at once. An SQL NULL
      // comes back as a null pointer and is stored as an empty string.
      const unsigned char* v = sqlite3_column_text(stmt, c);
      out.emplace_back(v ? reinterpret_cast<const char*>(v) : "");
    }
  }
  sqlite3_finalize(stmt);
  // Counts column values, not rows: 10 rows of 3 columns give 30.
  return out.size();
}

double searchMedian(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // For an even count this is the upper of the two middle values: {1, 2, 3, 4} gives 3.
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_LocalSearchVsRaw100k(benchmark::State& state) {
  // Declared before the store so that it is destroyed after it, and the directory outlives the
  // database in it.
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  QCoro::waitFor(db.switchUserNamespace(QStringLiteral("bench")));
  for (auto& batch : searchBenchMessages()) {
    if (!QCoro::waitFor(db.batchInsertMessages(std::move(batch))).hasValue()) std::abort();
  }
  if (!QCoro::waitFor(db.upsertSessionRows(searchBenchSessions())).hasValue()) std::abort();

  sqlite3* raw = nullptr;
  // The same directory and the same "bench" name as above lead to the store's own file, opened
  // here through a second, read-only connection.
  const QString file = QDir(LocalDbDeps{dir.path()}.databaseDirectory).filePath(LocalDb::databaseFileName("bench"));
  if (sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();

  // A common word (200 hits of each kind) and the literal wildcard text.
  const QStringList queries[] = {
      {QStringLiteral("invoice")}, {QStringLiteral("50%_off")}, {QStringLiteral("deploy"), QStringLiteral("budget")}};
  double storeMs = 0, rawMs = 0;
  for (auto _ : state) {
    std::vector<double> storeTimes, rawTimes;
    QElapsedTimer timer;
    for (int round = 0; round < kSearchRounds; ++round) {
      for (const QStringList& words : queries) {
        // The patterns are made before the timer starts. The SQL text is built inside the raw
        // time, along with prepare, stepping and finalize.
        QStringList patterns;
        for (const QString& w : words) patterns << containsLikePattern(w);
        timer.start();
        size_t rows = rawSearch(raw, sessionHitsSql(int(words.size())), patterns);
        rows += rawSearch(raw, messageHitsSql(int(words.size())), patterns);
        rawTimes.push_back(timer.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(rows);

        timer.start();
        LocalSearchResults results = QCoro::waitFor(searchLocalStore(db, words));
        storeTimes.push_back(timer.nsecsElapsed() / 1e6);
        // The checks come after the time is taken, so they cost the store nothing. Over 15,000
        // messages contain invoice, so the result must be filled to the row limit.
        if (words.first() == QLatin1String("invoice") && results.messages.size() != kLocalSearchRowLimit) std::abort();
        if (words.first() == QLatin1String("50%_off") && results.messages.isEmpty()) std::abort();
        benchmark::DoNotOptimize(results);
      }
    }
    // Each median is over 45 times, 15 rounds of three queries mixed together.
    storeMs = searchMedian(std::move(storeTimes));
    rawMs = searchMedian(std::move(rawTimes));
  }
  sqlite3_close_v2(raw);
  state.counters["store_ms"] = storeMs;
  state.counters["raw_ms"] = rawMs;
  state.counters["ratio"] = rawMs > 0 ? storeMs / rawMs : 0;
}
// One iteration is enough because it holds all the rounds. Its own reported time covers both sides
// together, so the comparison is in the counters.
BENCHMARK(BM_LocalSearchVsRaw100k)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace
