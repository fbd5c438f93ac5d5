// Where a user starts, with an account of many conversations: after signing
// in, scrolling the Messages list to its end reaches every stored
// conversation in the list's order, a conversation opened and read before
// its page arrived stays in the list, and entering a chat moves no row that
// keeps its place while a row that really moves still slides.
#include "DevMessaging.h"
#include "DevServer.h"
#include "SceneWaits.h"
#include "auth/login/LoginController.h"
#include "conversations/ConversationListController.h"
#include "conversations/ConversationListModel.h"
#include "conversations/ConversationRow.h"
#include "conversations/view/AnimatedListState.h"
#include "core/Container.h"
#include "core/nav/RoutePage.h"
#include "im/store/LocalDb.h"
#include "im/store/Sqlite.h"
#include "shell/ProgramAgainstDevServer.h"
#include "shell/bootstrap/AppShell.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace nolu {
namespace {

constexpr int kLargeListWaitMs = 30'000;
// Enough conversations for several pages of the server's list and for
// conversations with unread messages beyond the first page; half of them
// hold unread messages, as the seeding alternates senders per session.
constexpr int kSeededSessions = 160;

class LargeAccountList : public test::ProgramAgainstDevServer {
 protected:
  void SetUp() override {
    ProgramAgainstDevServer::SetUp();
    if (HasFatalFailure()) return;
    server->messaging()->seedSessions(server->startUserId(), kSeededSessions, kSeededSessions * 4);
  }

  // What the back end lists for the account.
  qint64 listedOnServer() const {
    qint64 total = 0;
    for (qint64 offset = 0;; offset += 200) {
      const auto page =
          server->messaging()->sessionList(server->startUserId(), QStringLiteral("200"), QString::number(offset));
      total += qint64(page.data["list"].size());
      if (!page.data["has_more"].get<bool>()) return total;
    }
  }

  qint64 storedSessions() {
    auto result = QCoro::waitFor(db->withDatabase<qint64>([](SqliteDatabase& sqlite) {
      auto q = sqlite.prepare(QStringLiteral("SELECT COUNT(*) FROM sessions"));
      return q.step() ? q.rowObject().begin()->get<qint64>() : qint64(-1);
    }));
    return result.hasValue() ? result.value() : -1;
  }

  // The stored sessions with unread messages.
  QSet<QString> storedUnread() {
    auto result = QCoro::waitFor(db->withDatabase<QSet<QString>>([](SqliteDatabase& sqlite) {
      QSet<QString> ids;
      auto q = sqlite.prepare(QStringLiteral("SELECT session_id FROM sessions WHERE unread_count > 0"));
      while (q.step()) ids.insert(QString::fromStdString(q.rowObject().begin()->get<std::string>()));
      return ids;
    }));
    return result.hasValue() ? result.value() : QSet<QString>();
  }

  QString currentRoute() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }

  ConversationListController* controller() {
    return qobject_cast<ConversationListController*>(container.find<QObject>(QStringLiteral("conversationList")));
  }

  QQuickItem* tileWithKey(const QString& key) const { return findTile(window->contentItem(), key); }
  static QQuickItem* findTile(QQuickItem* item, const QString& key) {
    if (!item || !item->isVisible()) return nullptr;
    if (item->objectName() == QLatin1String("conversationTile") && item->property("key").toString() == key) return item;
    for (QQuickItem* child : item->childItems())
      if (QQuickItem* found = findTile(child, key)) return found;
    return nullptr;
  }

  // Scrolls the list to its end again and again, as a user holding the End
  // key would, until its length has not changed for a few seconds.
  int scrollToTheEnd(QQuickItem* list) {
    QElapsedTimer still;
    still.start();
    int count = list->property("count").toInt();
    QElapsedTimer total;
    total.start();
    while (still.elapsed() < 8000 && total.elapsed() < 240'000) {
      QMetaObject::invokeMethod(list, "positionViewAtEnd");
      QTest::qWait(100);
      const int now = list->property("count").toInt();
      if (now != count) {
        count = now;
        still.restart();
      }
    }
    return count;
  }

  // Signs in through the login page and waits for the home.
  void signIn() {
    window = showProgram({1280, 720});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kLargeListWaitMs));
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kLargeListWaitMs))
        << log.lines().join('\n').toStdString();
  }

  QQuickWindow* window = nullptr;
};

TEST_F(LargeAccountList, ScrollingReachesEveryStoredConversationInOrderAndReadOnesStay) {
  signIn();
  ASSERT_FALSE(HasFatalFailure());

  // The session sync stores the whole account; the list shows the server's
  // first page merged with it.
  const qint64 listed = listedOnServer();
  ASSERT_GT(listed, kSeededSessions);
  ASSERT_TRUE(QTest::qWaitFor([&] { return storedSessions() == listed; }, kLargeListWaitMs))
      << "stored " << storedSessions() << " of " << listed;
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller() && controller()->conversationsLoaded(); }, kLargeListWaitMs));
  QQuickItem* list = test::findItem(window->contentItem(), QStringLiteral("conversationList"));
  ASSERT_NE(list, nullptr);

  // A conversation with unread messages whose page has not arrived yet (a
  // message comes in a conversation far down the server's list): opened and
  // read, it stays in the list.
  {
    // The first private one from the 60th on (a group's sender would be one of its members).
    nlohmann::ordered_json entry;
    for (int at = 60; at < 70 && entry.is_null(); ++at) {
      const auto far =
          server->messaging()->conversations(server->startUserId(), QStringLiteral("1"), QString::number(at));
      ASSERT_EQ(far.data["list"].size(), 1u);
      if (far.data["list"][0]["conversation_type"] == "private") entry = far.data["list"][0];
    }
    ASSERT_FALSE(entry.is_null());
    ASSERT_FALSE(server->messaging()
                     ->postMessage(QString::fromStdString(entry["latest_session_id"].get<std::string>()),
                                   QString::fromStdString(entry["peer"]["id"].get<std::string>()), 1,
                                   QStringLiteral("Still there?"))
                     .is_null());
  }
  QString unreadAhead;
  int unreadAheadIndex = -1;
  const auto findUnreadAhead = [&] {
    const QList<ConversationRow>& rows = controller()->rows();
    for (int i = 0; i < rows.size(); ++i) {
      const bool paged = std::any_of(controller()->serverRows().begin(), controller()->serverRows().end(),
                                     [&](const ConversationRow& s) { return s.key == rows[i].key; });
      if (!paged && rows[i].unreadCount > 0) {
        unreadAhead = rows[i].key;
        unreadAheadIndex = i;
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(QTest::qWaitFor(findUnreadAhead, kLargeListWaitMs))
      << "every unread conversation came with the first page";
  QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, unreadAheadIndex), Q_ARG(int, 1));
  QQuickItem* tile = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (tile = tileWithKey(unreadAhead)) != nullptr; }, kLargeListWaitMs));
  ASSERT_TRUE(test::waitUntilAtRest(tile, kLargeListWaitMs));
  QTest::mouseClick(window, Qt::LeftButton, {}, tile->mapToScene({tile->width() / 2, tile->height() / 2}).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kLargeListWaitMs));
  ASSERT_TRUE(shell->navigator().pop());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kLargeListWaitMs));
  QTest::qWait(500);
  EXPECT_TRUE(std::any_of(controller()->rows().begin(), controller()->rows().end(), [&](const ConversationRow& r) {
    return r.key == unreadAhead;
  })) << "the conversation just read left the list";

  // Every stored conversation (one peer or group each) is reachable by
  // scrolling, and the rows keep the list's order.
  const int shown = scrollToTheEnd(list);
  EXPECT_EQ(shown, listed);
  EXPECT_FALSE(controller()->conversationsHasMore());
  // Pinned first, then newer activity first (live updates keep the shown
  // order of rows whose activity lies within the same 2 s).
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controller()->isReorderHeld(); }, kLargeListWaitMs));
  const QList<ConversationRow>& all = controller()->rows();
  const auto bucket = [](const ConversationRow& r) {
    return r.session.activityTime() / ConversationListController::kStableBucketMs;
  };
  for (int i = 1; i < all.size(); ++i) {
    const ConversationRow& a = all[i - 1];
    const ConversationRow& b = all[i];
    EXPECT_TRUE((a.isPinned && !b.isPinned) || (a.isPinned == b.isPinned && bucket(a) >= bucket(b)))
        << "rows " << i - 1 << " and " << i;
  }
}

// The seeded conversations share their activity time, so the list's live
// updates (which keep the shown order of rows within 2 s) and a build on
// entering a chat (the exact order) may order them apart: the first enter
// then re-sorts the list, told as one change of its motion with the fewest
// moves. A later enter moves no row that keeps its place (when the order
// stays, no row moves and no tile is made again). A new message further
// down still slides its row from its old place to the top.
TEST_F(LargeAccountList, EnteringAChatMovesNoRowThatKeepsItsPlaceAndARealMoveStillSlides) {
  signIn();
  ASSERT_FALSE(HasFatalFailure());
  const qint64 listed = listedOnServer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return storedSessions() == listed; }, kLargeListWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller() && controller()->conversationsLoaded(); }, kLargeListWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controller()->isReorderHeld(); }, kLargeListWaitMs));
  ConversationListModel* model = controller()->model();
  // The list's motion belongs to the page that holds the list.
  AnimatedListState* motion = nullptr;
  for (QQuickItem* at = test::findItem(window->contentItem(), QStringLiteral("conversationList")); at && !motion;
       at = at->parentItem())
    motion = at->findChild<AnimatedListState*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(motion, nullptr);
  ASSERT_EQ(motion->model(), model);

  QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(model, &QAbstractItemModel::modelReset);
  QSignalSpy updates(model, &BatchedListModel::batchFinished);
  QSignalSpy looks(motion, &AnimatedListState::updated);
  const auto clearSpies = [&] {
    for (QSignalSpy* spy : {&moved, &inserted, &removed, &reset, &updates, &looks}) spy->clear();
  };
  // The list places its rows' tiles in its polish, just before the scene
  // takes the items for a frame: a chat opened and left with no frame drawn
  // meanwhile leaves the re-sort its opening made to the frame that shows
  // Home again. Tiles are looked up once the scene was synchronised after
  // the rows last changed.
  int syncs = 0;
  int syncsAtChange = 0;
  QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [&] { ++syncs; });
  const auto rowsChanged = [&] { syncsAtChange = syncs; };
  QObject::connect(model, &QAbstractItemModel::rowsMoved, window, rowsChanged);
  QObject::connect(model, &QAbstractItemModel::rowsInserted, window, rowsChanged);
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, window, rowsChanged);
  QObject::connect(model, &QAbstractItemModel::modelReset, window, rowsChanged);
  QObject::connect(model, &QAbstractItemModel::layoutChanged, window, rowsChanged);
  const auto placed = [&] { return QTest::qWaitFor([&] { return syncs > syncsAtChange; }, kLargeListWaitMs); };
  // Enters the conversation of the row at `index` by a click on its tile,
  // waits until the list has taken it as read, and comes back.
  const auto enter = [&](int index) {
    const QString key = model->at(index).key;
    ASSERT_TRUE(placed());
    QQuickItem* tile = tileWithKey(key);
    ASSERT_NE(tile, nullptr) << "row " << index;
    ASSERT_TRUE(test::waitUntilAtRest(tile, kLargeListWaitMs));
    QTest::mouseClick(window, Qt::LeftButton, {}, tile->mapToScene({tile->width() / 2, tile->height() / 2}).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kLargeListWaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const int at = model->indexOfKey(key);
          return at >= 0 && model->at(at).unreadCount == 0 && controller()->rows() == model->rows();
        },
        kLargeListWaitMs));
    ASSERT_TRUE(shell->navigator().pop());
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kLargeListWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller()->isReorderHeld(); }, kLargeListWaitMs));
  };

  // The list rests once every stored conversation with unread messages in
  // the pages loaded so far has come in (each update that adds rows puts
  // them after the shown ones of their 2 s).
  const QSet<QString> unreadIds = storedUnread();
  ASSERT_FALSE(unreadIds.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QSet<QString> paged;
        for (const ConversationRow& r : controller()->serverRows())
          for (const SessionModel& one : r.sessions) paged.insert(one.session_id);
        QSet<QString> shown;
        for (const ConversationRow& r : model->rows())
          for (const SessionModel& one : r.sessions) shown.insert(one.session_id);
        return shown.contains(unreadIds & paged) && !controller()->isReorderHeld();
      },
      kLargeListWaitMs));

  // Moving only the rows out of the longest run kept in order: with no new
  // order (the list already in the order a build on entering takes), none.
  const auto fewestMoves = [&](const QList<ConversationRow>& before) {
    QHash<QString, int> wasAt;
    for (int i = 0; i < before.size(); ++i) wasAt.insert(before[i].key, i);
    std::vector<int> tails;
    for (int i = 0; i < model->count(); ++i) {
      const int at = wasAt.value(model->at(i).key, -1);
      const auto slot = std::lower_bound(tails.begin(), tails.end(), at);
      if (slot == tails.end()) {
        tails.push_back(at);
      } else {
        *slot = at;
      }
    }
    return model->count() - int(tails.size());
  };

  // The first enter: whatever it re-sorts is one look per update of the rows.
  const QList<ConversationRow> shownFirst = model->rows();
  clearSpies();
  enter(0);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_LE(looks.count(), updates.count());
  EXPECT_EQ(moved.count(), fewestMoves(shownFirst));
  EXPECT_EQ(inserted.count() + removed.count() + reset.count(), 0);

  // A later enter moves no row that keeps its place; the row's count changes
  // in place.
  QList<QPair<QPointer<QQuickItem>, QString>> tiles;
  ASSERT_TRUE(placed());
  for (int i = 0; i < 6; ++i) {
    const QString key = model->at(i).key;
    tiles.append({tileWithKey(key), key});
    ASSERT_NE(tiles.last().first, nullptr) << "row " << i;
  }
  const QList<ConversationRow> order = model->rows();
  int unread = 1;  // a row whose enter clears its count
  while (unread < 6 && model->at(unread).unreadCount == 0) ++unread;
  ASSERT_LT(unread, 6);
  clearSpies();
  enter(unread);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_GE(updates.count(), 1);
  EXPECT_EQ(inserted.count() + removed.count() + reset.count(), 0);
  EXPECT_LE(looks.count(), updates.count());
  ASSERT_EQ(model->count(), order.size());
  EXPECT_EQ(moved.count(), fewestMoves(order));
  if (moved.count() == 0) {
    EXPECT_EQ(looks.count(), 0);
    for (const auto& [tile, key] : tiles) {
      EXPECT_FALSE(tile.isNull()) << "the tile of " << key.toStdString() << " was made again";
      if (tile) {
        EXPECT_EQ(tile->property("key").toString(), key);
      }
    }
  }

  // A new message in a private conversation further down: its row slides
  // from where it was to the top.
  int target = -1;
  for (int i = 4; i < 8 && target < 0; ++i)
    if (model->at(i).session.type == QLatin1String("private")) target = i;
  ASSERT_GE(target, 0);
  const ConversationRow row = model->at(target);
  ASSERT_TRUE(placed());
  QPointer<QQuickItem> tile = tileWithKey(row.key);
  ASSERT_NE(tile, nullptr);
  QQuickItem* mover = tile;  // the row slides itself
  double startedAt = 0;
  // Read right after the rows' own follow of the change (connected earlier).
  QObject::connect(motion, &AnimatedListState::updated, window, [&] {
    if (model->count() > 0 && model->at(0).key == row.key && startedAt == 0)
      startedAt = mover->property("offset").toDouble();
  });
  // Live updates keep the shown order of rows within 2 s: the message comes
  // in a later 2 s than the newest row's.
  const qint64 newest = model->at(0).session.activityTime() / ConversationListController::kStableBucketMs;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return server->messaging()->now() / ConversationListController::kStableBucketMs > newest; },
                      kLargeListWaitMs));
  clearSpies();
  ASSERT_FALSE(server->messaging()
                   ->postMessage(row.session.session_id, row.session.peer_id, 1, QStringLiteral("Up it goes"))
                   .is_null());
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->count() > 0 && model->at(0).key == row.key; }, kLargeListWaitMs));
  EXPECT_NEAR(startedAt, target * tile->height(), 1.0);
  EXPECT_FALSE(tile.isNull());
  EXPECT_EQ(moved.count(), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return mover->property("offset").toDouble() == 0; }, kLargeListWaitMs));
}

// Seeded conversations whose messages all came in the same millisecond: the
// list's order still has to be one total order (time, then a stable key)
// that the server's pages and the client agree on, or rows change places
// while pages arrive and some are never shown.
class ManyConversationsAtOneTime : public LargeAccountList {
 protected:
  void SetUp() override {
    test::ProgramAgainstDevServer::SetUp();
    if (HasFatalFailure()) return;
    server->messaging()->seedSessions(server->startUserId(), 300, 3000);
  }

  // The conversations the client stored: one per row key.
  QSet<QString> storedRowKeys() {
    auto result = QCoro::waitFor(db->withDatabase<QSet<QString>>([](SqliteDatabase& sqlite) {
      QSet<QString> keys;
      auto q = sqlite.prepare(QStringLiteral("SELECT session_id, type, peer_id, peer_type FROM sessions"));
      while (q.step()) {
        const auto row = q.rowObject();
        SessionModel s;
        s.session_id = QString::fromStdString(row["session_id"].get<std::string>());
        s.type = QString::fromStdString(row["type"].get<std::string>());
        s.peer_id = row["peer_id"].is_string() ? QString::fromStdString(row["peer_id"].get<std::string>()) : QString();
        s.peer_type = row["peer_type"].is_number() ? row["peer_type"].get<int>() : 0;
        keys.insert(sessionListKey(s));
      }
      return keys;
    }));
    return result.hasValue() ? result.value() : QSet<QString>();
  }

  // The keys of the tiles the list shows now, top to bottom.
  QStringList shownKeys(QQuickItem* list) const {
    QList<QQuickItem*> tiles;
    collectVisible(list, QStringLiteral("conversationTile"), tiles);
    const QRectF view = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    QList<QPair<qreal, QString>> placed;
    for (QQuickItem* t : tiles) {
      const QRectF box = t->mapRectToScene(QRectF(0, 0, t->width(), t->height()));
      if (box.intersects(view)) placed.append({box.top(), t->property("key").toString()});
    }
    std::sort(placed.begin(), placed.end());
    QStringList keys;
    for (const auto& p : placed) keys.append(p.second);
    return keys;
  }
};

TEST_F(ManyConversationsAtOneTime, TheWheelReachesEveryStoredConversationAndSeenRowsKeepTheirOrder) {
  signIn();
  ASSERT_FALSE(HasFatalFailure());
  const qint64 listed = listedOnServer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return storedSessions() == listed; }, kLargeListWaitMs))
      << "stored " << storedSessions() << " of " << listed;
  const QSet<QString> stored = storedRowKeys();
  ASSERT_GE(stored.size(), 300);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller() && controller()->conversationsLoaded(); }, kLargeListWaitMs));
  QQuickItem* list = test::findItem(window->contentItem(), QStringLiteral("conversationList"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shownKeys(list).isEmpty(); }, kLargeListWaitMs));

  // Turns the wheel down over the list, as a user does, until the list has stopped growing at its end for a while.
  // Every row seen keeps its place against the rows seen before it.
  QHash<QString, int> firstSeen;
  QStringList disorder;
  const auto look = [&] {
    int last = -1;
    QString lastKey;
    for (const QString& key : shownKeys(list)) {
      const auto at = firstSeen.constFind(key);
      const int index = at == firstSeen.cend() ? int(firstSeen.size()) : *at;
      if (at == firstSeen.cend()) firstSeen.insert(key, index);
      if (index < last && disorder.size() < 5) disorder.append(QStringLiteral("%1 above %2").arg(lastKey, key));
      last = std::max(last, index);
      lastKey = key;
    }
  };
  const QPointF centre = list->mapToScene({list->width() / 2, list->height() / 2});
  QElapsedTimer still;
  still.start();
  QElapsedTimer total;
  total.start();
  int seen = 0;
  while (still.elapsed() < 6000 && total.elapsed() < 180'000) {
    // One notch at a time, stamped as the platform stamps them: the list
    // takes a wheel's speed from the time between its notches.
    QWheelEvent wheel(centre, window->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    wheel.setTimestamp(quint64(total.elapsed()) + 1);
    QCoreApplication::sendEvent(window, &wheel);
    QTest::qWait(30);
    look();
    if (int(firstSeen.size()) != seen) {
      seen = int(firstSeen.size());
      still.restart();
    }
  }
  EXPECT_TRUE(disorder.isEmpty()) << disorder.join(QStringLiteral("; ")).toStdString();
  QSet<QString> missing = stored;
  for (auto it = firstSeen.cbegin(); it != firstSeen.cend(); ++it) missing.remove(it.key());
  EXPECT_EQ(firstSeen.size(), stored.size())
      << "missing e.g. " << QStringList(missing.values().mid(0, 5)).join(u' ').toStdString();
}

}  // namespace
}  // namespace nolu
