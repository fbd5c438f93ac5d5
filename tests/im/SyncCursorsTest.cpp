// The inbox cursor and bootstrap floor over a SQLite file in a temporary
// folder and an in-memory preference store; no link.
#include "im/ImService.h"
#include "im/PlainMessagingDeps.h"
#include "im/store/LocalDb.h"
#include "im/sync/InboxCursors.h"

#include "LogCapture.h"
#include "QtPrinters.h"
#include "SignedInClient.h"
#include "support/platform/FakePreferenceStore.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTemporaryDir>
#include <optional>

using namespace nolu;

namespace {

class SyncCursorsTest : public test::SignedInClient {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(assembleOffline()); }

  InboxCursors& cursors() { return im_->features().cursors; }

  void storeMessageWithSeq(qint64 seq) {
    std::vector<Json> rows{Json{{"msg_id", std::to_string(1000 + seq)},
                                {"session_id", "s1"},
                                {"sender_id", "u2"},
                                {"content", "x"},
                                {"created_at", 1700000000000LL},
                                {"inbox_seq", seq}}};
    ASSERT_TRUE(QCoro::waitFor(db_.batchInsertMessages(std::move(rows))).hasValue());
  }
};

TEST_F(SyncCursorsTest, LoadTakesTheLargestKnownSequenceUnlessTheStoreWasWiped) {
  struct Case {
    const char* what;
    qint64 storedSeq;  // 0: no message stored
    std::optional<qint64> persisted;
    std::optional<qint64> floor;
    qint64 expected;
    bool resetLogged;
  };
  const Case cases[] = {
      {"store ahead of the persisted cursor", 120, 90, std::nullopt, 120, false},
      {"persisted ahead of the store", 40, 90, std::nullopt, 90, false},
      {"wiped store, no floor", 0, 300, std::nullopt, 0, true},
      {"wiped store with a floor", 0, 300, 250, 300, false},
      {"floor alone", 0, std::nullopt, 250, 250, false},
      {"nothing at all", 0, std::nullopt, std::nullopt, 0, false},
  };
  for (const Case& c : cases) {
    SetUp();
    prefs_.remove("inbox_seq_cursor_u1");
    prefs_.remove("bootstrap_inbox_seq_floor_u1");
    QCoro::waitFor(db_.withDatabase<Done>([](SqliteDatabase& db) {
      db.exec(QStringLiteral("DELETE FROM messages"));
      return Done{};
    }));
    if (c.storedSeq > 0) storeMessageWithSeq(c.storedSeq);
    if (c.persisted) prefs_.setInt("inbox_seq_cursor_u1", *c.persisted);
    if (c.floor) prefs_.setInt("bootstrap_inbox_seq_floor_u1", *c.floor);
    test::LogCapture log;
    QCoro::waitFor(cursors().ensureInboxCursorLoaded());
    EXPECT_EQ(cursors().inboxSeqCursor(), c.expected) << c.what;
    EXPECT_EQ(log.contains(
                  QStringLiteral("ImService inbox cursor reset: local message store is empty but persisted cursor=%1")
                      .arg(c.persisted.value_or(0))),
              c.resetLogged)
        << c.what;
    EXPECT_EQ(prefs_.getInt("inbox_seq_cursor_u1").value_or(-1), c.expected) << c.what;
  }
}

TEST_F(SyncCursorsTest, AuthAckStartsAFreshStoreAtTheLatestSequenceOnly) {
  QCoro::waitFor(cursors().applyAuthAckCursor(Json{{"code", 0}, {"latest_inbox_seq", "5000"}}));
  EXPECT_EQ(cursors().inboxSeqCursor(), 5000);
  EXPECT_EQ(cursors().bootstrapInboxFloor(), 5000);
  EXPECT_EQ(prefs_.getInt("bootstrap_inbox_seq_floor_u1").value_or(0), 5000);

  // A store that holds messages keeps its own cursor.
  SetUp();
  storeMessageWithSeq(7);
  prefs_.remove("inbox_seq_cursor_u1");
  prefs_.remove("bootstrap_inbox_seq_floor_u1");
  QCoro::waitFor(cursors().applyAuthAckCursor(Json{{"latest_inbox_seq", 9000}}));
  EXPECT_EQ(cursors().inboxSeqCursor(), 7);
  EXPECT_EQ(cursors().bootstrapInboxFloor(), 0);
}

TEST_F(SyncCursorsTest, FullResetForgetsTheFloorAlsoAfterTheSessionWasCleared) {
  QString user = QStringLiteral("u1");
  auto signIn = std::make_shared<test::TestImSignIn>();
  signIn->userId = [&user] { return user; };
  im_ = assembleImService(ImServiceDeps(signIn), plainMessagingDeps(db_, clock_, &prefs_));
  QCoro::waitFor(cursors().applyAuthAckCursor(Json{{"latest_inbox_seq", 300}}));
  ASSERT_EQ(prefs_.getInt("bootstrap_inbox_seq_floor_u1").value_or(0), 300);
  prefs_.setInt("bootstrap_inbox_seq_floor_u2", 7);  // another account's floor stays

  user.clear();  // sign-out clears the credentials before the services
  QCoro::waitFor(im_->resetAll());
  EXPECT_FALSE(prefs_.getInt("bootstrap_inbox_seq_floor_u1").has_value());
  EXPECT_EQ(prefs_.getInt("bootstrap_inbox_seq_floor_u2").value_or(0), 7);
  EXPECT_EQ(cursors().bootstrapInboxFloor(), 0);
}

TEST_F(SyncCursorsTest, CursorOnlyMovesForward) {
  QCoro::waitFor(cursors().ensureInboxCursorLoaded());
  cursors().advanceInboxCursor(10);
  for (qint64 v : {0LL, -5LL, 9LL, 10LL}) {
    cursors().advanceInboxCursor(v);
    EXPECT_EQ(cursors().inboxSeqCursor(), 10) << v;
  }
  EXPECT_EQ(cursors().raiseInboxCursorTo(4), 10);
  EXPECT_EQ(cursors().raiseInboxCursorTo(12), 12);
  EXPECT_EQ(prefs_.getInt("inbox_seq_cursor_u1").value_or(0), 12);
}

}  // namespace
