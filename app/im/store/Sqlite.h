#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace nolu {

// A failed SQLite call with SQLite's message. Thrown inside store actions
// only: the serial queue turns it into an error value for the caller.
class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class SqliteDatabase;
class SqliteRowBuffers;

// The rows of a result copied into one flat buffer: cheap to hand to another
// thread, where toJson() turns them into the same maps rowObject() makes. The
// store builds result maps on the thread that uses them, so that their memory
// is allocated, read and freed by one thread.
class SqliteRowSet {
 public:
  size_t size() const { return width_ == 0 ? 0 : cells_.size() / width_; }
  // One map per row: column name to value, in column order (integer, real,
  // text or null; blobs read as text). Once: the set is empty afterwards.
  std::vector<nlohmann::ordered_json> takeJson();
  // Appends the maps of rows [begin, end) to out, in row order; the set keeps
  // its rows.
  void appendJson(std::vector<nlohmann::ordered_json>& out, size_t begin, size_t end) const;
  // An empty set with this set's columns, for readRows to go on into. The
  // sets of one read share one list of column names.
  SqliteRowSet emptyLike() const;

  // A cell's type: SQLite's fundamental type codes.
  static constexpr int kInteger = 1;
  static constexpr int kReal = 2;
  static constexpr int kText = 3;
  static constexpr int kBlob = 4;
  static constexpr int kNull = 5;

  // The first column of that name, or -1.
  int columnIndex(std::string_view name) const;
  // A cell's SQLite type and value (rows and columns from 0); text() serves
  // text and blobs, integer() integers.
  int type(size_t row, int column) const { return cell(row, column).type; }
  qint64 integer(size_t row, int column) const { return cell(row, column).integer; }
  double real(size_t row, int column) const { return cell(row, column).real; }
  std::string_view text(size_t row, int column) const {
    const Cell& c = cell(row, column);
    return std::string_view(text_).substr(c.text.offset, c.text.size);
  }
  // A cell as rowObject() gives it: integer, real, text or null.
  nlohmann::ordered_json json(size_t row, int column) const;

 private:
  friend class SqliteStatement;
  friend class SqliteRowBuffers;
  struct Cell;
  const Cell& cell(size_t row, int column) const { return cells_[row * width_ + size_t(column)]; }
  struct Cell {
    int type = 0;  // SQLite's fundamental type
    union {
      qint64 integer;
      double real;
      struct {
        std::uint32_t offset;
        std::uint32_t size;
      } text;
    };
  };
  // Never changed once made: the sets of a read share it across threads.
  std::shared_ptr<const std::vector<std::string>> columns_;
  size_t width_ = 0;
  std::vector<Cell> cells_;
  std::string text_;
  // The list of maps, sized where the rows were read: the thread that builds
  // the maps then makes only small allocations, which its allocator serves
  // from the memory the previous result gave back.
  std::vector<nlohmann::ordered_json> rows_;
};

// Memory of row sets kept for reuse, shared by the threads that fill sets
// and those that drop them: a read's sets are filled on the store's worker
// and let go on the awaiting thread, and each set's buffers are a few
// kilobytes, which the allocator serves only after sorting its lists of
// small freed blocks. Reused, they cost neither thread an allocation.
class SqliteRowBuffers {
 public:
  // Gives an empty set (without columns) buffers kept from an earlier set,
  // when there are any.
  void lendTo(SqliteRowSet& set);
  // Keeps the set's buffers for a later set; the set is left empty.
  void takeBackFrom(SqliteRowSet& set);

 private:
  struct Spare {
    std::vector<SqliteRowSet::Cell> cells;
    std::string text;
  };
  // Enough for the sets of a few reads at a time; no more, so that one
  // large read does not keep its memory.
  static constexpr size_t kMostKept = 16;
  static constexpr size_t kLargestKept = 64 * 1024;
  std::mutex mutex_;
  std::vector<Spare> spares_;
};

// A prepared statement borrowed from its connection's cache. Binding and
// reading use 0-based columns and 1-based parameters, as SQLite does. When
// the handle ends, the statement is reset and goes back to the cache.
class SqliteStatement {
 public:
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&&) = delete;
  SqliteStatement(const SqliteStatement&) = delete;
  ~SqliteStatement();

  SqliteStatement& bindNull(int index);
  SqliteStatement& bind(int index, qint64 value);
  SqliteStatement& bind(int index, int value) { return bind(index, qint64(value)); }
  SqliteStatement& bind(int index, double value);
  SqliteStatement& bind(int index, const QString& value);
  // A JSON scalar: null, boolean (1/0), integer, real or text. Containers are
  // bound as their JSON text.
  SqliteStatement& bind(int index, const nlohmann::ordered_json& value);
  // Text that SQLite reads in place: it must stay alive and unchanged until
  // the statement is reset or bound again.
  SqliteStatement& bindTextInPlace(int index, std::string_view text);
  // The same for a QString's own UTF-16 (SQLite converts it when it stores
  // the row): no UTF-8 copy on the way in.
  SqliteStatement& bindTextInPlace(int index, const QString& text);

  // Advances to the next row; false when the statement is done.
  bool step();
  // Runs a statement that returns no rows (or ignores them).
  void run();
  // Makes the statement ready to run again with new bindings.
  void reset();
  // Makes the statement ready to run again; the bindings stay (every one is
  // bound again before the next run).
  void rewind();

  int columnCount() const;
  QString columnName(int column) const;
  bool isNull(int column) const;
  // SQLite's fundamental type of the column (SqliteRowSet::kInteger, ...).
  int columnType(int column) const;
  qint64 columnInt64(int column) const;
  QString columnText(int column) const;
  // The cell's text as SQLite holds it (UTF-8), valid until the next step.
  QByteArrayView columnUtf8(int column) const;
  // The column as JSON: integer, real, text or null (blobs read as text).
  nlohmann::ordered_json columnJson(int column) const;
  // The current row as a map of column name to value, in column order. The
  // result's column names must be distinct (alias them in a join).
  nlohmann::ordered_json rowObject() const;
  // Steps through every remaining row and copies it (see SqliteRowSet).
  SqliteRowSet readAll();
  // Steps through at most `most` further rows and appends them to set (the
  // set's columns must be this statement's, or none yet); fewer than `most`
  // when the statement is done.
  size_t readRows(SqliteRowSet& set, size_t most);

 private:
  friend class SqliteDatabase;
  // inUse: the cache slot's flag, or null for a statement private to the caller.
  SqliteStatement(SqliteDatabase* db, sqlite3_stmt* stmt, bool* inUse);

  SqliteDatabase* db_;
  sqlite3_stmt* stmt_;
  bool* inUse_;
};

// One SQLite connection, used by one thread at a time (the store's worker).
// Statements are prepared once per connection and reused.
class SqliteDatabase {
 public:
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Opens (creating when missing) the file read-write, or an existing file
  // read-only. Throws SqliteError.
  enum class Access { ReadWrite, ReadOnly };
  static std::unique_ptr<SqliteDatabase> open(const QString& path, Access access = Access::ReadWrite);

  const QString& path() const { return path_; }
  sqlite3* handle() const { return db_; }

  // Runs one or more statements without parameters.
  void exec(const QString& sql);
  // How long a statement waits for another connection's lock (2 s at open).
  void setBusyTimeout(int ms);
  SqliteStatement prepare(const QString& sql);
  SqliteStatement prepare(std::string sql);

  int userVersion();
  void setUserVersion(int version);

  // Frees the connection's cached pages (the next reads fill it again from
  // the file); the bytes it held.
  qint64 releaseCacheMemory();
  // The bytes of the connection's page cache.
  qint64 cacheBytes() const;

  // Registers a collation usable as "COLLATE <name>" in this connection.
  void createCollation(const char* name, int (*compare)(std::string_view, std::string_view));

  qint64 changes() const;
  bool inTransaction() const;

  [[noreturn]] void fail(int code, const char* what) const;

 private:
  friend class SqliteStatement;
  SqliteDatabase(sqlite3* db, QString path);
  void release(sqlite3_stmt* stmt, bool* inUse);

  sqlite3* db_;
  QString path_;
  struct CacheEntry {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };
  std::unordered_map<std::string, CacheEntry> cache_;
  int savepointDepth_ = 0;
  friend class SqliteTransaction;
};

// A transaction that rolls back unless committed. BEGIN IMMEDIATE by default,
// so that the write lock is taken before the first read of a read-then-write.
// Inside an open transaction it becomes a savepoint, so that a step can be
// atomic on its own and still part of the caller's transaction.
class SqliteTransaction {
 public:
  enum class Mode { Deferred, Immediate, Exclusive };
  explicit SqliteTransaction(SqliteDatabase& db, Mode mode = Mode::Immediate);
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  ~SqliteTransaction();

  void commit();

 private:
  SqliteDatabase& db_;
  QString savepoint_;  // set when nested
  bool done_ = false;
};

// Runs body inside one transaction: committed when it returns, rolled back
// when it throws (and the error goes on to the caller).
template <class F>
auto inTransaction(SqliteDatabase& db, F&& body, SqliteTransaction::Mode mode = SqliteTransaction::Mode::Immediate) {
  SqliteTransaction tx(db, mode);
  if constexpr (std::is_void_v<decltype(body())>) {
    body();
    tx.commit();
  } else {
    auto result = body();
    tx.commit();
    return result;
  }
}

}  // namespace nolu
