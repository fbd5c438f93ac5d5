/*
 * Checks reading message history at three levels: turning a reply body into a page, asking the
 * development server for pages, and paging through the local store by time and id. The server
 * tests script an answer for the history route, run the call to its end and then look at the
 * request that was sent or at what the store holds. A scripted answer stays in force for repeated
 * calls until another replaces it, which the walk test relies on. Failures are expected as codes
 * or flags in the result, never as exceptions.
 */
#include "SendTestFixture.h"
#include "im/store/LocalStoreChangeBus.h"

using namespace nolu;
using nolu::test::SendEndToEnd;

namespace {

class HistoryReadsTest : public SendEndToEnd {
 protected:
  // Blocks until the coroutine is done, so the request is already recorded when the caller looks
  // at it.
  HistoryPage fetch(std::optional<QString> beforeId, int limit, const QString& sessionId) {
    return QCoro::waitFor(history().fetchHistory(std::move(beforeId), limit, sessionId));
  }
  // Sees just the latest history request, so it has to be read before the next fetch.
  QString sentQuery(const char* key) {
    return server_->lastRequest(QStringLiteral("/messages/history")).queryValue(QString::fromUtf8(key));
  }
  // Keeps the order of the rows, so comparing the result also checks sorting.
  static QStringList ids(const std::vector<Json>& rows) {
    QStringList out;
    for (const Json& r : rows) out.append(QString::fromStdString(r["msg_id"].get<std::string>()));
    return out;
  }
};

}  // namespace

TEST_F(HistoryReadsTest, ReplyItemsAreNormalisedAndUnusableOnesSkipped) {
  // Of the five items only 11 and 12 survive: the others are not an object, have no usable time,
  // or are revoked.
  const Json body = Json::parse(R"({"code":0,"data":{"has_more":"true","messages":[
      {"msg_id":" 11 ","sender_id":7,"sender_type":0,"msg_type":0,"content":"a","created_at":1700000000,
       "extra":{"k":1},"visible_to":["5"]},
      "not an object",
      {"msg_id":"12","session_id":" other ","created_at":1700000000123,"quoted_message_id":"11"},
      {"msg_id":"13","created_at":0},
      {"msg_id":"14","created_at":1700000000999,"is_revoked":"1"}]}})");
  const HistoryPage page = MessageHistory::pageFromBody(body, QStringLiteral("s1"));
  EXPECT_EQ(page.code, 0);
  EXPECT_FALSE(page.hasMore);                       // only the boolean true counts
  EXPECT_EQ(page.lastMsgId, QStringLiteral("14"));  // a revoked item still moves the cursor
  ASSERT_EQ(page.messages.size(), 2u);
  // Comparing the dumped text pins the exact set and order of keys. The time in seconds,
  // 1700000000, is multiplied to milliseconds, the numeric sender id becomes text, both zero types
  // become 1, and the missing quote is an explicit null.
  EXPECT_EQ(page.messages[0].dump(),
            R"({"msg_id":"11","session_id":"s1","sender_id":"7","sender_type":1,"msg_type":1,"content":"a",)"
            R"("extra":{"k":1},"quoted_message_id":null,"created_at":1700000000000,"visible_to":["5"]})");
  // An item's own session id, once trimmed, wins over the one that was asked for; 11 had none and
  // got "s1".
  EXPECT_EQ(page.messages[1]["session_id"], "other");
  EXPECT_EQ(page.messages[1]["created_at"], 1700000000123LL);
  EXPECT_EQ(page.messages[1]["quoted_message_id"], "11");

  // A server code passes through unchanged, but a success code whose data is not an object becomes
  // 50001.
  EXPECT_EQ(MessageHistory::pageFromBody(Json::parse(R"({"code":10005})"), "s1").code, 10005);
  EXPECT_EQ(MessageHistory::pageFromBody(Json::parse(R"({"code":0,"data":[]})"), "s1").code, 50001);
}

TEST_F(HistoryReadsTest, RequestsAreClampedAndFailuresBecomeCodes) {
  // Three real messages, so that posted[2] is a cursor with older messages behind it.
  const QStringList posted = [&] {
    QStringList out;
    for (int i = 0; i < 3; ++i)
      out.append(text(msg().postMessage(session_, bob_, 1, QStringLiteral("h%1").arg(i))["msg_id"]));
    return out;
  }();
  struct Case {
    std::optional<QString> before;
    int limit;
    // Left without characters when the expected cursor is posted[2], an id known only at run time;
    // the check below then compares with that.
    const char* sentBefore;
    const char* sentLimit;
  } cases[] = {
      {std::nullopt, 0, "0", "20"},
      {QStringLiteral(" 0 "), 500, "0", "100"},
      {QString(), 5, "0", "5"},
      {posted[2], 1, "", "1"},
  };
  for (const Case& c : cases) {
    // The session id is padded on purpose; the query must carry it trimmed.
    const HistoryPage page = fetch(c.before, c.limit, QStringLiteral(" %1 ").arg(session_));
    EXPECT_EQ(page.code, 0);
    EXPECT_EQ(sentQuery("before_id"), c.sentBefore[0] ? QString::fromUtf8(c.sentBefore) : posted[2]);
    EXPECT_EQ(sentQuery("limit"), QString::fromUtf8(c.sentLimit));
    EXPECT_EQ(sentQuery("session_id"), session_);
  }
  // Newest first from the server, before the given id.
  EXPECT_EQ(ids(fetch(posted[2], 1, session_).messages), QStringList{posted[1]});

  // A blank session id gets its own code, distinct from those of the failures below.
  EXPECT_EQ(fetch(std::nullopt, 20, QStringLiteral("  ")).code, 10003);
  // A code in the body wins over the HTTP status: 500 with 777 gives 777. Without a body the
  // status decides, so 404 gives 4004. An unreadable answer or a dropped connection gives 50001.
  struct Failure {
    const char* name;
    std::function<void()> script;
    qint64 code;
  } failures[] = {
      {"server code on 200",
       [&] { server_->overrideRoute("/messages/history", dev::DevHttpResponse::json(200, R"({"code":10005})")); },
       10005},
      {"404 without body", [&] { server_->overrideRoute("/messages/history", dev::DevHttpResponse::json(404, "")); },
       4004},
      {"403 without body", [&] { server_->overrideRoute("/messages/history", dev::DevHttpResponse::json(403, "")); },
       4003},
      {"code in an error body",
       [&] { server_->overrideRoute("/messages/history", dev::DevHttpResponse::json(500, R"({"code":777})")); }, 777},
      {"not JSON", [&] { server_->overrideRoute("/messages/history", dev::DevHttpResponse::json(200, "<html>")); },
       50001},
      {"connection dropped", [&] { server_->dropRoute("/messages/history"); }, 50001},
  };
  for (const Failure& f : failures) {
    f.script();
    const HistoryPage page = fetch(std::nullopt, 20, session_);
    EXPECT_EQ(page.code, f.code) << f.name;
    EXPECT_TRUE(page.messages.empty()) << f.name;
    EXPECT_FALSE(page.hasMore) << f.name;
  }
}

TEST_F(HistoryReadsTest, WalkStepsPastEmptyPagesAndStopsOnARepeatedCursor) {
  // The single item is revoked, so the page has no messages but still moves the cursor to m9. The
  // second call asks before m9, gets m9 again and ends the walk after two calls, although has_more
  // is still true; without that stop it would ask forever.
  server_->overrideRoute(
      "/messages/history",
      dev::DevHttpResponse::json(
          200, R"({"code":0,"data":{"has_more":true,"messages":[{"msg_id":"m9","created_at":5,"is_revoked":true}]}})"));
  const auto outcome = QCoro::waitFor(history().fetchRemoteHistoryWindow(session_, 40));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->hasMore);
  EXPECT_FALSE(outcome->failed);
  EXPECT_EQ(server_->callCount("/messages/history"), 2);
  EXPECT_EQ(sentQuery("before_id"), QStringLiteral("m9"));

  // Nothing runs without a session id or a limit.
  EXPECT_FALSE(QCoro::waitFor(history().fetchRemoteHistoryWindow(QStringLiteral(" "), 40)).has_value());
  EXPECT_FALSE(QCoro::waitFor(history().fetchRemoteHistoryWindow(session_, 0)).has_value());

  // A failed call is reported as such and stores nothing.
  server_->overrideRoute("/messages/history", dev::DevHttpResponse::json(200, R"({"code":4003})"));
  // Unlike the refused walks above, this one ran, so there is an outcome and its failed flag tells
  // what happened.
  const auto failed = QCoro::waitFor(history().fetchRemoteHistoryWindow(session_, 40));
  ASSERT_TRUE(failed.has_value());
  EXPECT_TRUE(failed->failed);
  EXPECT_TRUE(storedMessages(session_).empty());
}

TEST_F(HistoryReadsTest, AWalkWhoseServiceWentStoresAndAnnouncesNothing) {
  server_->overrideRoute(
      "/messages/history",
      dev::DevHttpResponse::json(200, R"({"code":0,"data":{"has_more":false,"messages":[{"msg_id":"m9","created_at":5,)"
                                      R"("sender_id":"10002","content":"late page"}]}})"));
  // Counts every kind of store change, not just inserted messages.
  int announced = 0;
  QObject receiver;
  QObject::connect(&db_->changes(), &LocalStoreChangeBus::changed, &receiver,
                   [&](const LocalStoreChange&) { ++announced; });
  // Started but not awaited: no event loop turns before the reset below, so the reply cannot be
  // handled while the service still exists.
  QCoro::Task<std::optional<RemoteHistoryOutcome>> walk = history().fetchRemoteHistoryWindow(session_, 40);
  // The service (and its history feature) goes while the page is on its way;
  // the store stays.
  im_.reset();
  // Turns the event loop so that the late reply can arrive, and checks for completion without
  // consuming the task, which is moved out on the next line.
  ASSERT_TRUE(QTest::qWaitFor([&] { return walk.isReady(); }, kWaitMs));
  EXPECT_FALSE(QCoro::waitFor(std::move(walk)).has_value());
  EXPECT_TRUE(storedMessages(session_).empty());
  EXPECT_EQ(announced, 0);
}

TEST_F(HistoryReadsTest, KeysetPagesOfTheStore) {
  // A whole number of seconds, so the cursor divided by 1000 further down loses nothing: t + 3000
  // becomes 1700000003.
  const qint64 t = 1'700'000'000'000;  // times in ms; small values would read as seconds
  std::vector<Json> rows;
  // m2 and m3 share a time, so a cursor between them works only if the id breaks the tie.
  for (const auto& [id, at] : std::vector<std::pair<const char*, qint64>>{
           {"m1", t + 1000}, {"m2", t + 3000}, {"m3", t + 3000}, {"m4", t + 4000}, {"m5", t + 5000}}) {
    rows.push_back({{"msg_id", id}, {"session_id", "k1"}, {"sender_id", "7"}, {"content", "c"}, {"created_at", at}});
  }
  // Must come before x1 is added, while the last row is still m5.
  rows.back()["msg_type"] = 4;  // a streamed placeholder is never paged
  // Its time falls between m1 and m2, so it would show up in the pages of k1 if the session were
  // not filtered.
  rows.push_back({{"msg_id", "x1"}, {"session_id", "k2"}, {"content", "c"}, {"created_at", t + 2000}});
  ASSERT_TRUE(QCoro::waitFor(db_->batchInsertMessages(rows)).hasValue());
  // A store failure becomes an empty list here and so fails the comparison with the expected ids.
  auto ok = [](auto task) { return QCoro::waitFor(std::move(task)).valueOr({}); };
  // The cursor row m3 is left out, while m2 counts as before it by id despite the equal time.
  // Pages come oldest first in both directions.
  EXPECT_EQ(ids(ok(db_->getMessagesBefore("k1", t + 3000, "m3", 2))), (QStringList{"m1", "m2"}));
  EXPECT_EQ(ids(ok(db_->getMessagesBefore("k1", t + 9000, "m9", 10))), (QStringList{"m1", "m2", "m3", "m4"}));
  // A cursor time in seconds reads as milliseconds.
  EXPECT_EQ(ids(ok(db_->getMessagesAfter("k1", (t + 3000) / 1000, "m2", 10))), (QStringList{"m3", "m4"}));
  // From time zero with a limit of 1, the page holds the oldest row.
  EXPECT_EQ(ids(ok(db_->getMessagesAfter("k1", 0, "", 1))), (QStringList{"m1"}));
  // Two layers: the store's result, and inside it an optional that is empty when no row has the
  // id.
  const auto one = QCoro::waitFor(db_->getMessageByMsgId("m2")).valueOr({});
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ((*one)["created_at"], t + 3000);
  EXPECT_FALSE(QCoro::waitFor(db_->getMessageByMsgId("nope")).valueOr({}).has_value());
}
