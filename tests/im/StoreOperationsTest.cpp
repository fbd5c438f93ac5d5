#include "im/MessageRows.h"
#include "im/records/MessageModel.h"
#include "im/store/LocalDb.h"
#include "im/store/LocalStoreChangeBus.h"
#include "im/store/SessionRow.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace nolu;

namespace {

class StoreOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(QCoro::waitFor(db_.switchUserNamespace(QStringLiteral("42"))).hasValue()); }

  template <class T>
  T ok(QCoro::Task<DbResult<T>> task) {
    auto result = QCoro::waitFor(task);
    EXPECT_TRUE(result.hasValue()) << result.error().toStdString();
    return result.hasValue() ? std::move(result).value() : T{};
  }

  void sql(const QString& statement) {
    ok(db_.withDatabase<Done>([statement](SqliteDatabase& db) {
      db.exec(statement);
      return Done{};
    }));
  }

  std::vector<Json> rows(const QString& query) {
    return ok(db_.withDatabase<std::vector<Json>>([query](SqliteDatabase& db) {
      std::vector<Json> out;
      auto q = db.prepare(query);
      while (q.step()) out.push_back(q.rowObject());
      return out;
    }));
  }

  static Json message(const char* id, qint64 createdAt, Json more = Json::object()) {
    Json m{{"msg_id", id}, {"session_id", "s1"}, {"sender_id", "u1"}, {"content", "text"}, {"created_at", createdAt}};
    for (auto& [k, v] : more.items()) m[k] = v;
    return m;
  }

  QTemporaryDir dir_;
  LocalDb db_{LocalDbDeps{dir_.path()}};
};

QStringList ids(const std::vector<Json>& rows) {
  QStringList out;
  for (const Json& r : rows) out.append(QString::fromStdString(r["msg_id"].get<std::string>()));
  return out;
}

}  // namespace

TEST_F(StoreOperationsTest, AcknowledgementTurnsTheEchoIntoTheServerRowOrDropsIt) {
  const QString client = QStringLiteral("6f1c2a4e-0000-4000-8000-000000000001");
  ok(db_.upsertMessage(message("temp_a", 1700000000000, {{"local_seq", client.toStdString()}, {"status", "sending"}})));

  // Not stored yet: the echo becomes the server's row; time 0 keeps the echo's time.
  ok(db_.updateAckMsg(client, QStringLiteral("900"), 55, 0));
  auto after = rows(QStringLiteral("SELECT * FROM messages"));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["msg_id"], "900");
  EXPECT_EQ(after[0]["status"], "success");
  EXPECT_EQ(after[0]["inbox_seq"], 55);
  EXPECT_TRUE(after[0]["local_seq"].is_null());
  EXPECT_EQ(after[0]["created_at"], 1700000000000LL);

  // Already stored (it came by push first): the echo goes, the server row stays.
  const QString client2 = QStringLiteral("6f1c2a4e-0000-4000-8000-000000000002");
  ok(db_.upsertMessage(message("temp_b", 1700000000100, {{"local_seq", client2.toStdString()}})));
  ok(db_.upsertMessage(message("901", 1700000000200)));
  ok(db_.updateAckMsg(client2, QStringLiteral("901"), 56, 1700000000));
  EXPECT_EQ(ids(rows(QStringLiteral("SELECT msg_id FROM messages ORDER BY msg_id"))), (QStringList{"900", "901"}));

  // A server time in seconds is stored in milliseconds.
  const QString client3 = QStringLiteral("6f1c2a4e-0000-4000-8000-000000000003");
  ok(db_.upsertMessage(message("temp_c", 1, {{"local_seq", client3.toStdString()}})));
  ok(db_.updateAckMsg(client3, QStringLiteral("902"), 57, 1700000001));
  EXPECT_EQ(rows(QStringLiteral("SELECT created_at FROM messages WHERE msg_id = '902'"))[0]["created_at"],
            1700000001000LL);

  // An unknown client id changes nothing.
  ok(db_.updateAckMsg(QStringLiteral("nobody"), QStringLiteral("903"), 58, 0));
  EXPECT_EQ(rows(QStringLiteral("SELECT msg_id FROM messages")).size(), 3u);
}

// Recalled while its send was still settling: neither the late
// acknowledgement nor a later copy of the message brings the row back, and
// the window hears that the echo went rather than that it was confirmed.
TEST_F(StoreOperationsTest, AMessageRemovedHereIsNotBroughtBackByItsAcknowledgementOrALaterCopy) {
  const QString client = QStringLiteral("6f1c2a4e-0000-4000-8000-000000000010");
  ok(db_.upsertMessage(message("temp_x", 1700000000000, {{"local_seq", client.toStdString()}, {"status", "sending"}})));
  ok(db_.upsertMessage(message("910", 1700000000100)));  // the server's copy came first
  ok(db_.removeMessage(QStringLiteral("s1"), QStringLiteral("910")));

  std::vector<LocalStoreChange> heard;
  QObject context;
  QObject::connect(&db_.changes(), &LocalStoreChangeBus::changed, &context,
                   [&](const LocalStoreChange& c) { heard.push_back(c); });
  ok(db_.acknowledgeEcho(QStringLiteral("s1"), client, QStringLiteral("910"), 60, 1700000000));
  EXPECT_TRUE(rows(QStringLiteral("SELECT msg_id FROM messages")).empty()) << "the echo went with the message";
  QStringList revoked;
  for (const LocalStoreChange& c : heard) {
    EXPECT_FALSE(std::holds_alternative<LocalMessageUpdated>(c)) << "the echo is not confirmed";
    if (const auto* r = std::get_if<LocalMessageRevoked>(&c)) revoked.append(r->msgId);
  }
  EXPECT_TRUE(revoked.contains(QStringLiteral("temp_") + client));

  heard.clear();
  auto copy = MessageRow::fromJson(message("910", 1700000000100, {{"content", "again"}}));
  ASSERT_TRUE(copy);
  ok(db_.storeMessages({*copy}));
  ok(db_.storeNewMessage(*copy));
  EXPECT_TRUE(rows(QStringLiteral("SELECT msg_id FROM messages")).empty());
  for (const LocalStoreChange& c : heard) EXPECT_FALSE(std::holds_alternative<LocalMessagesInserted>(c));

  // Other messages are stored as before.
  auto other = MessageRow::fromJson(message("911", 1700000000200));
  ASSERT_TRUE(other);
  ok(db_.storeMessages({*other}));
  EXPECT_EQ(ids(rows(QStringLiteral("SELECT msg_id FROM messages"))), QStringList{QStringLiteral("911")});
}

TEST_F(StoreOperationsTest, UpsertKeepsOneRowAndUpdatesOnlyTheGivenColumns) {
  ok(db_.upsertMessage(message("5", 1700000000000, {{"status", "sending"}, {"extra", {{"a", 1}}}})));
  ok(db_.upsertMessage(Json{{"msg_id", "5"}, {"status", "success"}}));
  auto stored = rows(QStringLiteral("SELECT * FROM messages"));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["status"], "success");
  EXPECT_EQ(stored[0]["content"], "text");
  EXPECT_EQ(stored[0]["extra"], R"({"a":1})");

  // Without an id nothing is written and nothing fails; a malformed map fails.
  EXPECT_TRUE(QCoro::waitFor(db_.upsertMessage(Json{{"content", "x"}, {"created_at", 1}})).hasValue());
  const auto bad = QCoro::waitFor(db_.upsertMessage(Json{{"msg_id", "6"}, {"created_at", "soon"}}));
  EXPECT_EQ(bad.error(), QStringLiteral("messages.created_at expects integer number, got String"));
  EXPECT_EQ(rows(QStringLiteral("SELECT msg_id FROM messages")).size(), 1u);
}

TEST_F(StoreOperationsTest, ABatchIsStoredWholeOrNotAtAll) {
  ok(db_.batchInsertMessages({message("1", 1), message("2", 2), message("1", 3, {{"content", "replaced"}})}));
  auto stored = rows(QStringLiteral("SELECT msg_id, content FROM messages ORDER BY msg_id"));
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["content"], "replaced");

  const auto failed =
      QCoro::waitFor(db_.batchInsertMessages({message("3", 3), Json{{"msg_id", "4"}, {"msg_type", "x"}}}));
  EXPECT_TRUE(failed.failed());
  EXPECT_EQ(rows(QStringLiteral("SELECT msg_id FROM messages")).size(), 2u);

  // A write that fails inside the transaction rolls the whole batch back.
  sql(
      QStringLiteral("CREATE TRIGGER no_seven BEFORE INSERT ON messages WHEN NEW.msg_id = '7' "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  EXPECT_TRUE(QCoro::waitFor(db_.batchInsertMessages({message("5", 5), message("6", 6), message("7", 7)})).failed());
  EXPECT_EQ(rows(QStringLiteral("SELECT msg_id FROM messages")).size(), 2u);
}

TEST_F(StoreOperationsTest, ABatchStoresEveryMapAsASingleUpsertDoes) {
  // Maps of every shape the row form converts: flags, ids as numbers, integer
  // columns as text, unsigned or real numbers, seconds, containers as JSON
  // text, other containers, nulls and keys that are no column.
  const std::vector<Json> maps = {
      Json::parse(R"({"msg_id": "1", "session_id": "s1", "created_at": 1700000000, "is_deleted": true,
                      "extra": {"a": [1, 2], "t": "ü"}, "visible_to": ["u1", "u2"], "unknown": 5})"),
      Json::parse(R"({"msg_id": 2, "sender_type": true, "msg_type": "2", "created_at": 1700000000123,
                      "extra": "{\"b\": 1}", "content": {"x": 1}, "status": null, "sender_id": 7})"),
      Json{{"msg_id", "3"}, {"created_at", 1.7e12}, {"inbox_seq", 7u}, {"content", Json::array({1, "a"})}},
      Json::parse(R"({"created_at": " 1700000000 ", "visible_to": "[\"u1\"]", "local_seq": "c-1", "msg_id": "4",
                      "quoted_message_id": 9, "agent_delivery_status": "sent", "extra": [1], "inbox_seq": null})"),
      Json{{"msg_id", "5"}, {"created_at", false}, {"content", 1.5}, {"session_id", "s1"}, {"status", true}},
      // Unsigned numbers as the parser gives them, one beyond the largest qint64.
      Json{{"msg_id", "6"}, {"created_at", 1700000000123u}, {"sender_type", 2u}, {"inbox_seq", ~std::uint64_t(0)}},
  };
  const QString all = QStringLiteral("SELECT * FROM messages ORDER BY msg_id");
  ok(db_.batchInsertMessages(maps));
  const auto batched = rows(all);
  ASSERT_EQ(batched.size(), maps.size());

  ASSERT_TRUE(QCoro::waitFor(db_.switchUserNamespace(QStringLiteral("43"))).hasValue());
  for (const Json& map : maps) ok(db_.upsertMessage(map));
  EXPECT_EQ(rows(all), batched);
}

// The delivery status the link reported stays when a copy of the message
// that carries none replaces its row (the server's history, a sync); a copy
// with a status of its own sets it.
TEST_F(StoreOperationsTest, AReplacingCopyWithoutADeliveryStatusKeepsTheStoredOne) {
  struct Case {
    const char* name;
    std::function<void(const Json& copy)> write;
  };
  const std::vector<Case> writes = {
      {"a batch of maps", [this](const Json& copy) { ok(db_.batchInsertMessages({copy})); }},
      {"a batch of records",
       [this](const Json& copy) {
         auto rows = std::make_shared<std::vector<MessageRow>>();
         rows->push_back(MessageRow::fromJson(copy).value());
         ok(db_.batchInsertMessageRows(rows));
       }},
  };
  for (const Case& c : writes) {
    SCOPED_TRACE(c.name);
    sql(QStringLiteral("DELETE FROM messages"));
    ok(db_.batchInsertMessages({message("9", 1, {{"status", "success"}})}));
    ok(db_.updateAgentDeliveryStatusByMsgId(QStringLiteral("9"), QStringLiteral("responded")));
    c.write(message("9", 1, {{"content", "from the server"}}));
    auto stored = rows(QStringLiteral("SELECT content, agent_delivery_status FROM messages WHERE msg_id = '9'"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["content"], "from the server");
    EXPECT_EQ(stored[0]["agent_delivery_status"], "responded");
    c.write(message("9", 1, {{"agent_delivery_status", "failed"}}));
    EXPECT_EQ(rows(QStringLiteral("SELECT agent_delivery_status FROM messages"))[0]["agent_delivery_status"], "failed");
  }
}

TEST_F(StoreOperationsTest, LatestMessagesAreTheNewestInMessageOrderWithNumericIds) {
  ok(db_.batchInsertMessages({
      message("8", 1700000000000), message("9", 1700000005000), message("10", 1700000005000),
      message("11", 1700000006000, {{"msg_type", 4}}),                              // tool output is never listed
      message("12", 1700000004, {{"session_id", "s2"}}), message("3", 1700000001),  // stored in seconds
  }));
  EXPECT_EQ(ids(ok(db_.getLatestMessages(QStringLiteral("s1"), 2))), (QStringList{"9", "10"}));
  const auto all = ok(db_.getLatestMessages(QStringLiteral("s1"), 10));
  EXPECT_EQ(ids(all), (QStringList{"8", "3", "9", "10"}));
  EXPECT_EQ(all[1]["created_at"], 1700000001000LL);
  EXPECT_TRUE(ok(db_.getLatestMessages(QStringLiteral("s1"), 0)).empty());
  EXPECT_TRUE(ok(db_.getLatestMessages(QStringLiteral("s1"), -1)).empty());

  // A row an older client wrote in seconds: last in the query's order, placed
  // by its time in milliseconds.
  sql(QStringLiteral("INSERT INTO messages (msg_id, session_id, created_at) VALUES ('5', 's1', 1700000002)"));
  const auto withSeconds = ok(db_.getLatestMessages(QStringLiteral("s1"), 10));
  EXPECT_EQ(ids(withSeconds), (QStringList{"8", "3", "5", "9", "10"}));
  EXPECT_EQ(withSeconds[2]["created_at"], 1700000002000LL);
  EXPECT_TRUE(withSeconds[2]["content"].is_null());

  // Numeric order also decides which rows make the limit.
  ok(db_.batchInsertMessages({message("99", 1800000000000), message("100", 1800000000000)}));
  EXPECT_EQ(ids(ok(db_.getLatestMessages(QStringLiteral("s1"), 1))), (QStringList{"100"}));
}

// The read takes a shortcut when the rows come back strictly newest first
// with plain keys; whatever the stored values, it must give what sorting the
// same rows gives (or fail as sorting fails).
TEST_F(StoreOperationsTest, LatestMessagesMatchSortingTheQueriedRows) {
  const QString query = QStringLiteral(
      "SELECT * FROM messages WHERE session_id = 's1' AND (msg_type IS NULL OR msg_type != 4) "
      "ORDER BY created_at DESC, msg_id COLLATE MSGID DESC LIMIT 10");
  const std::vector<std::pair<const char*, QString>> cases = {
      {"plain", QStringLiteral("('1','s1',1700000000000,1),('2','s1',1700000001000,NULL),('10','s1',1700000001000,1)")},
      {"seconds", QStringLiteral("('1','s1',1700000000,1),('2','s1',1700000001,1)")},
      {"text time", QStringLiteral("('1','s1','1700000000000',1),('2','s1',1700000001000,1)")},
      {"real time", QStringLiteral("('1','s1',1700000000000.0,1),('2','s1',1700000001000,1)")},
      {"text type", QStringLiteral("('1','s1',1700000000000,'1'),('2','s1',1700000001000,1)")},
      {"bad type", QStringLiteral("('1','s1',1700000000000,'x')")},
      {"integer id", QStringLiteral("(7,'s1',1700000000000,1),('2','s1',1700000001000,1)")},
      {"null time", QStringLiteral("('1','s1',NULL,1),('2','s1',1700000001000,1)")},
  };
  for (const auto& [name, values] : cases) {
    sql(QStringLiteral("DELETE FROM messages"));
    sql(QStringLiteral("INSERT INTO messages (msg_id, session_id, created_at, msg_type) VALUES ") + values);
    const auto expected = sortedMessageRows(rows(query));
    const auto read = QCoro::waitFor(db_.getLatestMessages(QStringLiteral("s1"), 10));
    ASSERT_EQ(read.failed(), !expected) << name;
    if (expected) {
      EXPECT_EQ(read.value(), expected.value()) << name;
    }
  }
}

// A long read reaches the caller in runs while the worker reads on (runs
// that shrink towards the limit); wherever a row breaks the plain order
// (before the first run, after some, at the end), and wherever the limit
// falls, the result is what sorting the queried rows gives.
TEST_F(StoreOperationsTest, LongLatestReadsMatchSortingWhereverTheOrderBreaks) {
  std::vector<Json> batch;
  for (int i = 1; i <= 100; ++i) {
    batch.push_back(
        message(std::to_string(i).c_str(), 1700000000000 + i * 1000LL, {{"content", "text " + std::to_string(i)}}));
  }
  const QString query = QStringLiteral(
      "SELECT * FROM messages WHERE session_id = 's1' AND (msg_type IS NULL OR msg_type != 4) "
      "ORDER BY created_at DESC, msg_id COLLATE MSGID DESC LIMIT %1");
  const std::vector<std::pair<const char*, QString>> cases = {
      {"in order", QString()},
      {"seconds, in order once in ms",
       QStringLiteral("UPDATE messages SET created_at = 1700000000 WHERE msg_id = '1'")},
      {"real time first", QStringLiteral("UPDATE messages SET created_at = created_at + 0.0 WHERE msg_id = '97'")},
      {"integer id after a run", QStringLiteral("UPDATE messages SET msg_id = 60 WHERE msg_id = '60'")},
      {"text type after two runs", QStringLiteral("UPDATE messages SET msg_type = '1' WHERE msg_id = '20'")},
      {"seconds last, newest in ms", QStringLiteral("UPDATE messages SET created_at = 1700000200 WHERE msg_id = '1'")},
  };
  for (const auto& [name, change] : cases) {
    sql(QStringLiteral("DELETE FROM messages"));
    ok(db_.batchInsertMessages(batch));
    if (!change.isEmpty()) sql(change);
    // Around the sizes of the runs: one row, the smallest run, a full run,
    // the limit reached with a run or just after one, and past every row.
    for (int limit : {1, 8, 9, 32, 33, 57, 64, 65, 99, 100, 101, 500}) {
      const auto expected = sortedMessageRows(rows(query.arg(limit)));
      ASSERT_TRUE(expected) << name;
      const auto read = ok(db_.getLatestMessages(QStringLiteral("s1"), limit));
      ASSERT_EQ(read.size(), size_t(std::min(limit, 100))) << name << " " << limit;
      EXPECT_EQ(read, expected.value()) << name << " " << limit;
    }
  }
  sql(QStringLiteral("DELETE FROM messages"));
  ok(db_.batchInsertMessages(batch));
  const auto newest = ok(db_.getLatestMessages(QStringLiteral("s1"), 70));
  ASSERT_EQ(newest.size(), 70u);
  EXPECT_EQ(newest.front()["msg_id"], "31");
  EXPECT_EQ(newest.back()["msg_id"], "100");
}

// Rows handed over in runs are maps already, with created_at in ms, when a
// later row breaks the order; the sort must see them as stored, since small
// times in seconds would otherwise be turned into ms a second time.
TEST_F(StoreOperationsTest, LatestReadsSortRunsHandedOverAsStoredWhenALaterRowBreaksTheOrder) {
  std::vector<Json> batch;
  for (int i = 1; i <= 100; ++i) batch.push_back(message(std::to_string(i).c_str(), 1700000000000 + i));
  ok(db_.batchInsertMessages(batch));
  // Times an older client wrote in seconds (the store's own writes give ms).
  sql(QStringLiteral("UPDATE messages SET created_at = CAST(msg_id AS INTEGER)"));
  const QString query = QStringLiteral(
      "SELECT * FROM messages WHERE session_id = 's1' AND (msg_type IS NULL OR msg_type != 4) "
      "ORDER BY created_at DESC, msg_id COLLATE MSGID DESC LIMIT 100");
  // An id stored as a blob breaks the plain order (the sort reads it as text).
  for (const char* breaking : {"20", "1"}) {
    sql(QStringLiteral("UPDATE messages SET msg_id = CAST(msg_id AS TEXT)"));
    sql(QStringLiteral("UPDATE messages SET msg_id = CAST(msg_id AS BLOB) WHERE msg_id = '%1'")
            .arg(QLatin1String(breaking)));
    const auto expected = sortedMessageRows(rows(query));
    ASSERT_TRUE(expected) << breaking;
    const auto read = ok(db_.getLatestMessages(QStringLiteral("s1"), 100));
    EXPECT_EQ(read, expected.value()) << breaking;
    ASSERT_EQ(read.size(), 100u);
    EXPECT_EQ(read.front()["created_at"], 1000) << breaking;
    EXPECT_EQ(read.back()["created_at"], 100000) << breaking;
  }
}

TEST_F(StoreOperationsTest, MaxInboxSeqIsZeroWhenEmptyOrUnreadable) {
  EXPECT_EQ(ok(db_.getMaxInboxSeq()), 0);
  ok(db_.batchInsertMessages({message("1", 1, {{"inbox_seq", 41}}), message("2", 2, {{"inbox_seq", 9}})}));
  EXPECT_EQ(ok(db_.getMaxInboxSeq()), 41);

  test::LogCapture log;
  sql(QStringLiteral("INSERT INTO messages (msg_id, inbox_seq) VALUES ('x', 'zz')"));  // TEXT sorts above integers
  EXPECT_EQ(ok(db_.getMaxInboxSeq()), 0);
  EXPECT_TRUE(
      log.contains(QStringLiteral("LocalDb getMaxInboxSeq parse error: messages.max_seq expects integer number")));
}

TEST_F(StoreOperationsTest, SessionActivityOnlyMovesForward) {
  sql(QStringLiteral(
      "INSERT INTO sessions (session_id, updated_at, last_message_time) VALUES ('s1', 1700000000000, NULL)"));
  ok(db_.bumpSessionActivity(QStringLiteral(" s1 "), 1700000100));  // seconds
  auto s = rows(QStringLiteral("SELECT updated_at, last_message_time FROM sessions"));
  EXPECT_EQ(s[0]["updated_at"], 1700000100000LL);
  EXPECT_EQ(s[0]["last_message_time"], 1700000100000LL);

  for (qint64 older : {qint64(1600000000000), qint64(0), qint64(-4)})
    ok(db_.bumpSessionActivity(QStringLiteral("s1"), older));
  ok(db_.bumpSessionActivity(QStringLiteral("missing"), 1800000000000));
  s = rows(QStringLiteral("SELECT session_id, updated_at FROM sessions"));
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]["updated_at"], 1700000100000LL);
}

TEST_F(StoreOperationsTest, ReleasingTheCacheFreesItsPagesAndLaterReadsSeeEveryRowAsStored) {
  std::vector<Json> batch;
  for (int i = 0; i < 2000; ++i)
    batch.push_back(
        message(std::to_string(i + 1).c_str(), 1700000000000 + i, {{"content", std::string(400, char('a' + i % 26))}}));
  ok(db_.batchInsertMessages(std::move(batch)));
  const auto cached = [&] { return ok(db_.withDatabase<qint64>([](SqliteDatabase& db) { return db.cacheBytes(); })); };
  const auto stored = [&] {
    QStringList out;
    for (const Json& r : rows(QStringLiteral("SELECT msg_id, content FROM messages ORDER BY created_at")))
      out << QString::fromStdString(r["msg_id"].get<std::string>() + r["content"].get<std::string>());
    return out;
  };
  const QStringList before = stored();
  ASSERT_EQ(before.size(), 2000);
  const qint64 held = cached();
  ASSERT_GT(held, 500 * 1024);  // the rows' pages, read above

  const qint64 freed = ok(db_.releaseCacheMemory());
  EXPECT_GT(freed, held / 2);
  EXPECT_LT(cached(), held / 4);
  EXPECT_EQ(stored(), before);
  EXPECT_GT(cached(), held / 2);  // read again, from the file

  // No user's store open: nothing to release, and no failure.
  ok(db_.switchUserNamespace(std::nullopt));
  EXPECT_TRUE(QCoro::waitFor(db_.releaseCacheMemory()).isNone());
}

TEST(SessionRowTest, RowFormKeepsColumnsConvertsFlagsAndSeconds) {
  auto row = toSessionRow(Json{{"session_id", "s"},
                               {"is_pinned", true},
                               {"pinned_at", 12},
                               {"friend_pinned_at", 12},
                               {"updated_at", nullptr},
                               {"unread_count", "3"},
                               {"is_visitor", true},
                               {"x", 1}});
  ASSERT_TRUE(row.ok());
  EXPECT_EQ(*row, (Json{{"session_id", "s"},
                        {"is_pinned", 1},
                        {"pinned_at", 12000},
                        {"friend_pinned_at", 12},
                        {"updated_at", nullptr},
                        {"unread_count", 3}}));
  EXPECT_EQ(toSessionRow(Json{{"peer_type", "agent"}}).error(),
            QStringLiteral("sessions.peer_type expects integer number, got String"));
}

TEST(ChangeBusTest, EventsCarryTheirSessionAndReachOnlyCurrentListeners) {
  LocalStoreChangeBus bus;
  std::vector<MessageModel> stored = messagesOf(messageRows({
      Json{{"msg_id", "1"}, {"session_id", "a"}, {"created_at", 1700000000}},
      Json{{"msg_id", "2"}, {"session_id", "b"}, {"created_at", 1700000000500}},
      Json{{"msg_id", "3"}, {"session_id", "a"}, {"created_at", 1700000000900}},
  }));
  const auto events = insertedEventsBySession(std::move(stored));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].sid, QStringLiteral("a"));
  EXPECT_EQ(events[0].msgIds, (QStringList{"1", "3"}));
  EXPECT_EQ(events[0].maxTs, 1700000000900LL);
  EXPECT_EQ(events[1].sid, QStringLiteral("b"));
  EXPECT_EQ(events[1].messages.size(), 1u);
  EXPECT_EQ(describeChange(events[0]), QStringLiteral("LocalMessagesInserted(sid=a, count=2, maxTs=1700000000900)"));

  bus.publish(events[0]);  // nobody listens yet: gone
  QSignalSpy spy(&bus, &LocalStoreChangeBus::changed);
  bus.publish(LocalMessageUpdated{QStringLiteral("b"), QStringLiteral("2"), std::nullopt, QStringLiteral("c-1"),
                                  1700000000000});
  bus.publish(LocalMessageRevoked{QStringLiteral("a"), QStringLiteral("3")});
  bus.close();
  bus.publish(events[1]);
  ASSERT_EQ(spy.count(), 2);
  const auto updated = spy.at(0).at(0).value<LocalStoreChange>();
  EXPECT_EQ(sessionIdOf(updated), QStringLiteral("b"));
  EXPECT_EQ(describeChange(updated), QStringLiteral("LocalMessageUpdated(sid=b, msgId=2)"));
  EXPECT_EQ(std::get<LocalMessageUpdated>(updated).clientMsgId, QStringLiteral("c-1"));
  const auto revoked = spy.at(1).at(0).value<LocalStoreChange>();
  EXPECT_EQ(describeChange(revoked), QStringLiteral("LocalMessageRevoked(sid=a, msgId=3)"));
}
