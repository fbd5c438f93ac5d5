// What a hostile or broken server can send on the IM link, against the sync
// features over a SQLite file in a temporary folder and the development back
// end's real WebSocket: deep nesting inside fields, bad rows in a batch,
// extreme cursors, huge frames and texts. Each costs only itself; the link
// stays usable and the good messages are stored.
#include "core/Clock.h"
#include "core/json/JsonLimits.h"
#include "core/json/JsonText.h"
#include "core/json/MessageValueReaders.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/PlainMessagingDeps.h"
#include "im/inbound/InboundMessages.h"
#include "im/records/ArrivalBookkeeping.h"
#include "im/records/InboundRowCheck.h"
#include "im/records/MessageModel.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"
#include "im/store/LocalStoreChangeBus.h"
#include "im/sync/InboxCursors.h"

#include "DevServer.h"
#include "HeldStoreWorker.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "SignedInClient.h"
#include "support/platform/FakePreferenceStore.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <limits>
#include <random>

using namespace nolu;
using nolu::dev::DevServer;

namespace {

constexpr int kWaitMs = 10000;
constexpr qint64 kMaxSeq = std::numeric_limits<qint64>::max();

std::string deepList(int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); }

class HostileInboundTest : public test::SignedInClient {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startServer());
    msg().setDemoAgentEnabled(false);
    ASSERT_TRUE(QCoro::waitFor(db_.switchUserNamespace(alice_)).hasValue());
    QObject::connect(&db_.changes(), &LocalStoreChangeBus::changed, &receiver_, [this](const LocalStoreChange& change) {
      if (const auto* inserted = std::get_if<LocalMessagesInserted>(&change)) {
        for (const QString& id : inserted->msgIds) announced_.append(id);
      }
    });
    im_ = assembleImService(signedInDeps(QStringLiteral("windows_hostile-test")),
                            plainMessagingDeps(db_, clock_, &prefs_));
  }

  InboxCursors& cursors() { return im_->features().cursors; }

  void connectAndSync() {
    const int pullsBefore = int(ims().receivedOf("pull_sync").size());
    im_->connectTo(server_->imUrl());
    ASSERT_TRUE(QTest::qWaitFor([&] { return im_->stage() == ImConnectionStage::connected; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ims().receivedOf("pull_sync").size() > pullsBefore; }, kWaitMs));
  }

  // A message map as the server writes it.
  Json message(const std::string& id, qint64 seq, const std::string& content = "hi") const {
    return Json{{"msg_id", id},
                {"session_id", "s1"},
                {"sender_id", "bob"},
                {"sender_type", 1},
                {"msg_type", 1},
                {"content", content},
                {"created_at", 1'760'000'000'000},
                {"inbox_seq", seq},
                {"session_type", "private"}};
  }
  void push(const Json& payload) { ims().push(dev::ImSocketServer::frame(QStringLiteral("push_msg"), 1, payload)); }
  void pullPage(const std::vector<Json>& rows, bool hasMore = false) {
    ims().push(dev::ImSocketServer::frame(QStringLiteral("pull_sync_resp"), nullptr,
                                          Json{{"messages", rows}, {"has_more", hasMore}}));
  }

  QStringList ackedIds() {
    QStringList ids;
    for (const QByteArray& f : ims().receivedOf("push_ack")) {
      ids << QString::fromStdString(Json::parse(f.toStdString())["payload"]["msg_id"].get<std::string>());
    }
    return ids;
  }

  QStringList storedIds() {
    QStringList ids;
    for (const Json& r : rows(QStringLiteral("SELECT msg_id FROM messages ORDER BY msg_id"))) {
      ids.append(QString::fromStdString(r["msg_id"].get<std::string>()));
    }
    return ids;
  }
  bool stored(const QString& id) { return announced_.contains(id); }

  QString lastPullSince() {
    const QList<QByteArray> pulls = ims().receivedOf("pull_sync");
    if (pulls.isEmpty()) return QString();
    return QString::fromStdString(
        Json::parse(pulls.last().toStdString())["payload"]["last_inbox_seq"].get<std::string>());
  }

  // Waits for the marker message pushed after the shapes under test: the
  // chain has handled everything before it.
  void pushMarkerAndWait(const std::string& id, qint64 seq) {
    push(message(id, seq));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(QString::fromStdString(id)); }, kWaitMs))
        << "stage " << int(im_->stage());
  }

  QObject receiver_;
  QStringList announced_;
};

// visible_to holding a JSON text nested 100,000 deep used to overflow the
// stack while it was decoded; now the map is refused (without its text in
// the log), acknowledged so that the server stops resending it, and the
// same shape in a pulled page costs only its row.
TEST_F(HostileInboundTest, DeeplyNestedTextInAFieldIsDroppedWithoutCrashing) {
  const std::string nested = deepList(100000);
  Json row = message("1001", 1);
  row["visible_to"] = nested;
  EXPECT_FALSE(MessageModel::fromJson(row));
  EXPECT_FALSE(MessageModel::fromJson(row).error().contains(QLatin1Char('[')));
  EXPECT_TRUE(messageRowProblem(row).has_value());

  connectAndSync();
  test::LogCapture log;
  push(row);
  pushMarkerAndWait("1002", 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ackedIds().contains(QStringLiteral("1001")); }, kWaitMs));
  EXPECT_FALSE(stored(QStringLiteral("1001")));

  Json pulled = message("1003", 3);
  pulled["visible_to"] = nested;
  pullPage({pulled, message("1004", 4)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return stored(QStringLiteral("1004")); }, kWaitMs));
  EXPECT_EQ(storedIds(), QStringList({"1002", "1004"}));
  EXPECT_EQ(cursors().inboxSeqCursor(), 4);
  EXPECT_FALSE(log.contains(QStringLiteral("[[[["))) << "the hostile text stays out of the log";
  EXPECT_EQ(im_->stage(), ImConnectionStage::connected);
}

// One row of a wrong type used to fail its whole page (and the page was
// asked for again every 2 s, for good); now it is dropped and logged, the
// good rows are stored and the cursor moves past it.
TEST_F(HostileInboundTest, OneBadRowInAPulledPageCostsOnlyItself) {
  connectAndSync();
  const int pulls = int(ims().receivedOf("pull_sync").size());
  test::LogCapture log;
  Json wrongType = message("2002", 2);
  wrongType["sender_type"] = "agent";
  Json notAMap = Json::array({1, 2});
  Json longId = message(std::string(300, '9'), 3);
  pullPage({message("2001", 1), wrongType, notAMap, longId, message("2004", 4)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return stored(QStringLiteral("2004")); }, kWaitMs));
  EXPECT_EQ(storedIds(), QStringList({"2001", "2004"}));
  EXPECT_EQ(cursors().inboxSeqCursor(), 4);
  // Each was dropped for its own fault.
  EXPECT_EQ(messageRowProblem(wrongType), QStringLiteral("sender_type is not an integer"));
  EXPECT_EQ(messageRowProblem(notAMap), QStringLiteral("not a map"));
  EXPECT_EQ(messageRowProblem(longId), QStringLiteral("msg_id is longer than 256 bytes"));

  // The page is not asked for again: a ping sent after the throttle came
  // back, so a pull written before it would have reached the server first.
  clock_.advance(3 * InboxCursors::kPullSyncThrottleMs);
  const qint64 pongBefore = im_->lastPongAtMs();
  im_->heartbeatTick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return im_->lastPongAtMs() > pongBefore; }, kWaitMs));
  EXPECT_EQ(ims().receivedOf("pull_sync").size(), pulls);

  // A page of nothing but bad rows still moves the cursor.
  Json bad = message("2005", 5);
  bad["created_at"] = Json::object();
  pullPage({bad});
  ASSERT_TRUE(QTest::qWaitFor([&] { return cursors().inboxSeqCursor() == 5; }, kWaitMs));
}

// A burst of pushes is stored in one transaction; one push with a bad number
// used to fail the batch (nothing acknowledged, everything resent). Now the
// bad one is dropped and acknowledged, the rest stored and acknowledged.
TEST_F(HostileInboundTest, PushBurstWithOneBadNumberStoresTheRest) {
  connectAndSync();
  test::LogCapture log;
  Json bad = message("3002", 2);
  bad["inbox_seq"] = "two";
  Json fraction = message("3003", 3);
  fraction["msg_type"] = 1.5;
  push(message("3001", 1));
  push(bad);
  push(fraction);
  push(message("3004", 4));
  ASSERT_TRUE(QTest::qWaitFor([&] { return stored(QStringLiteral("3004")); }, kWaitMs));
  EXPECT_EQ(storedIds(), QStringList({"3001", "3004"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ackedIds().size() == 4; }, kWaitMs)) << ackedIds().join(',').toStdString();
  EXPECT_EQ(cursors().inboxSeqCursor(), 4);
  EXPECT_EQ(messageRowProblem(bad), QStringLiteral("inbox_seq is not an integer"));
  EXPECT_EQ(messageRowProblem(fraction), QStringLiteral("msg_type is not an integer"));
}

// An inbox_seq of 2^63-1 taken as the cursor would stop every later offline
// fetch. The message is kept, without that number; the cursor stays.
TEST_F(HostileInboundTest, ImplausibleInboxSeqNeverBecomesTheCursor) {
  connectAndSync();
  pushMarkerAndWait("4001", 1);
  ASSERT_EQ(cursors().inboxSeqCursor(), 1);
  test::LogCapture log;
  push(message("4002", kMaxSeq));
  push(message("4003", 1 + kMaxInboxSeqJump + 1));  // a jump far beyond the cursor
  pullPage({message("4004", kMaxSeq - 1), message("4005", 2)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return stored(QStringLiteral("4005")); }, kWaitMs));
  EXPECT_EQ(storedIds(), QStringList({"4001", "4002", "4003", "4004", "4005"}));
  EXPECT_EQ(cursors().inboxSeqCursor(), 2);
  EXPECT_EQ(rows(QStringLiteral("SELECT MAX(inbox_seq) AS m FROM messages"))[0]["m"], 2);

  // The cursor itself refuses such a jump from any road, and the next pull
  // asks from where it stands.
  cursors().advanceInboxCursor(kMaxSeq);
  EXPECT_EQ(cursors().inboxSeqCursor(), 2);
  clock_.advance(InboxCursors::kPullSyncThrottleMs);
  cursors().requestPullSync();
  ASSERT_TRUE(QTest::qWaitFor([&] { return lastPullSince() == QStringLiteral("2"); }, kWaitMs));
}

// A frame over the link's limit closes the link before its payload is read
// (no gigabyte of memory for a 200 MB frame); the link comes back, and an
// over-long text under the limit is cut to what a sender can write.
TEST_F(HostileInboundTest, HugeFrameClosesTheLinkWhichComesBackAndLongTextsAreCut) {
  connectAndSync();
  test::LogCapture log;
  push(message("5001", 1, std::string(kMaxInboundFrameBytes + 1024, 'x')));
  ASSERT_TRUE(QTest::qWaitFor([&] { return im_->isReconnectScheduled(); }, kWaitMs));
  clock_.advance(1000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return im_->stage() == ImConnectionStage::connected; }, kWaitMs));
  EXPECT_FALSE(stored(QStringLiteral("5001")));

  std::string longText;
  for (int i = 0; i < kMaxMessageContentCodePoints + 500; ++i) longText += i % 2 ? "a" : "中";
  pushMarkerAndWait("5002", 2);
  push(message("5003", 3, longText));
  ASSERT_TRUE(QTest::qWaitFor([&] { return stored(QStringLiteral("5003")); }, kWaitMs));
  const Json row = rows(QStringLiteral("SELECT content FROM messages WHERE msg_id = '5003'"))[0];
  const QString content = QString::fromStdString(row["content"].get<std::string>());
  EXPECT_EQ(content.size(), kMaxMessageContentCodePoints);  // every character here is one UTF-16 unit
  EXPECT_TRUE(longText.starts_with(row["content"].get<std::string>()));
}

// Generated hostile frames of every shape above, mixed with good pushes: no
// crash, the link stays up and every good message is stored once.
TEST_F(HostileInboundTest, FuzzedHostileFramesKeepTheLinkAndStoreTheGoodMessages) {
  connectAndSync();
  std::mt19937 rng(11);
  QStringList good;
  qint64 seq = 0;
  auto manyKeys = [](int n) {
    std::string text = R"({"cmd":"push_msg","seq":1,"payload":{)";
    for (int i = 0; i < n; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    return text + R"("msg_id":"x"}})";
  };
  for (int round = 0; round < 40; ++round) {
    switch (rng() % 7) {
      case 0: {
        Json row = message("f" + std::to_string(round), ++seq);
        row["visible_to"] = deepList(1000 + int(rng() % 50000));
        push(row);
        break;
      }
      case 1:
        ims().push(QByteArray::fromStdString(manyKeys(kMaxJsonObjectMembers + 1 + int(rng() % 20000))));
        break;
      case 2: {
        Json bad = message("b" + std::to_string(round), ++seq);
        bad[rng() % 2 ? "sender_type" : "created_at"] = Json::array({1});
        pullPage({message("p" + std::to_string(round), ++seq), bad});
        good << QStringLiteral("p%1").arg(round);
        break;
      }
      case 3:
        push(message("e" + std::to_string(round), rng() % 2 ? kMaxSeq : -5));
        good << QStringLiteral("e%1").arg(round);
        break;
      case 4:
        ims().push(
            QByteArray::fromStdString(R"({"cmd":"pull_sync_resp","payload":{"messages":)" + deepList(600) + "}}"));
        break;
      default:
        push(message("g" + std::to_string(round), ++seq, std::string(1 + rng() % 3000, 'y')));
        good << QStringLiteral("g%1").arg(round);
        break;
    }
  }
  pushMarkerAndWait("end", ++seq);
  good << QStringLiteral("end");
  for (const QString& id : good) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored(id); }, kWaitMs)) << id.toStdString();
    EXPECT_EQ(announced_.count(id), 1) << id.toStdString();
  }
  EXPECT_EQ(im_->stage(), ImConnectionStage::connected);
  EXPECT_GE(cursors().inboxSeqCursor(), 1);
  EXPECT_LE(cursors().inboxSeqCursor(), seq);
}

}  // namespace

// A push whose row the store writes while this thread is busy for longer
// than the store's time limit is still acknowledged, once, when the thread
// comes back: the client holds the message, so the server must not send it
// again. The time limit running out first used to drop the acknowledgement.
TEST_F(HostileInboundTest, PushWrittenWhileTheThreadStallsIsAcknowledgedOnce) {
  connectAndSync();
  pushMarkerAndWait("5000", 1);  // the sync is done: nothing else waits on the store
  const QString file = ok(db_.withDatabase<QString>([](SqliteDatabase& s) { return s.path(); }));
  test::HeldStoreWorker held(db_);
  ASSERT_TRUE(held.holding());
  Json stalled = message("5001", 2);
  stalled["sender_id"] = "carol";
  push(stalled);
  // The push is read (its sender seen) and, a turn later, its batch queues
  // the insert behind the held worker.
  const auto seen = [&] {
    return im_->features().inbound.senderSeenAt().lastSeen(QStringLiteral("s1"), QStringLiteral("carol"),
                                                           senderKindText(1)) > 0;
  };
  ASSERT_TRUE(QTest::qWaitFor(seen, kWaitMs));
  QTest::qWait(50);
  ASSERT_FALSE(ackedIds().contains(QStringLiteral("5001")));

  // The stall: the worker writes the row while this thread handles no
  // event, and the store's whole time limit passes meanwhile.
  held.letGo();
  auto reader = SqliteDatabase::open(file, SqliteDatabase::Access::ReadOnly);
  const auto written = [&] {
    auto q = reader->prepare(QStringLiteral("SELECT COUNT(*) FROM messages WHERE msg_id = '5001'"));
    return q.step() && q.columnInt64(0) == 1;
  };
  for (int i = 0; i < 1000 && !written(); ++i) QThread::msleep(10);
  ASSERT_TRUE(written());
  QThread::msleep(50);  // the worker hands its result over right after the commit
  clock_.advance(StoreGuard::kDefaultTimeoutMs + 1);

  ASSERT_TRUE(QTest::qWaitFor([&] { return ackedIds().contains(QStringLiteral("5001")); }, kWaitMs));
  EXPECT_EQ(cursors().inboxSeqCursor(), 2);
  EXPECT_TRUE(stored(QStringLiteral("5001")));
  pushMarkerAndWait("5002", 3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ackedIds().contains(QStringLiteral("5002")); }, kWaitMs));
  EXPECT_EQ(ackedIds().count(QStringLiteral("5001")), 1);
}

TEST(SessionIdEdgeTest, OnlyIdsThatCanNameASessionPass) {
  for (const char* good : {"5001", " s1 ", "a b", "a.b", "p_9f3", "\xe4\xbc\x9a\xe8\xaf\x9d"}) {
    EXPECT_TRUE(isWellFormedSessionId(QString::fromUtf8(good))) << good;
  }
  const std::vector<std::string> bad = {
      "",  "  ",    "x\r\nX-Injected: 1", std::string("a\0b", 3), "5001\n", "../../auth/logout", "a/b", "a\\b", "..",
      ".", "x\x7f", "x\xc2\x85",          "x\xe2\x80\xa8"};
  for (const std::string& id : bad) {
    EXPECT_FALSE(isWellFormedSessionId(QString::fromUtf8(id.data(), qsizetype(id.size()))))
        << ::testing::PrintToString(id);
  }
  // Values of a packet: blank and missing ones name no session and are left
  // to their readers; numbers are ids; lists, maps and booleans are refused.
  EXPECT_FALSE(isRefusedSessionIdValue(Json()));
  EXPECT_FALSE(isRefusedSessionIdValue(Json(" ")));
  EXPECT_FALSE(isRefusedSessionIdValue(Json(5001)));
  EXPECT_TRUE(isRefusedSessionIdValue(Json("5001\n")));
  EXPECT_TRUE(isRefusedSessionIdValue(Json(true)));
  EXPECT_TRUE(isRefusedSessionIdValue(Json::array({"s1"})));
}

// Session ids that no session can have (control characters, a NUL, a
// trailing line break, a path) used to become sessions beside the real one:
// rows in the store, entries in the list, counts on the badge. A push naming
// one is acknowledged (the server stops resending it) and dropped; any other
// packet naming one is dropped, and so is such an element of a list.
TEST_F(HostileInboundTest, PacketsNamingImpossibleSessionsMakeNoSessions) {
  connectAndSync();
  const std::vector<std::string> bad = {"x\r\nX-Injected: 1", std::string("a\0b", 3), "5001\n", "../../auth/logout",
                                        "x\xc2\x85"};
  QStringList pushedIds;
  qint64 seq = 0;
  for (const std::string& sid : bad) {
    ++seq;
    Json m = message("60" + std::to_string(seq), seq);
    m["session_id"] = sid;
    pushedIds << QString::fromStdString(m["msg_id"].get<std::string>());
    push(m);
    Json edit = message("61" + std::to_string(seq), 0);
    edit["session_id"] = sid;
    edit.erase("inbox_seq");
    ims().push(dev::ImSocketServer::frame(QStringLiteral("push_edit"), nullptr, edit));
    ims().push(dev::ImSocketServer::frame(QStringLiteral("unread_sync"), nullptr,
                                          Json{{"session_id", sid}, {"unread_count", 7}}));
  }
  Json pulled = message("6100", seq + 1);
  pulled["session_id"] = bad[2];
  pullPage({pulled});
  pushMarkerAndWait("6999", seq + 2);

  for (const QString& id : pushedIds) EXPECT_TRUE(ackedIds().contains(id)) << id.toStdString();
  EXPECT_EQ(cursors().inboxSeqCursor(), seq + 2);
  std::vector<Json> stored = rows(QStringLiteral("SELECT DISTINCT session_id FROM messages"));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["session_id"], "s1");
  stored = rows(QStringLiteral("SELECT session_id FROM sessions"));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["session_id"], "s1");

  // The badge counts what the list shows: one conversation, one message.
  SessionList& list = im_->features().sessions;
  ASSERT_TRUE(QTest::qWaitFor([&] { return list.sessions().size() == 1; }, kWaitMs));
  EXPECT_EQ(list.sessions()[0].session_id, QStringLiteral("s1"));
  qint64 shown = 0;
  for (const SessionModel& s : list.sessions()) shown += s.unread_count;
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(list.totalUnreadUnmuted(), shown);
}

// A message carrying thousands of attachments keeps the first hundred, from
// a push or a pulled page: nothing after the edge (the store, the open
// chat's rows, previews) pays for the rest. A list of 50,000 used to keep
// the UI thread busy for seconds on every later push into the open chat.
TEST_F(HostileInboundTest, AttachmentListsAreCutAtTheEdge) {
  connectAndSync();
  Json list = Json::array();
  for (int i = 0; i < 5000; ++i) {
    list.push_back(Json{{"media_url", "https://files.example/" + std::to_string(i) + ".png"},
                        {"attachment_type", "image"},
                        {"file_name", std::to_string(i) + ".png"}});
  }
  Json pushed = message("7001", 1);
  pushed["extra"] = Json{{"attachments", list}};
  Json pulled = message("7002", 2);
  pulled["extra"] = Json{{"attachments", list}, {"note", "kept"}};
  push(pushed);
  pullPage({pulled});
  pushMarkerAndWait("7003", 3);
  EXPECT_TRUE(ackedIds().contains(QStringLiteral("7001")));
  for (const char* id : {"7001", "7002"}) {
    const std::vector<Json> stored =
        rows(QStringLiteral("SELECT extra FROM messages WHERE msg_id = '%1'").arg(QLatin1String(id)));
    ASSERT_EQ(stored.size(), 1u) << id;
    const Json extra = Json::parse(stored[0]["extra"].get<std::string>());
    ASSERT_EQ(extra["attachments"].size(), kMaxMessageAttachments) << id;
    EXPECT_EQ(extra["attachments"][0]["file_name"], "0.png");
    EXPECT_EQ(extra["attachments"][kMaxMessageAttachments - 1]["file_name"],
              std::to_string(kMaxMessageAttachments - 1) + ".png");
  }
  EXPECT_EQ(Json::parse(rows(QStringLiteral("SELECT extra FROM messages WHERE msg_id = '7002'"))[0]["extra"]
                            .get<std::string>())["note"],
            "kept");
}
