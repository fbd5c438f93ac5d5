#include "im/store/LocalDb.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "core/profile/AppProfile.h"
#include "im/records/MessageModel.h"
#include "im/records/MessageValueReaders.h"
#include "im/store/LocalDbSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace nolu {
namespace {

LocalDb* g_appDb = nullptr;

constexpr qint64 kSecondsBound = 10000000000LL;

bool makePrivateDir(const QString& path) {
  if (QDir(path).exists()) return true;
  if (!QDir().mkpath(path)) return false;
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return true;
}

int msgIdCollation(std::string_view a, std::string_view b) { return compareMsgIdsTotal(a, b); }

// Ids from the server go into log lines: control characters would let one
// forge lines of its own.
QString printable(QString text) {
  for (QChar& c : text) {
    if (c.category() == QChar::Other_Control) c = QLatin1Char('?');
  }
  return text;
}

QString textOf(const Json& value) { return value.is_null() ? QString() : jsonTextForm(value); }

// The INSERT for a row map whose keys are known columns (toMessageRow keeps
// nothing else), so no data reaches the SQL text.
std::string insertSql(const Json& row) {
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

void bindRow(SqliteStatement& stmt, const Json& row, int first = 1) {
  int index = first;
  for (const auto& [key, value] : row.items()) stmt.bind(index++, value);
}

void insertOrReplace(SqliteDatabase& db, const Json& row) {
  auto stmt = db.prepare(insertSql(row));
  bindRow(stmt, row);
  stmt.run();
}

// Inserts rows in order, reusing one statement while consecutive rows carry
// the same columns (the usual case in a batch).
void insertAll(SqliteDatabase& db, const std::vector<Json>& rows) {
  std::optional<SqliteStatement> stmt;
  std::string sql;
  for (const Json& row : rows) {
    std::string rowSql = insertSql(row);
    if (!stmt || rowSql != sql) {
      stmt.reset();
      sql = std::move(rowSql);
      stmt.emplace(db.prepare(sql));
    } else {
      stmt->reset();
    }
    bindRow(*stmt, row);
    stmt->run();
  }
}

Json requireRow(const Json& message) {
  auto row = toMessageRow(message);
  if (!row) throw StoreFormatError(row.error());
  return std::move(row).value();
}

}  // namespace

LocalDb::LocalDb(Options options) : options_(std::move(options)) {}

LocalDb::~LocalDb() {
  // Close on the worker, behind everything queued before.
  queue_.post([this] { closeDatabase(); });
}

LocalDb& LocalDb::app() {
  if (g_appDb) return *g_appDb;
  static LocalDb instance;
  return instance;
}

void LocalDb::setApp(LocalDb* db) { g_appDb = db; }

bool LocalDb::isValidUserId(const QString& userId) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
  return pattern.match(userId).hasMatch();
}

QString LocalDb::databaseFileName(const QString& userId) {
  return QStringLiteral("nolu_user_") + userId + QStringLiteral(".db");
}

QString LocalDb::defaultDatabaseDirectory() {
  const QString support = AppProfile::applicationSupportDirectory();
  if (support.isEmpty()) return {};
  const QString base = AppProfile::isDefault() ? support : AppProfile::currentProfileDirectory();
  const QString dir = QDir(base).filePath(QStringLiteral("databases"));
  makePrivateDir(dir);
  return dir;
}

bool LocalDb::initDatabaseFactory() {
  std::lock_guard lock(factoryMutex_);
  if (factoryReady_) return true;
  QString folder = options_.databaseDirectory;
  if (folder.isEmpty()) {
    if (AppProfile::applicationSupportDirectory().isEmpty()) {
      diagnosticLog(
          QStringLiteral("⚠️ LocalDb no application support folder; databases fall back to the working "
                         "directory"));
      factoryReady_ = true;
      return true;
    }
    folder = defaultDatabaseDirectory();
  }
  if (!makePrivateDir(folder)) {
    diagnosticLog(QStringLiteral("❌ LocalDb cannot create databases folder: ") + folder);
    return false;
  }
  databasesFolder_ = folder;
  factoryReady_ = true;
  return true;
}

QString LocalDb::resolvedDirectory() {
  std::lock_guard lock(factoryMutex_);
  return databasesFolder_;
}

void LocalDb::closeDatabase() {
  db_.reset();
  renderCacheEnsured_ = false;
}

void LocalDb::ensureMarkdownRenderCacheTable(SqliteDatabase& db) {
  if (renderCacheEnsured_) return;
  LocalDbSchema::createMarkdownRenderCacheTable(db);
  renderCacheEnsured_ = true;
}

std::unique_ptr<SqliteDatabase> LocalDb::openUserDatabase(const QString& userId, QString* skipReason) {
  if (!isValidUserId(userId)) {
    *skipReason = QStringLiteral("refused user id");
    diagnosticLog(QStringLiteral("❌ LocalDb refused user id for a database file name (only A-Z, a-z, 0-9, _ and - "
                                 "are allowed); working without the local store: ") +
                  printable(userId.left(80)));
    return nullptr;
  }
  if (!initDatabaseFactory()) throw std::logic_error("LocalDb database factory is not initialized.");
  const QString folder = resolvedDirectory();
  const QString path = folder.isEmpty() ? databaseFileName(userId) : QDir(folder).filePath(databaseFileName(userId));

  // Read the version through a read-only connection first: a file from a
  // newer client is left exactly as it is (a writable connection could
  // checkpoint its journal into it when closing).
  int stored = 0;
  if (QFileInfo::exists(path)) {
    try {
      stored = SqliteDatabase::open(path, SqliteDatabase::Access::ReadOnly)->userVersion();
    } catch (const SqliteError&) {
      stored = 0;  // the writable open below reports the problem
    }
  }
  const auto newerSchema = [&](int version) {
    if (version <= LocalDbSchema::kVersion) return false;
    *skipReason = QStringLiteral("newer schema");
    diagnosticLog(
        QStringLiteral("⚠️ LocalDb database schema version %1 is newer than %2; the file is left unchanged "
                       "and the local store is off for user %3: %4")
            .arg(version)
            .arg(LocalDbSchema::kVersion)
            .arg(userId, path));
    return true;
  };
  if (newerSchema(stored)) return nullptr;
  auto db = SqliteDatabase::open(path);
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  if (newerSchema(db->userVersion())) return nullptr;
  db->exec(QStringLiteral("PRAGMA journal_mode=WAL"));
  db->exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
  db->createCollation("MSGID", &msgIdCollation);

  using Mode = SqliteTransaction::Mode;
  inTransaction(
      *db,
      [&] {
        const int v = db->userVersion();
        if (v == 0) {
          LocalDbSchema::onCreate(*db);
          db->setUserVersion(LocalDbSchema::kVersion);
        } else if (v < LocalDbSchema::kOldestUpgradable) {
          LocalDbSchema::dropAllTables(*db);
          db->setUserVersion(LocalDbSchema::kVersion);
        }
      },
      Mode::Exclusive);
  // One transaction per rung: a failing rung leaves the file at the last
  // version it fully reached.
  for (int v = db->userVersion(); v < LocalDbSchema::kVersion; ++v) {
    inTransaction(
        *db,
        [&] {
          LocalDbSchema::upgradeTo(*db, v + 1);
          db->setUserVersion(v + 1);
        },
        Mode::Exclusive);
  }
  ensureMarkdownRenderCacheTable(*db);
  return db;
}

SqliteDatabase* LocalDb::activeDatabase(QString* error) {
  if (db_) return db_.get();
  if (!activeUser_) {
    *error = QStringLiteral("LocalDb active user is not set.");
    return nullptr;
  }
  QString skipReason;
  try {
    db_ = openUserDatabase(*activeUser_, &skipReason);
  } catch (const std::exception& e) {
    *error = QString::fromUtf8(e.what());
    diagnosticLog(QStringLiteral("❌ LocalDb open failed for user ") + *activeUser_ + QStringLiteral(": ") + *error);
    return nullptr;
  }
  if (!db_) activeUnavailable_ = true;
  return db_.get();
}

QCoro::Task<DbResult<Done>> LocalDb::switchUserNamespace(std::optional<QString> userId) {
  if (userId && userId->isEmpty()) userId.reset();
  return runQueued<DbResult<Done>>(queue_, [this, userId]() -> DbResult<Done> {
    if (userId == activeUser_) return DbResult<Done>::of({});
    closeDatabase();
    activeUnavailable_ = false;
    activeUser_ = userId;
    if (!userId) {
      diagnosticLog(QStringLiteral("✅ LocalDb cleared active user namespace"));
      return DbResult<Done>::of({});
    }
    QString error;
    if (!activeDatabase(&error)) {
      return error.isEmpty() ? DbResult<Done>::of({}) : DbResult<Done>::failure(error);
    }
    diagnosticLog(QStringLiteral("✅ LocalDb switched to user namespace: ") + *userId);
    return DbResult<Done>::of({});
  });
}

// ---- Operations ----

QCoro::Task<DbResult<Done>> LocalDb::upsertMessage(Json message) {
  auto parsed = toMessageRow(message);
  if (!parsed) return readyTask(DbResult<Done>::failure(parsed.error()));
  Json row = std::move(parsed).value();
  const QString msgId = textOf(jsonField(row, "msg_id"));
  if (msgId.isEmpty()) return readyTask(DbResult<Done>::of({}));
  return withDatabase<Done>([row = std::move(row), msgId](SqliteDatabase& db) {
    inTransaction(db, [&] {
      auto find = db.prepare(QStringLiteral("SELECT msg_id FROM messages WHERE msg_id = ? LIMIT 1"));
      find.bind(1, msgId);
      const bool exists = find.step();
      if (!exists) {
        insertOrReplace(db, row);
        return;
      }
      QStringList sets;
      for (const auto& [key, value] : row.items()) sets.append(QString::fromStdString(key) + QStringLiteral(" = ?"));
      auto update =
          db.prepare(QStringLiteral("UPDATE messages SET %1 WHERE msg_id = ?").arg(sets.join(QStringLiteral(", "))));
      bindRow(update, row);
      update.bind(int(row.size()) + 1, msgId);
      update.run();
    });
    return Done{};
  });
}

QCoro::Task<DbResult<Done>> LocalDb::batchInsertMessages(std::vector<Json> messages) {
  if (messages.empty()) return readyTask(DbResult<Done>::of({}));
  return withDatabase<Done>([messages = std::move(messages)](SqliteDatabase& db) {
    // Rows are checked before the transaction starts: one bad map fails the
    // batch without writing any of it.
    std::vector<Json> rows;
    rows.reserve(messages.size());
    for (const Json& m : messages) rows.push_back(requireRow(m));
    inTransaction(db, [&] { insertAll(db, rows); });
    return Done{};
  });
}

QCoro::Task<DbResult<Done>> LocalDb::updateAckMsg(QString localSeq, QString serverMsgId, qint64 inboxSeq,
                                                  qint64 serverTimeMs) {
  return withDatabase<Done>([=](SqliteDatabase& db) {
    inTransaction(db, [&] {
      auto count = db.prepare(QStringLiteral("SELECT COUNT(*) as count FROM messages WHERE msg_id = ?"));
      count.bind(1, serverMsgId);
      const qint64 existing = count.step() ? count.columnInt64(0) : 0;
      if (existing > 0) {
        auto drop = db.prepare(QStringLiteral("DELETE FROM messages WHERE local_seq = ?"));
        drop.bind(1, localSeq);
        drop.run();
        return;
      }
      if (serverTimeMs > 0) {
        const qint64 created = serverTimeMs < kSecondsBound ? serverTimeMs * 1000 : serverTimeMs;
        auto update = db.prepare(QStringLiteral(
            "UPDATE messages SET msg_id = ?, status = 'success', inbox_seq = ?, local_seq = NULL, created_at = ? "
            "WHERE local_seq = ?"));
        update.bind(1, serverMsgId).bind(2, inboxSeq).bind(3, created).bind(4, localSeq);
        update.run();
      } else {
        auto update = db.prepare(QStringLiteral(
            "UPDATE messages SET msg_id = ?, status = 'success', inbox_seq = ?, local_seq = NULL WHERE local_seq = ?"));
        update.bind(1, serverMsgId).bind(2, inboxSeq).bind(3, localSeq);
        update.run();
      }
    });
    return Done{};
  });
}

QCoro::Task<DbResult<std::vector<Json>>> LocalDb::getLatestMessages(QString sessionId, int limit) {
  return withDatabaseOr<std::vector<Json>>(
      [sessionId, limit](SqliteDatabase& db) {
        // Ties in time order by id as a number ("10" after "9").
        auto query = db.prepare(
            QStringLiteral("SELECT * FROM messages WHERE session_id = ? AND (msg_type IS NULL OR msg_type != 4) "
                           "ORDER BY created_at DESC, msg_id COLLATE MSGID DESC LIMIT ?"));
        query.bind(1, sessionId).bind(2, qint64(std::max(0, limit)));
        std::vector<Json> rows;
        while (query.step()) rows.push_back(query.rowObject());
        auto sorted = sortedMessageRows(std::move(rows));
        if (!sorted) throw StoreFormatError(sorted.error());
        return std::move(sorted).value();
      },
      {});
}

QCoro::Task<DbResult<qint64>> LocalDb::getMaxInboxSeq() {
  return withDatabaseOr<qint64>(
      [](SqliteDatabase& db) -> qint64 {
        auto query = db.prepare(QStringLiteral("SELECT MAX(inbox_seq) as max_seq FROM messages"));
        if (!query.step() || query.isNull(0)) return 0;
        auto parsed = parseRequiredInt(query.columnJson(0), QStringLiteral("messages.max_seq"));
        if (!parsed) {
          diagnosticLog(QStringLiteral("LocalDb getMaxInboxSeq parse error: ") + parsed.error());
          return 0;
        }
        return *parsed;
      },
      0);
}

QCoro::Task<DbResult<Done>> LocalDb::bumpSessionActivity(QString sessionId, qint64 timeMs) {
  const QString sid = sessionId.trimmed();
  const qint64 t = (timeMs >= 1 && timeMs < kSecondsBound) ? timeMs * 1000 : timeMs;
  if (sid.isEmpty() || t <= 0) return readyTask(DbResult<Done>::of({}));
  return withDatabase<Done>([sid, t](SqliteDatabase& db) {
    auto update = db.prepare(QStringLiteral(
        "UPDATE sessions SET updated_at = ?, last_message_time = ? WHERE session_id = ? "
        "AND (updated_at IS NULL OR updated_at < ?) AND (last_message_time IS NULL OR last_message_time < ?)"));
    update.bind(1, t).bind(2, t).bind(3, sid).bind(4, t).bind(5, t);
    update.run();
    return Done{};
  });
}

}  // namespace nolu
