// Row actions (pin, delete, open) and the unread-mention flags, against the
// development back end and the store.
#include "ConversationListTestFixture.h"

#include "core/i18n/Translations.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

namespace nolu::testing {
namespace {

// Rows are addressed by key: "session:" plus the id for a group, "private:1:" plus the peer's id
// for private chats. Several private sessions with one peer fold into a single row, so an action
// on that row must reach each session it holds.
class ConversationActions : public ConversationListFixture {
 protected:
  void syncAll() { drive(sync().ensureSessionsSynced(true, true)); }
  // Writes a message from bob_ straight into the store, past the server and the list. Unread
  // counts do not follow from it here; tests that need them set them separately.
  void storeMessage(const QString& sid, const QString& msgId, qint64 createdAt, const Json& extra = Json()) {
    Json m = Json::object();
    m["msg_id"] = msgId.toStdString();
    m["session_id"] = sid.toStdString();
    m["sender_id"] = bob_.toStdString();
    m["sender_type"] = 1;
    m["msg_type"] = 1;
    m["content"] = "hello";
    m["created_at"] = createdAt;
    m["status"] = "success";
    // Without an argument the field is left out altogether rather than stored as null. It may be
    // given as an object or as a string holding JSON text, and the mention test uses both.
    if (!extra.is_null()) m["extra"] = extra;
    ok(db_.upsertMessage(m));
  }
  qint64 storedMessages(const QString& sid) {
    return count(QStringLiteral("SELECT COUNT(*) AS n FROM messages WHERE session_id = '%1'").arg(sid));
  }
  // Returns a copy, so the caller's row stays as it was while an action changes the list; call it
  // again to see the result. A missing key records a failure and yields an empty row instead of
  // crashing, so use shownRow() to check that a row is gone.
  ConversationRow rowOf(const QString& key) {
    const ConversationRow* row = shownRow(key);
    EXPECT_NE(row, nullptr) << key.toStdString();
    return row ? *row : ConversationRow{};
  }
};

TEST_F(ConversationActions, APinIsAppliedOnlyWhenTheServerAcceptedIt) {
  const QString g = msg().createSession("group", {alice_, bob_}, "Team");
  syncAll();
  const QString key = "session:" + g;

  EXPECT_TRUE(drive(controller_->pinRow(rowOf(key), true)));
  // The pin has to show in three places: the row, the session in the list and the database. The
  // refused unpin below is checked against the first two.
  EXPECT_TRUE(rowOf(key).isPinned);
  EXPECT_TRUE(list().findSession(g)->is_pinned);
  EXPECT_EQ(count(QStringLiteral("SELECT is_pinned AS n FROM sessions WHERE session_id = '%1'").arg(g)), 1);

  // A refused unpin keeps the pin everywhere and says so.
  server_->overrideRoute("/sessions/pin", dev::DevHttpResponse::json(500, R"({"code":50001,"msg":"down"})"));
  EXPECT_FALSE(drive(controller_->pinRow(rowOf(key), false)));
  EXPECT_TRUE(rowOf(key).isPinned);
  EXPECT_TRUE(list().findSession(g)->is_pinned);
  // Comparing the whole list also shows that the accepted pin earlier raised no toast.
  EXPECT_EQ(toasts_, QStringList{i18n("conversations_pin_failed")});
}

TEST_F(ConversationActions, APeerRowPinsAllItsSessionsAndShowsThePin) {
  const QString a = msg().createSession("private", {alice_, bob_});
  const QString b = msg().createSession("private", {alice_, bob_});
  syncAll();
  const QString key = "private:1:" + bob_;
  // Makes sure the two sessions really share one row; otherwise the checks on both would not show
  // that a row's pin spreads.
  ASSERT_EQ(rowOf(key).sessions.size(), 2);
  EXPECT_TRUE(drive(controller_->pinRow(rowOf(key), true)));
  EXPECT_TRUE(rowOf(key).isPinned);
  EXPECT_TRUE(list().findSession(a)->is_pinned);
  EXPECT_TRUE(list().findSession(b)->is_pinned);
  EXPECT_TRUE(toasts_.isEmpty());
}

TEST_F(ConversationActions, DeletingAFoldedRowClearsEverySessionItHolds) {
  const QString a = msg().createSession("private", {alice_, bob_});
  const QString b = msg().createSession("private", {alice_, bob_});
  syncAll();
  // Each session gets a message of its own, so clearing only the row's leading session would leave
  // one behind and fail the test.
  storeMessage(a, "9001", clock_.nowMs());
  storeMessage(b, "9002", clock_.nowMs());
  const QString key = "private:1:" + bob_;
  ASSERT_EQ(rowOf(key).sessions.size(), 2);

  // The question says what happens; a "no" changes nothing.
  confirmAnswer_ = false;
  EXPECT_FALSE(drive(controller_->confirmAndDeleteRow(rowOf(key))));
  ASSERT_EQ(confirmTexts_.size(), 1);
  EXPECT_TRUE(confirmTexts_[0].contains(i18n("conversations_delete_clears_history")));
  EXPECT_EQ(storedMessages(a), 1);

  confirmAnswer_ = true;
  // Reads the row again and deletes with a "yes". Afterwards the messages, the sessions in the
  // list and the row itself must all be gone.
  EXPECT_TRUE(drive(controller_->confirmAndDeleteRow(rowOf(key))));
  EXPECT_EQ(storedMessages(a), 0);
  EXPECT_EQ(storedMessages(b), 0);
  EXPECT_FALSE(list().findSession(a).has_value());
  EXPECT_FALSE(list().findSession(b).has_value());
  // Asks shownRow() directly, because rowOf() would report the missing row as a failure.
  EXPECT_EQ(shownRow(key), nullptr);
}

TEST_F(ConversationActions, OpeningGoesStraightToTheOnlySessionWithUnread) {
  const QString g = msg().createSession("group", {alice_, bob_}, "Team");
  const QString a = msg().createSession("private", {alice_, bob_});
  const QString b = msg().createSession("private", {alice_, bob_});
  syncAll();
  const QString key = "private:1:" + bob_;

  drive(controller_->openConversation(rowOf("session:" + g)));
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_EQ(opened_[0].session_id, g);
  EXPECT_EQ(opened_[0].type, "group");
  EXPECT_EQ(opened_[0].title, "Team");

  // Only b has unread messages, so the folded row opens b without asking, even though it holds two
  // sessions.
  list().setUnreadInList(b, 2);
  drive(controller_->openConversation(rowOf(key)));
  ASSERT_EQ(opened_.size(), 2);
  EXPECT_EQ(opened_[1].session_id, b);
  EXPECT_EQ(opened_[1].type, "private");

  // Two with unread: the page is asked for the chooser.
  list().setUnreadInList(a, 1);
  QSignalSpy chooser(controller_.get(), &ConversationListController::sessionChooserRequested);
  drive(controller_->openConversation(rowOf(key)));
  // The number of opened chats stays at 2: asking for the chooser replaces opening and does not
  // come on top of it. The signal carries the row's key and the two sessions to choose from.
  EXPECT_EQ(opened_.size(), 2);
  ASSERT_EQ(chooser.count(), 1);
  EXPECT_EQ(chooser[0][0].toString(), key);
  EXPECT_EQ(chooser[0][1].toList().size(), 2);
}

TEST_F(ConversationActions, TheMentionFlagCountsOnlyTheUnreadMessages) {
  const QString hit = msg().createSession("group", {alice_, bob_}, "Hit");
  const QString old = msg().createSession("group", {alice_, bob_}, "Old");
  syncAll();
  const Json mentionsMe = Json{{"mention_user_ids", Json::array({alice_.toStdString()})}};
  const qint64 t = clock_.nowMs();
  // "Hit": the newest of its two unread messages mentions the user.
  storeMessage(hit, "8001", t - 30, mentionsMe);
  storeMessage(hit, "8002", t - 20);
  // Here the extra is stored as JSON text, so the lookup must read that form too. With 2 unread,
  // the messages that count are 8002 and 8003; the mention in 8001 falls outside, which leaves
  // this one to set the flag.
  storeMessage(hit, "8003", t - 10, Json(mentionsMe.dump()));
  // "Old": the mention is older than its one unread message.
  storeMessage(old, "8101", t - 30, mentionsMe);
  storeMessage(old, "8102", t - 20);
  list().setUnreadInList(hit, 2);
  // One unread covers 8102 alone. The mention in 8101 is already read and must not raise the flag.
  list().setUnreadInList(old, 1);

  // The flag comes from a lookup that runs on its own after the unread count changes, hence the
  // wait.
  EXPECT_TRUE(QTest::qWaitFor([&] { return rowOf("session:" + hit).hasMention; }, 5000));
  EXPECT_FALSE(rowOf("session:" + old).hasMention);
  // Reads the flag through the model's role as well, since that is what the view gets.
  EXPECT_TRUE(controller_->model()
                  ->data(controller_->model()->index(controller_->model()->indexOfKey("session:" + hit)),
                         ConversationListModel::HasMentionRole)
                  .toBool());

  // Read: the flag goes with the unread count.
  list().setUnreadInList(hit, 0);
  // No wait this time: a count of zero must drop the flag at once.
  EXPECT_FALSE(rowOf("session:" + hit).hasMention);
}

// Read marks and pins set from the rows are what the list shows after it is
// made again over the same store (as after a restart), and a pin follows
// the sessions when it is taken back elsewhere.
TEST_F(ConversationActions, ReadMarksAndPinsOutliveMakingTheListAgain) {
  const QString unread = msg().createSession("group", {alice_, bob_}, "Was unread");
  const QString read = msg().createSession("group", {alice_, bob_}, "Was read");
  const QString other = msg().createSession("group", {alice_, bob_}, "Pinned elsewhere");
  msg().createSession("private", {alice_, bob_});
  msg().createSession("private", {alice_, bob_});
  syncAll();
  // The count is written to the store behind the list's back, so the list has to reload before its
  // row shows 3.
  ok(db_.setUnreadCount(unread, 3));
  drive(list().reloadSessionsFromStore(false));
  const QString peer = "private:1:" + bob_;
  ASSERT_EQ(rowOf("session:" + unread).unreadCount, 3);

  // Before the server's rows are in, a row pin leaves them alone.
  controller_->setRowPinned("session:" + read, true);
  EXPECT_TRUE(controller_->serverRows().isEmpty());
  EXPECT_FALSE(rowOf("session:" + read).isPinned);

  // Both directions are covered: the row with 3 unread is marked read and ends at 0, the read one
  // is marked unread and ends at 1. The checks come after the list is made again, so the values
  // must have reached the store.
  drive(controller_->setRowRead(rowOf("session:" + unread), true));
  drive(controller_->setRowRead(rowOf("session:" + read), false));
  EXPECT_TRUE(drive(controller_->pinRow(rowOf(peer), true)));
  EXPECT_TRUE(drive(controller_->pinRow(rowOf("session:" + other), true)));
  EXPECT_TRUE(rowOf(peer).isPinned);
  // Unpinned from a session's own menu: the row follows.
  EXPECT_TRUE(drive(controller_->setSessionPinned(other, false)));
  EXPECT_FALSE(rowOf("session:" + other).isPinned);

  // The controller goes before the service whose list it works on, and comes back after it.
  // Between the two the new list is filled from the store, and the test asks for no server sync,
  // so what it checks next is what was saved.
  controller_.reset();
  im_.reset();
  makeImService();
  drive(list().reloadSessionsFromStore(false));
  makeController();
  EXPECT_EQ(rowOf("session:" + unread).unreadCount, 0);
  EXPECT_EQ(rowOf("session:" + read).unreadCount, 1);
  EXPECT_TRUE(rowOf(peer).isPinned);
  EXPECT_FALSE(rowOf("session:" + other).isPinned);
  // The peer row is the only one still pinned, so it must come first.
  EXPECT_EQ(controller_->rows().front().key, peer);
}

// The sheet of a peer's sessions names each by its own title, then by the
// peer's name, then by its last message.
TEST_F(ConversationActions, TheThreadSheetTellsAPeersSessionsApart) {
  const QString trip = msg().createSession("private", {alice_, bob_});
  const QString invoices = msg().createSession("private", {alice_, bob_});
  const QString bare = msg().createSession("private", {alice_, bob_});
  msg().renameSession(alice_, trip, "**Trip** planning");
  msg().renameSession(alice_, invoices, "Invoices");
  syncAll();
  // No title of its own and no name of the peer: the last message.
  const SessionModel stored = *list().findSession(bare);
  // A title equal to the session's own id counts as no title. With both peer names empty as well,
  // only the last message is left to tell this session by.
  list().replaceSession(
      stored.copyWith({.title = bare, .peer_nickname = "", .peer_username = "", .last_message = "See `you` there"}));
  const QString key = "private:1:" + bob_;
  const int index = controller_->model()->indexOfKey(key);
  // The index is negative when the row is missing, so this stops the test before sessionsAt() is
  // called with it.
  ASSERT_GE(index, 0);

  // Collected by session id, so the order of the sheet does not matter; the size check at the end
  // catches extra entries. The expected titles have lost their Markdown marks: "**Trip** planning"
  // becomes "Trip planning".
  QMap<QString, QString> titles;
  for (const QVariant& v : controller_->sessionsAt(index)) {
    const QVariantMap m = v.toMap();
    titles.insert(m.value("sessionId").toString(), m.value("title").toString());
  }
  EXPECT_EQ(titles.value(trip), "Trip planning");
  EXPECT_EQ(titles.value(invoices), "Invoices");
  EXPECT_EQ(titles.value(bare), "See you there");
  EXPECT_EQ(titles.size(), 3);
}

// A mention lookup that fails keeps the flags the tiles show; the next one
// that answers sets them.
TEST(ConversationMentions, AFailedLookupKeepsTheFlags) {
  // Stands for the lookup's result: a set is an answer, even an empty one, while no value means
  // the lookup failed.
  std::optional<QSet<QString>> answer = QSet<QString>{"s1"};
  int changes = 0;
  // The lookup copies the current answer and returns without suspending, so the flags can be
  // checked right after update() with no event loop.
  ConversationChangeTracker tracker(
      [&answer](std::map<QString, qint64>, QString) -> QCoro::Task<std::optional<QSet<QString>>> {
        const std::optional<QSet<QString>> now = answer;
        co_return now;
      },
      [&changes] { ++changes; });
  tracker.update({{"s1", 2, 100, 100}, {"s2", 1, 100, 100}}, "me");
  EXPECT_TRUE(tracker.hasUnreadMention("s1"));
  EXPECT_FALSE(tracker.hasUnreadMention("s2"));
  EXPECT_EQ(changes, 1);

  answer.reset();
  // The row of s1 is changed so that a new lookup is due. As it fails, the flag stays, nothing is
  // left pending and the change callback is not called again.
  tracker.update({{"s1", 3, 200, 200}, {"s2", 1, 100, 100}}, "me");
  EXPECT_TRUE(tracker.hasUnreadMention("s1"));
  EXPECT_EQ(tracker.pendingResolutions(), 0);
  EXPECT_EQ(changes, 1);

  // An empty set is a real answer: nobody is mentioned, so the flag goes and the callback runs a
  // second time.
  answer = QSet<QString>{};
  tracker.update({{"s1", 4, 300, 300}, {"s2", 1, 100, 100}}, "me");
  EXPECT_FALSE(tracker.hasUnreadMention("s1"));
  EXPECT_EQ(changes, 2);
}

TEST(ConversationMentions, MentionIdsComeFromAMapOrItsText) {
  // Ids are trimmed, empty and null entries are dropped, and a number is taken as its text: " u1 "
  // gives "u1" and 7 gives "7". Text that is not JSON, or a value that is not an array, gives an
  // empty set rather than an error.
  EXPECT_EQ(mentionUserIdsOf(Json{{"mention_user_ids", Json::array({" u1 ", "", nullptr, 7})}}),
            (QSet<QString>{"u1", "7"}));
  EXPECT_EQ(mentionUserIdsOf(Json(R"({"mention_user_ids":["u2"]})")), QSet<QString>{"u2"});
  EXPECT_TRUE(mentionUserIdsOf(Json("not json")).isEmpty());
  EXPECT_TRUE(mentionUserIdsOf(Json{{"mention_user_ids", "u1"}}).isEmpty());
}

}  // namespace
}  // namespace nolu::testing
