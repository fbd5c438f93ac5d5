/*
 * Creates the tables and indexes of the local store and brings older files up to the current
 * version. onCreate writes the current layout at once, while onUpgrade calls upgradeTo for one
 * version after another. Steps look for a column before adding or renaming it, and the index
 * statements use IF NOT EXISTS, so work already done is passed over. The table texts and the
 * ladder both describe the layout, so a new column has to go into both, together with a higher
 * kVersion.
 */
#include "im/store/LocalDbSchema.h"

#include "im/store/Sqlite.h"

namespace nolu::LocalDbSchema {
namespace {

const char* const kUsersTable =
    "CREATE TABLE users ("
    "user_id VARCHAR(64) PRIMARY KEY, "
    "username VARCHAR(255), "
    "avatar_url VARCHAR(255))";

const char* const kSessionsTable =
    "CREATE TABLE sessions ("
    "session_id VARCHAR(64) PRIMARY KEY, "
    "title VARCHAR(255), "
    "type VARCHAR(32), "
    "peer_id VARCHAR(64), "
    "peer_type INTEGER, "
    "peer_nickname VARCHAR(255), "
    "peer_username VARCHAR(255), "
    "updated_at INTEGER, "
    "is_pinned INTEGER NOT NULL DEFAULT 0, "
    "is_muted INTEGER NOT NULL DEFAULT 0, "
    "pinned_at INTEGER NOT NULL DEFAULT 0, "
    "friend_is_pinned INTEGER NOT NULL DEFAULT 0, "
    "friend_pinned_at INTEGER NOT NULL DEFAULT 0, "
    "unread_count INTEGER, "
    "last_message TEXT, "
    "last_message_time INTEGER)";

const char* const kMessagesTable =
    "CREATE TABLE messages ("
    "msg_id VARCHAR(64) PRIMARY KEY, "
    "session_id VARCHAR(64), "
    "sender_id VARCHAR(64), "
    "sender_type INTEGER DEFAULT 1, "
    "msg_type INTEGER, "
    "content TEXT, "
    "extra TEXT, "
    "quoted_message_id VARCHAR(64), "
    "status VARCHAR(32), "
    "agent_delivery_status VARCHAR(32), "
    "local_seq VARCHAR(36), "
    "inbox_seq INTEGER, "
    "created_at INTEGER, "
    "visible_to TEXT)";

// Kept apart from the CREATE words because two statements share it: the plain one in
// createTableStatements and the IF NOT EXISTS one in createMarkdownRenderCacheTable.
const char* const kRenderCacheColumns =
    "(cache_key CHAR(64) PRIMARY KEY, "
    "normalized_text TEXT NOT NULL, "
    "payload TEXT NOT NULL, "
    "updated_at INTEGER NOT NULL)";

const char* const kRenderCacheIndex =
    "CREATE INDEX IF NOT EXISTS idx_markdown_render_cache_updated_at ON markdown_render_cache(updated_at)";

}  // namespace

// The session list's own order (pinned, newest activity, newer pin, id), so
// the list reads in it with no sort; getSessionListRows orders by the same
// terms, which SQLite must match exactly to use it. Made once a file has
// reached this version (it names columns that older rungs add).
const char* const kSessionListOrderIndex =
    "CREATE INDEX IF NOT EXISTS idx_sessions_list_order ON sessions(is_pinned DESC, "
    "MAX(COALESCE(updated_at, 0), COALESCE(last_message_time, 0)) DESC, "
    "CASE WHEN is_pinned THEN COALESCE(pinned_at, 0) ELSE 0 END DESC, session_id)";

QStringList createTableStatements() {
  return {QString::fromLatin1(kUsersTable), QString::fromLatin1(kSessionsTable), QString::fromLatin1(kMessagesTable),
          QStringLiteral("CREATE TABLE markdown_render_cache ") + QString::fromLatin1(kRenderCacheColumns)};
}

// The two indexes with a WHERE clause hold only rows that have a local_seq. SQLite uses such an
// index only when the query implies the same condition, so the pending queries must keep theirs.
QStringList createIndexStatements() {
  return {
      QStringLiteral("CREATE INDEX IF NOT EXISTS idx_msg_local_seq ON messages(local_seq) WHERE local_seq IS NOT NULL"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS idx_msg_session_created_msg "
                     "ON messages(session_id, created_at DESC, msg_id DESC)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS idx_msg_session_inbox_seq ON messages(session_id, inbox_seq)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS idx_msg_pending_outbound "
                     "ON messages(status, created_at) WHERE local_seq IS NOT NULL"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sessions_updated_at ON sessions(updated_at)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sessions_pin_order ON sessions(is_pinned, pinned_at, updated_at)"),
      QString::fromLatin1(kRenderCacheIndex),
  };
}

// The tables are created without IF NOT EXISTS, so none of them may exist yet. They come before
// the indexes, which name their columns.
void onCreate(SqliteDatabase& db) {
  for (const QString& sql : createTableStatements()) db.exec(sql);
  createIndexes(db);
}

void createIndexes(SqliteDatabase& db) {
  for (const QString& sql : createIndexStatements()) db.exec(sql);
}

// Needs last_message_time, which rung 13 adds. Run at rung 10 on a version 9 file, it could fail
// for want of that column.
void createSessionListOrderIndex(SqliteDatabase& db) { db.exec(QString::fromLatin1(kSessionListOrderIndex)); }

void createMarkdownRenderCacheTable(SqliteDatabase& db) {
  db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS markdown_render_cache ") +
          QString::fromLatin1(kRenderCacheColumns));
  db.exec(QString::fromLatin1(kRenderCacheIndex));
}

void dropAllTables(SqliteDatabase& db) {
  // Dropping and recreating belong to one transaction. Immediate mode takes SQLite's write lock at
  // the start, not at the first write.
  inTransaction(
      db,
      [&] {
        // Each table that onCreate makes must be listed here, or its plain CREATE TABLE would
        // fail. SQLite drops a table's indexes along with it.
        for (const char* table : {"users", "messages", "sessions", "markdown_render_cache"}) {
          db.exec(QStringLiteral("DROP TABLE IF EXISTS ") + QString::fromLatin1(table));
        }
        onCreate(db);
      },
      SqliteTransaction::Mode::Immediate);
}

bool hasColumn(SqliteDatabase& db, const QString& table, const QString& column) {
  auto info = db.prepare(QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(")"));
  const int nameColumn = 1;  // cid, name, type, notnull, dflt_value, pk
  while (info.step()) {
    if (info.columnText(nameColumn).trimmed() == column) return true;
  }
  return false;
}

// SQLite's ADD COLUMN fails on a name already in use, hence the check first.
void addColumnIfMissing(SqliteDatabase& db, const QString& table, const QString& column, const QString& type) {
  if (hasColumn(db, table, column)) return;
  db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, type));
}

void upgradeTo(SqliteDatabase& db, int target) {
  // SQLite adds a NOT NULL column to an existing table only with a default that is not null; rows
  // already there then read 0.
  const QString notNullZero = QStringLiteral("INTEGER NOT NULL DEFAULT 0");
  const QString sessions = QStringLiteral("sessions");
  const QString messages = QStringLiteral("messages");
  switch (target) {
    case 10:
      addColumnIfMissing(db, sessions, QStringLiteral("is_pinned"), notNullZero);
      addColumnIfMissing(db, sessions, QStringLiteral("pinned_at"), notNullZero);
      break;
    case 11:
      // The rename runs only when the old name is there and the new one is not, since either other
      // case would make the statement fail.
      if (hasColumn(db, messages, QStringLiteral("reply_to_msg_id")) &&
          !hasColumn(db, messages, QStringLiteral("quoted_message_id"))) {
        db.exec(QStringLiteral("ALTER TABLE messages RENAME COLUMN reply_to_msg_id TO quoted_message_id"));
      }
      break;
    case 12:
      addColumnIfMissing(db, sessions, QStringLiteral("is_muted"), notNullZero);
      break;
    case 13:
      addColumnIfMissing(db, sessions, QStringLiteral("last_message"), QStringLiteral("TEXT"));
      addColumnIfMissing(db, sessions, QStringLiteral("last_message_time"), QStringLiteral("INTEGER"));
      break;
    case 14:
      addColumnIfMissing(db, messages, QStringLiteral("visible_to"), QStringLiteral("TEXT"));
      break;
    case 15:
      addColumnIfMissing(db, sessions, QStringLiteral("friend_is_pinned"), notNullZero);
      addColumnIfMissing(db, sessions, QStringLiteral("friend_pinned_at"), notNullZero);
      break;
    // A target outside 10 to 15 changes nothing, not even the indexes.
    default:
      return;
  }
  // Every rung recreates the indexes; one of them is on the render cache,
  // which files from before version 10 may lack.
  createMarkdownRenderCacheTable(db);
  // Must follow the column steps: idx_sessions_pin_order names is_pinned and pinned_at, which a
  // version 9 file gets only in rung 10.
  createIndexes(db);
}

void onUpgrade(SqliteDatabase& db, int v) {
  if (v < kOldestUpgradable) {
    dropAllTables(db);
    return;
  }
  // A file at version 12 goes through rungs 13, 14 and 15 in that order.
  for (int target = v + 1; target <= kVersion; ++target) upgradeTo(db, target);
  // Also covers a file already at kVersion, for which the loop runs no rung.
  createMarkdownRenderCacheTable(db);
}

}  // namespace nolu::LocalDbSchema
