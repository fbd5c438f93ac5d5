#include "im/MessageRows.h"
#include "im/store/LocalStoreChangeBus.h"

#include "SendTestFixture.h"

#include <QAbstractItemModelTester>
#include <set>

using namespace nolu;
using nolu::test::SendEndToEnd;

namespace {

// The signals a list model sent, as short words: "insert 3-3",
// "remove 0-1", "change 2-2", "reset".
class ModelSignals {
 public:
  explicit ModelSignals(QAbstractItemModel* model) {
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &context_,
                     [this](const QModelIndex&, int first, int last) { add("insert", first, last); });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, &context_,
                     [this](const QModelIndex&, int first, int last) { add("remove", first, last); });
    QObject::connect(model, &QAbstractItemModel::rowsMoved, &context_,
                     [this](const QModelIndex&, int first, int last) { add("move", first, last); });
    QObject::connect(model, &QAbstractItemModel::dataChanged, &context_,
                     [this](const QModelIndex& a, const QModelIndex& b) { add("change", a.row(), b.row()); });
    QObject::connect(model, &QAbstractItemModel::modelReset, &context_, [this] { seen_.append("reset"); });
  }
  // What was sent since the last call.
  QStringList take() { return std::exchange(seen_, {}); }

 private:
  void add(const char* what, int first, int last) {
    seen_.append(QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(first).arg(last));
  }
  QObject context_;
  QStringList seen_;
};

class MessageWindowTest : public SendEndToEnd {
 protected:
  void SetUp() override {
    SendEndToEnd::SetUp();
    // Every change the window makes must be a valid model change.
    tester_ = std::make_unique<QAbstractItemModelTester>(window().model(),
                                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  void TearDown() override {
    tester_.reset();
    SendEndToEnd::TearDown();
  }

  // Posts `count` messages of bob's, one second apart; returns their ids.
  QStringList postFromBob(int count, const QString& sessionId) {
    QStringList ids;
    for (int i = 0; i < count; ++i) {
      clock_.advance(1000);
      const Json m = msg().postMessage(sessionId, bob_, 1, QStringLiteral("m%1").arg(i));
      ids.append(text(m["msg_id"]));
    }
    return ids;
  }

  // Stores server messages as the history reads store them.
  void storeCopies(const QString& sessionId, const QStringList& ids) {
    std::vector<Json> items;
    for (const QString& id : ids)
      items.push_back(MessageHistory::normaliseHistoryItem(msg().messageById(id), sessionId));
    ASSERT_TRUE(QCoro::waitFor(db_->batchInsertMessages(items)).hasValue());
  }

  QStringList windowIds() const {
    QStringList ids;
    for (const MessageModel& m : im_->features().window.messageWindow()) ids.append(m.msg_id);
    return ids;
  }

  // The window's invariants: message order, exact id sets, no repeats.
  void expectWindowSound(const char* where) {
    const auto& list = window().messageWindow();
    EXPECT_LE(list.size(), std::size_t(MessageWindow::kWindowCap)) << where;
    QSet<QString> ids;
    for (std::size_t i = 0; i < list.size(); ++i) {
      ids.insert(list[i].msg_id);
      if (i > 0) {
        EXPECT_LE(list[i - 1].compareTo(list[i]), 0) << where << " at " << i;
      }
    }
    EXPECT_EQ(ids.size(), qsizetype(list.size())) << where;
    EXPECT_EQ(ids, window().windowMsgIds()) << where;
  }

  static Json row(const QString& sessionId, const QString& id, qint64 createdAt) {
    return Json{{"msg_id", id.toStdString()},
                {"session_id", sessionId.toStdString()},
                {"sender_id", "7"},
                {"sender_type", 1},
                {"msg_type", 1},
                {"content", "c"},
                {"created_at", createdAt}};
  }

  std::unique_ptr<QAbstractItemModelTester> tester_;

  // What the store announces after it stored the rows.
  void announce(const QString& sessionId, const std::vector<Json>& rows) {
    LocalMessagesInserted event;
    event.sid = sessionId;
    for (const Json& r : rows) {
      event.msgIds.append(QString::fromStdString(r["msg_id"].get<std::string>()));
      // Read as the store reads its rows (an echo's local_seq is its client id).
      if (auto m = storedMessageFrom(storedMessageRecord(r))) event.messages.push_back(std::move(*m));
    }
    db_->changes().publish(event);
  }
};

}  // namespace

TEST_F(MessageWindowTest, EntersWithTheNewestStoredAndPagesThroughTheWholeHistory) {
  const QStringList all = postFromBob(300, session_);
  storeCopies(session_, all.mid(150));
  // No IM link: its pull would store the inbox, while this test pages the
  // history from the store and the REST reads.

  // The newest 120 of the store, before any server call answers.
  enter(session_);
  EXPECT_EQ(windowIds(), all.mid(180));
  EXPECT_TRUE(window().windowHasOlder());
  EXPECT_FALSE(window().windowHasNewer());
  ASSERT_TRUE(window().windowOldestCursor().has_value());
  EXPECT_EQ(window().windowOldestCursor()->msgId, all[180]);
  // The server's newest page merges without doubles.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_->callCount(QStringLiteral("/messages/history")) >= 1; }, kWaitMs));
  QTest::qWait(0);
  expectWindowSound("after the reconcile");
  EXPECT_EQ(windowIds(), all.mid(180));

  // Older pages, from the store and then from the server, to the start.
  for (int page = 0; page < 20 && window().windowHasOlder(); ++page) {
    QCoro::waitFor(window().loadOlderPage());
    expectWindowSound("paging older");
  }
  EXPECT_FALSE(window().windowHasOlder());
  EXPECT_TRUE(window().windowHasNewer());
  EXPECT_EQ(windowIds(), all.mid(0, MessageWindow::kWindowCap));
  EXPECT_EQ(storedMessages(session_).size(), 300u);

  // And back to the newest.
  for (int page = 0; page < 20 && window().windowHasNewer(); ++page) {
    QCoro::waitFor(window().loadNewerPage());
    expectWindowSound("paging newer");
  }
  EXPECT_FALSE(window().windowHasNewer());
  EXPECT_TRUE(window().windowHasOlder());
  EXPECT_EQ(windowIds(), all.mid(100));
}

// Entering a chat reads the stored renders of the window's messages past the
// first 30 (at most 80 of them), so that a restart does not parse them again;
// a short window asks for none. The read starts after the first page's frame
// (no window is shown here: on the next turn).
TEST_F(MessageWindowTest, EnteringPrewarmsTheStoredRendersOfTheWindowPastItsFirstThirty) {
  const QStringList all = postFromBob(150, session_);
  storeCopies(session_, all);
  enter(session_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !prewarms_.empty(); }, 5000));
  QCoreApplication::processEvents();
  ASSERT_EQ(prewarms_.size(), 1u);
  QStringList expected;
  for (int i = 60; i < 150; ++i) expected << QStringLiteral("m%1").arg(i);
  EXPECT_EQ(prewarms_[0].first, expected);
  EXPECT_EQ(prewarms_[0].second, 80);

  const QString small = QStringLiteral("s-small");
  std::vector<Json> rows;
  for (int i = 0; i < 30; ++i) rows.push_back(row(small, QStringLiteral("small-%1").arg(i), 1000 + i));
  ASSERT_TRUE(QCoro::waitFor(db_->batchInsertMessages(rows)).hasValue());
  prewarms_.clear();
  enter(small);
  QTest::qWait(50);
  EXPECT_TRUE(prewarms_.empty());
}

TEST_F(MessageWindowTest, EmptyStoreIsFilledFromTheServer) {
  const QStringList all = postFromBob(30, session_);
  connectLink();
  enter(session_);
  EXPECT_EQ(windowIds(), all);
  EXPECT_FALSE(window().windowHasOlder());
  EXPECT_EQ(window().breadcrumbs().back().data.value(QStringLiteral("phase")), QStringLiteral("backfill_reload"));
  EXPECT_EQ(storedMessages(session_).size(), 30u);
}

TEST_F(MessageWindowTest, StoreWithExactlyOnePageHasNothingOlder) {
  const QStringList all = postFromBob(120, session_);
  storeCopies(session_, all);
  enter(session_);
  EXPECT_EQ(windowIds().size(), 120);
  EXPECT_FALSE(window().windowHasOlder());
}

TEST_F(MessageWindowTest, InsertsAtEitherEndKeepAtMostTwoHundred) {
  struct Case {
    const char* name;
    int start;     // messages in the window
    int inserted;  // new ones
    bool older;    // inserted before the first
    QStringList expectFirstLast;
    bool hasOlder;
    bool hasNewer;
  } cases[] = {
      {"newer at the end", 198, 5, false, {"4", "203"}, true, false},
      {"older at the start", 199, 2, true, {"o2", "198"}, false, true},
  };
  connectLink();
  for (const Case& c : cases) {
    const QString sid = msg().createSession(QStringLiteral("private"), {alice_, bob_});
    enter(sid);  // nothing stored, nothing on the server
    std::vector<Json> rows;
    for (int i = 1; i <= c.start; ++i) rows.push_back(row(sid, QString::number(i), 1'000'000 + i));
    announce(sid, rows);
    ASSERT_EQ(window().messageWindow().size(), std::size_t(c.start)) << c.name;
    rows.clear();
    for (int i = 1; i <= c.inserted; ++i) {
      rows.push_back(c.older ? row(sid, QStringLiteral("o%1").arg(i), 1'000'000 - i)
                             : row(sid, QString::number(c.start + i), 1'000'000 + c.start + i));
    }
    announce(sid, rows);
    EXPECT_EQ(window().messageWindow().size(), 200u) << c.name;
    EXPECT_EQ(window().messageWindow().front().msg_id, c.expectFirstLast[0]) << c.name;
    EXPECT_EQ(window().messageWindow().back().msg_id, c.expectFirstLast[1]) << c.name;
    EXPECT_EQ(window().windowHasOlder(), c.hasOlder) << c.name;
    EXPECT_EQ(window().windowHasNewer(), c.hasNewer) << c.name;
    EXPECT_EQ(window().windowNewestCursor()->msgId, c.expectFirstLast[1]) << c.name;
    expectWindowSound(c.name);
  }
}

// A full window with older messages outside it: a batch that also carries
// old server messages (a pull that re-delivers, a history refresh) keeps
// the window one unbroken run of the newest; the old ones stay for paging.
// A server copy of an own echo, announced by the history with its client
// id, takes the echo's place instead of showing twice.
TEST_F(MessageWindowTest, OldMessagesInABatchNeitherPushOutTheNewestNorLeaveAGap) {
  connectLink();
  const QString sid = msg().createSession(QStringLiteral("private"), {alice_, bob_});
  enter(sid);
  std::vector<Json> rows;
  for (int i = 1; i <= 203; ++i) rows.push_back(row(sid, QString::number(i), 1'000'000 + i));
  announce(sid, rows);
  ASSERT_EQ(window().messageWindow().front().msg_id, QStringLiteral("4"));
  ASSERT_TRUE(window().windowHasOlder());

  announce(sid, {row(sid, QStringLiteral("2"), 1'000'002), row(sid, QStringLiteral("204"), 1'000'204)});
  EXPECT_EQ(window().messageWindow().size(), 200u);
  EXPECT_EQ(window().messageWindow().front().msg_id, QStringLiteral("5"));
  EXPECT_EQ(window().messageWindow().back().msg_id, QStringLiteral("204"));
  EXPECT_FALSE(window().windowHasNewer());
  expectWindowSound("mixed batch");

  Json echo = row(sid, QStringLiteral("temp_c-1"), 1'000'300);
  echo["local_seq"] = "c-1";
  echo["status"] = "sending";
  announce(sid, {echo});
  ASSERT_EQ(window().messageWindow().back().client_msg_id.value_or(QString()), QStringLiteral("c-1"));
  ASSERT_TRUE(QCoro::waitFor(db_->storeHistoryPage(sid, messageRows({row(sid, QStringLiteral("205"), 1'000'301)}),
                                                   {{QStringLiteral("205"), QStringLiteral("c-1")}}))
                  .hasValue());
  EXPECT_EQ(window().messageWindow().size(), 200u);
  EXPECT_EQ(window().messageWindow().back().msg_id, QStringLiteral("205"));
  EXPECT_FALSE(window().windowHasNewer());
  expectWindowSound("history copy of an echo");
}

TEST_F(MessageWindowTest, LeftWindowsAreCachedUpToTheBoundLeastRecentlyUsedFirst) {
  const int sessions = MessageWindow::kWindowCacheCapacity + 1;
  QStringList c{QString()};  // c[i]: the i-th session, from 1
  std::vector<Json> rows;
  for (int i = 1; i <= sessions + 1; ++i) {
    c.append(msg().createSession(QStringLiteral("private"), {alice_, bob_}));
    rows.push_back(row(c[i], QString::number(i), 1000 + i));
  }
  ASSERT_TRUE(QCoro::waitFor(db_->batchInsertMessages(rows)).hasValue());
  connectLink();
  std::vector<MessageModel> shownInC2;
  for (int i = 1; i <= sessions; ++i) {
    enter(c[i]);
    if (i == 2) shownInC2 = window().messageWindow();
    window().leaveSession();
  }
  EXPECT_EQ(window().windowCacheSize(), MessageWindow::kWindowCacheCapacity);
  EXPECT_FALSE(window().hasCachedWindow(c[1]));
  EXPECT_TRUE(window().hasCachedWindow(c[2]));

  // A hit shows the cached messages at once (no frame, no load yet) and
  // takes the entry.
  ModelSignals sent(window().model());
  window().enterSession(c[2]);
  // The previous session's rows go, then the cached ones come, each in one reset.
  EXPECT_EQ(sent.take(), (QStringList{"reset", "reset"}));
  EXPECT_EQ(windowIds(), QStringList{QStringLiteral("2")});
  ASSERT_EQ(window().messageWindow().size(), shownInC2.size());
  for (std::size_t i = 0; i < shownInC2.size(); ++i)
    EXPECT_EQ(window().messageWindow()[i].toMap().dump(), shownInC2[i].toMap().dump());
  EXPECT_FALSE(window().hasCachedWindow(c[2]));
  window().leaveSession();

  // c2 was used last; the next window pushes out c3.
  enter(c[sessions + 1]);
  window().leaveSession();
  EXPECT_EQ(window().windowCacheSize(), MessageWindow::kWindowCacheCapacity);
  EXPECT_TRUE(window().hasCachedWindow(c[2]));
  EXPECT_FALSE(window().hasCachedWindow(c[3]));
}

TEST_F(MessageWindowTest, UpsertMergesCopiesAndKeepsOrder) {
  connectLink();
  enter(session_);
  const QString sid = session_;
  auto model = [sid](const char* id, qint64 at, std::optional<QString> cid = std::nullopt,
                     std::optional<QString> status = std::nullopt) {
    MessageModel m;
    m.msg_id = QString::fromUtf8(id);
    m.session_id = sid;
    m.sender_id = QStringLiteral("me");
    m.sender_type = 1;
    m.msg_type = 1;
    m.content = QStringLiteral("text");
    m.created_at = at;
    m.client_msg_id = std::move(cid);
    m.status = std::move(status);
    return m;
  };
  MessageWindow& w = window();
  // Each copy comes in through the window's one door: the store's announcement.
  const auto put = [this, sid](const MessageModel& m) {
    db_->changes().publish(LocalMessagesInserted{sid, {m.msg_id}, m.created_at, {m}});
  };
  put(model("10", 1000));
  MessageModel echo = model("temp_a", 2000, QStringLiteral("a"), QStringLiteral("sending"));
  echo.extra = Json{{"k", 1}};
  put(echo);
  put(model("30", 3000));

  // A pushed server copy without status: no "sending" inherited, extra kept.
  put(model("20", 2000, QStringLiteral("a")));
  EXPECT_EQ(windowIds(), (QStringList{"10", "20", "30"}));
  EXPECT_FALSE(w.messageWindow()[1].status.has_value());
  EXPECT_EQ(w.messageWindow()[1].extra, (Json{{"k", 1}}));
  EXPECT_FALSE(w.windowMsgIds().contains(QStringLiteral("temp_a")));

  // Found by id (one copy) and by client id (another): one message remains.
  put(model("temp_b", 3500, QStringLiteral("b"), QStringLiteral("sending")));
  put(model("30", 3000, QStringLiteral("b")));
  EXPECT_EQ(windowIds(), (QStringList{"10", "20", "30"}));
  EXPECT_FALSE(w.messageWindow()[2].status.has_value());  // a server id inherits no "sending"
  // A new time moves the message past its neighbour.
  put(model("10", 5000));
  EXPECT_EQ(windowIds(), (QStringList{"20", "30", "10"}));
  expectWindowSound("upserts");
}

// The window keeps its last 100 breadcrumbs in one buffer: the oldest go
// first, and each kept one reads back whole (texts, typed values, time).
TEST_F(MessageWindowTest, TheLastHundredBreadcrumbsAreKeptWholeOldestDroppedFirst) {
  const std::size_t before = window().breadcrumbs().size();
  ASSERT_LT(before, 100u);
  for (int i = 0; i < 130; ++i) {
    clock_.advance(1);
    window().leaveSession(QStringLiteral("left-%1").arg(i));
  }
  const std::vector<WindowBreadcrumb> crumbs = window().breadcrumbs();
  ASSERT_EQ(crumbs.size(), 100u);
  for (std::size_t i = 0; i < crumbs.size(); ++i) {
    const WindowBreadcrumb& c = crumbs[i];
    EXPECT_EQ(c.message, QStringLiteral("leaveSession"));
    EXPECT_EQ(c.level, QStringLiteral("info"));
    EXPECT_EQ(c.data.value(QStringLiteral("leaving")).toString(), QStringLiteral("left-%1").arg(30 + i));
    EXPECT_EQ(c.data.value(QStringLiteral("match")).typeId(), QMetaType::Bool);
    EXPECT_FALSE(c.data.value(QStringLiteral("match")).toBool());
    if (i > 0) {
      EXPECT_EQ(c.atMs, crumbs[i - 1].atMs + 1);
    }
  }
}

TEST_F(MessageWindowTest, SwitchingBeforeTheFirstFrameLoadsOnlyTheNewSession) {
  const QString other = msg().createSession(QStringLiteral("private"), {alice_, bob_});
  storeCopies(session_, postFromBob(3, session_));
  const QStringList mine = postFromBob(2, other);
  storeCopies(other, mine);
  window().enterSession(session_);
  window().enterSession(other);  // before the first session's frame
  const std::size_t before = window().breadcrumbs().size();
  frames_.pumpFrame();
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowIds() == mine; }, kWaitMs));
  bool skipped = false;
  const std::vector<WindowBreadcrumb> crumbs = window().breadcrumbs();
  for (std::size_t i = before; i < crumbs.size(); ++i) {
    const WindowBreadcrumb& c = crumbs[i];
    if (c.message == QStringLiteral("postFrameCallback: session changed, skipping load")) {
      skipped = true;
      EXPECT_EQ(c.data.value(QStringLiteral("expected")), session_);
      EXPECT_EQ(c.data.value(QStringLiteral("current")), other);
    }
  }
  EXPECT_TRUE(skipped);
  QTest::qWait(0);
  EXPECT_EQ(windowIds(), mine);
  EXPECT_EQ(window().currentSessionId(), other);
}

namespace {

// Views hear of each change with the narrowest signal: a new message is an
// insert, a copy that keeps its place a change of its row, a copy that moves
// a remove and an insert, an overflow an insert and a trim, a load a reset.
TEST_F(MessageWindowTest, EachChangeReachesViewsWithItsNarrowestSignal) {
  connectLink();
  const QString sid = msg().createSession(QStringLiteral("private"), {alice_, bob_});
  enter(sid);
  ModelSignals sent(window().model());
  struct Step {
    const char* name;
    std::function<void()> change;
    QStringList expected;
  };
  Json echo = row(sid, QStringLiteral("temp_c-1"), 1'000'050);
  echo["local_seq"] = "c-1";
  echo["status"] = "sending";
  std::vector<Json> full;
  for (int i = 1000; i < 1198; ++i) full.push_back(row(sid, QString::number(i), 1'000'000 + i));
  const Step steps[] = {
      {"first message", [&] { announce(sid, {row(sid, QStringLiteral("1"), 1'000'001)}); }, {"insert 0-0"}},
      {"newer message", [&] { announce(sid, {row(sid, QStringLiteral("3"), 1'000'003)}); }, {"insert 1-1"}},
      {"message between", [&] { announce(sid, {row(sid, QStringLiteral("2"), 1'000'002)}); }, {"insert 1-1"}},
      {"own echo", [&] { announce(sid, {echo}); }, {"insert 3-3"}},
      {"acknowledged echo keeps its place",
       [&] {
         db_->changes().publish(LocalMessageUpdated{sid, QStringLiteral("50"), std::nullopt, QStringLiteral("c-1"),
                                                    qint64(1'000'050'000)});
       },
       {"change 3-3"}},
      {"edited copy",
       [&] {
         db_->changes().publish(LocalMessageUpdated{sid, "2", messageRow(row(sid, "2", 1'000'002)).message, {}, {}});
       },
       {"change 1-1"}},
      {"copy with a later time moves",
       [&] {
         db_->changes().publish(LocalMessageUpdated{sid, "1", messageRow(row(sid, "1", 1'000'004)).message, {}, {}});
       },
       {"remove 0-0", "insert 2-2"}},
      {"revoked",
       [&] {
         db_->changes().publish(LocalMessageRevoked{sid, QStringLiteral("3")});
       },
       {"remove 1-1"}},
      {"another session's message", [&] { announce(QStringLiteral("elsewhere"), {row("elsewhere", "9", 1)}); }, {}},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(sent.take(), step.expected) << step.name;
    expectWindowSound(step.name);
  }
  EXPECT_EQ(windowIds(), (QStringList{"2", "1", "50"}));

  // Past the cap the newest stay: the batch goes in, then the oldest are trimmed.
  announce(sid, full);
  const QStringList batch = sent.take();
  ASSERT_FALSE(batch.isEmpty());
  EXPECT_EQ(batch.last(), QStringLiteral("remove 0-0"))
      << batch.mid(batch.size() - 4).join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(batch.count(QStringLiteral("remove 0-0")), 1);
  EXPECT_EQ(window().messageWindow().size(), std::size_t(MessageWindow::kWindowCap));
  expectWindowSound("overflow");

  // Leaving empties the list in one reset; entering again clears it and
  // brings the cached rows back, one reset each.
  window().leaveSession();
  EXPECT_EQ(sent.take(), (QStringList{"reset"}));
  window().enterSession(sid);
  EXPECT_EQ(sent.take(), (QStringList{"reset", "reset"}));
  EXPECT_EQ(window().messageWindow().size(), std::size_t(MessageWindow::kWindowCap));
}

}  // namespace
