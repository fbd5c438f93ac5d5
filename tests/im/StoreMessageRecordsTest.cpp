/*
 * Compares two ways the message store reads a session's latest messages, as JSON maps and as
 * ready-made records, on the same rows in a real database. Rows go in through the store's batch
 * insert or as raw SQL. The map read is the reference: its rows pass through storedMessageRecord,
 * and both lists become text that is compared in order. A second test pins the client id and the
 * empty results directly, without the map read. The user's store must be open before any of this
 * runs.
 */
#include "im/records/MessageModel.h"
#include "im/store/LocalDb.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTemporaryDir>

using namespace nolu;

namespace {

// Gives each test a database of its own, so rows left by one test can't reach another.
class StoreMessageRecordsTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs on a store that did
  // not open.
  void SetUp() override { ASSERT_TRUE(QCoro::waitFor(db_.switchUserNamespace(QStringLiteral("42"))).hasValue()); }

  // Raw SQL puts values in the table that the store's own writes would convert first, such as
  // times in seconds. The assertion ends only this helper: the test is marked failed, but the
  // caller carries on.
  void sql(const QString& statement) {
    auto done = QCoro::waitFor(db_.withDatabase<Done>([statement](SqliteDatabase& db) {
      db.exec(statement);
      return Done{};
    }));
    ASSERT_TRUE(done.hasValue()) << done.error().toStdString();
  }

  // 100 ordinary rows, one second apart, so that reads cross several runs.
  void fillOrdinaryRows() {
    std::vector<Json> batch;
    for (int i = 1; i <= 100; ++i) {
      // Every third row is the agent's: row 3 has sender agent-1, type 2 and time 1700000003000.
      // The ids 1 to 100 are taken here, so odd rows need others.
      batch.push_back(Json{{"msg_id", std::to_string(i)},
                           {"session_id", "s1"},
                           {"sender_id", i % 3 == 0 ? "agent-1" : "u1"},
                           {"sender_type", i % 3 == 0 ? 2 : 1},
                           {"content", "text " + std::to_string(i)},
                           {"status", "success"},
                           {"created_at", 1700000000000 + i * 1000LL}});
    }
    ASSERT_TRUE(QCoro::waitFor(db_.batchInsertMessages(batch)).hasValue());
  }

  // Declared before db_, which takes its path from it. Members are destroyed in reverse order, so
  // the store goes before the folder is removed.
  QTemporaryDir dir_;
  LocalDb db_{LocalDbDeps{dir_.path()}};
};

// Everything a record carries, as comparable text.
std::string describe(const StoredMessageRecord& record) {
  // A row that can't be turned into a message is compared by its error text, so both reads must
  // fail on it for the same reason.
  if (!record.message) return "unreadable: " + record.message.error().toStdString();
  return record.message->toMap().dump() + " local_seq=" + record.localSeq.toStdString();
}

}  // namespace

// The window reads records instead of maps; for any stored row (odd cell
// types, times in seconds, unreadable JSON, rows that break the plain order)
// each record must be what the map read and MessageModel::fromJson make of
// that row, and the read must fail where the map read fails.
TEST_F(StoreMessageRecordsTest, RecordsMatchTheMapReadReadByFromJson) {
  // Each tuple below fills these thirteen columns in this order, with created_at twelfth, and uses
  // session s1, the one that is read.
  const QString columns = QStringLiteral(
      "INSERT INTO messages (msg_id, session_id, sender_id, sender_type, msg_type, content, extra, "
      "quoted_message_id, status, agent_delivery_status, local_seq, created_at, visible_to) VALUES ");
  // A time in seconds sorts by its small stored number but is placed by its value in ms. Stored
  // 1700000040 comes after the ordinary rows in the query, yet as 1700000040000 it is newer than
  // the shifted 1699000100000. Ids 999 and 1000 share a time, so comparing them as text would swap
  // them.
  const std::vector<std::pair<const char*, QString>> cases = {
      {"ordinary rows only", QString()},
      {"full row, padded ids, extra map",
       QStringLiteral("(' 200 ','s1',' u2 ',2,1,'hi','{\"k\":[1,2]}',' 7 ','success','delivered',NULL,"
                      "1700000050500,NULL)")},
      {"seconds, also tiny", QStringLiteral("('201','s1','u1',1,1,'a','{}',NULL,NULL,NULL,NULL,1700000040,NULL),"
                                            "('202','s1','u1',1,1,'b','{}',NULL,NULL,NULL,NULL,5,NULL)")},
      {"integer and blob ids",
       QStringLiteral("(203,'s1',77,1,1,'a',NULL,99,NULL,NULL,NULL,1700000060000,NULL),"
                      "(CAST('204' AS BLOB),CAST('s1' AS BLOB),CAST('u3' AS BLOB),1,1,CAST('b' AS BLOB),"
                      "CAST('{\"x\":1}' AS BLOB),NULL,NULL,NULL,NULL,1700000061000,NULL)")},
      {"extra unreadable, a list, blank",
       QStringLiteral("('205','s1','u1',1,1,'a','{nope',NULL,NULL,NULL,NULL,1700000030000,NULL),"
                      "('206','s1','u1',1,1,'b','[1]',NULL,NULL,NULL,NULL,1700000030001,NULL),"
                      "('207','s1','u1',1,1,'c','  ',NULL,NULL,NULL,NULL,1700000030002,NULL)")},
      {"empty fields, content from extra",
       QStringLiteral("('208','s1','',1,NULL,'','{\"content\":\"from extra\"}',NULL,'',NULL,NULL,"
                      "1700000020000,NULL),"
                      "('209','s1',NULL,NULL,1,NULL,NULL,NULL,NULL,NULL,NULL,1700000020001,NULL),"
                      "('','s1','u1',1,1,'  ',NULL,'',NULL,'',NULL,1700000020002,NULL)")},
      {"unacknowledged echoes",
       QStringLiteral("('temp_a','s1','me',1,1,'x',NULL,NULL,'sending',NULL,' c-1 ',1700000099000,NULL),"
                      "('temp_b','s1','me',1,1,'y',NULL,NULL,'failed',NULL,NULL,1700000099001,NULL),"
                      "('temp_c','s1','me',1,1,'z',NULL,NULL,'sending',NULL,12,1700000099002,NULL)")},
      {"visible_to kept, unreadable, text types",
       QStringLiteral("('210','s1','u1',1,1,'a',NULL,NULL,NULL,NULL,NULL,1700000010000,'[\"u1\",\"\",7]'),"
                      "('211','s1','u1',1,1,'b',NULL,NULL,NULL,NULL,NULL,1700000010001,'[oops'),"
                      "('212','s1','u1','2','1','c',NULL,NULL,NULL,NULL,NULL,1700000010002,NULL),"
                      "('213','s1','u1','x',1,'d',NULL,NULL,NULL,NULL,NULL,1700000010003,NULL)")},
      {"equal times, ids as numbers",
       QStringLiteral("('999','s1','u1',1,1,'a',NULL,NULL,NULL,NULL,NULL,1700000070000,NULL),"
                      "('1000','s1','u1',1,1,'b',NULL,NULL,NULL,NULL,NULL,1700000070000,NULL)")},
      {"real time", QStringLiteral("('214','s1','u1',1,1,'a',NULL,NULL,NULL,NULL,NULL,1700000080000.0,NULL)")},
      {"null time fails the read", QStringLiteral("('215','s1','u1',1,1,'a',NULL,NULL,NULL,NULL,NULL,NULL,NULL)")},
  };
  // Among the newest rows (the first runs read) and behind 100 ordinary ones
  // (after runs were handed over) alike.
  for (const char* where : {"newest", "oldest"}) {
    for (const auto& [name, values] : cases) {
      SCOPED_TRACE(std::string(name) + ", " + where);
      // Clears the previous case's rows and the shifted times with them.
      sql(QStringLiteral("DELETE FROM messages"));
      fillOrdinaryRows();
      // The odd rows below go after the ordinary ones, or before them.
      sql(QLatin1String(where) == QLatin1String("newest")
              ? QStringLiteral("UPDATE messages SET created_at = created_at - 1000000000")
              : QStringLiteral("UPDATE messages SET created_at = created_at + 1000000000"));
      // The first case has no tuples, and an INSERT that ends at VALUES would be a syntax error.
      if (!values.isEmpty()) sql(columns + values);
      // A case adds at most four rows to the hundred, so 120 and 121 take everything, while 103
      // leaves one out when there are four. 40 and 9 end among the ordinary rows.
      for (int limit : {120, 121, 103, 40, 9}) {
        const auto maps = QCoro::waitFor(db_.getLatestMessages(QStringLiteral("s1"), limit));
        const auto records = QCoro::waitFor(db_.getLatestMessageRecords(QStringLiteral("s1"), limit));
        ASSERT_EQ(records.failed(), maps.failed()) << limit;
        if (maps.failed()) {
          EXPECT_EQ(records.error(), maps.error());
          // Keeps the comparison honest: if both reads failed for another case, the matching
          // errors alone would pass unnoticed.
          EXPECT_STREQ(name, "null time fails the read");
          // Goes on to the smaller limits, which can stop short of the null time, the last row in
          // newest-first order, and then have rows to compare.
          continue;
        }
        std::vector<std::string> expected, got;
        for (const Json& row : maps.value()) expected.push_back(describe(storedMessageRecord(row)));
        for (const StoredMessageRecord& record : records.value()) got.push_back(describe(record));
        EXPECT_EQ(got, expected) << limit;
      }
    }
  }
}

// Results run oldest first, so the echo is record 0. Its stored ' c-1 ' comes back trimmed, while
// row 5 has c-2 stored but its record gives none.
TEST_F(StoreMessageRecordsTest, EchoRecordsCarryTheirLocalSeqAndNoneIsEmpty) {
  sql(
      QStringLiteral("INSERT INTO messages (msg_id, session_id, sender_id, content, local_seq, created_at) VALUES "
                     "('temp_a','s1','me','x',' c-1 ',1700000000000),('5','s1','u1','y','c-2',1700000001000)"));
  const auto records = QCoro::waitFor(db_.getLatestMessageRecords(QStringLiteral("s1"), 10));
  ASSERT_TRUE(records.hasValue());
  ASSERT_EQ(records.value().size(), 2u);
  EXPECT_EQ(records.value()[0].localSeq, QStringLiteral("c-1"));
  EXPECT_EQ(records.value()[1].localSeq, QString());  // only echoes stand for a client id
  // A limit of 0 and a session without rows are both successful reads with no records, not errors.
  EXPECT_TRUE(QCoro::waitFor(db_.getLatestMessageRecords(QStringLiteral("s1"), 0)).value().empty());
  EXPECT_TRUE(QCoro::waitFor(db_.getLatestMessageRecords(QStringLiteral("other"), 10)).value().empty());
}
