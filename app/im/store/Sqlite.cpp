/*
 * Wraps one SQLite connection so that SQL is prepared once per text, lent out as a statement
 * handle and taken back when the handle ends. A handle is bound, stepped and read cell by cell, or
 * its rows are copied into a flat row set that no longer needs the connection. Failed binds, steps
 * and prepares throw with SQLite's code and message, and a transaction object rolls back unless
 * committed. Handles and transactions point at their database without owning it, so it must
 * outlive them.
 */
#include "im/store/Sqlite.h"

#include <sqlite3.h>

#include <algorithm>

namespace nolu {

// Cells store the library's type codes while callers compare with the header's numbers, so a
// mismatch must stop the build.
static_assert(SqliteRowSet::kInteger == SQLITE_INTEGER && SqliteRowSet::kReal == SQLITE_FLOAT &&
              SqliteRowSet::kText == SQLITE_TEXT && SqliteRowSet::kBlob == SQLITE_BLOB &&
              SqliteRowSet::kNull == SQLITE_NULL);

namespace {

std::string toStd(const QString& text) { return text.toStdString(); }

}  // namespace

// ---- SqliteStatement ----

SqliteStatement::SqliteStatement(SqliteDatabase* db, sqlite3_stmt* stmt, bool* inUse)
    : db_(db), stmt_(stmt), inUse_(inUse) {}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), inUse_(other.inUse_) {
  // Without this both handles would release the same statement.
  other.stmt_ = nullptr;
}

SqliteStatement::~SqliteStatement() {
  if (stmt_) db_->release(stmt_, inUse_);
}

SqliteStatement& SqliteStatement::bindNull(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) db_->fail(rc, "bind");
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, qint64 value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) db_->fail(rc, "bind");
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) db_->fail(rc, "bind");
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const QString& value) {
  // SQLite copies the text, so the temporary UTF-8 buffer may go.
  const QByteArray utf8 = value.toUtf8();
  const int rc = sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) db_->fail(rc, "bind");
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const nlohmann::ordered_json& value) {
  using Json = nlohmann::ordered_json;
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return bindNull(index);
    case Json::value_t::boolean:
      return bind(index, qint64(value.get<bool>() ? 1 : 0));
    case Json::value_t::number_integer:
      return bind(index, value.get<qint64>());
    case Json::value_t::number_unsigned: {
      const auto u = value.get<quint64>();
      // SQLite integers are signed 64-bit. A value above 9223372036854775807 is bound as a real,
      // rounded to a double's precision, instead of turning negative.
      return u > quint64(std::numeric_limits<qint64>::max()) ? bind(index, double(u)) : bind(index, qint64(u));
    }
    case Json::value_t::number_float:
      return bind(index, value.get<double>());
    case Json::value_t::string: {
      const std::string& s = value.get_ref<const std::string&>();
      const int rc = sqlite3_bind_text(stmt_, index, s.data(), int(s.size()), SQLITE_TRANSIENT);
      if (rc != SQLITE_OK) db_->fail(rc, "bind");
      return *this;
    }
    default: {
      const std::string s = value.dump();
      // The dumped text dies with this block, so SQLite must take its own copy.
      const int rc = sqlite3_bind_text(stmt_, index, s.data(), int(s.size()), SQLITE_TRANSIENT);
      if (rc != SQLITE_OK) db_->fail(rc, "bind");
      return *this;
    }
  }
}

SqliteStatement& SqliteStatement::bindTextInPlace(int index, std::string_view text) {
  const int rc = sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_STATIC);
  if (rc != SQLITE_OK) db_->fail(rc, "bind");
  return *this;
}

SqliteStatement& SqliteStatement::bindTextInPlace(int index, const QString& text) {
  // A null QString has no data pointer; SQLite would bind NULL for it.
  const void* data = text.isNull() ? static_cast<const void*>(u"") : static_cast<const void*>(text.utf16());
  // The length is in bytes, two for each UTF-16 unit: a text of 3 units passes 6.
  const int rc = sqlite3_bind_text16(stmt_, index, data, int(text.size() * 2), SQLITE_STATIC);
  if (rc != SQLITE_OK) db_->fail(rc, "bind");
  return *this;
}

bool SqliteStatement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Whatever is neither a row nor the end, a lock wait that ran out included, throws here; fail()
  // does not return.
  db_->fail(rc, "step");
}

void SqliteStatement::run() {
  while (step()) {
  }
}

void SqliteStatement::reset() {
  // After a failed step this returns that step's error again, which step() has already thrown, so
  // the result is not looked at.
  sqlite3_reset(stmt_);
  // A reset alone keeps the bindings; cleared, a parameter left unbound in the next run is NULL
  // and not the previous run's value.
  sqlite3_clear_bindings(stmt_);
}

void SqliteStatement::rewind() { sqlite3_reset(stmt_); }

int SqliteStatement::columnCount() const { return sqlite3_column_count(stmt_); }

QString SqliteStatement::columnName(int column) const { return QString::fromUtf8(sqlite3_column_name(stmt_, column)); }

int SqliteStatement::columnType(int column) const { return sqlite3_column_type(stmt_, column); }

bool SqliteStatement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// SQLite converts other types on the way: NULL reads as 0, so ask isNull() where the two differ.
qint64 SqliteStatement::columnInt64(int column) const { return sqlite3_column_int64(stmt_, column); }

QString SqliteStatement::columnText(int column) const {
  // Fetch the text before its size: this call may convert the cell to UTF-8, and the size must be
  // that of the converted text.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return QString::fromUtf8(text, sqlite3_column_bytes(stmt_, column));
}

QByteArrayView SqliteStatement::columnUtf8(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The view points into SQLite's memory, so it also ends when the statement is reset or its
  // handle goes.
  return QByteArrayView(text, sqlite3_column_bytes(stmt_, column));
}

nlohmann::ordered_json SqliteStatement::columnJson(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt_, column);
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, column);
    case SQLITE_NULL:
      return nullptr;
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
      return std::string(text, size_t(sqlite3_column_bytes(stmt_, column)));
    }
  }
}

nlohmann::ordered_json SqliteStatement::rowObject() const {
  nlohmann::ordered_json row = nlohmann::ordered_json::object();
  const int n = columnCount();
  // Column names of one result are distinct: append without the key search
  // that operator[] of an ordered object does for every column.
  auto& fields = row.get_ref<nlohmann::ordered_json::object_t&>();
  // An ordered JSON object is a vector of pairs underneath, hence reserve and emplace_back.
  fields.reserve(size_t(n));
  for (int i = 0; i < n; ++i) fields.emplace_back(sqlite3_column_name(stmt_, i), columnJson(i));
  return row;
}

SqliteRowSet SqliteStatement::readAll() {
  SqliteRowSet set;
  readRows(set, SIZE_MAX);
  set.rows_.reserve(set.size());
  return set;
}

size_t SqliteStatement::readRows(SqliteRowSet& set, size_t most) {
  const int n = columnCount();
  // Names are read only for a set that has none, so a set from emptyLike() goes on sharing its
  // list.
  if (!set.columns_ && n > 0) {
    auto names = std::make_shared<std::vector<std::string>>();
    names->reserve(size_t(n));
    for (int i = 0; i < n; ++i) names->emplace_back(sqlite3_column_name(stmt_, i));
    set.columns_ = std::move(names);
    set.width_ = size_t(n);
  }
  // For 5 columns and no limit this makes room for 320 more cells (5 x 64) and 8192 more bytes of
  // text (32 x 256). The caps also keep a `most` of SIZE_MAX from overflowing the product.
  if (n > 0) {
    // Room for a page of rows up front: fewer regrowths, each of which copies
    // (nothing to do with buffers reused from a set as large).
    set.cells_.reserve(std::max(set.cells_.size() + size_t(n) * std::min<size_t>(most, 64), set.cells_.capacity()));
    set.text_.reserve(std::max(set.text_.size() + std::min<size_t>(most, 32) * 256, set.text_.capacity()));
  }
  size_t read = 0;
  // The limit is tested before step(): stepping first would move onto a row that is then not
  // copied, and the next call would miss it.
  while (read < most && step()) {
    ++read;
    for (int i = 0; i < n; ++i) {
      SqliteRowSet::Cell cell;
      cell.type = sqlite3_column_type(stmt_, i);
      switch (cell.type) {
        case SQLITE_INTEGER:
          cell.integer = sqlite3_column_int64(stmt_, i);
          break;
        case SQLITE_FLOAT:
          cell.real = sqlite3_column_double(stmt_, i);
          break;
        case SQLITE_NULL:
          // Gives the union a defined value, so integer() of a null cell reads 0.
          cell.integer = 0;
          break;
        default: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
          const int size = sqlite3_column_bytes(stmt_, i);
          // An offset and not a pointer, because text_ may move as it grows. After "abc", the text
          // "de" gets offset 3 and size 2.
          cell.text = {std::uint32_t(set.text_.size()), std::uint32_t(size)};
          set.text_.append(text, size_t(size));
          break;
        }
      }
      // Cells lie row after row, as cell() expects: with 5 columns, row 2 and column 1 is cell 11.
      set.cells_.push_back(cell);
    }
  }
  // Five rows read two at a time give 2, 2 and 1. Stop at a short count, since stepping a finished
  // statement starts it over.
  return read;
}

nlohmann::ordered_json SqliteRowSet::json(size_t row, int column) const {
  const Cell& c = cell(row, column);
  switch (c.type) {
    case SQLITE_INTEGER:
      return c.integer;
    case SQLITE_FLOAT:
      return c.real;
    case SQLITE_NULL:
      return nullptr;
    default:
      return std::string(text(row, column));
  }
}

int SqliteRowSet::columnIndex(std::string_view name) const {
  // A set that was never read into has width 0, so its null columns_ is not touched.
  for (size_t i = 0; i < width_; ++i) {
    if ((*columns_)[i] == name) return int(i);
  }
  return -1;
}

SqliteRowSet SqliteRowSet::emptyLike() const {
  SqliteRowSet set;
  set.columns_ = columns_;
  // Goes together with columns_: readRows() sets the width only when it also sets the names.
  set.width_ = width_;
  return set;
}

void SqliteRowSet::appendJson(std::vector<nlohmann::ordered_json>& out, size_t begin, size_t end) const {
  using Json = nlohmann::ordered_json;
  const size_t n = width_;
  if (n == 0) return;
  const std::vector<std::string>& columns = *columns_;
  // The range is not checked here; end must not exceed size().
  for (size_t r = begin; r < end; ++r) {
    const size_t at = r * n;
    Json row = Json::object();
    // Column names of one result are distinct: append without a key search.
    auto& fields = row.get_ref<Json::object_t&>();
    fields.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const Cell& cell = cells_[at + i];
      switch (cell.type) {
        case SQLITE_INTEGER:
          fields.emplace_back(columns[i], cell.integer);
          break;
        case SQLITE_FLOAT:
          fields.emplace_back(columns[i], cell.real);
          break;
        case SQLITE_NULL:
          fields.emplace_back(columns[i], nullptr);
          break;
        default:
          fields.emplace_back(columns[i], std::string_view(text_).substr(cell.text.offset, cell.text.size));
          break;
      }
    }
    out.push_back(std::move(row));
  }
}

std::vector<nlohmann::ordered_json> SqliteRowSet::takeJson() {
  // Takes over the room readAll() reserved, so after it the reserve below has nothing to do.
  std::vector<nlohmann::ordered_json> rows = std::move(rows_);
  rows.clear();
  if (width_ == 0) return rows;
  rows.reserve(size());
  appendJson(rows, 0, size());
  // With no cells size() is 0, so a second call gives no rows. The buffers keep their capacity for
  // takeBackFrom().
  cells_.clear();
  text_.clear();
  return rows;
}

// ---- SqliteRowBuffers ----

void SqliteRowBuffers::lendTo(SqliteRowSet& set) {
  std::lock_guard lock(mutex_);
  if (spares_.empty()) return;
  // This replaces the set's own cells and text, which is why it must hold no rows yet. Spares were
  // cleared when kept, so only their capacity passes on.
  set.cells_ = std::move(spares_.back().cells);
  set.text_ = std::move(spares_.back().text);
  spares_.pop_back();
}

void SqliteRowBuffers::takeBackFrom(SqliteRowSet& set) {
  Spare spare{std::move(set.cells_), std::move(set.text_)};
  set = SqliteRowSet();
  // One buffer over the limit drops both. So 16 spares of two buffers, 64 KiB each at most, keep
  // no more than 2 MiB.
  if (spare.cells.capacity() * sizeof(SqliteRowSet::Cell) > kLargestKept || spare.text.capacity() > kLargestKept)
    return;
  spare.cells.clear();
  spare.text.clear();
  // The lock is declared after spare and so ends first: a spare that is not kept is freed outside
  // the mutex.
  std::lock_guard lock(mutex_);
  if (spares_.size() < kMostKept) spares_.push_back(std::move(spare));
}

// ---- SqliteDatabase ----

SqliteDatabase::SqliteDatabase(sqlite3* db, QString path) : db_(db), path_(std::move(path)) {}

SqliteDatabase::~SqliteDatabase() {
  // Done before closing, because sqlite3_close_v2 puts the real close off while statements remain.
  for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.stmt);
  sqlite3_close_v2(db_);
}

std::unique_ptr<SqliteDatabase> SqliteDatabase::open(const QString& path, Access access) {
  sqlite3* raw = nullptr;
  // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use it at
  // once.
  const int flags = (access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;  // a planted link is refused, not followed
  const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still leaves a handle, which holds the message and must be closed. The
    // text is copied first, as closing frees it.
    const std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    sqlite3_close_v2(raw);
    throw SqliteError(rc, "open " + toStd(path) + ": " + message);
  }
  // Errors from here on carry extended codes. To compare with a primary code, mask the low byte:
  // 517 & 0xff is 5, SQLITE_BUSY.
  sqlite3_extended_result_codes(raw, 1);
  // Another process of the same profile never opens the file, but a reader
  // tool might; wait briefly instead of failing at once.
  sqlite3_busy_timeout(raw, 2000);
  return std::unique_ptr<SqliteDatabase>(new SqliteDatabase(raw, path));
}

void SqliteDatabase::setBusyTimeout(int ms) { sqlite3_busy_timeout(db_, ms); }

void SqliteDatabase::fail(int code, const char* what) const {
  // sqlite3_errmsg describes the connection's latest call, so call this right after the one that
  // failed.
  throw SqliteError(code, std::string(what) + ": " + sqlite3_errmsg(db_));
}

void SqliteDatabase::exec(const QString& sql) {
  char* error = nullptr;
  // Stops at the first statement that fails; outside a transaction, those before it stay in
  // effect.
  const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    // The message is SQLite's memory: copied, then freed before the throw.
    const std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw SqliteError(rc, message);
  }
}

SqliteStatement SqliteDatabase::prepare(const QString& sql) { return prepare(sql.toStdString()); }

SqliteStatement SqliteDatabase::prepare(std::string key) {
  // The key is the exact SQL text, and entries stay until the connection closes. Bind values
  // instead of writing them into the SQL, or each value adds a statement.
  auto it = cache_.find(key);
  if (it != cache_.end() && !it->second.inUse) {
    it->second.inUse = true;
    return SqliteStatement(this, it->second.stmt, &it->second.inUse);
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, key.c_str(), int(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  // Thrown before the cache is touched, so a failed prepare leaves no slot behind.
  if (rc != SQLITE_OK) fail(rc, "prepare");
  if (it == cache_.end()) {
    // Map nodes do not move, so the slot's flag stays valid.
    auto inserted = cache_.emplace(std::move(key), CacheEntry{stmt, true}).first;
    return SqliteStatement(this, stmt, &inserted->second.inUse);
  }
  // The cached copy is busy (a statement used while another use is open):
  // this one is private to the caller.
  return SqliteStatement(this, stmt, nullptr);
}

void SqliteDatabase::release(sqlite3_stmt* stmt, bool* inUse) {
  if (!inUse) {
    sqlite3_finalize(stmt);
    return;
  }
  // An unfinished read would otherwise stay open and hold its lock. Clearing the bindings also
  // drops the pointers of bindTextInPlace(), whose text may be gone soon after.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  *inUse = false;
}

int SqliteDatabase::userVersion() {
  auto stmt = prepare(QStringLiteral("PRAGMA user_version"));
  return stmt.step() ? int(stmt.columnInt64(0)) : 0;
}

qint64 SqliteDatabase::releaseCacheMemory() {
  const qint64 held = cacheBytes();
  sqlite3_db_release_memory(db_);
  // Measured rather than assumed, because pages still in use are not freed.
  return held - cacheBytes();
}

qint64 SqliteDatabase::cacheBytes() const {
  int current = 0;
  int highest = 0;
  sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0);
  return current;
}

void SqliteDatabase::setUserVersion(int version) { exec(QStringLiteral("PRAGMA user_version = %1").arg(version)); }

void SqliteDatabase::createCollation(const char* name, int (*compare)(std::string_view, std::string_view)) {
  // The function pointer itself travels as SQLite's user argument, so there is nothing to free
  // later. The texts come with byte lengths and no terminator. compare must keep giving the same
  // order, since indexes built with the collation depend on it.
  auto trampoline = [](void* arg, int lenA, const void* a, int lenB, const void* b) -> int {
    auto fn = reinterpret_cast<int (*)(std::string_view, std::string_view)>(arg);
    return fn(std::string_view(static_cast<const char*>(a), size_t(lenA)),
              std::string_view(static_cast<const char*>(b), size_t(lenB)));
  };
  const int rc =
      sqlite3_create_collation_v2(db_, name, SQLITE_UTF8, reinterpret_cast<void*>(compare), trampoline, nullptr);
  if (rc != SQLITE_OK) fail(rc, "create collation");
}

// Counts the rows of the last finished INSERT, UPDATE or DELETE; other statements leave the number
// as it was.
qint64 SqliteDatabase::changes() const { return sqlite3_changes64(db_); }

// Asks SQLite itself, so a rollback it made on its own after an error is seen too.
bool SqliteDatabase::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

// ---- SqliteTransaction ----

SqliteTransaction::SqliteTransaction(SqliteDatabase& db, Mode mode) : db_(db) {
  if (db_.inTransaction()) {
    // The depth keeps nested names apart: nolu_sp_1, then nolu_sp_2 inside it. The mode plays no
    // part here, as the outer transaction has already begun.
    savepoint_ = QStringLiteral("nolu_sp_%1").arg(++db_.savepointDepth_);
    db_.exec(QStringLiteral("SAVEPOINT ") + savepoint_);
    return;
  }
  switch (mode) {
    case Mode::Deferred:
      db_.exec(QStringLiteral("BEGIN"));
      break;
    case Mode::Immediate:
      db_.exec(QStringLiteral("BEGIN IMMEDIATE"));
      break;
    case Mode::Exclusive:
      db_.exec(QStringLiteral("BEGIN EXCLUSIVE"));
      break;
  }
}

SqliteTransaction::~SqliteTransaction() {
  // Comes before the early returns, so a committed savepoint lowers the depth as well.
  if (!savepoint_.isEmpty()) --db_.savepointDepth_;
  if (done_) return;
  // A failed statement may already have ended the transaction.
  if (!db_.inTransaction()) return;
  if (savepoint_.isEmpty()) {
    // Called directly because exec() throws, and an exception leaving a destructor ends the
    // program.
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  } else {
    const QByteArray name = savepoint_.toLatin1();
    // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE then removes it.
    sqlite3_exec(db_.handle(), ("ROLLBACK TO " + name + "; RELEASE " + name).constData(), nullptr, nullptr, nullptr);
  }
}

void SqliteTransaction::commit() {
  // A released savepoint is still undone if the outer transaction rolls back. If this throws,
  // done_ stays false and the destructor rolls back.
  db_.exec(savepoint_.isEmpty() ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE ") + savepoint_);
  done_ = true;
}

}  // namespace nolu
