// Rows, keys, order and the held-back reorder of the conversation list.
#include "ConversationListTestFixture.h"

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QTest>

namespace nolu::testing {
namespace {

class ConversationRows : public ConversationListFixture {};

TEST_F(ConversationRows, KeysFoldSessionsByPeerAndVisitors) {
  SessionModel visitor = session("v1", 10);
  visitor.is_visitor = true;
  SessionModel blank = privateWith("p0", "  ", 1, 10);
  EXPECT_EQ(sessionListKey(privateWith("s1", " agent7 ", 2, 1)), "private:2:agent7");
  EXPECT_EQ(sessionListKey(privateWith("s2", "u1", 1, 1)), "private:1:u1");
  EXPECT_EQ(sessionListKey(blank), "session:p0");
  EXPECT_EQ(sessionListKey(session("g1", 1)), "session:g1");
  EXPECT_EQ(sessionListKey(visitor), "visitor:group");
}

TEST_F(ConversationRows, LocalRowsSumUnreadAndTakeTheNewestSessionAsRepresentative) {
  SessionModel muted = session("muted", 500, 3);
  muted.is_muted = true;
  SessionModel pinnedOnSession = privateWith("pp", "u9", 1, 100);
  pinnedOnSession.is_pinned = true;  // without a contact pin, a session's pin pins its peer row
  SessionModel friendPinned = privateWith("fp", "u8", 1, 50);
  friendPinned.friend_is_pinned = true;
  friendPinned.friend_pinned_at = 77;
  list().publishSessions({privateWith("a1", "agent", 2, 1000, 2), privateWith("a2", "agent", 2, 3000, 5), muted,
                          pinnedOnSession, friendPinned});
  controller_->rebuildRows();

  EXPECT_EQ(shownKeys(), (QStringList{"private:1:u9", "private:1:u8", "private:2:agent", "session:muted"}));
  const ConversationRow* agent = shownRow("private:2:agent");
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(agent->session.session_id, "a2");
  EXPECT_EQ(agent->sessions.size(), 2);
  EXPECT_EQ(agent->unreadCount, 7);
  EXPECT_EQ(agent->badgeCount, 7);
  const ConversationRow* m = shownRow("session:muted");
  EXPECT_EQ(m->unreadCount, 3);
  EXPECT_EQ(m->badgeCount, 0);
  EXPECT_TRUE(m->hasMutedUnread);
  EXPECT_TRUE(m->isMuted);
  EXPECT_TRUE(shownRow("private:1:u9")->isPinned);
  EXPECT_TRUE(shownRow("private:1:u8")->isPinned);
  EXPECT_EQ(shownRow("private:1:u8")->pinnedAt, 77);
  EXPECT_TRUE(controller_->hasSessions());
  // The model carries the same rows with the badge text.
  ConversationListModel* model = controller_->model();
  ASSERT_EQ(model->count(), 4);
  EXPECT_EQ(model->data(model->index(2), ConversationListModel::BadgeTextRole).toString(), "7");
}

TEST_F(ConversationRows, SearchTextFreezesTheRows) {
  list().publishSessions({session("a", 10), session("b", 20)});
  controller_->rebuildRows();
  controller_->setSearchQuery("zzz");
  clock_.advance(ConversationListController::kSearchDebounceMs);
  EXPECT_TRUE(QTest::qWaitFor([&] { return controller_->rows().isEmpty(); }, 5'000));
  list().publishSessions({session("a", 10), session("b", 20), session("c", 30)});
  EXPECT_TRUE(controller_->rows().isEmpty());
  controller_->setSearchQuery("");
  clock_.advance(ConversationListController::kSearchDebounceMs - 1);
  EXPECT_TRUE(controller_->rows().isEmpty());
  clock_.advance(1);
  EXPECT_EQ(shownKeys(), (QStringList{"session:c", "session:b", "session:a"}));
}

// The list's search asks the store, so it finds conversations the list has
// not loaded yet; a conversation named exactly as typed comes first, and an
// answer that comes after a newer search is dropped.
TEST_F(ConversationRows, SearchAsksTheStoreAndPutsTheExactNameFirst) {
  std::vector<SessionModel> stored;
  for (const auto& [id, title, at] : std::vector<std::tuple<QString, QString, qint64>>{
           {"p22", "Peer 22", 100}, {"p220", "Peer 220", 300}, {"p221", "peer 221", 200}, {"other", "Dana", 400}}) {
    SessionModel s = session(id, at);
    s.title = title;
    stored.push_back(s);
  }
  SessionModel byMessage = session("msg", 50);
  byMessage.last_message = QStringLiteral("we met Peer 22 at the station");
  stored.push_back(byMessage);
  ASSERT_TRUE(QCoro::waitFor(db_.upsertSessions(stored)).hasValue());
  list().publishSessions({session("loaded", 10)});  // the list holds none of them
  controller_->rebuildRows();

  controller_->setSearchQuery(QStringLiteral("peer 22"));
  clock_.advance(ConversationListController::kSearchDebounceMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller_->rows().size() == 4; }, 5'000))
      << shownKeys().join(' ').toStdString();
  EXPECT_EQ(shownKeys(), (QStringList{"session:p22", "session:p220", "session:p221", "session:msg"}));

  // Two searches in a row: only the last one's rows show.
  controller_->setSearchQuery(QStringLiteral("Dana"));
  clock_.advance(ConversationListController::kSearchDebounceMs);
  controller_->setSearchQuery(QStringLiteral("Peer 220"));
  clock_.advance(ConversationListController::kSearchDebounceMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownKeys() == QStringList{"session:p220"}; }, 5'000));
  QTest::qWait(50);
  EXPECT_EQ(shownKeys(), QStringList{"session:p220"});
}

ConversationRow rowAt(const QString& key, qint64 activity, qint64 unread = 0) {
  ConversationRow row;
  row.key = key;
  row.session.session_id = key;
  row.session.updated_at = activity;
  row.sessions = {row.session};
  row.unreadCount = unread;
  row.badgeCount = unread;
  return row;
}

TEST_F(ConversationRows, LiveUpdatesMoveRowsAtMostOncePerHoldAndKeepBucketOrder) {
  const qint64 t = 1'000'000;
  QList<ConversationRow> shown;
  for (int i = 0; i < 6; ++i) shown.append(rowAt(QStringLiteral("r%1").arg(i), t - i * 10'000));
  controller_->publishRows(shown, false);
  QSignalSpy moved(controller_->model(), &QAbstractItemModel::rowsMoved);

  // r5 gets a message: it moves to the top at once and the hold starts.
  QList<ConversationRow> next = shown;
  next[5] = rowAt("r5", t + 5000, 1);
  std::rotate(next.begin(), next.begin() + 5, next.end());
  controller_->publishRows(next, true);
  EXPECT_EQ(controller_->rows().front().key, "r5");
  EXPECT_EQ(moved.count(), 1);
  EXPECT_TRUE(controller_->isReorderHeld());

  // r3 gets one within the hold: its count changes in place.
  QList<ConversationRow> later = controller_->rows();
  later[4] = rowAt("r3", t + 5500, 2);
  controller_->publishRows(later, true);
  EXPECT_EQ(controller_->rows()[4].key, "r3");
  EXPECT_EQ(controller_->rows()[4].unreadCount, 2);
  EXPECT_EQ(moved.count(), 1);

  // At the end of the hold it moves; r5 and r3 share a 2 s bucket, so the
  // row shown first stays first.
  clock_.advance(ConversationListController::kReorderHoldMs);
  EXPECT_EQ(controller_->rows()[0].key, "r5");
  EXPECT_EQ(controller_->rows()[1].key, "r3");
  EXPECT_EQ(moved.count(), 2);
  clock_.advance(ConversationListController::kReorderHoldMs);
  EXPECT_FALSE(controller_->isReorderHeld());
}

// A new row comes at once where the list puts it within its 2 s bucket; the
// rows shown there keep their order among themselves, in the places shown
// rows take.
TEST_F(ConversationRows, ANewRowTakesTheListsPlaceInItsBucketAndTheShownRowsKeepTheirOrder) {
  const struct {
    const char* what;
    QList<ConversationRow> shown, next;
    QStringList expected;
  } cases[] = {
      {"newer than the shown row",
       {rowAt("a", 4000), rowAt("b", 100)},
       {rowAt("c", 4500), rowAt("a", 4000), rowAt("b", 100)},
       {"c", "a", "b"}},
      {"between two shown rows that swapped in the list",
       {rowAt("a", 4000), rowAt("d", 4100), rowAt("b", 100)},
       {rowAt("d", 4100), rowAt("c", 4050), rowAt("a", 4000), rowAt("b", 100)},
       {"a", "c", "d", "b"}},
      {"older than the shown row",
       {rowAt("a", 4100), rowAt("b", 100)},
       {rowAt("a", 4100), rowAt("c", 4000), rowAt("b", 100)},
       {"a", "c", "b"}},
  };
  for (const auto& c : cases) {
    makeController();
    controller_->publishRows(c.shown, false);
    controller_->publishRows(c.next, true);
    EXPECT_EQ(shownKeys(), c.expected) << c.what;
    EXPECT_FALSE(controller_->isReorderHeld()) << c.what;
  }
}

TEST_F(ConversationRows, TimeLabels) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock_.nowMs()).toLocalTime();
  // Noon of the next day; a time 23 hours before it lies on the previous day.
  const QDateTime noon = QDateTime(now.date().addDays(1), QTime(12, 0));
  clock_.advance(noon.toMSecsSinceEpoch() - clock_.nowMs());
  const qint64 nowMs = clock_.nowMs();
  EXPECT_EQ(controller_->formatConversationTime(0), "");
  EXPECT_EQ(controller_->formatConversationTime(nowMs - 3'600'000), "11:00");
  const QString yesterday = controller_->formatConversationTime(nowMs - 23 * 3'600'000);
  EXPECT_NE(yesterday, "13:00");
  EXPECT_TRUE(yesterday.startsWith("time_") || !yesterday.contains(':')) << yesterday.toStdString();
  EXPECT_EQ(controller_->formatConversationTime(nowMs - 7 * 86'400'000),
            QDateTime::fromMSecsSinceEpoch(nowMs - 7 * 86'400'000).toString("MM/dd"));
}

TEST_F(ConversationRows, AnAgentSessionTitledWithTheAgentsNameFollowsTheTitleRule) {
  // The rule compares the title with the names the session carries: with
  // the agent's name as nickname, the title is not the session's own.
  SessionModel named = privateWith("s1", "agent", 2, 10);
  named.title = "Helper";
  named.peer_nickname = "Helper";
  EXPECT_EQ(controller_->ownSessionTitleOf(named), "");
  // Without a known name the title is the session's own and is shown.
  SessionModel bare = named;
  bare.peer_nickname.clear();
  EXPECT_EQ(controller_->ownSessionTitleOf(bare), "Helper");
  EXPECT_EQ(controller_->sessionTitleOf(bare), "Helper");
  SessionModel idTitle = bare;
  idTitle.title = "s1";
  EXPECT_EQ(controller_->ownSessionTitleOf(idTitle), "");
}

}  // namespace
}  // namespace nolu::testing
