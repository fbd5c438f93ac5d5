#include "im/store/Sqlite.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

using namespace nolu;

namespace {

using Json = nlohmann::ordered_json;

// Every row of a query as rowObject() gives it: the form the copied sets must
// reproduce cell for cell.
std::vector<Json> rowObjects(SqliteDatabase& db, const std::string& sql) {
  std::vector<Json> out;
  auto query = db.prepare(sql);
  while (query.step()) out.push_back(query.rowObject());
  return out;
}

// The set's rows through the same maps, read in runs of `most` rows into
// sets that take over the buffers of the sets before them.
std::vector<Json> readInRuns(SqliteDatabase& db, const std::string& sql, SqliteRowBuffers& buffers, size_t most) {
  std::vector<Json> out;
  auto query = db.prepare(sql);
  SqliteRowSet set;
  buffers.lendTo(set);
  // A statement stepped past its end starts over: a short run is the last.
  for (size_t got = most; got == most;) {
    got = query.readRows(set, most);
    set.appendJson(out, 0, set.size());
    SqliteRowSet next = set.emptyLike();
    buffers.takeBackFrom(set);
    buffers.lendTo(next);
    set = std::move(next);
  }
  buffers.takeBackFrom(set);
  return out;
}

}  // namespace

// Row sets reuse the buffers of sets before them, from one set (and one read)
// to the next: whatever the file's encoding and the cells' types, each read
// gives exactly the rows the statement steps through, with nothing left over
// from the rows a buffer held before.
TEST(SqliteRowSetTest, ReusedBuffersGiveEachReadExactlyItsRows) {
  const std::vector<std::pair<const char*, const char*>> encodings = {{"UTF-8", "UTF-8"}, {"UTF-16", "UTF-16le"}};
  for (const auto& [name, encoding] : encodings) {
    SCOPED_TRACE(name);
    QTemporaryDir dir;
    auto db = SqliteDatabase::open(QDir(dir.path()).filePath(QStringLiteral("rows.db")));
    db->exec(QStringLiteral("PRAGMA encoding = '%1'").arg(QLatin1String(encoding)));
    db->exec(QStringLiteral("CREATE TABLE t (id INTEGER, label TEXT, data BLOB, score REAL, note TEXT)"));
    db->exec(QStringLiteral("CREATE TABLE u (word TEXT)"));
    // Long texts first, so that later, shorter rows land in buffers that held them.
    for (int i = 0; i < 40; ++i) {
      db->exec(QStringLiteral("INSERT INTO t VALUES (%1, '%2', CAST('b%1' AS BLOB), %1.5, %3)")
                   .arg(i)
                   .arg(QString(300 - i * 7, QChar(u'é')) + QStringLiteral("标签") + QString::number(i))
                   .arg(i % 3 == 0 ? QStringLiteral("NULL") : QStringLiteral("'n%1'").arg(i)));
    }
    db->exec(QStringLiteral("INSERT INTO t VALUES (40, '', x'00ff00', NULL, 'tail')"));
    db->exec(QStringLiteral("INSERT INTO u VALUES ('one'), ('two'), (''), ('three')"));

    SqliteRowBuffers buffers;
    const std::string wide = "SELECT * FROM t ORDER BY id";
    const std::string narrow = "SELECT word FROM u ORDER BY rowid";
    const std::string none = "SELECT * FROM t WHERE id < 0";
    for (size_t most : {size_t(1), size_t(7), size_t(32), SIZE_MAX}) {
      SCOPED_TRACE(most);
      EXPECT_EQ(readInRuns(*db, wide, buffers, most), rowObjects(*db, wide));
      EXPECT_EQ(readInRuns(*db, narrow, buffers, most), rowObjects(*db, narrow));
      EXPECT_TRUE(readInRuns(*db, none, buffers, most).empty());
    }
    // The text of a UTF-16 file is handed over as UTF-8 all the same.
    std::string label;
    for (int i = 0; i < 300; ++i) label += "\xc3\xa9";
    label += "\xe6\xa0\x87\xe7\xad\xbe";  // two CJK letters
    label += "0";
    EXPECT_EQ(readInRuns(*db, wide, buffers, 1).front()["label"], label);
  }
}
