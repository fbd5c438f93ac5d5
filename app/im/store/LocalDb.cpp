#include "im/store/LocalDb.h"
#include "im/store/MessageRowSql.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"
#include "core/json/MessageValueReaders.h"
#include "core/memory/FreeHeapRelease.h"
#include "core/profile/AppProfile.h"
#include "core/profile/PrivateFiles.h"
#include "im/records/MessageModel.h"
#include "im/store/LocalDbSchema.h"

#include <sqlite3.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string_view>

namespace nolu {
namespace {

LocalDb* g_appDb = nullptr;

bool makePrivateDir(const QString& path) {
  QString error;
  // Inside the support folder, that folder and each one below it are checked too.
  if (ensurePrivateFolderBelow(AppProfile::applicationSupportDirectory(), path, &error)) return true;
  diagnosticLog(QStringLiteral("⚠️ LocalDb folder refused: ") + error);
  return false;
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

void bindRow(SqliteStatement& stmt, const Json& row, int first = 1) {
  int index = first;
  for (const auto& [key, value] : row.items()) stmt.bind(index++, value);
}

void insertOrReplace(SqliteDatabase& db, const Json& row) {
  auto stmt = db.prepare(messageRowInsertSql(row));
  bindRow(stmt, row);
  stmt.run();
}

// The columns of a stored message in table order; a message map's keys are
// matched against these with plain byte comparisons.
constexpr std::string_view kMessageColumns[] = {
    "msg_id",    "session_id", "sender_id",         "sender_type", "msg_type",
    "content",   "extra",      "quoted_message_id", "status",      "agent_delivery_status",
    "local_seq", "inbox_seq",  "created_at",        "visible_to"};
constexpr int kMessageColumnCount = int(std::size(kMessageColumns));

int messageColumnIndex(std::string_view key) {
  for (int i = 0; i < kMessageColumnCount; ++i) {
    if (kMessageColumns[i] == key) return i;
  }
  return -1;
}

// The INSERT of a message row with these columns (indexes into
// kMessageColumns, in binding order). A replacing insert of a row that brings
// no delivery status keeps the one the link reported for the stored message:
// a copy from the server's history or a sync carries none, and the row it
// replaces must not lose it.
std::string messageInsertSql(const std::vector<int>& columns, bool replace) {
  constexpr int kMsgIdColumn = 0;
  constexpr int kDeliveryColumn = 9;
  std::string names;
  std::string marks;
  int msgIdParameter = 0;
  bool delivery = false;
  const auto kept = [&msgIdParameter] {
    return "(SELECT agent_delivery_status FROM messages WHERE msg_id = ?" + std::to_string(msgIdParameter) + ")";
  };
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += kMessageColumns[columns[i]];
    if (columns[i] == kMsgIdColumn) msgIdParameter = int(i) + 1;
    if (columns[i] == kDeliveryColumn) {
      delivery = true;
      marks += replace && msgIdParameter > 0 ? "COALESCE(?, " + kept() + ")" : std::string("?");
    } else {
      marks += '?';
    }
  }
  if (replace && !delivery && msgIdParameter > 0) {
    names += ", agent_delivery_status";
    marks += ", " + kept();
  }
  return std::string(replace ? "INSERT OR REPLACE" : "INSERT") + " INTO messages (" + names + ") VALUES (" + marks +
         ")";
}

bool isIntegerColumn(std::string_view key) {
  return key == "sender_type" || key == "msg_type" || key == "inbox_seq" || key == "created_at";
}

// A batch of messages turned into what their rows bind, without building the
// row maps: for each message the columns its map carries (in the map's order)
// and each column's value exactly as toMessageRow writes it. Plain values are
// bound from the messages themselves, which outlive the inserts.
class PreparedMessageRows {
 public:
  // Throws StoreFormatError with toMessageRow's text for a map it refuses.
  explicit PreparedMessageRows(const std::vector<Json>& messages) {
    cells_.reserve(messages.size() * 10);
    rowEnds_.reserve(messages.size());
    for (const Json& message : messages) {
      add(message);
      rowEnds_.push_back(cells_.size());
    }
  }

  // Inserts (replacing by msg_id) every row in order, reusing one statement
  // while consecutive rows carry the same columns (the usual case).
  void insertAll(SqliteDatabase& db) const {
    std::optional<SqliteStatement> stmt;
    std::vector<std::uint8_t> columns;
    std::vector<std::uint8_t> rowColumns;
    size_t begin = 0;
    for (const size_t end : rowEnds_) {
      rowColumns.clear();
      for (size_t i = begin; i < end; ++i) rowColumns.push_back(cells_[i].column);
      if (!stmt || rowColumns != columns) {
        stmt.reset();
        columns = rowColumns;
        stmt.emplace(db.prepare(insertSqlFor(columns)));
      } else {
        stmt->rewind();
      }
      int index = 1;
      for (size_t i = begin; i < end; ++i) bindCell(*stmt, index++, cells_[i]);
      stmt->run();
      begin = end;
    }
  }

 private:
  enum class Kind : std::uint8_t { Value, Integer, Text };
  struct Cell {
    std::uint8_t column = 0;
    Kind kind = Kind::Value;
    const Json* value = nullptr;  // Kind::Value
    qint64 integer = 0;           // Kind::Integer; Kind::Text: index into texts_
  };

  void add(const Json& message) {
    if (!message.is_object()) return;  // no columns: the INSERT fails, as for an empty row map
    for (const auto& [key, original] : message.items()) {
      const int column = messageColumnIndex(key);
      if (column < 0) continue;
      Cell cell;
      cell.column = std::uint8_t(column);
      const bool isBool = original.is_boolean();
      if ((key == "extra" && original.is_object()) || (key == "visible_to" && original.is_array())) {
        cell.kind = Kind::Text;
        cell.integer = qint64(texts_.size());
        texts_.push_back(jsonString(original));
      } else if (isIntegerColumn(key) && !original.is_null()) {
        qint64 number = 0;
        if (isBool) {
          number = original.get<bool>() ? 1 : 0;
        } else if (original.is_number_integer() && !original.is_number_unsigned()) {
          number = original.get<qint64>();
        } else if (original.is_number_unsigned()) {
          // What parseRequiredInt gives, without building its label: every
          // number the parser reads without a minus is unsigned.
          const auto u = original.get<quint64>();
          number = u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
        } else {
          auto parsed = parseRequiredInt(original, QStringLiteral("messages.") + QString::fromStdString(key));
          if (!parsed) throw StoreFormatError(parsed.error());
          number = *parsed;
        }
        cell.kind = Kind::Integer;
        cell.integer = key == "created_at" ? normalizeEpochMillis(number) : number;
      } else if (isBool) {
        cell.kind = Kind::Integer;
        cell.integer = original.get<bool>() ? 1 : 0;
      } else {
        cell.value = &original;
      }
      cells_.push_back(cell);
    }
  }

  void bindCell(SqliteStatement& stmt, int index, const Cell& cell) const {
    switch (cell.kind) {
      case Kind::Integer:
        stmt.bind(index, cell.integer);
        return;
      case Kind::Text:
        stmt.bindTextInPlace(index, texts_[size_t(cell.integer)]);
        return;
      case Kind::Value:
        if (cell.value->is_string()) {
          stmt.bindTextInPlace(index, cell.value->get_ref<const std::string&>());
        } else {
          stmt.bind(index, *cell.value);
        }
        return;
    }
  }

  static std::string insertSqlFor(const std::vector<std::uint8_t>& columns) {
    return messageInsertSql(std::vector<int>(columns.begin(), columns.end()), true);
  }

  std::vector<Cell> cells_;
  std::vector<size_t> rowEnds_;
  std::vector<std::string> texts_;  // complete before the first bind
};

// Message records turned into what their rows bind: for each record the
// columns it sets, in table order, each as the map write would store the
// record's map (booleans and integers as integers, texts in UTF-8, extra and
// visible_to as JSON text, an unset optional as null). Converted before the
// transaction starts, so the worker only binds while it holds it.
class PreparedRecordRows {
 public:
  // The rows must outlive this: their texts are bound in place.
  explicit PreparedRecordRows(const std::vector<MessageRow>& rows) {
    cells_.reserve(rows.size() * 10);
    rowEnds_.reserve(rows.size());
    for (const MessageRow& row : rows) {
      add(row);
      rowEnds_.push_back(cells_.size());
    }
  }
  explicit PreparedRecordRows(const MessageRow& row) {
    add(row);
    rowEnds_.push_back(cells_.size());
  }

  void insertAll(SqliteDatabase& db) const {
    forEachRow([&](size_t begin, size_t end, std::optional<SqliteStatement>& stmt, bool columnsChanged) {
      if (columnsChanged) stmt.emplace(db.prepare(insertSqlFor(begin, end, true)));
      bindRange(*stmt, begin, end, 1);
      stmt->run();
    });
  }

  // The one row as an UPDATE of the columns it sets, by its msg_id.
  void updateFirst(SqliteDatabase& db, const QString& msgId) const {
    if (rowEnds_.empty()) return;
    std::string sets;
    for (size_t i = 0; i < rowEnds_[0]; ++i) {
      if (!sets.empty()) sets += ", ";
      sets += kMessageColumns[cells_[i].column];
      sets += " = ?";
    }
    if (sets.empty()) return;
    auto update = db.prepare("UPDATE messages SET " + sets + " WHERE msg_id = ?");
    bindRange(update, 0, rowEnds_[0], 1);
    update.bind(int(rowEnds_[0]) + 1, msgId);
    update.run();
  }

  // INSERT OR REPLACE, or a plain INSERT that fails on a stored msg_id.
  void insertFirst(SqliteDatabase& db, bool replace) const {
    if (rowEnds_.empty()) return;
    auto insert = db.prepare(insertSqlFor(0, rowEnds_[0], replace));
    bindRange(insert, 0, rowEnds_[0], 1);
    insert.run();
  }

 private:
  enum class Kind : std::uint8_t { Null, Integer, Text, RecordText };
  struct Cell {
    std::uint8_t column = 0;
    Kind kind = Kind::Null;
    qint64 value = 0;                 // Kind::Integer: the number; Kind::Text: index into texts_
    const QString* record = nullptr;  // Kind::RecordText: the record's own text, bound as UTF-16
  };

  template <class F>
  void forEachRow(F f) const {
    std::optional<SqliteStatement> stmt;
    std::uint16_t columns = 0;
    size_t begin = 0;
    for (const size_t end : rowEnds_) {
      std::uint16_t rowColumns = 0;
      for (size_t i = begin; i < end; ++i) rowColumns = std::uint16_t(rowColumns | (1u << cells_[i].column));
      const bool changed = !stmt || rowColumns != columns;
      if (changed) {
        stmt.reset();
        columns = rowColumns;
      } else {
        stmt->rewind();
      }
      f(begin, end, stmt, changed);
      begin = end;
    }
  }

  void text(std::uint8_t column, const QString& value) { cells_.push_back(Cell{column, Kind::RecordText, 0, &value}); }
  void text(std::uint8_t column, std::string value) {
    cells_.push_back(Cell{column, Kind::Text, qint64(texts_.size()), nullptr});
    texts_.push_back(std::move(value));
  }
  void integer(std::uint8_t column, qint64 value) { cells_.push_back(Cell{column, Kind::Integer, value, nullptr}); }
  void null(std::uint8_t column) { cells_.push_back(Cell{column, Kind::Null, 0, nullptr}); }
  void optionalText(std::uint8_t column, const std::optional<QString>& value) {
    if (value) {
      text(column, *value);
    } else {
      null(column);
    }
  }

  void add(const MessageRow& row) {
    const MessageModel& m = row.message;
    for (std::uint8_t column = 0; column < kMessageColumnCount; ++column) {
      if (!(row.columns & (1u << column))) continue;
      switch (column) {
        case 0:
          text(column, m.msg_id);
          break;
        case 1:
          text(column, m.session_id);
          break;
        case 2:
          text(column, m.sender_id);
          break;
        case 3:
          integer(column, m.sender_type);
          break;
        case 4:
          integer(column, m.msg_type);
          break;
        case 5:
          text(column, m.content);
          break;
        case 6:
          text(column, jsonString(m.extra));
          break;
        case 7:
          optionalText(column, m.quoted_message_id);
          break;
        case 8:
          optionalText(column, m.status);
          break;
        case 9:
          optionalText(column, m.agent_delivery_status);
          break;
        case 10:
          optionalText(column, row.local_seq);
          break;
        case 11:
          if (row.inbox_seq) {
            integer(column, *row.inbox_seq);
          } else {
            null(column);
          }
          break;
        case 12:
          integer(column, normalizeEpochMillis(m.created_at));
          break;
        case 13:
          if (m.visible_to && !m.visible_to->isEmpty()) {
            Json list = Json::array();
            for (const QString& id : *m.visible_to) list.push_back(id.toStdString());
            text(column, jsonString(list));
          } else {
            null(column);
          }
          break;
        default:
          break;
      }
    }
  }

  void bindRange(SqliteStatement& stmt, size_t begin, size_t end, int first) const {
    int index = first;
    for (size_t i = begin; i < end; ++i) {
      const Cell& cell = cells_[i];
      switch (cell.kind) {
        case Kind::Integer:
          stmt.bind(index, cell.value);
          break;
        case Kind::Text:
          stmt.bindTextInPlace(index, texts_[size_t(cell.value)]);
          break;
        case Kind::RecordText:
          stmt.bindTextInPlace(index, *cell.record);
          break;
        case Kind::Null:
          stmt.bindNull(index);
          break;
      }
      ++index;
    }
  }

  std::string insertSqlFor(size_t begin, size_t end, bool replace) const {
    std::vector<int> columns;
    for (size_t i = begin; i < end; ++i) columns.push_back(cells_[i].column);
    return messageInsertSql(columns, replace);
  }

  std::vector<Cell> cells_;
  std::vector<size_t> rowEnds_;
  std::vector<std::string> texts_;  // complete before the first bind
};

// A newest-first read in message order can skip building keys and sorting:
// when every created_at is an integer, every msg_id text and every msg_type
// an integer or null, and each row is strictly after the next one (created_at
// as ms, then msg_id as a number), reversing the rows is exactly what
// sortedMessageRows does. The check runs on the worker as rows are read; the
// rows arrive in sets that are handed over one after another, so the last
// row checked is remembered across sets.
class NewestFirstCheck {
 public:
  explicit NewestFirstCheck(const SqliteRowSet& rows)
      : created_(rows.columnIndex("created_at")), id_(rows.columnIndex("msg_id")), type_(rows.columnIndex("msg_type")) {
    holds_ = created_ >= 0 && id_ >= 0 && type_ >= 0;
  }

  bool holds() const { return holds_; }
  int createdColumn() const { return created_; }

  // Checks the rows of the set not checked yet against their neighbours.
  void advance(const SqliteRowSet& rows) {
    for (; holds_ && checked_ < rows.size(); ++checked_) holds_ = rowFits(rows, checked_);
  }
  // The checked set was handed over: the next rows come in a new set.
  void startNewSet() { checked_ = 0; }

 private:
  bool rowFits(const SqliteRowSet& rows, size_t r) {
    if (rows.type(r, created_) != SqliteRowSet::kInteger || rows.type(r, id_) != SqliteRowSet::kText) return false;
    const int typeType = rows.type(r, type_);
    if (typeType != SqliteRowSet::kInteger && typeType != SqliteRowSet::kNull) return false;
    const qint64 older = normalizeEpochMillis(rows.integer(r, created_));
    const std::string_view id = rows.text(r, id_);
    const bool fits =
        !hasNewer_ || older < newerCreated_ || (older == newerCreated_ && compareMsgIdsTotal(id, newerId_) < 0);
    hasNewer_ = true;
    newerCreated_ = older;
    newerId_.assign(id);
    return fits;
  }

  int created_;
  int id_;
  int type_;
  bool holds_ = false;
  size_t checked_ = 0;
  bool hasNewer_ = false;
  qint64 newerCreated_ = 0;
  std::string newerId_;
};

// The newest messages as the awaiting thread assembles them: maps of rows
// already read, newest first, built there while the worker still steps.
// Touched on the awaiting thread only.
struct NewestMaps {
  explicit NewestMaps(std::shared_ptr<SqliteRowBuffers> buffers) : buffers(std::move(buffers)) {}

  std::shared_ptr<SqliteRowBuffers> buffers;
  std::vector<Json> newestFirst;
  // created_at of each map as stored, for the sorting fallback (the maps
  // hold it in ms, and turning seconds into ms twice would be wrong).
  std::vector<qint64> storedCreated;

  void add(SqliteRowSet rows, int createdColumn) {
    const size_t first = newestFirst.size();
    rows.appendJson(newestFirst, 0, rows.size());
    for (size_t i = first; i < newestFirst.size(); ++i) {
      // Columns keep their result positions in the map.
      Json& value = (newestFirst[i].get_ref<Json::object_t&>().begin() + createdColumn)->second;
      const qint64 stored = value.get<qint64>();
      storedCreated.push_back(stored);
      if (const qint64 millis = normalizeEpochMillis(stored); millis != stored) value = millis;
    }
    buffers->takeBackFrom(rows);
  }

  // The maps as the query returned them, for sortedMessageRows.
  std::vector<Json> takeAsStored(int createdColumn) {
    for (size_t i = 0; i < newestFirst.size(); ++i) {
      (newestFirst[i].get_ref<Json::object_t&>().begin() + createdColumn)->second = storedCreated[i];
    }
    storedCreated.clear();
    return std::move(newestFirst);
  }
};

// What the worker hands back: the rows not handed ahead, and whether all
// rows read are in order (then every row handed ahead is a map already).
struct NewestRead {
  SqliteRowSet rows;
  bool inOrder = false;
  int createdColumn = -1;
};

// The newest messages of a session, newest first; ties in time order by id
// as a number ("10" after "9").
QString newestMessagesSql() {
  return QStringLiteral(
      "SELECT * FROM messages WHERE session_id = ? AND (msg_type IS NULL OR msg_type != 4) "
      "ORDER BY created_at DESC, msg_id COLLATE MSGID DESC LIMIT ?");
}

// Rows handed to the awaiting thread at a time while the read goes on: the
// maps or records of all but the last few are built there while the worker
// steps. The sets shrink towards the end of a read that fills its limit, so
// that little is left to build once the worker is done.
constexpr size_t kRowsAhead = 32;
constexpr size_t kFewestRowsAhead = 8;

size_t rowsAheadFor(size_t rowsLeft) { return std::clamp(rowsLeft / 2, kFewestRowsAhead, kRowsAhead); }

// Sink: NewestMaps or NewestRecords, filled on the awaiting thread.
template <class Sink>
NewestRead readNewest(SqliteStatement& query, size_t limit, const AwaitingThread& awaiting,
                      const std::shared_ptr<Sink>& maps) {
  SqliteRowBuffers& buffers = *maps->buffers;
  NewestRead read;
  buffers.lendTo(read.rows);
  size_t left = limit;
  size_t want = rowsAheadFor(left);
  // The first batch also names the columns.
  size_t got = query.readRows(read.rows, want);
  NewestFirstCheck check(read.rows);
  read.createdColumn = check.createdColumn();
  // The limit reached ends the read: that set is the last, not one to hand ahead.
  while (got == want && got < left) {
    left -= got;
    check.advance(read.rows);
    if (!check.holds()) break;
    // The checked set itself goes over, not a copy: the worker reads on
    // into a fresh one.
    SqliteRowSet next = read.rows.emptyLike();
    buffers.lendTo(next);
    awaiting.post([maps, chunk = std::move(read.rows), created = read.createdColumn]() mutable {
      maps->add(std::move(chunk), created);
    });
    read.rows = std::move(next);
    check.startNewSet();
    want = rowsAheadFor(left);
    got = query.readRows(read.rows, want);
  }
  if (check.holds()) {
    check.advance(read.rows);
  } else {
    query.readRows(read.rows, SIZE_MAX);
  }
  read.inOrder = check.holds();
  return read;
}

// Completes the read on the awaiting thread: the maps in message order, or a
// failure when a row is one that sortedMessageRows refuses.
QCoro::Task<DbResult<std::vector<Json>>> newestMessagesFrom(QCoro::Task<DbResult<NewestRead>> pending,
                                                            std::shared_ptr<NewestMaps> maps) {
  DbResult<NewestRead> read = co_await pending;
  if (read.failed()) co_return DbResult<std::vector<Json>>::failure(read.error());
  // None (no active user, or the store is off) reads as no rows.
  if (!read.hasValue()) co_return DbResult<std::vector<Json>>::of({});
  NewestRead result = std::move(read).value();
  if (result.inOrder) {
    maps->add(std::move(result.rows), result.createdColumn);
    std::vector<Json> ordered = std::move(maps->newestFirst);
    std::reverse(ordered.begin(), ordered.end());
    co_return DbResult<std::vector<Json>>::of(std::move(ordered));
  }
  // Rows handed ahead passed the check up to the set where it failed; they
  // join the rest, as read, for the sort.
  std::vector<Json> all = maps->newestFirst.empty() ? std::vector<Json>() : maps->takeAsStored(result.createdColumn);
  all.reserve(all.size() + result.rows.size());
  result.rows.appendJson(all, 0, result.rows.size());
  auto sorted = sortedMessageRows(std::move(all));
  if (!sorted) co_return DbResult<std::vector<Json>>::failure(sorted.error());
  co_return DbResult<std::vector<Json>>::of(std::move(sorted).value());
}

// A text column's QString, shared with the previous row's when the bytes
// are the same (the session, the sender, the status repeat from row to row).
class RepeatedText {
 public:
  const QString& of(std::string_view bytes, bool trimmed) {
    if (!has_ || bytes != bytes_) {
      has_ = true;
      bytes_.assign(bytes);
      text_ = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
      if (trimmed) text_ = text_.trimmed();
    }
    return text_;
  }

 private:
  bool has_ = false;
  std::string bytes_;
  QString text_;
};

// The newest messages as records, built on the awaiting thread from the
// rows the worker hands over, newest first. A row read as expected (texts
// where texts belong, integer types, no visible_to, some content) becomes
// its record straight from the cells; any other row goes through its map,
// so that every record is exactly what MessageModel::fromJson makes of the
// map getLatestMessages returns. The sets stay until the end for the
// sorting fallback. Touched on the awaiting thread only.
class NewestRecords {
 public:
  explicit NewestRecords(std::shared_ptr<SqliteRowBuffers> buffers) : buffers(std::move(buffers)) {}
  ~NewestRecords() {
    for (SqliteRowSet& set : sets) buffers->takeBackFrom(set);
  }
  NewestRecords(const NewestRecords&) = delete;
  NewestRecords& operator=(const NewestRecords&) = delete;

  std::shared_ptr<SqliteRowBuffers> buffers;
  std::vector<SqliteRowSet> sets;

  void add(SqliteRowSet rows, int createdColumn) {
    if (rows.size() == 0) return;
    if (!columnsKnown_) findColumns(rows);
    for (size_t r = 0; r < rows.size(); ++r) nextSlot() = record(rows, r, createdColumn);
    sets.push_back(std::move(rows));
  }

  // Room for `most` records (the read's limit, capped), before the first
  // add: they are placed from the back, so that the list ends oldest first
  // without being reversed.
  void makeRoom(size_t most) { slots_.assign(most, emptySlot()); }

  // The records added, oldest first.
  std::vector<StoredMessageRecord> takeOldestFirst() {
    slots_.erase(slots_.begin(), slots_.end() - std::ptrdiff_t(placed_));
    placed_ = 0;
    return std::move(slots_);
  }

 private:
  static StoredMessageRecord emptySlot() { return StoredMessageRecord{FormatError{}, QString()}; }

  StoredMessageRecord& nextSlot() {
    if (placed_ == slots_.size()) {
      // More rows than room was made for: room in front, as much again.
      slots_.insert(slots_.begin(), std::max<size_t>(slots_.size(), 16), emptySlot());
    }
    ++placed_;
    return slots_[slots_.size() - placed_];
  }

  std::vector<StoredMessageRecord> slots_;
  size_t placed_ = 0;

  enum Column {
    kMsgId,
    kSession,
    kSender,
    kSenderType,
    kMsgType,
    kContent,
    kExtra,
    kQuoted,
    kStatus,
    kDelivery,
    kLocalSeq,
    kCreated,
    kVisibleTo,
    kClientMsgId,
    kColumns
  };

  void findColumns(const SqliteRowSet& rows) {
    static constexpr std::array<std::string_view, kColumns> names = {
        "msg_id",    "session_id", "sender_id",         "sender_type",  "msg_type",
        "content",   "extra",      "quoted_message_id", "status",       "agent_delivery_status",
        "local_seq", "created_at", "visible_to",        "client_msg_id"};
    for (size_t i = 0; i < names.size(); ++i) columns_[i] = rows.columnIndex(names[i]);
    columnsKnown_ = true;
  }

  int type(const SqliteRowSet& rows, size_t r, Column c) const {
    return columns_[c] < 0 ? SqliteRowSet::kNull : rows.type(r, columns_[c]);
  }
  // Texts and blobs both read as their bytes in a row map.
  bool textOrNull(const SqliteRowSet& rows, size_t r, Column c) const {
    const int t = type(rows, r, c);
    return t == SqliteRowSet::kText || t == SqliteRowSet::kBlob || t == SqliteRowSet::kNull;
  }
  bool integerOrNull(const SqliteRowSet& rows, size_t r, Column c) const {
    const int t = type(rows, r, c);
    return t == SqliteRowSet::kInteger || t == SqliteRowSet::kNull;
  }
  std::string_view bytes(const SqliteRowSet& rows, size_t r, Column c) const {
    return type(rows, r, c) == SqliteRowSet::kNull ? std::string_view() : rows.text(r, columns_[c]);
  }
  static QString text(std::string_view b) { return QString::fromUtf8(b.data(), qsizetype(b.size())); }

  bool direct(const SqliteRowSet& rows, size_t r) const {
    for (Column c : {kMsgId, kSession, kSender, kContent, kExtra, kQuoted, kStatus, kDelivery, kLocalSeq}) {
      if (!textOrNull(rows, r, c)) return false;
    }
    if (!integerOrNull(rows, r, kSenderType) || !integerOrNull(rows, r, kMsgType)) return false;
    if (type(rows, r, kCreated) != SqliteRowSet::kInteger) return false;
    if (type(rows, r, kVisibleTo) != SqliteRowSet::kNull || type(rows, r, kClientMsgId) != SqliteRowSet::kNull) {
      return false;
    }
    // Null content falls back to other fields and to extra: the map's way.
    return type(rows, r, kContent) != SqliteRowSet::kNull;
  }

  // The model is built with all its fields at once: a default-made model
  // would allocate an empty extra map only for it to be replaced.
  StoredMessageRecord record(const SqliteRowSet& rows, size_t r, int createdColumn) {
    QString content;
    if (direct(rows, r)) {
      content = text(bytes(rows, r, kContent));
      // Blank content falls back as null content does.
      if (std::all_of(content.cbegin(), content.cend(), [](QChar c) { return c.isSpace(); })) content = QString();
    }
    if (content.isEmpty()) {
      std::vector<Json> one;
      rows.appendJson(one, r, r + 1);
      // The map holds created_at in ms, as getLatestMessages returns it.
      Json& created = (one.front().get_ref<Json::object_t&>().begin() + createdColumn)->second;
      if (created.is_number_integer()) created = normalizeEpochMillis(created.get<qint64>());
      return storedMessageRecord(one.front());
    }
    const auto isNull = [&](Column c) { return type(rows, r, c) == SqliteRowSet::kNull; };
    const auto integerOr = [&](Column c, qint64 fallback) {
      return type(rows, r, c) == SqliteRowSet::kInteger ? rows.integer(r, columns_[c]) : fallback;
    };
    const auto shared = [&](RepeatedText& repeated, Column c) -> std::optional<QString> {
      if (isNull(c)) return std::nullopt;
      return repeated.of(bytes(rows, r, c), false);
    };
    QString msgId = isNull(kMsgId) ? QString() : text(bytes(rows, r, kMsgId)).trimmed();
    QString localSeq;
    if (msgId.startsWith(QLatin1String("temp_"))) localSeq = text(bytes(rows, r, kLocalSeq)).trimmed();
    std::optional<QString> quoted;
    if (!isNull(kQuoted)) quoted = text(bytes(rows, r, kQuoted)).trimmed();
    // Every field is named, so that a field added to the model is not left
    // out here unnoticed; the ones a stored row never sets keep the defaults.
    static const MessageModel defaults;
    return StoredMessageRecord{
        MessageModel{
            .msg_id = std::move(msgId),
            .session_id = isNull(kSession) ? QString() : session_.of(bytes(rows, r, kSession), false),
            .sender_id = isNull(kSender) ? QString() : sender_.of(bytes(rows, r, kSender), true),
            .sender_type = integerOr(kSenderType, defaults.sender_type),
            .msg_type = integerOr(kMsgType, defaults.msg_type),
            .content = std::move(content),
            .extra = isNull(kExtra) ? Json::object() : messageExtraFromText(bytes(rows, r, kExtra)),
            .is_deleted = defaults.is_deleted,
            .is_revoked = defaults.is_revoked,
            // Stored in seconds or ms; the map has it in ms and the record
            // reads that map's value once more.
            .created_at = normalizeEpochMillis(normalizeEpochMillis(rows.integer(r, columns_[kCreated]))),
            .client_msg_id = std::nullopt,
            .status = shared(status_, kStatus),
            .agent_delivery_status = shared(delivery_, kDelivery),
            .quoted_message_id = std::move(quoted),
            .visible_to = std::nullopt,
            .is_thinking = defaults.is_thinking,
        },
        std::move(localSeq)};
  }

  bool columnsKnown_ = false;
  std::array<int, kColumns> columns_{};
  RepeatedText session_, sender_, status_, delivery_;
};

// Completes the typed read on the awaiting thread, as newestMessagesFrom
// does the map read: reversed when in order, else the rows as read go
// through sortedMessageRows and each map becomes its record.
QCoro::Task<DbResult<std::vector<StoredMessageRecord>>> newestRecordsFrom(QCoro::Task<DbResult<NewestRead>> pending,
                                                                          std::shared_ptr<NewestRecords> records) {
  using Result = DbResult<std::vector<StoredMessageRecord>>;
  DbResult<NewestRead> read = co_await pending;
  if (read.failed()) co_return Result::failure(read.error());
  if (!read.hasValue()) co_return Result::of({});
  NewestRead result = std::move(read).value();
  if (result.inOrder) {
    records->add(std::move(result.rows), result.createdColumn);
    co_return Result::of(records->takeOldestFirst());
  }
  std::vector<Json> all;
  for (const SqliteRowSet& set : records->sets) set.appendJson(all, 0, set.size());
  result.rows.appendJson(all, 0, result.rows.size());
  auto sorted = sortedMessageRows(std::move(all));
  if (!sorted) co_return Result::failure(sorted.error());
  std::vector<StoredMessageRecord> out;
  out.reserve(sorted->size());
  for (const Json& row : *sorted) out.push_back(storedMessageRecord(row));
  co_return Result::of(std::move(out));
}

}  // namespace

StoredMessageRecord storedMessageRecord(const Json& row) {
  Parsed<MessageModel> message = MessageModel::fromJson(row);
  QString localSeq;
  if (message && message->msg_id.startsWith(QLatin1String("temp_"))) {
    localSeq = trimmedText(jsonField(row, "local_seq"));
  }
  return StoredMessageRecord{std::move(message), std::move(localSeq)};
}

std::optional<MessageModel> storedMessageFrom(StoredMessageRecord record) {
  if (!record.message) {
    diagnosticLog(QStringLiteral("⚠️ Skip unreadable message row: ") + record.message.error());
    return std::nullopt;
  }
  MessageModel m = std::move(record.message).value();
  if (!m.client_msg_id && m.msg_id.startsWith(QLatin1String("temp_")) && !record.localSeq.isEmpty()) {
    m.client_msg_id = std::move(record.localSeq);
  }
  return m;
}

LocalDb::LocalDb() : LocalDb(LocalDbDeps{}) {}

LocalDb::LocalDb(LocalDbDeps options) : options_(std::move(options)), health_(new LocalStoreHealth()) {
  if (options_.changes) {
    changes_ = options_.changes;
  } else {
    ownChanges_ = std::make_unique<LocalStoreChangeBus>();
    changes_ = ownChanges_.get();
  }
}

LocalDb::~LocalDb() {
  // Close on the worker, behind everything queued before; a check still
  // running ends first (it may queue a job of its own).
  queue_.post([this] {
    joinQuickCheck();
    closeDatabase();
  });
  // The worker ends with the queue (declared last, destroyed first); the
  // health object goes after it, so no queued notice outlives it.
  health_->deleteLater();
}

LocalDb& LocalDb::app() {
  if (g_appDb) return *g_appDb;
  static LocalDb instance;
  return instance;
}

void LocalDb::setApp(LocalDb* db) { g_appDb = db; }

bool LocalDb::isValidUserId(const QString& userId) {
  // A plain scan: the store opens before the first frame, and a regular
  // expression there would page in the matcher for this one check.
  if (userId.isEmpty()) return false;
  return std::all_of(userId.cbegin(), userId.cend(), [](QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
  });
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
  ++openGeneration_;
  renderCacheEnsured_ = false;
}

QString LocalDb::userDatabasePath(const QString& userId) {
  const QString folder = resolvedDirectory();
  return folder.isEmpty() ? databaseFileName(userId) : QDir(folder).filePath(databaseFileName(userId));
}

namespace {

bool isDamageCode(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}
bool isBusyCode(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}
bool isDiskCode(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN ||
         primary == SQLITE_READONLY || primary == SQLITE_PERM;
}

qint64 steadyClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void LocalDb::noteFailure(int code) {
  if (isDamageCode(code)) {
    setAsideDamaged();
    return;
  }
  if (isBusyCode(code)) {
    busyBackoffMs_ = busyBackoffMs_ == 0 ? kBusyBackoffFirstMs : std::min(busyBackoffMs_ * 2, kBusyBackoffMaxMs);
    busyUntilMs_ = (options_.monotonicMs ? options_.monotonicMs() : steadyClockMs()) + busyBackoffMs_;
    diagnosticLog(
        QStringLiteral("⚠️ LocalDb locked by another program; actions fail for %1 ms").arg(busyBackoffMs_));
    QMetaObject::invokeMethod(health_, [h = health_] { Q_EMIT h->failed(LocalStoreHealth::Trouble::busy); });
    return;
  }
  if (isDiskCode(code))
    QMetaObject::invokeMethod(health_, [h = health_] { Q_EMIT h->failed(LocalStoreHealth::Trouble::disk); });
}

void LocalDb::noteSuccess() {
  if (busyBackoffMs_ == 0) return;
  busyBackoffMs_ = 0;
  if (db_) db_->setBusyTimeout(options_.busyTimeoutMs);
}

bool LocalDb::inBusyBackoff() {
  if (busyBackoffMs_ == 0) return false;
  if ((options_.monotonicMs ? options_.monotonicMs() : steadyClockMs()) < busyUntilMs_) return true;
  // The back-off is over: the next action tries, waiting only briefly.
  if (db_) db_->setBusyTimeout(std::min(options_.busyTimeoutMs, 100));
  return false;
}

void LocalDb::setAsideDamaged() {
  if (!activeUser_ || settingAside_) return;
  settingAside_ = true;
  const auto done = qScopeGuard([this] { settingAside_ = false; });
  const QString user = *activeUser_;
  const QString path = userDatabasePath(user);
  closeDatabase();
  QString aside = path + QLatin1String(kDamagedSuffix) +
                  QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  for (int n = 2; QFileInfo::exists(aside); ++n) aside = aside.section(u'~', 0, 0) + QStringLiteral("~%1").arg(n);
  // The user's data stays: renamed with its journal, never deleted.
  if (!QFile::rename(path, aside)) {
    diagnosticLog(QStringLiteral("❌ LocalDb damaged file could not be set aside; the store is off: ") + path);
    activeUnavailable_ = true;
    QMetaObject::invokeMethod(health_, [h = health_] { Q_EMIT h->failed(LocalStoreHealth::Trouble::disk); });
    return;
  }
  for (const char* journal : {"-wal", "-shm"}) {
    const QString from = path + QLatin1String(journal);
    if (QFileInfo::exists(from)) QFile::rename(from, aside + QLatin1String(journal));
  }
  diagnosticLog(QStringLiteral("⚠️ LocalDb damaged file set aside as ") + aside +
                QStringLiteral("; a fresh store follows"));
  QString error;
  if (!activeDatabase(&error)) activeUnavailable_ = true;
  QMetaObject::invokeMethod(health_, [h = health_, user, aside] { Q_EMIT h->rebuilt(user, aside); });
}

void LocalDb::joinQuickCheck() {
  if (quickCheck_.joinable()) quickCheck_.join();
}

void LocalDb::startQuickCheck(const QString& path) {
  joinQuickCheck();
  const quint64 generation = openGeneration_;
  quickCheck_ = std::thread([this, path, generation] {
    bool damaged = false;
    try {
      auto check = SqliteDatabase::open(path, SqliteDatabase::Access::ReadOnly);
      auto stmt = check->prepare(QStringLiteral("PRAGMA quick_check(1)"));
      damaged = stmt.step() && stmt.columnText(0) != QLatin1String("ok");
    } catch (const SqliteError& e) {
      damaged = isDamageCode(e.code());
    }
    if (!damaged) return;
    diagnosticLog(QStringLiteral("⚠️ LocalDb quick_check found damage: ") + path);
    // Only the file this check read, if it is still the one open.
    queue_.post([this, generation] {
      if (generation == openGeneration_ && db_) setAsideDamaged();
    });
  });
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
  if (!initDatabaseFactory()) {
    // The databases folder was refused (a link, another user's, no room):
    // the user hears of it, as of any refusing disk.
    QMetaObject::invokeMethod(health_, [h = health_] { Q_EMIT h->failed(LocalStoreHealth::Trouble::disk); });
    throw std::logic_error("LocalDb database factory is not initialized.");
  }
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
  makeFilePrivate(path);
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
  // An index added without a new version (it changes no row, and older
  // builds still open the file): new and upgraded files get it here.
  LocalDbSchema::createSessionListOrderIndex(*db);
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
  } catch (const SqliteError& e) {
    *error = QString::fromUtf8(e.what());
    diagnosticLog(QStringLiteral("❌ LocalDb open failed for user ") + *activeUser_ + QStringLiteral(": ") + *error);
    // A file SQLite cannot read as a database is set aside once; a fresh
    // one that fails too leaves the store off.
    if (isDamageCode(e.code()) && !settingAside_) {
      setAsideDamaged();
      if (db_) error->clear();
    } else if (isDiskCode(e.code())) {
      QMetaObject::invokeMethod(health_, [h = health_] { Q_EMIT h->failed(LocalStoreHealth::Trouble::disk); });
    }
    return db_.get();
  } catch (const std::exception& e) {
    *error = QString::fromUtf8(e.what());
    diagnosticLog(QStringLiteral("❌ LocalDb open failed for user ") + *activeUser_ + QStringLiteral(": ") + *error);
    return nullptr;
  }
  if (!db_) {
    activeUnavailable_ = true;
    return nullptr;
  }
  ++openGeneration_;
  db_->setBusyTimeout(options_.busyTimeoutMs);
  startQuickCheck(db_->path());
  return db_.get();
}

QCoro::Task<DbResult<Done>> LocalDb::switchUserNamespace(std::optional<QString> userId) {
  if (userId && userId->isEmpty()) userId.reset();
  return runQueued<DbResult<Done>>(queue_, [this, userId](const AwaitingThread&) -> DbResult<Done> {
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

QCoro::Task<DbResult<qint64>> LocalDb::releaseCacheMemory() {
  return withDatabase<qint64>([](SqliteDatabase& db) {
    const qint64 freed = db.releaseCacheMemory();
    // The cache's pages were the store thread's: its heap's end goes too.
    FreeHeapRelease::giveBackThisThreadsHeapEnd();
    return freed;
  });
}

QCoro::Task<DbResult<Done>> LocalDb::upsertMessage(Json message) {
  auto parsed = toMessageRow(message);
  if (!parsed) return readyTask(DbResult<Done>::failure(parsed.error()));
  Json row = std::move(parsed).value();
  const QString msgId = jsonTextOrEmpty(jsonField(row, "msg_id"));
  if (msgId.isEmpty()) return readyTask(DbResult<Done>::of({}));
  // An edit (or a stream's final copy) is newer than a history page asked for before it.
  const quint64 stamp = edits_.stamp();
  return withDatabase<Done>([this, row = std::move(row), msgId, stamp](SqliteDatabase& db) {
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
    edits_.note(msgId, stamp);
    return Done{};
  });
}

QCoro::Task<DbResult<Done>> LocalDb::batchInsertMessages(std::vector<Json> messages) {
  if (messages.empty()) return readyTask(DbResult<Done>::of({}));
  return withDatabase<Done>([messages = std::move(messages)](SqliteDatabase& db) {
    // Rows are checked before the transaction starts: one bad map fails the
    // batch without writing any of it.
    const PreparedMessageRows rows(messages);
    inTransaction(db, [&] { rows.insertAll(db); });
    return Done{};
  });
}

QCoro::Task<DbResult<Done>> LocalDb::batchInsertSharedMessages(std::shared_ptr<const std::vector<Json>> messages) {
  if (!messages || messages->empty()) return readyTask(DbResult<Done>::of({}));
  return withDatabase<Done>([messages = std::move(messages)](SqliteDatabase& db) {
    const PreparedMessageRows rows(*messages);
    inTransaction(db, [&] { rows.insertAll(db); });
    return Done{};
  });
}

QCoro::Task<DbResult<Done>> LocalDb::insertMessageRowsNotRemoved(std::shared_ptr<std::vector<MessageRow>> rows) {
  if (!rows || rows->empty()) return readyTask(DbResult<Done>::of({}));
  return withDatabase<Done>([this, rows = std::move(rows)](SqliteDatabase& db) {
    // The caller announces what is left once this completes.
    std::erase_if(*rows, [&](const MessageRow& row) { return edits_.wasRemoved(row.message.msg_id); });
    if (rows->empty()) return Done{};
    const PreparedRecordRows prepared(*rows);
    inTransaction(db, [&] { prepared.insertAll(db); });
    return Done{};
  });
}

void insertMessageRowsInTransaction(SqliteDatabase& db, const std::vector<MessageRow>& rows) {
  const PreparedRecordRows prepared(rows);
  inTransaction(db, [&] { prepared.insertAll(db); });
}

QCoro::Task<DbResult<Done>> LocalDb::batchInsertMessageRows(std::shared_ptr<const std::vector<MessageRow>> rows) {
  if (!rows || rows->empty()) return readyTask(DbResult<Done>::of({}));
  return withDatabase<Done>([rows = std::move(rows)](SqliteDatabase& db) {
    const PreparedRecordRows prepared(*rows);
    inTransaction(db, [&] { prepared.insertAll(db); });
    return Done{};
  });
}

QCoro::Task<DbResult<Done>> LocalDb::upsertMessageRow(MessageRow row) {
  auto write = upsertRecordRow(std::move(row));
  DbResult<bool> result = co_await std::move(write);
  if (result.failed()) co_return DbResult<Done>::failure(result.error());
  if (result.isNone()) co_return DbResult<Done>::none();
  co_return DbResult<Done>::of({});
}

QCoro::Task<DbResult<bool>> LocalDb::upsertRecordRow(MessageRow row) {
  const QString msgId = row.sets(MessageRow::kMsgId) ? row.message.msg_id.trimmed() : QString();
  if (msgId.isEmpty()) return readyTask(DbResult<bool>::of(true));
  const quint64 stamp = edits_.stamp();
  return withDatabase<bool>([this, row = std::move(row), msgId, stamp](SqliteDatabase& db) {
    const PreparedRecordRows prepared(row);
    bool stored = true;
    inTransaction(db, [&] {
      auto find = db.prepare(QStringLiteral("SELECT msg_id FROM messages WHERE msg_id = ? LIMIT 1"));
      find.bind(1, row.message.msg_id);
      if (find.step()) {
        prepared.updateFirst(db, row.message.msg_id);
      } else if (edits_.wasRemoved(msgId)) {
        stored = false;  // a late copy of a message removed here
      } else {
        prepared.insertFirst(db, true);
      }
    });
    edits_.note(msgId, stamp);
    return stored;
  });
}

QCoro::Task<DbResult<Done>> LocalDb::insertMessageRecordRow(MessageRow row) {
  return withDatabase<Done>([row = std::move(row)](SqliteDatabase& db) {
    PreparedRecordRows(row).insertFirst(db, false);
    return Done{};
  });
}

QCoro::Task<DbResult<Done>> LocalDb::updateAckMsg(QString localSeq, QString serverMsgId, qint64 inboxSeq,
                                                  qint64 serverTimeMs) {
  auto ack = acknowledgeEchoRow(std::move(localSeq), std::move(serverMsgId), inboxSeq, serverTimeMs);
  DbResult<bool> result = co_await std::move(ack);
  if (result.failed()) co_return DbResult<Done>::failure(result.error());
  if (result.isNone()) co_return DbResult<Done>::none();
  co_return DbResult<Done>::of({});
}

QCoro::Task<DbResult<bool>> LocalDb::acknowledgeEchoRow(QString localSeq, QString serverMsgId, qint64 inboxSeq,
                                                        qint64 serverTimeMs) {
  return withDatabase<bool>([=, this](SqliteDatabase& db) {
    bool removed = false;
    inTransaction(db, [&] {
      // A message recalled before its acknowledgement came: the echo goes
      // instead of taking the server id back into the store.
      removed = edits_.wasRemoved(serverMsgId);
      auto count = db.prepare(QStringLiteral("SELECT COUNT(*) as count FROM messages WHERE msg_id = ?"));
      count.bind(1, serverMsgId);
      const qint64 existing = count.step() ? count.columnInt64(0) : 0;
      if (existing > 0 || removed) {
        auto drop = db.prepare(QStringLiteral("DELETE FROM messages WHERE local_seq = ?"));
        drop.bind(1, localSeq);
        drop.run();
        return;
      }
      if (serverTimeMs > 0) {
        const qint64 created = normalizeEpochMillis(serverTimeMs);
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
    return removed;
  });
}

QCoro::Task<DbResult<std::vector<Json>>> LocalDb::getLatestMessages(QString sessionId, int limit) {
  // The worker copies the rows out and hands them over in runs while it
  // reads on; the maps are built (and later freed) on the caller's thread.
  auto maps = std::make_shared<NewestMaps>(rowBuffers_);
  auto pending =
      withDatabaseAhead<NewestRead>([sessionId, limit, maps](SqliteDatabase& db, const AwaitingThread& awaiting) {
        auto query = db.prepare(newestMessagesSql());
        query.bind(1, sessionId).bind(2, qint64(std::max(0, limit)));
        return readNewest(query, size_t(std::max(0, limit)), awaiting, maps);
      });
  // Sized while the worker reads: only this thread fills the list, from
  // events that run after this returns.
  maps->newestFirst.reserve(size_t(std::clamp(limit, 0, 1024)));
  return newestMessagesFrom(std::move(pending), maps);
}

QCoro::Task<DbResult<std::vector<StoredMessageRecord>>> LocalDb::getLatestMessageRecords(QString sessionId, int limit) {
  auto records = std::make_shared<NewestRecords>(rowBuffers_);
  auto pending =
      withDatabaseAhead<NewestRead>([sessionId, limit, records](SqliteDatabase& db, const AwaitingThread& awaiting) {
        auto query = db.prepare(newestMessagesSql());
        query.bind(1, sessionId).bind(2, qint64(std::max(0, limit)));
        return readNewest(query, size_t(std::max(0, limit)), awaiting, records);
      });
  // The result's room is made while the worker reads (this allocation is
  // where the allocator folds in what the previous read freed): only this
  // thread places records, from events that run after this returns.
  records->makeRoom(size_t(std::clamp(limit, 0, 1024)));
  return newestRecordsFrom(std::move(pending), records);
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
  const qint64 t = normalizeEpochMillis(timeMs);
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

std::string messageRowInsertSql(const Json& row) {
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

}  // namespace nolu
