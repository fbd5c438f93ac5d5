// Where a user starts, with an account of many conversations: after signing
// in, scrolling the Messages list to its end reaches every stored
// conversation in the list's order, and a conversation opened and read
// before its page arrived stays in the list.
#include "DevMessaging.h"
#include "DevServer.h"
#include "SceneWaits.h"
#include "auth/login/LoginController.h"
#include "conversations/ConversationListController.h"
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
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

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

  QQuickWindow* window = nullptr;
};

TEST_F(LargeAccountList, ScrollingReachesEveryStoredConversationInOrderAndReadOnesStay) {
  window = showProgram({1280, 720});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kLargeListWaitMs));
  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kLargeListWaitMs))
      << log.lines().join('\n').toStdString();

  // The session sync stores the whole account; the list shows the server's
  // first page merged with it.
  const qint64 listed = listedOnServer();
  ASSERT_GT(listed, kSeededSessions);
  ASSERT_TRUE(QTest::qWaitFor([&] { return storedSessions() == listed; }, kLargeListWaitMs))
      << "stored " << storedSessions() << " of " << listed;
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller() && controller()->conversationsLoaded(); }, kLargeListWaitMs));
  QQuickItem* list = test::findItem(window->contentItem(), QStringLiteral("conversationList"));
  ASSERT_NE(list, nullptr);

  // A conversation with unread messages whose page has not arrived yet:
  // opened and read, it stays in the list.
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

}  // namespace
}  // namespace nolu
