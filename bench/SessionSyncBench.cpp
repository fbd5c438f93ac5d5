// The session sync of 5,000 sessions from the development back end into the
// store and the in-memory list, and a reload of that list from the store.
// Each run reports the whole sync and its parts, with the store part against
// a raw sqlite3 batch insert of the same rows and the reload against reading
// the same rows with raw sqlite3 (ratios store / raw; the reload and the raw
// read as medians of turns taken in alternation; the reload over the list
// as it stands and into an empty one). Repeated; judge by the median.
#include "core/Clock.h"
#include "im/ImService.h"
#include "im/PlainMessagingDeps.h"
#include "im/sessionlist/SessionList.h"
#include "im/sessionsync/SessionSync.h"
#include "im/store/LocalDb.h"
#include "im/store/LocalDbSchema.h"
#include "sessions/rest/SessionService.h"

#include "BenchSignedInIm.h"
#include "DevServer.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>

using namespace nolu;

namespace {

constexpr int kSyncBenchSessions = 5000;
const char* const kColumns[] = {"session_id",       "title",         "type",          "peer_id",
                                "peer_type",        "peer_nickname", "peer_username", "updated_at",
                                "is_pinned",        "is_muted",      "pinned_at",     "friend_is_pinned",
                                "friend_pinned_at", "unread_count",  "last_message",  "last_message_time"};

dev::DevServer::Settings benchSettings() {
  dev::DevServer::Settings s;
  s.userName = "bench";
  s.password = "bench pass";
  return s;
}

struct Backend {
  dev::DevServer server{benchSettings()};
  QString userId;
  QString token;
  Backend() {
    server.start();
    server.messaging()->setDemoAgentEnabled(false);
    const Json grant = Json::parse(server.issueSessionFor(QStringLiteral("bench")).toStdString());
    token = QString::fromStdString(grant["access_token"].get<std::string>());
    userId = QString::fromStdString(grant["user"]["id"].get<std::string>());
    server.messaging()->seedSessions(userId, kSyncBenchSessions, 0);
  }
};

Backend& backend() {
  static Backend* b = new Backend();  // lives for the process (the server's sockets)
  return *b;
}

// The client side of one run: a fresh store, the IM features and the sync.
struct Client : bench::SignedInIm {
  Client() : SignedInIm(backend().server.baseUrl(), backend().userId, backend().token) {}
  SessionSync& sync() { return im->features().sessionSync; }
  SessionList& list() { return im->features().sessions; }
};

// The rows the sync writes, as raw sqlite3 writes them: one transaction.
double rawInsertMs(const QString& path, const std::vector<Json>& rows) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  for (const QString& sql : LocalDbSchema::createTableStatements() + LocalDbSchema::createIndexStatements()) {
    sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
  }
  QElapsedTimer timer;
  timer.start();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT OR REPLACE INTO sessions (session_id, title, type, peer_id, peer_type, peer_nickname, "
                     "peer_username, updated_at, is_pinned, is_muted, pinned_at, friend_is_pinned, friend_pinned_at, "
                     "unread_count, last_message, last_message_time) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                     -1, &stmt, nullptr);
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (const Json& row : rows) {
    for (int c = 0; c < 16; ++c) {
      const Json& v = row[kColumns[c]];
      if (v.is_boolean()) {
        sqlite3_bind_int64(stmt, c + 1, v.get<bool>() ? 1 : 0);
      } else if (v.is_number_integer()) {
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
  sqlite3_finalize(stmt);
  const double ms = timer.nsecsElapsed() / 1e6;
  sqlite3_close_v2(db);
  return ms;
}

// Every row of the store's sessions in list order, read with raw sqlite3.
double rawReadMs(const QString& path, int expectedRows) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  QElapsedTimer timer;
  timer.start();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM sessions ORDER BY is_pinned DESC, pinned_at DESC, updated_at DESC", -1, &stmt,
                     nullptr);
  size_t sink = 0;
  const int columns = sqlite3_column_count(stmt);
  int read = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    ++read;
    for (int c = 0; c < columns; ++c) {
      if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) {
        sink += size_t(sqlite3_column_bytes(stmt, c));
      } else {
        sink += size_t(sqlite3_column_int64(stmt, c) & 1);
      }
    }
  }
  sqlite3_finalize(stmt);
  const double ms = timer.nsecsElapsed() / 1e6;
  sqlite3_close_v2(db);
  benchmark::DoNotOptimize(sink);
  if (read != expectedRows) std::abort();
  return ms;
}

double msSince(QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

constexpr int kReloadTurns = 15;
double turnsMedian(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_SessionFullSync5000(benchmark::State& state) {
  backend();
  for (auto _ : state) {
    Client client;
    QElapsedTimer timer;
    // The whole sync as the app runs it.
    timer.start();
    QCoro::waitFor(client.sync().ensureSessionsSynced(true, true));
    const double wholeMs = msSince(timer);
    // The seeded sessions and the account's own start session.
    const qsizetype expected = client.list().sessions().size();
    if (expected < kSyncBenchSessions) std::abort();

    // Its parts, on a second fresh store: fetching, the store's writes, the list.
    Client parts;
    timer.start();
    const SessionListResult listing = QCoro::waitFor(parts.service.fetchAllSessions());
    const double fetchMs = msSince(timer);
    if (!listing.ok || listing.items.size() != expected) std::abort();
    timer.start();
    QCoro::waitFor(parts.sync().upsertSessionsIntoStore(listing.items));
    const double storeMs = msSince(timer);
    timer.start();
    QCoro::waitFor(parts.list().reloadSessionsFromStore(false));
    const double listMs = msSince(timer);

    // The same rows through raw sqlite3, and read back raw.
    std::vector<Json> rows;
    for (const SessionModel& s : parts.list().sessions()) rows.push_back(s.toMap());
    QTemporaryDir rawDir;
    const QString rawPath = QDir(rawDir.path()).filePath(QStringLiteral("raw.db"));
    const double rawMs = rawInsertMs(rawPath, rows);
    // The reload and the raw read take turns, so both see the same machine;
    // each is the median of its turns.
    std::vector<double> reloads, rawReads;
    for (int turn = 0; turn < kReloadTurns; ++turn) {
      rawReads.push_back(rawReadMs(rawPath, int(rows.size())));
      timer.start();
      QCoro::waitFor(parts.list().reloadSessionsFromStore(false));
      reloads.push_back(msSince(timer));
    }
    const double rawReload = turnsMedian(rawReads);
    const double reloadMs = turnsMedian(reloads);
    // The same into an empty list (the first reload after a sign-in): every
    // text is made anew.
    std::vector<double> coldReloads, coldRawReads;
    for (int turn = 0; turn < kReloadTurns; ++turn) {
      coldRawReads.push_back(rawReadMs(rawPath, int(rows.size())));
      parts.list().publishSessions({});
      timer.start();
      QCoro::waitFor(parts.list().reloadSessionsFromStore(false));
      coldReloads.push_back(msSince(timer));
    }
    const double coldRaw = turnsMedian(coldRawReads);
    const double coldMs = turnsMedian(coldReloads);

    state.counters["sync_ms"] = wholeMs;
    state.counters["fetch_ms"] = fetchMs;
    state.counters["store_ms"] = storeMs;
    state.counters["list_ms"] = listMs;
    state.counters["raw_insert_ms"] = rawMs;
    state.counters["store_ratio"] = rawMs > 0 ? storeMs / rawMs : 0;
    state.counters["reload_ms"] = reloadMs;
    state.counters["raw_read_ms"] = rawReload;
    state.counters["reload_ratio"] = rawReload > 0 ? reloadMs / rawReload : 0;
    state.counters["cold_reload_ms"] = coldMs;
    state.counters["cold_reload_ratio"] = coldRaw > 0 ? coldMs / coldRaw : 0;
  }
}
BENCHMARK(BM_SessionFullSync5000)->Iterations(1)->Repetitions(7)->Unit(benchmark::kMillisecond);

}  // namespace
