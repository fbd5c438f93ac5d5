// The sync and inbound roads against the development back end: a client
// ImService with the sync features over a SQLite file in a temporary folder,
// talking to the dev server's real WebSocket; time moves only on the manual
// clock.
#include "core/Clock.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonText.h"
#include "im/ImService.h"
#include "im/PlainMessagingDeps.h"
#include "im/inbound/InboundMessages.h"
#include "im/inbound/SessionEvents.h"
#include "im/packets/ImFrame.h"
#include "im/readstate/ReadStates.h"
#include "im/send/SendRoad.h"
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
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <algorithm>
#include <optional>
#include <random>

using namespace nolu;
using nolu::dev::DevMessaging;
using nolu::dev::DevServer;

namespace {

constexpr int kSyncWaitMs = 10000;
constexpr qint64 kJitterMs = 123;

std::string str(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : "";
}

class SyncEndToEndTest : public test::SignedInClient {
 protected:
  void SetUp() override {
    // Every server time is a new millisecond: message order never ties.
    ASSERT_NO_FATAL_FAILURE(startServer([this] { return ++serverNowMs_; }));
    msg().setDemoAgentEnabled(false);
    bob_ = server_->addUser("bob", "bob pass");
    carol_ = server_->addUser("carol", "carol pass");
    ASSERT_FALSE(alice_.isEmpty());
    ASSERT_TRUE(QCoro::waitFor(db_.switchUserNamespace(alice_)).hasValue());
    QObject::connect(&db_.changes(), &LocalStoreChangeBus::changed, &receiver_, [this](const LocalStoreChange& change) {
      if (const auto* inserted = std::get_if<LocalMessagesInserted>(&change)) {
        for (const QString& id : inserted->msgIds) announced_.append(id);
      }
    });
    makeService();
  }

  void makeService() {
    im_ = assembleImService(signedInDeps(QStringLiteral("windows_sync-test"), kJitterMs),
                            plainMessagingDeps(db_, clock_, &prefs_));
  }

  InboxCursors& cursors() { return im_->features().cursors; }
  SessionList& list() { return im_->features().sessions; }
  ReadStates& reads() { return im_->features().reads; }
  SessionEvents& events() { return im_->features().events; }

  // Connects and waits until the post-auth steps have asked for the missed
  // messages (the pull_sync step runs after every awaited step before it).
  void connectAndSync() {
    const int pullsBefore = int(ims().receivedOf("pull_sync").size());
    im_->connectTo(server_->imUrl());
    ASSERT_TRUE(QTest::qWaitFor([&] { return im_->stage() == ImConnectionStage::connected; }, kSyncWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ims().receivedOf("pull_sync").size() > pullsBefore; }, kSyncWaitMs));
  }

  void goOffline() {
    im_->disconnect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !msg().hasUser(alice_) || !ims().isOnline(alice_); }, kSyncWaitMs));
  }

  QString lastPullSince() {
    const QList<QByteArray> pulls = ims().receivedOf("pull_sync");
    if (pulls.isEmpty()) return QString();
    const Json frame = Json::parse(pulls.last().toStdString());
    EXPECT_FALSE(frame.contains("seq"));
    return QString::fromStdString(str(frame["payload"], "last_inbox_seq"));
  }

  QStringList ackedIds() {
    QStringList ids;
    for (const QByteArray& f : ims().receivedOf("push_ack")) {
      ids << QString::fromStdString(str(Json::parse(f.toStdString())["payload"], "msg_id"));
    }
    return ids;
  }

  void sql(const QString& statement) { exec(statement); }

  QStringList storedIds() {
    QStringList ids;
    for (const Json& r : rows(QStringLiteral("SELECT msg_id FROM messages ORDER BY msg_id"))) {
      ids.append(QString::fromStdString(str(r, "msg_id")));
    }
    return ids;
  }

  qint64 storedUnread(const QString& sid) {
    const auto found = rows(QStringLiteral("SELECT unread_count FROM sessions WHERE session_id = '%1'").arg(sid));
    return found.empty() ? -1 : found[0]["unread_count"].get<qint64>();
  }

  qint64 listUnread(const QString& sid) {
    const auto entry = list().findSession(sid);
    return entry ? entry->unread_count : -1;
  }

  QString post(const QString& sid, const QString& from, const QString& text, int senderType = 1) {
    const Json m = msg().postMessage(sid, from, senderType, text);
    return QString::fromStdString(str(m, "msg_id"));
  }

  // 500 messages from bob in 20 group sessions while alice is away, then a
  // reconnect. With a seed, the link drops three times during the sync: when
  // the server gets a chosen pull_sync (its answer is lost) or once a chosen
  // number of messages is stored. Ends with every message stored exactly once
  // and the server's unread counts in the store and the session list.
  void offlineBurstThenSync(std::optional<unsigned> seed) {
    QStringList sids;
    for (int i = 0; i < 20; ++i) sids << msg().createSession("group", {alice_, bob_}, QStringLiteral("g%1").arg(i));
    primeWithOneMessage(sids[0]);
    goOffline();
    std::mt19937 rng(seed.value_or(0));
    msg().setPullSyncPageSize(seed ? 15 + int(rng() % 50) : 50);
    QStringList expected = storedIds();
    for (int n = 0; n < 500; ++n) expected << post(sids[n % 20], bob_, QStringLiteral("m%1").arg(n));
    // At each drop a new message arrives too: pushed on the link that is
    // about to go, or waiting for the next one.
    auto postLive = [&] {
      expected << post(sids[int(rng() % 20)], bob_, QStringLiteral("live %1").arg(expected.size()));
    };

    std::vector<int> dropAtStored;
    std::vector<int> dropAtPull;
    for (int i = 0; seed && i < 3; ++i) {
      if (rng() % 2) {
        dropAtStored.push_back(1 + int(rng() % 499));
      } else {
        dropAtPull.push_back(1 + int(rng() % 8));
      }
    }
    std::sort(dropAtStored.begin(), dropAtStored.end());
    std::sort(dropAtPull.begin(), dropAtPull.end());
    int pulls = 0;
    QObject dropper;
    QObject::connect(&ims(), &dev::ImSocketServer::frameReceived, &dropper, [&](const QString& cmd) {
      if (cmd != QLatin1String("pull_sync")) return;
      ++pulls;
      if (!dropAtPull.empty() && pulls == dropAtPull.front()) {
        dropAtPull.erase(dropAtPull.begin());
        postLive();
        ims().dropConnections();
      }
    });
    auto storedCount = [&] { return int(QSet<QString>(announced_.begin(), announced_.end()).size()); };
    auto settled = [&] {
      if (storedCount() != expected.size() || list().sessions().size() != sids.size()) return false;
      for (const QString& sid : sids) {
        if (listUnread(sid) != msg().unreadCount(alice_, sid)) return false;
      }
      return true;
    };

    im_->connectTo(server_->imUrl());
    QElapsedTimer elapsed;
    elapsed.start();
    while (!settled() && elapsed.elapsed() < 60000) {
      const bool woke = QTest::qWaitFor(
          [&] {
            return settled() || im_->isReconnectScheduled() ||
                   (!dropAtStored.empty() && storedCount() >= dropAtStored.front());
          },
          kSyncWaitMs);
      ASSERT_TRUE(woke) << "stuck: stored " << storedCount() << " stage " << int(im_->stage());
      if (!dropAtStored.empty() && storedCount() >= dropAtStored.front()) {
        dropAtStored.erase(dropAtStored.begin());
        postLive();
        ims().dropConnections();
      }
      if (im_->isReconnectScheduled()) clock_.advance(1000 + kJitterMs);
    }
    ASSERT_TRUE(settled()) << "stored " << storedCount();
    expected.sort();
    EXPECT_EQ(storedIds(), expected);  // the store's msg_id is unique: equal lists mean each exactly once
    for (const QString& sid : sids) {
      EXPECT_EQ(storedUnread(sid), msg().unreadCount(alice_, sid)) << sid.toStdString();
    }
    EXPECT_GE(msg().unreadCount(alice_, sids[0]), 26);
    EXPECT_EQ(cursors().inboxSeqCursor(), msg().latestInboxSeq(alice_));
  }

  // Makes every insert into messages fail until allowInserts().
  void failInserts() {
    sql(
        QStringLiteral("CREATE TRIGGER fail_inserts BEFORE INSERT ON messages BEGIN "
                       "SELECT RAISE(ABORT, 'disk is full'); END"));
  }
  void allowInserts() { sql(QStringLiteral("DROP TRIGGER fail_inserts")); }

  // One message while online so that the store is not empty (a fresh store
  // starts at the server's latest inbox sequence and skips the history).
  QString primeWithOneMessage(const QString& sid) {
    connectAndSync();
    const QString id = post(sid, bob_, QStringLiteral("hello"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return announced_.contains(id) && !ims().receivedOf("push_ack").isEmpty(); },
                                kSyncWaitMs));
    return id;
  }

  QObject receiver_;
  QStringList announced_;
  qint64 serverNowMs_ = 1'760'000'000'000;
  QString bob_;
  QString carol_;
};

TEST_F(SyncEndToEndTest, FreshStoreStartsAtTheServersLatestInboxSeq) {
  const QString sid = msg().createSession("private", {alice_, bob_});
  for (int i = 0; i < 30; ++i) post(sid, bob_, QStringLiteral("old %1").arg(i));
  ASSERT_EQ(msg().latestInboxSeq(alice_), 30);

  connectAndSync();
  EXPECT_EQ(lastPullSince(), "30");
  EXPECT_EQ(cursors().inboxSeqCursor(), 30);
  EXPECT_EQ(cursors().bootstrapInboxFloor(), 30);
  EXPECT_EQ(prefs_.getInt("inbox_seq_cursor_" + alice_).value_or(0), 30);
  EXPECT_EQ(prefs_.getInt("bootstrap_inbox_seq_floor_" + alice_).value_or(0), 30);

  const QString fresh = post(sid, bob_, QStringLiteral("new"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cursors().inboxSeqCursor() == 31; }, kSyncWaitMs));
  EXPECT_EQ(storedIds(), QStringList{fresh});  // the 30 older ones stay on the server
  // The server's count (its snapshot said 30) plus the new message.
  ASSERT_EQ(msg().unreadCount(alice_, sid), 31);
  EXPECT_EQ(listUnread(sid), 31);
  EXPECT_EQ(storedUnread(sid), 31);
}

TEST_F(SyncEndToEndTest, GapInPushedInboxSeqPullsFromTheStoredCursor) {
  const QString sid = msg().createSession("private", {alice_, bob_});
  const QString first = primeWithOneMessage(sid);
  ASSERT_EQ(cursors().inboxSeqCursor(), 1);

  test::LogCapture log;
  msg().setPushHeld(alice_, true);
  const QString missed = post(sid, bob_, QStringLiteral("not pushed"));
  msg().setPushHeld(alice_, false);
  const int pulls = int(ims().receivedOf("pull_sync").size());
  const QString third = post(sid, bob_, QStringLiteral("pushed after a gap"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return announced_.contains(third); }, kSyncWaitMs));
  EXPECT_TRUE(log.contains("⚠️ inbox_seq gap detected: prev=1 incoming=3"));

  // The pull waits for the 2 s throttle (the post-auth pull was just sent).
  EXPECT_EQ(ims().receivedOf("pull_sync").size(), pulls);
  clock_.advance(InboxCursors::kPullSyncThrottleMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return announced_.contains(missed); }, kSyncWaitMs));
  EXPECT_EQ(lastPullSince(), "1");
  EXPECT_EQ(cursors().inboxSeqCursor(), 3);
  QStringList expected{first, missed, third};
  expected.sort();
  EXPECT_EQ(storedIds(), expected);
  ASSERT_TRUE(QTest::qWaitFor([&] { return listUnread(sid) == 3; }, kSyncWaitMs));
  EXPECT_EQ(storedUnread(sid), 3);
}

// The pull that a gap asked for is answered on a link that drops: the next
// link asks for the gap again, although the cursor already stands past it.
TEST_F(SyncEndToEndTest, GapPullLostWithTheLinkIsAskedForAgainAfterReconnect) {
  const QString sid = msg().createSession("private", {alice_, bob_});
  primeWithOneMessage(sid);
  msg().setPushHeld(alice_, true);
  const QString missed = post(sid, bob_, QStringLiteral("not pushed"));
  msg().setPushHeld(alice_, false);
  const QString third = post(sid, bob_, QStringLiteral("pushed after a gap"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return announced_.contains(third); }, kSyncWaitMs));
  ASSERT_EQ(cursors().inboxSeqCursor(), 3);

  bool dropped = false;
  QObject dropper;
  QObject::connect(&ims(), &dev::ImSocketServer::frameReceived, &dropper, [&](const QString& cmd) {
    if (cmd != QLatin1String("pull_sync") || dropped) return;
    dropped = true;
    ims().dropConnections();  // the answer is lost
  });
  clock_.advance(InboxCursors::kPullSyncThrottleMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dropped && im_->isReconnectScheduled(); }, kSyncWaitMs));
  EXPECT_EQ(lastPullSince(), "1");
  clock_.advance(1000 + kJitterMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return announced_.contains(missed); }, kSyncWaitMs));
  EXPECT_EQ(lastPullSince(), "1");
  EXPECT_EQ(storedIds().size(), 3);
  EXPECT_EQ(cursors().inboxSeqCursor(), 3);
}

// Pushes that arrive back to back share one store transaction; each is still
// stored, counted, announced and acknowledged once, and a count that the
// server sends after them wins.
TEST_F(SyncEndToEndTest, BurstOfPushesIsStoredCountedAndAcknowledgedOnce) {
  const QString chat = msg().createSession("private", {alice_, bob_});
  const QString team = msg().createSession("group", {alice_, bob_, carol_}, "team");
  QStringList expected{primeWithOneMessage(chat)};
  for (int i = 0; i < 150; ++i) {
    expected << (i % 3 ? post(chat, bob_, QStringLiteral("c%1").arg(i))
                       : post(team, carol_, QStringLiteral("t%1").arg(i)));
  }
  const Json read = {{"session_id", chat.toStdString()}, {"unread_count", 0}};
  ims().push(dev::ImSocketServer::frame(QStringLiteral("unread_sync"), 1, read));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ackedIds().size() >= expected.size(); }, kSyncWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return listUnread(chat) == 0; }, kSyncWaitMs));

  expected.sort();
  QStringList acked = ackedIds();
  acked.sort();
  EXPECT_EQ(acked, expected);
  EXPECT_EQ(storedIds(), expected);
  QStringList announced = announced_;
  announced.sort();
  EXPECT_EQ(announced, expected);
  EXPECT_EQ(cursors().inboxSeqCursor(), msg().latestInboxSeq(alice_));
  EXPECT_EQ(listUnread(team), 50);
  EXPECT_EQ(storedUnread(team), 50);
  EXPECT_EQ(storedUnread(chat), 0);
  EXPECT_EQ(list().findSession(team)->last_message, "t147");
  EXPECT_EQ(list().findSession(chat)->last_message, "c149");
  EXPECT_EQ(list().sessions()[0].session_id, chat);
}

TEST_F(SyncEndToEndTest, PagedPullWithSnapshotFillsRowsUnreadCountsAndOrder) {
  const QString chat = msg().createSession("private", {alice_, bob_});
  const QString team = msg().createSession("group", {alice_, bob_, carol_}, "team");
  primeWithOneMessage(chat);
  goOffline();
  msg().setPullSyncPageSize(4);
  for (int i = 0; i < 5; ++i) post(chat, bob_, QStringLiteral("chat %1").arg(i));
  for (int i = 0; i < 3; ++i) post(team, carol_, QStringLiteral("team %1").arg(i));
  const QList<QByteArray> pullsBefore = ims().receivedOf("pull_sync");

  connectAndSync();
  ASSERT_TRUE(QTest::qWaitFor([&] { return storedIds().size() == 9 && listUnread(team) == 3; }, kSyncWaitMs));
  QStringList sinces;
  for (const QByteArray& f : ims().receivedOf("pull_sync").mid(pullsBefore.size())) {
    sinces << QString::fromStdString(str(Json::parse(f.toStdString())["payload"], "last_inbox_seq"));
  }
  EXPECT_EQ(sinces, (QStringList{"1", "5"}));  // pages 2-5 and 6-9
  EXPECT_EQ(cursors().inboxSeqCursor(), 9);
  EXPECT_EQ(listUnread(chat), 6);
  EXPECT_EQ(storedUnread(chat), msg().unreadCount(alice_, chat));
  EXPECT_EQ(storedUnread(team), 3);
  ASSERT_EQ(list().sessions().size(), 2);
  EXPECT_EQ(list().sessions()[0].session_id, team);  // newest message first
  EXPECT_EQ(list().sessions()[0].last_message, "team 2");
  EXPECT_EQ(list().sessions()[1].last_message, "chat 4");
}

// A push that lands between two pages carries the cursor past the pages not
// fetched yet; the next page still follows the previous one.
TEST_F(SyncEndToEndTest, PushBetweenPagesDoesNotSkipThePagesLeft) {
  const QString sid = msg().createSession("private", {alice_, bob_});
  primeWithOneMessage(sid);
  goOffline();
  msg().setPullSyncPageSize(4);
  QStringList expected = storedIds();
  for (int i = 0; i < 8; ++i) expected << post(sid, bob_, QStringLiteral("away %1").arg(i));
  QString live;
  QObject poster;
  QObject::connect(&ims(), &dev::ImSocketServer::frameReceived, &poster, [&](const QString& cmd) {
    // Pushed before the first page is answered.
    if (cmd == QLatin1String("pull_sync") && live.isEmpty()) live = post(sid, bob_, QStringLiteral("live"));
  });
  connectAndSync();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !live.isEmpty() && storedIds().size() == 10; }, kSyncWaitMs))
      << storedIds().size();
  expected << live;
  expected.sort();
  EXPECT_EQ(storedIds(), expected);
  ASSERT_TRUE(QTest::qWaitFor([&] { return listUnread(sid) == msg().unreadCount(alice_, sid); }, kSyncWaitMs));
  EXPECT_EQ(listUnread(sid), 10);
}

TEST_F(SyncEndToEndTest, CursorMovesOnlyAfterThePulledRowsAreStored) {
  const QString sid = msg().createSession("private", {alice_, bob_});
  primeWithOneMessage(sid);
  goOffline();
  for (int i = 0; i < 3; ++i) post(sid, bob_, QStringLiteral("while away %1").arg(i));

  test::LogCapture log;
  failInserts();
  connectAndSync();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return log.contains("DB write error op=batchInsertMessages(pull_sync_resp) err=step: disk is full"); },
      kSyncWaitMs));
  EXPECT_EQ(cursors().inboxSeqCursor(), 1);
  EXPECT_EQ(announced_.size(), 1);  // nothing announced of the failed page

  allowInserts();
  const int pulls = int(ims().receivedOf("pull_sync").size());
  clock_.advance(InboxCursors::kPullSyncThrottleMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cursors().inboxSeqCursor() == 4; }, kSyncWaitMs));
  EXPECT_EQ(ims().receivedOf("pull_sync").size(), pulls + 1);
  EXPECT_EQ(lastPullSince(), "1");
  EXPECT_EQ(storedIds().size(), 4);
}

// A pushed message whose insert fails is neither acknowledged nor announced,
// and the cursor stays: the next pull brings it back.
TEST_F(SyncEndToEndTest, PushThatFailsToStoreIsNotAcknowledgedAndComesBackByPull) {
  const QString sid = msg().createSession("private", {alice_, bob_});
  primeWithOneMessage(sid);
  ims().clearReceived();
  test::LogCapture log;
  failInserts();
  const QString lost = post(sid, bob_, QStringLiteral("lost on the first try"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return log.contains("DB write error op=batchInsertMessages(push_msg) err=step: disk is full"); },
      kSyncWaitMs))
      << log.lines().join("\n").toStdString();
  allowInserts();
  const QString next = post(sid, bob_, QStringLiteral("next"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return announced_.contains(next); }, kSyncWaitMs));

  ASSERT_TRUE(QTest::qWaitFor([&] { return !ackedIds().isEmpty(); }, kSyncWaitMs));
  EXPECT_EQ(ackedIds(), QStringList{next});
  EXPECT_FALSE(announced_.contains(lost));
  EXPECT_TRUE(log.contains("⚠️ inbox_seq gap detected: prev=1 incoming=3"));

  clock_.advance(InboxCursors::kPullSyncThrottleMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return announced_.contains(lost); }, kSyncWaitMs));
  EXPECT_EQ(storedIds().size(), 3);
  EXPECT_EQ(announced_.count(lost), 1);
}

// A burst longer than one transaction is stored in several, in arrival
// order; only what a committed transaction holds is announced, acknowledged
// and passed by the cursor. A revocation waiting on the busy store holds the
// main chain, so the whole burst queues behind it and the cut falls exactly
// at the batch size.
TEST_F(SyncEndToEndTest, BurstSplitAcrossTransactionsAcknowledgesOnlyWhatWasCommitted) {
  const QString sid = msg().createSession("group", {alice_, bob_}, "team");
  const QString first = primeWithOneMessage(sid);
  ims().clearReceived();
  // The tail's transaction fails as a whole.
  sql(
      QStringLiteral("CREATE TRIGGER fail_tail BEFORE INSERT ON messages WHEN NEW.content LIKE 'tail%' BEGIN "
                     "SELECT RAISE(ABORT, 'disk is full'); END"));
  test::HeldStoreWorker held(db_, kSyncWaitMs);
  ASSERT_TRUE(held.holding());
  const Json revoke = {{"session_id", sid.toStdString()}, {"msg_id", "no-such-message"}};
  ims().push(dev::ImSocketServer::frame(QStringLiteral("push_revoke"), 1, revoke));

  constexpr int kHead = int(InboundMessages::kMaxPushBatch);  // one full batch
  constexpr int kTail = 40;
  QStringList head;
  QStringList tail;
  for (int i = 0; i < kHead; ++i) head << post(sid, bob_, QStringLiteral("m%1").arg(i));
  for (int i = 0; i < kTail; ++i) tail << post(sid, bob_, QStringLiteral("tail%1").arg(i));
  InboundRouter& router = im_->router();
  ASSERT_TRUE(QTest::qWaitFor([&] { return router.queuedCount() == kHead + kTail; }, 60000)) << router.queuedCount();
  test::LogCapture log;
  held.release();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return log.contains("DB write error op=batchInsertMessages(push_msg) err=step: disk is full"); },
      kSyncWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ackedIds().size() >= kHead; }, kSyncWaitMs));

  EXPECT_EQ(ackedIds(), head);  // in arrival order, the failed tail not at all
  EXPECT_EQ(announced_, QStringList{first} + head);
  EXPECT_EQ(storedIds().size(), kHead + 1);
  EXPECT_EQ(cursors().inboxSeqCursor(), msg().latestInboxSeq(alice_) - kTail);
  EXPECT_EQ(listUnread(sid), kHead + 1);
  EXPECT_EQ(list().findSession(sid)->last_message, QStringLiteral("m%1").arg(kHead - 1));

  // Once the store takes rows again, the next push shows the gap and the
  // pull brings the tail, each message once.
  sql(QStringLiteral("DROP TRIGGER fail_tail"));
  const QString next = post(sid, bob_, QStringLiteral("next"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return announced_.contains(next); }, kSyncWaitMs));
  clock_.advance(InboxCursors::kPullSyncThrottleMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return announced_.contains(tail.last()); }, kSyncWaitMs));
  EXPECT_EQ(storedIds().size(), kHead + kTail + 2);
  for (const QString& id : tail) EXPECT_EQ(announced_.count(id), 1) << id.toStdString();
}

// A store that hangs costs each inbound packet at most the 6 s guard; the
// main chain goes on.
TEST_F(SyncEndToEndTest, HungStoreWriteDoesNotStallTheMainChain) {
  const QString team = msg().createSession("group", {alice_, bob_}, "team");
  const QString chat = msg().createSession("private", {alice_, carol_});
  primeWithOneMessage(team);
  post(chat, carol_, QStringLiteral("unread here"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return listUnread(chat) == 1; }, kSyncWaitMs));

  test::LogCapture log;
  test::HeldStoreWorker held(db_, kSyncWaitMs);
  ASSERT_TRUE(held.holding());

  msg().addMember(team, carol_);  // session_member_changed: the system row's write hangs
  ASSERT_TRUE(QTest::qWaitFor([&] { return events().memberChangeVersion(team) == 1; }, kSyncWaitMs));
  const Json unreadSync = {{"session_id", chat.toStdString()}, {"unread_count", 0}};
  ims().push(dev::ImSocketServer::frame(QStringLiteral("unread_sync"), 1, unreadSync));
  clock_.advance(6000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return listUnread(chat) == 0; }, kSyncWaitMs));
  EXPECT_TRUE(log.contains("⚠️ DB write timeout op=upsertMessage("));
  held.release();
}

TEST_F(SyncEndToEndTest, SessionReadBacksOffUntilTheServerAcknowledges) {
  const QString sid = msg().createSession("private", {alice_, bob_});
  const QString id = primeWithOneMessage(sid);
  ims().ignoreRequests(QStringLiteral("session_read"));
  auto sent = [&] { return int(ims().receivedOf("session_read").size()); };

  reads().queueSessionRead(sid, id);  // the link is up: sent at once
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent() == 1; }, kSyncWaitMs));
  const Json first = Json::parse(ims().receivedOf("session_read")[0].toStdString());
  EXPECT_EQ(first["payload"], (Json{{"session_id", sid.toStdString()}, {"last_read_msg_id", id.toStdString()}}));
  EXPECT_EQ(prefs_.getString("pending_read_states_" + alice_).value_or(QString()),
            QStringLiteral("{\"%1\":\"%2\"}").arg(sid, id));

  // 1, 2, 4, 8, 16 s, then 30 s for every later attempt, each plus the send
  // time modulo 300 ms.
  qint64 sentAt = clock_.nowMs();
  const qint64 backoff[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
  for (int i = 0; i < 7; ++i) {
    const qint64 due = sentAt + backoff[i] + sentAt % 300;
    EXPECT_EQ(reads().pendingReadStates().at(sid).nextAttemptAtMs, due) << i;
    clock_.advance(due - 1 - clock_.nowMs());
    EXPECT_EQ(reads().pendingReadStates().at(sid).attempts, i + 1) << i;
    clock_.advance(1);
    EXPECT_EQ(reads().pendingReadStates().at(sid).attempts, i + 2) << i;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sent() == i + 2 && im_->lastPongAtMs() >= clock_.nowMs() - 30000; }, kSyncWaitMs));
    sentAt = due;
  }

  const Json ack = {{"session_id", sid.toStdString()}, {"code", 0}, {"last_read_msg_id", ""}};
  ims().push(dev::ImSocketServer::frame(QStringLiteral("session_read_ack"), 1, ack));
  ASSERT_TRUE(QTest::qWaitFor([&] { return reads().pendingReadStates().empty(); }, kSyncWaitMs));
  EXPECT_FALSE(reads().hasPendingReadFlushTimer());
  EXPECT_FALSE(prefs_.contains("pending_read_states_" + alice_));
}

TEST_F(SyncEndToEndTest, ReadOnAnotherDeviceClearsTheUnreadCount) {
  const QString sid = msg().createSession("private", {alice_, bob_});
  primeWithOneMessage(sid);
  post(sid, bob_, QStringLiteral("two"));
  const QString last = post(sid, bob_, QStringLiteral("three"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return listUnread(sid) == 3; }, kSyncWaitMs));

  // Alice's phone reads the session.
  QWebSocket phone;
  QList<Json> phoneFrames;
  QObject::connect(&phone, &QWebSocket::textMessageReceived,
                   [&](const QString& text) { phoneFrames.append(Json::parse(text.toStdString())); });
  phone.open(QUrl(server_->imUrl()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return phone.state() == QAbstractSocket::ConnectedState; }, kSyncWaitMs));
  const Json grant = Json::parse(server_->issueSessionFor("alice").toStdString());
  const Json auth = {
      {"cmd", "auth"},
      {"seq", 1},
      {"payload", {{"token", str(grant, "access_token")}, {"device_id", "ios_phone"}, {"platform", "ios"}}}};
  phone.sendTextMessage(QString::fromStdString(auth.dump()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !phoneFrames.isEmpty(); }, kSyncWaitMs));
  const Json read = {{"cmd", "session_read"},
                     {"seq", 2},
                     {"payload", {{"session_id", sid.toStdString()}, {"last_read_msg_id", last.toStdString()}}}};
  phone.sendTextMessage(QString::fromStdString(read.dump()));

  ASSERT_TRUE(QTest::qWaitFor([&] { return listUnread(sid) == 0; }, kSyncWaitMs));
  EXPECT_EQ(reads().readerLastRead(sid, alice_), last);
  EXPECT_EQ(reads().readReceiptVersion(sid), 1);
  EXPECT_EQ(storedUnread(sid), 0);
}

TEST_F(SyncEndToEndTest, UnreadSyncAppliesTheServersCountUnderLocalOverrides) {
  const QString sid = msg().createSession("private", {alice_, bob_});
  primeWithOneMessage(sid);
  auto unreadSync = [&](const QString& session, qint64 count) {
    const Json payload = {{"session_id", session.toStdString()}, {"unread_count", count}};
    ims().push(dev::ImSocketServer::frame(QStringLiteral("unread_sync"), 1, payload));
  };
  struct Case {
    const char* what;
    std::optional<qint64> localOverride;
    qint64 serverCount;
    qint64 shown;
    bool overrideKept;
  };
  const Case cases[] = {
      {"plain count", std::nullopt, 4, 4, false},
      {"local read wins", 0, 5, 0, true},
      {"negative counts as zero and clears the override", 0, -3, 0, false},
      {"marked unread wins", 1, 7, 1, true},
      {"zero clears the override", 1, 0, 0, false},
  };
  // Frames of the main chain are handled in order: a count for another
  // session shows that the case's frames are done.
  const QString other = msg().createSession("private", {alice_, carol_});
  post(other, carol_, QStringLiteral("hi"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return listUnread(other) == 1; }, kSyncWaitMs));
  qint64 barrier = 100;
  for (const Case& c : cases) {
    reads().removeLocalUnread(sid);
    if (c.localOverride) reads().setLocalUnread(sid, *c.localOverride);
    unreadSync(sid, c.serverCount);
    unreadSync(other, ++barrier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listUnread(other) == barrier; }, kSyncWaitMs)) << c.what;
    EXPECT_EQ(listUnread(sid), c.shown) << c.what;
    EXPECT_EQ(reads().localUnread(sid).has_value(), c.overrideKept) << c.what;
    EXPECT_EQ(storedUnread(sid), c.shown) << c.what;
  }
}

TEST_F(SyncEndToEndTest, MemberChangesAddSystemRowsAndRemovalOfTheUserEndsTheSession) {
  const QString team = msg().createSession("group", {alice_, bob_}, "team");
  primeWithOneMessage(team);
  auto systemRows = [&] {
    QStringList texts;
    for (const Json& r : rows(QStringLiteral("SELECT content, msg_type, sender_id FROM messages WHERE msg_id LIKE "
                                             "'sys_evt_%' ORDER BY created_at"))) {
      EXPECT_EQ(r["msg_type"], 3);
      EXPECT_EQ(r["sender_id"], "0");
      texts << QString::fromStdString(str(r, "content"));
    }
    return texts;
  };
  msg().addMember(team, carol_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return systemRows().size() == 1; }, kSyncWaitMs));
  msg().removeMember(team, carol_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return systemRows().size() == 2; }, kSyncWaitMs));
  EXPECT_EQ(systemRows(), (QStringList{i18n("chat_system_member_added"), i18n("chat_system_member_removed")}));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return list().findSession(team) && list().findSession(team)->last_message == i18n("chat_system_member_removed");
      },
      kSyncWaitMs));
  EXPECT_EQ(events().memberChangeVersion(team), 2);

  msg().removeMember(team, alice_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list().findSession(team); }, kSyncWaitMs));
  EXPECT_EQ(events().sessionGoneReason(team), "removed");
  EXPECT_TRUE(reads().isSessionDeleted(team));
  EXPECT_TRUE(rows(QStringLiteral("SELECT msg_id FROM messages WHERE session_id = '%1'").arg(team)).empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ims().receivedOf("session_history_reset").isEmpty(); }, kSyncWaitMs));
}

TEST_F(SyncEndToEndTest, PushesThatAreNotStoredStillMoveTheCursorAndAreAcknowledged) {
  const QString sid = msg().createSession("private", {alice_, bob_});
  const QString first = primeWithOneMessage(sid);
  reads().markDeleted(sid, 1'760'000'500'000);  // cleared after the first message
  ims().clearReceived();
  auto pushed = [&](qint64 seq, Json payload) {
    payload["inbox_seq"] = seq;
    ims().push(dev::ImSocketServer::frame(QStringLiteral("push_msg"), seq, payload));
  };
  const Json base = {{"session_id", sid.toStdString()},
                     {"sender_id", bob_.toStdString()},
                     {"sender_type", 1},
                     {"msg_type", 1},
                     {"content", "x"}};
  Json noSession = base;
  noSession.erase("session_id");
  noSession["msg_id"] = "9000001";
  Json beforeClearing = base;
  beforeClearing["msg_id"] = "9000002";
  beforeClearing["created_at"] = 1'760'000'400;  // seconds: before the mark
  Json revoke = base;
  revoke["msg_id"] = first.toStdString();
  revoke["created_at"] = 1'760'000'600'000;
  revoke["is_revoked"] = "1";
  Json afterClearing = base;
  afterClearing["msg_id"] = "9000003";
  afterClearing["created_at"] = 1'760'000'700'000;
  pushed(2, noSession);
  pushed(3, beforeClearing);
  pushed(4, revoke);
  pushed(5, afterClearing);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ackedIds().size() == 4; }, kSyncWaitMs));
  EXPECT_EQ(ackedIds(), (QStringList{"9000001", "9000002", first, "9000003"}));
  EXPECT_EQ(cursors().inboxSeqCursor(), 5);
  EXPECT_EQ(storedIds(), QStringList{"9000003"});  // the revoked copy is gone, the others never stored
  EXPECT_FALSE(reads().isSessionDeleted(sid));     // a newer message brings the session back
}

// The user deletes a session's local history while a message of it is on its
// way to the store: a push whose row is queued before the delete, a sync page
// whose row would be queued after it (it waits for a read first), and the
// user's own message sent just before (offline, so that no server copy comes
// back). The store's worker is held so that the order is the same on every
// run.
TEST_F(SyncEndToEndTest, DeletingTheHistoryWhileAMessageIsBeingStoredLeavesNoRowAndNoEntry) {
  enum class Way { push, syncPage, ownMessage };
  const QString pushed = msg().createSession("private", {alice_, bob_});
  const QString synced = msg().createSession("group", {alice_, bob_}, QStringLiteral("synced"));
  const QString sent = msg().createSession("group", {alice_, bob_}, QStringLiteral("sent"));
  primeWithOneMessage(pushed);
  for (const QString& sid : {synced, sent}) {
    const QString id = post(sid, bob_, QStringLiteral("hello again"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return announced_.contains(id) && list().findSession(sid); }, kSyncWaitMs));
  }
  ASSERT_TRUE(list().findSession(pushed));
  InboundMessages& inbound = im_->features().inbound;
  // Sent a minute before the delete.
  auto lateRow = [&](const QString& sid, const char* id) {
    return Json{{"msg_id", id},
                {"session_id", sid.toStdString()},
                {"sender_id", bob_.toStdString()},
                {"sender_type", 1},
                {"msg_type", 1},
                {"content", "late"},
                {"created_at", clock_.nowMs() - 60'000},
                {"inbox_seq", cursors().inboxSeqCursor() + 1}};
  };
  const Way ways[] = {Way::push, Way::syncPage, Way::ownMessage};
  for (const Way way : ways) {
    SCOPED_TRACE(way == Way::push ? "push" : way == Way::syncPage ? "sync page" : "own message");
    const QString sid = way == Way::push ? pushed : way == Way::syncPage ? synced : sent;
    if (way == Way::ownMessage) goOffline();
    test::HeldStoreWorker held(db_, kSyncWaitMs);
    ASSERT_TRUE(held.holding());
    QCoro::Task<> delivered =
        way == Way::push ? inbound.onPushMsg(lateRow(sid, "9100001"))
        : way == Way::syncPage
            ? inbound.onPullSyncResp(Json{{"messages", Json::array({lateRow(sid, "9100002")})}, {"has_more", false}})
            : [](SendRoad& road, QString id) -> QCoro::Task<> {
      // Awaited through a named task: a temporary in the await trips the compiler.
      auto task = road.sendTextMessage({.content = QStringLiteral("mine"), .sessionId = std::move(id)});
      co_await std::move(task);
    }(im_->features().sendRoad, sid);
    QCoro::Task<> reset = events().resetSessionHistory(sid);
    held.release();
    QCoro::waitFor(std::move(delivered));
    QCoro::waitFor(std::move(reset));
    QCoreApplication::processEvents();

    EXPECT_TRUE(rows(QStringLiteral("SELECT msg_id FROM messages WHERE session_id = '%1'").arg(sid)).empty());
    EXPECT_EQ(storedUnread(sid), -1) << "no session row";
    EXPECT_FALSE(list().findSession(sid));
    EXPECT_TRUE(reads().isSessionDeleted(sid));
  }
}

TEST_F(SyncEndToEndTest, AccessRevokedDropsTheSessionButKeepsItsMessages) {
  const QString sid = msg().createSession("private", {alice_, bob_});
  const QString first = primeWithOneMessage(sid);
  const Json payload = {{"session_id", sid.toStdString()}};
  ims().push(dev::ImSocketServer::frame(QStringLiteral("session_access_revoked"), 1, payload));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list().findSession(sid); }, kSyncWaitMs));
  EXPECT_EQ(events().sessionGoneReason(sid), "revoked");
  EXPECT_TRUE(reads().isSessionRevoked(sid));
  EXPECT_EQ(storedUnread(sid), -1);  // no row
  EXPECT_EQ(storedIds(), QStringList{first});
  EXPECT_TRUE(prefs_.contains("revoked_sessions_" + alice_));
}

TEST_F(SyncEndToEndTest, OfflineFiveHundredMessagesInTwentySessionsArriveExactlyOnce) {
  offlineBurstThenSync(std::nullopt);
}

class SyncDroppedLinkTest : public SyncEndToEndTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(SyncDroppedLinkTest, LinkDroppedDuringTheOfflineSyncStillEndsWithEachMessageOnce) {
  offlineBurstThenSync(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncDroppedLinkTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

}  // namespace
