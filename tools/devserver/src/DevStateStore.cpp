/*
 * Keeps the state of several parts as JSON rows in one SQLite table, on disk or, with an empty
 * folder name, in memory. Opening takes a lock on the folder, checks the schema version and
 * creates the table if needed. Each part is then attached, which hands it its stored rows. Later
 * changes only start a timer; when it fires, the parts are asked for all their rows and those that
 * differ are written in one transaction. Hashes of the stored texts, kept per part, decide what
 * differs. Resetting deletes the files under the same lock, so it must come before opening.
 */
#include "DevStateStore.h"

#include <sqlite3.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace nolu::dev {
namespace {

// Raising this needs a matching step in open(), which refuses only files with a higher version.
constexpr int kSchemaVersion = 1;

void stateNote(const QString& line) { std::fprintf(stderr, "nolu-devserver: %s\n", qPrintable(line)); }

QString stateFile(const QString& folder) { return QDir(folder).filePath(QStringLiteral("state.db")); }

// Prepared statement that finalizes itself.
class Statement {
 public:
  // A failed prepare leaves stmt_ null, which the bool operator reports; finalizing null does
  // nothing.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  void bind(int index, const QByteArray& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so callers may pass temporaries such as
    // key.toUtf8().
    sqlite3_bind_text(stmt_, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
  }
  int step() { return sqlite3_step(stmt_); }
  // Needed between two uses: SQLite refuses to bind to a statement that has been stepped and not
  // reset.
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  QByteArray text(int column) const {
    // The text is fetched before the byte count, so the count refers to the UTF-8 form. SQL NULL
    // gives an empty array.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? QByteArray(p, sqlite3_column_bytes(stmt_, column)) : QByteArray();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Lets the store remember 32 bytes for each row instead of its whole text.
QByteArray hashOf(const QByteArray& text) { return QCryptographicHash::hash(text, QCryptographicHash::Sha256); }

}  // namespace

std::unique_ptr<DevStateStore> DevStateStore::open(const QString& folder, QString* error) {
  auto fail = [&](const QString& why) -> std::unique_ptr<DevStateStore> {
    if (error) *error = why;
    return nullptr;
  };
  std::unique_ptr<QLockFile> lock;
  QString path = QStringLiteral(":memory:");
  if (!folder.isEmpty()) {
    if (!QDir().mkpath(folder)) return fail(QStringLiteral("cannot make the state folder %1").arg(folder));
    // Accounts and messages: for this user's eyes only.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    lock = std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral("state.lock")));
    // With 0, age alone does not make a lock stale, so a server that runs for hours keeps its own.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
      qint64 pid = 0;
      QString host, app;
      lock->getLockInfo(&pid, &host, &app);
      return fail(QStringLiteral("another nolu-devserver (process %1) uses the state in %2; stop it first")
                      .arg(pid)
                      .arg(folder));
    }
    path = stateFile(folder);
    // Created empty so that the permissions are narrowed before any row is written. SQLite takes
    // an empty file for a new database with version 0.
    if (!QFile::exists(path)) {
      QFile made(path);
      if (!made.open(QIODevice::WriteOnly)) return fail(QStringLiteral("cannot write %1").arg(path));
      made.close();
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // The message belongs to the handle and must be copied before closing. A handle can exist even
    // after a failed open, hence the close.
    const QString why = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close_v2(db);
    return fail(QStringLiteral("cannot open %1: %2").arg(path, why));
  }
  // From here on the store owns the handle and the lock, so each failing return below releases
  // both.
  std::unique_ptr<DevStateStore> store(new DevStateStore(folder, db, std::move(lock)));
  // The ladder of schema versions, one transaction per step.
  int version = 0;
  {
    // Has its own block so that the read is finished before the journal mode changes.
    Statement read(db, "PRAGMA user_version");
    if (!read || read.step() != SQLITE_ROW)
      return fail(QStringLiteral("%1 is not a state file: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(db))));
    version = sqlite3_column_int(read.get(), 0);
  }
  if (version > kSchemaVersion)
    return fail(QStringLiteral("%1 was written by a newer nolu-devserver (version %2); start with --reset")
                    .arg(path)
                    .arg(version));
  if (!store->exec("PRAGMA journal_mode=WAL") || !store->exec("PRAGMA synchronous=NORMAL"))
    return fail(QStringLiteral("cannot open %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(db))));
  // Table and version number are committed together, so an interruption leaves either neither or
  // both.
  if (version < 1) {
    const bool ok = store->exec("BEGIN") &&
                    store->exec(
                        "CREATE TABLE state(part TEXT NOT NULL, key TEXT NOT NULL, body TEXT NOT NULL, "
                        "PRIMARY KEY(part, key)) WITHOUT ROWID") &&
                    store->exec("PRAGMA user_version=1") && store->exec("COMMIT");
    if (!ok) return fail(QStringLiteral("cannot set up %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(db))));
  }
  // Preparing fails if the table is missing, which catches a foreign database with a fitting
  // version. No row at all marks the store as fresh.
  Statement any(db, "SELECT 1 FROM state LIMIT 1");
  if (!any) return fail(QStringLiteral("%1 is not a state file").arg(path));
  store->fresh_ = any.step() != SQLITE_ROW;
  return store;
}

bool DevStateStore::reset(const QString& folder, QString* error) {
  if (folder.isEmpty()) return true;
  QLockFile lock(QDir(folder).filePath(QStringLiteral("state.lock")));
  lock.setStaleLockTime(0);
  // The lock file lives inside the folder, so it can be taken only if the folder exists. It is
  // released on return, and open() can take it next.
  if (QDir(folder).exists() && !lock.tryLock(0)) {
    if (error) *error = QStringLiteral("another nolu-devserver uses the state in %1; stop it first").arg(folder);
    return false;
  }
  const QString base = stateFile(folder);
  // The side files of the write-ahead log go too, as they belong to the deleted database.
  for (const QString& file : {base, base + QStringLiteral("-wal"), base + QStringLiteral("-shm")}) {
    if (QFile::exists(file) && !QFile::remove(file)) {
      if (error) *error = QStringLiteral("cannot remove %1").arg(file);
      return false;
    }
  }
  QDir files(QDir(folder).filePath(QStringLiteral("files")));
  if (files.exists() && !files.removeRecursively()) {
    if (error) *error = QStringLiteral("cannot remove %1").arg(files.path());
    return false;
  }
  return true;
}

DevStateStore::DevStateStore(QString folder, sqlite3* db, std::unique_ptr<QLockFile> lock)
    : folder_(std::move(folder)), db_(db), lock_(std::move(lock)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { flush(); });
}

// Closing writes nothing: a change still waiting for the timer is kept only if flush() ran before.
DevStateStore::~DevStateStore() { sqlite3_close_v2(db_); }

bool DevStateStore::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  stateNote(QStringLiteral("state: %1").arg(QString::fromUtf8(message ? message : "error")));
  sqlite3_free(message);
  return false;
}

// In memory mode there is no folder, and the result is empty.
QString DevStateStore::filesFolder(const QString& part) const {
  if (folder_.isEmpty()) return {};
  const QString path = QDir(folder_).filePath(QStringLiteral("files/") + part);
  QDir().mkpath(path);
  return path;
}

// Only a pointer to the part is kept, so the part must stay alive for as long as flush() can run.
// restoreState is called even when no rows are stored.
void DevStateStore::attach(const QString& name, DevStatePart& part) {
  Attached attached{name, &part, {}};
  DevStateRows rows;
  Statement read(db_, "SELECT key, body FROM state WHERE part = ?");
  read.bind(1, name.toUtf8());
  while (read.step() == SQLITE_ROW) {
    const QByteArray body = read.text(1);
    const QString key = QString::fromUtf8(read.text(0));
    auto value = nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (value.is_discarded()) {
      stateNote(QStringLiteral("state: row %1/%2 is not JSON; left out").arg(name, key));
      // The row is missing from `written` as well, so flush() does not delete it; it is replaced
      // only if the part saves the same key.
      continue;
    }
    attached.written.insert(key, hashOf(body));
    rows.emplace(key, std::move(value));
  }
  part.restoreState(rows);
  parts_.push_back(std::move(attached));
}

void DevStateStore::noteChange() {
  // A running timer is not restarted, so a steady stream of changes cannot put off the write.
  if (timer_.isActive() || parts_.empty()) return;
  // The wait grows with the cost of the last write: after one of 40 ms it is at least 40 *
  // kMaxShare ms.
  timer_.start(qMax<qint64>(kFlushDelayMs, lastFlushMs_ * kMaxShare));
}

bool DevStateStore::flush() {
  timer_.stop();
  if (parts_.empty()) return true;
  QElapsedTimer took;
  took.start();
  if (!exec("BEGIN")) return false;
  Statement put(db_,
                "INSERT INTO state(part, key, body) VALUES(?, ?, ?) "
                "ON CONFLICT(part, key) DO UPDATE SET body = excluded.body");
  Statement drop(db_, "DELETE FROM state WHERE part = ? AND key = ?");
  bool ok = put && drop;
  std::vector<QHash<QString, QByteArray>> written;
  for (const Attached& a : parts_) {
    DevStateRows rows;
    if (ok) a.part->saveState(rows);
    QHash<QString, QByteArray> now;
    const QByteArray part = a.name.toUtf8();
    for (const auto& [key, value] : rows) {
      // Invalid UTF-8 is replaced instead of throwing in the middle of the transaction.
      const QByteArray body =
          QByteArray::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
      const QByteArray hash = hashOf(body);
      now.insert(key, hash);
      // A key not stored yet gives an empty array here, which equals no hash, so the row is
      // inserted.
      if (!ok || a.written.value(key) == hash) continue;
      put.bind(1, part);
      put.bind(2, key.toUtf8());
      put.bind(3, body);
      ok = put.step() == SQLITE_DONE;
      put.reset();
    }
    // Rows the part no longer returns are deleted: with a and b stored and only a saved now, b
    // goes.
    for (auto it = a.written.constBegin(); ok && it != a.written.constEnd(); ++it) {
      if (now.contains(it.key())) continue;
      drop.bind(1, part);
      drop.bind(2, it.key().toUtf8());
      ok = drop.step() == SQLITE_DONE;
      drop.reset();
    }
    written.push_back(std::move(now));
  }
  // A failure leaves the old hashes in place, so the next flush finds the same differences and
  // tries them again.
  if (!ok || !exec("COMMIT")) {
    // The error text is read before the rollback, which would overwrite it.
    stateNote(QStringLiteral("state: cannot write %1: %2")
                  .arg(inMemory() ? QStringLiteral("the state") : stateFile(folder_),
                       QString::fromUtf8(sqlite3_errmsg(db_))));
    exec("ROLLBACK");
    return false;
  }
  // The indexes match because the loop above adds one entry per part, in the order of parts_.
  for (size_t i = 0; i < parts_.size(); ++i) parts_[i].written = std::move(written[i]);
  lastFlushMs_ = took.elapsed();
  ++flushes_;
  return true;
}

}  // namespace nolu::dev
