// The list's two sources against the development back end: the session list
// from the store at once, the server's conversation pages merged and paged,
// the fall-back when a first page fails and the 60 s block after a 429.
#include "ConversationListTestFixture.h"
#include "im/HeldStoreWorker.h"
#include "im/window/MessageWindow.h"

#include <gtest/gtest.h>
#include <algorithm>

namespace nolu::testing {
namespace {

class ConversationPaging : public ConversationListFixture {
 protected:
  // The account's own sessions (the back end's start session) plus the
  // seeded ones; returns how many the list holds.
  qsizetype seedAndSync(int sessions, int messages) {
    msg().seedSessions(alice_, sessions, messages);
    drive(sync().ensureSessionsSynced(true, true));
    EXPECT_GE(list().sessions().size(), sessions);
    return list().sessions().size();
  }
  void refuseConversations(int status) {
    server_->overrideRoute("/sessions/conversations",
                           dev::DevHttpResponse::json(status, QByteArray(R"({"code":)") + QByteArray::number(status) +
                                                                  R"(,"msg":"refused","data":null})"));
  }
  void waitOutCooldown() {
    const qint64 wait = controller_->nextConversationsRequestAtMs() - clock_.nowMs();
    if (wait > 0) clock_.advance(wait);
  }
  int conversationCalls() const { return server_->callCount("/sessions/conversations"); }
};

TEST_F(ConversationPaging, ShowsTheStoreAtOnceThenMergesAndPagesTheServersList) {
  const qsizetype total = seedAndSync(1000, 1000);
  // Local mode: every stored session is a row before any page arrives.
  EXPECT_FALSE(controller_->conversationsLoaded());
  EXPECT_EQ(controller_->rows().size(), total);
  EXPECT_TRUE(controller_->hasSessions());

  EXPECT_TRUE(drive(controller_->loadConversations()));
  EXPECT_TRUE(controller_->conversationsLoaded());
  ASSERT_EQ(controller_->serverRows().size(), 20);
  EXPECT_TRUE(controller_->conversationsHasMore());
  // The page's rows lead; local sessions the server has not listed yet stay
  // only while they have unread messages that count.
  const ConversationRow& first = controller_->serverRows().front();
  EXPECT_EQ(controller_->rows().front().key, first.key);
  for (const ConversationRow& row : controller_->rows()) {
    const bool listed = std::any_of(controller_->serverRows().begin(), controller_->serverRows().end(),
                                    [&row](const ConversationRow& s) { return s.key == row.key; });
    if (!listed) {
      EXPECT_GT(row.badgeCount, 0) << row.key.toStdString();
    }
  }

  // The next page waits for the cool-down, then appends.
  const int calls = conversationCalls();
  drive(controller_->loadNextConversations());
  EXPECT_EQ(conversationCalls(), calls);
  waitOutCooldown();
  drive(controller_->loadMoreIfNeeded());
  EXPECT_EQ(controller_->serverRows().size(), 40);

  // Scrolling to the end while searching pages nothing.
  controller_->setSearchQuery("Peer");
  waitOutCooldown();
  drive(controller_->loadMoreIfNeeded());
  EXPECT_EQ(controller_->serverRows().size(), 40);
}

TEST_F(ConversationPaging, AFreshFirstPageShowsWhatChangedAndKeepsTheShownTextsOfTheRest) {
  seedAndSync(6, 2);
  ASSERT_TRUE(drive(controller_->loadConversations()));
  const QList<ConversationRow> before = controller_->serverRows();
  ASSERT_GE(before.size(), 6);
  const ConversationRow changed = before[2];
  const auto shownTitle = [this](const QString& key) -> const QChar* {
    const int at = controller_->model()->indexOfKey(key);
    return at < 0 ? nullptr : controller_->model()->at(at).session.title.constData();
  };
  const QChar* changedShownTitle = shownTitle(changed.key);
  ASSERT_NE(changedShownTitle, nullptr);
  ASSERT_FALSE(msg().postMessage(changed.session.session_id, alice_, 1, QStringLiteral("a newer line")).is_null());

  waitOutCooldown();
  ASSERT_TRUE(drive(controller_->loadConversations()));
  const QList<ConversationRow>& after = controller_->serverRows();
  ASSERT_EQ(after.size(), before.size());
  for (const ConversationRow& was : before) {
    const auto now =
        std::find_if(after.begin(), after.end(), [&](const ConversationRow& r) { return r.key == was.key; });
    ASSERT_NE(now, after.end()) << was.key.toStdString();
    EXPECT_EQ(now->key.constData(), was.key.constData()) << was.key.toStdString();
    EXPECT_EQ(now->session.title.constData(), was.session.title.constData()) << was.key.toStdString();
    EXPECT_EQ(now->session.session_id.constData(), was.session.session_id.constData()) << was.key.toStdString();
    if (was.key == changed.key) {
      EXPECT_EQ(now->session.last_message, QStringLiteral("a newer line"));
    } else {
      EXPECT_EQ(now->session.last_message.constData(), was.session.last_message.constData()) << was.key.toStdString();
    }
  }
  // The tile of the changed row shows the new line under the title it had.
  const int at = controller_->model()->indexOfKey(changed.key);
  ASSERT_GE(at, 0);
  EXPECT_EQ(controller_->model()->at(at).session.last_message, QStringLiteral("a newer line"));
  EXPECT_EQ(shownTitle(changed.key), changedShownTitle);
}

TEST_F(ConversationPaging, AFailedFirstPageFallsBackToTheSessionList) {
  const qsizetype total = seedAndSync(30, 0);
  ASSERT_TRUE(drive(controller_->loadConversations()));
  ASSERT_EQ(controller_->rows().size(), 20);  // nothing unread: only the page

  refuseConversations(500);
  waitOutCooldown();
  EXPECT_FALSE(drive(controller_->loadConversations()));
  EXPECT_FALSE(controller_->conversationsLoaded());
  EXPECT_EQ(controller_->rows().size(), total);
}

TEST_F(ConversationPaging, ARateLimitedReplyBlocksRequestsForSixtySeconds) {
  seedAndSync(5, 0);
  refuseConversations(429);
  EXPECT_FALSE(drive(controller_->loadConversations()));
  const int calls = conversationCalls();
  ASSERT_EQ(calls, 1);
  const qint64 blockedUntil = controller_->nextConversationsRequestAtMs();
  EXPECT_GE(blockedUntil - clock_.nowMs(), ConversationListController::kRateLimitBlockMs - 100);

  server_->clearRouteOverride("/sessions/conversations");
  clock_.advance(blockedUntil - clock_.nowMs() - 1);
  EXPECT_FALSE(drive(controller_->loadConversations()));
  EXPECT_EQ(conversationCalls(), calls);
  clock_.advance(1);
  EXPECT_TRUE(drive(controller_->loadConversations()));
  EXPECT_EQ(conversationCalls(), calls + 1);
}

TEST_F(ConversationPaging, ANewMessageMovesItsConversationUpAndLaterOnesWaitForTheHold) {
  const qsizetype total = seedAndSync(5, 0);
  ASSERT_TRUE(drive(controller_->loadConversations()));
  const QStringList before = shownKeys();
  ASSERT_EQ(before.size(), total);
  const QString lastId = controller_->rows().back().session.session_id;
  const QString thirdId = controller_->rows()[2].session.session_id;
  const qint64 now = clock_.nowMs() + 1'000'000;

  list().touchSessionInList(lastId, "hello", now, true);
  EXPECT_EQ(controller_->rows().front().session.session_id, lastId);
  EXPECT_EQ(controller_->rows().front().unreadCount, 1);
  EXPECT_TRUE(controller_->isReorderHeld());

  // Another message within the hold: counts change, places do not.
  list().touchSessionInList(thirdId, "again", now + 5000, true);
  const auto* third = shownRow(before[2]);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->unreadCount, 1);
  EXPECT_EQ(controller_->rows().front().session.session_id, lastId);
  clock_.advance(ConversationListController::kReorderHoldMs);
  EXPECT_EQ(controller_->rows().front().session.session_id, thirdId);
}

// The store holds only older conversations when the first page arrives: the
// page's rows, none shown yet, come in the list's order, and the next page
// appends below them without moving one.
TEST_F(ConversationPaging, APagesRowsNotShownYetComeInTheListsOrderAndTheNextPageMovesNone) {
  seedAndSync(30, 60);
  msg().seedSessions(alice_, 60, 120);
  ASSERT_TRUE(drive(controller_->loadConversations()));
  QStringList paged;
  for (const ConversationRow& row : controller_->serverRows()) paged.append(row.key);
  const QStringList first = shownKeys();
  ASSERT_EQ(first.size(), 20);
  EXPECT_EQ(first, paged);

  waitOutCooldown();
  drive(controller_->loadMoreIfNeeded());
  const QStringList next = shownKeys();
  ASSERT_EQ(next.size(), 40);
  EXPECT_EQ(next.mid(0, first.size()), first);
}

// A first page brings newer conversations beside the ones the store showed,
// all of one 2 s bucket: the new rows come where the list puts them (above
// the older ones), and the shown rows keep their order among themselves.
TEST_F(ConversationPaging, AFirstPageMixingShownAndNewRowsOfOneBucketKeepsTheListsOrder) {
  seedAndSync(6, 0);
  const QStringList before = shownKeys();
  ASSERT_GE(before.size(), 6);
  msg().seedSessions(alice_, 4, 8);
  ASSERT_TRUE(drive(controller_->loadConversations()));
  QStringList fresh, kept;
  for (const ConversationRow& row : controller_->serverRows())
    (before.contains(row.key) ? kept : fresh).append(row.key);
  ASSERT_EQ(fresh.size(), 4);
  const qint64 bucket =
      controller_->serverRows().front().session.activityTime() / ConversationListController::kStableBucketMs;
  for (const ConversationRow& row : controller_->serverRows())
    ASSERT_EQ(row.session.activityTime() / ConversationListController::kStableBucketMs, bucket) << "one bucket";
  QStringList stillShown;
  for (const QString& key : before)
    if (kept.contains(key)) stillShown.append(key);
  EXPECT_EQ(shownKeys(), fresh + stillShown);
}

// A refresh asked for while a chat's first load holds the store retries every
// 300 ms; a busy section that began 8001 ms ago or more counts as stale and
// the refresh goes ahead.
TEST_F(ConversationPaging, ARefreshWaitsForAChatLoadButNotForOneThatNeverEnds) {
  seedAndSync(5, 0);
  ASSERT_TRUE(drive(controller_->loadConversations()));
  const QString sid = list().sessions().front().session_id;
  MessageWindow& window = im_->features().window;
  test::HeldStoreWorker held(db_);
  ASSERT_TRUE(held.holding());
  window.enterSession(sid);
  clock_.advance(MessageWindow::kEnterQuietMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.isBusyForRefresh(); }, 5000));
  const qint64 busySince = clock_.nowMs();
  waitOutCooldown();

  // Another tab, then back: the refresh waits for the load.
  const int calls = conversationCalls();
  tabActive_ = false;
  controller_->onHomeTabChanged(2);
  tabActive_ = true;
  controller_->onHomeTabChanged(0);
  while (clock_.nowMs() - busySince < MessageWindow::kStaleBusyMs - ConversationListController::kRefreshRetryMs) {
    clock_.advance(ConversationListController::kRefreshRetryMs);
    QTest::qWait(5);
    ASSERT_EQ(conversationCalls(), calls) << clock_.nowMs() - busySince << " ms after the load began";
  }
  clock_.advance(2 * ConversationListController::kRefreshRetryMs);
  EXPECT_TRUE(QTest::qWaitFor([&] { return conversationCalls() > calls; }, 5000));
  ASSERT_TRUE(held.release());
}

}  // namespace
}  // namespace nolu::testing
