// A server history page against the store's own newer state: the page is
// asked for, a message is edited or revoked (or the chat's history deleted)
// here while the answer is on its way, and then the page is written. The page must not bring a revoked
// message back or undo an edit; a copy that really is newer on the server
// must still land.

#include "im/MessageRows.h"
#include "im/store/LocalEditJournal.h"
#include "im/store/LocalStoreChangeBus.h"

#include "SendTestFixture.h"

#include <QAbstractItemModelTester>
#include <functional>

using namespace nolu;
using nolu::test::SendEndToEnd;

namespace {

const QString kHistoryPath = QStringLiteral("/messages/history");

class HistoryMergeTest : public SendEndToEnd {
 protected:
  // What the store holds of a message: its content, or none.
  std::optional<QString> storedContent(const QString& msgId) {
    const std::optional<Json> row = QCoro::waitFor(db_->getMessageByMsgId(msgId)).valueOr(std::nullopt);
    if (!row) return std::nullopt;
    return text((*row)["content"]);
  }

  // The server's copy of a message as a history page normalises it, with
  // another content.
  Json localCopy(const QString& sessionId, const QString& msgId, const char* content) {
    Json row = MessageHistory::normaliseHistoryItem(msg().messageById(msgId), sessionId);
    row["content"] = content;
    return row;
  }

  // Every inserted announcement's rows of the session: msg_id → content.
  void recordAnnouncements(const QString& sessionId, QObject* context) {
    QObject::connect(&db_->changes(), &LocalStoreChangeBus::changed, context,
                     [this, sessionId](const LocalStoreChange& c) {
                       const auto* inserted = std::get_if<LocalMessagesInserted>(&c);
                       if (!inserted || inserted->sid != sessionId) return;
                       for (const MessageModel& m : inserted->messages) announced_.insert(m.msg_id, m.content);
                     });
  }

  // Holds the history route, runs `walk` until its request waits there,
  // makes the local change, then lets the server answer.
  template <class Walk>
  auto whileThePageIsOnItsWay(Walk walk, const std::function<void()>& change) {
    server_->stallRoute(kHistoryPath);
    const int stalled = server_->stalledCount();
    auto task = walk();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server_->stalledCount() > stalled; }, kWaitMs));
    change();
    server_->clearRouteOverride(kHistoryPath);
    EXPECT_EQ(server_->releaseStalled(kHistoryPath), 1);
    return task;
  }

  QHash<QString, QString> announced_;
};

}  // namespace

TEST_F(HistoryMergeTest, APageAskedForBeforeALocalEditOrRevokeDoesNotUndoIt) {
  enum class Road { serverFill, reconcile, olderPage };
  enum class Change { revokedAfterAsking, editedAfterAsking, editedBeforeAsking, olderHereNothingChanged };
  struct Case {
    const char* name;
    Road road;
    Change change;
    std::optional<const char*> stored;  // m's content once the page is written; none: gone
    std::optional<const char*> shown;   // m's content as announced; none: not announced
  } cases[] = {
      {"revoked here after asking, server fill", Road::serverFill, Change::revokedAfterAsking, std::nullopt,
       std::nullopt},
      {"revoked here after asking, reconcile", Road::reconcile, Change::revokedAfterAsking, std::nullopt, std::nullopt},
      {"revoked here after asking, older page", Road::olderPage, Change::revokedAfterAsking, std::nullopt,
       std::nullopt},
      {"edited here after asking, server fill", Road::serverFill, Change::editedAfterAsking, "edited here",
       std::nullopt},
      {"edited here after asking, reconcile", Road::reconcile, Change::editedAfterAsking, "edited here", std::nullopt},
      {"edited here after asking, older page", Road::olderPage, Change::editedAfterAsking, "edited here", std::nullopt},
      // The other direction: the page is the newer copy and lands.
      {"edited here before asking, reconcile", Road::reconcile, Change::editedBeforeAsking, "server m", "server m"},
      {"older copy here, server fill", Road::serverFill, Change::olderHereNothingChanged, "server m", std::nullopt},
      {"older copy here, older page", Road::olderPage, Change::olderHereNothingChanged, "server m", "server m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString sid = msg().createSession("private", {alice_, bob_});
    clock_.advance(1000);
    const QString m = text(msg().postMessage(sid, bob_, 1, QStringLiteral("server m"))["msg_id"]);
    clock_.advance(1000);
    const QString n = text(msg().postMessage(sid, bob_, 1, QStringLiteral("server n"))["msg_id"]);
    clock_.advance(1000);
    const QString later = text(msg().postMessage(sid, bob_, 1, QStringLiteral("later"))["msg_id"]);
    ASSERT_TRUE(QCoro::waitFor(db_->batchInsertMessages({localCopy(sid, m, "older here")})).hasValue());
    if (c.change == Change::editedBeforeAsking) {
      ASSERT_TRUE(QCoro::waitFor(db_->storeEditedMessage(messageRow(localCopy(sid, m, "edited before")))).hasValue());
    }

    announced_.clear();
    QObject context;
    recordAnnouncements(sid, &context);
    const bool announce = c.road != Road::serverFill;
    const std::optional<QString> before = c.road == Road::olderPage ? std::optional(later) : std::nullopt;
    auto walk = whileThePageIsOnItsWay(
        [&] { return history().fetchRemoteHistoryWindow(sid, 40, announce, before); },
        [&] {
          if (c.change == Change::revokedAfterAsking) {
            ASSERT_TRUE(QCoro::waitFor(db_->removeMessage(sid, m)).hasValue());
          } else if (c.change == Change::editedAfterAsking) {
            ASSERT_TRUE(
                QCoro::waitFor(db_->storeEditedMessage(messageRow(localCopy(sid, m, "edited here")))).hasValue());
          }
        });
    const std::optional<RemoteHistoryOutcome> outcome = QCoro::waitFor(std::move(walk));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->failed);
    EXPECT_TRUE(outcome->storeError.isEmpty()) << outcome->storeError.toStdString();

    const std::optional<QString> stored = storedContent(m);
    EXPECT_EQ(stored, c.stored ? std::optional(QString::fromUtf8(*c.stored)) : std::nullopt);
    // The rest of the page is written and announced as always.
    EXPECT_EQ(storedContent(n), std::optional(QStringLiteral("server n")));
    if (announce) {
      EXPECT_EQ(announced_.value(n), QStringLiteral("server n"));
      EXPECT_EQ(announced_.contains(m) ? std::optional(announced_.value(m)) : std::nullopt,
                c.shown ? std::optional(QString::fromUtf8(*c.shown)) : std::nullopt);
    } else {
      EXPECT_TRUE(announced_.isEmpty());
    }
  }
}

// The chat's history was deleted here while a page was on its way: nothing
// of the page comes back. A page asked for after the delete is written.
TEST_F(HistoryMergeTest, APageAskedForBeforeTheChatsHistoryWasDeletedBringsNothingBack) {
  const QString sid = msg().createSession("private", {alice_, bob_});
  clock_.advance(1000);
  const QString m = text(msg().postMessage(sid, bob_, 1, QStringLiteral("server m"))["msg_id"]);
  ASSERT_TRUE(QCoro::waitFor(db_->batchInsertMessages({localCopy(sid, m, "server m")})).hasValue());
  QObject context;
  recordAnnouncements(sid, &context);
  auto walk =
      whileThePageIsOnItsWay([&] { return history().fetchRemoteHistoryWindow(sid, 40); },
                             [&] { ASSERT_TRUE(QCoro::waitFor(db_->deleteSessionWithMessages(sid)).hasValue()); });
  const std::optional<RemoteHistoryOutcome> outcome = QCoro::waitFor(std::move(walk));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->failed);
  EXPECT_TRUE(storedMessages(sid).empty());
  EXPECT_TRUE(announced_.isEmpty());

  ASSERT_TRUE(QCoro::waitFor(history().fetchRemoteHistoryWindow(sid, 40)).has_value());
  EXPECT_EQ(storedContent(m), std::optional(QStringLiteral("server m")));
  EXPECT_EQ(announced_.value(m), QStringLiteral("server m"));
}

// The open chat gets its history from the store and the announcements: a
// message pushed and revoked while the chat's first server fill was on its
// way, or revoked while the reconcile of a stored chat was, stays gone.
TEST_F(HistoryMergeTest, TheOpenChatDoesNotShowAMessageRevokedWhileItsHistoryWasOnItsWay) {
  QAbstractItemModelTester tester(window().model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  for (const bool storedBefore : {false, true}) {
    SCOPED_TRACE(storedBefore ? "reconcile of a stored chat" : "first fill of an empty chat");
    // The clock stands still: the link stays down, so no refresh of the open
    // chat asks the server (which still lists m) after the revoke.
    const QString sid = msg().createSession("private", {alice_, bob_});
    const QString m = text(msg().postMessage(sid, bob_, 1, QStringLiteral("server m"))["msg_id"]);
    const QString n = text(msg().postMessage(sid, bob_, 1, QStringLiteral("server n"))["msg_id"]);
    if (storedBefore) {
      ASSERT_TRUE(
          QCoro::waitFor(db_->batchInsertMessages({localCopy(sid, m, "server m"), localCopy(sid, n, "server n")}))
              .hasValue());
    }

    announced_.clear();
    QObject context;
    recordAnnouncements(sid, &context);
    server_->stallRoute(kHistoryPath);
    const int stalled = server_->stalledCount();
    window().enterSession(sid);
    frames_.pumpFrame();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_->stalledCount() > stalled; }, kWaitMs));
    // The push of m (when not stored yet) and its revoke, both announced.
    if (!storedBefore) {
      ASSERT_TRUE(QCoro::waitFor(db_->storeNewMessage(messageRow(localCopy(sid, m, "server m")))).hasValue());
    }
    ASSERT_TRUE(QCoro::waitFor(db_->removeMessage(sid, m)).hasValue());
    server_->clearRouteOverride(kHistoryPath);
    ASSERT_EQ(server_->releaseStalled(kHistoryPath), 1);

    // The fill shows the store's rows once written; the reconcile announces them.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return storedBefore ? announced_.contains(n) : window().windowHasMessage(n); }, kWaitMs));
    // A read behind everything queued so far: their results have come back.
    EXPECT_EQ(storedContent(m), std::nullopt);
    EXPECT_FALSE(window().windowHasMessage(m));
    EXPECT_TRUE(window().windowHasMessage(n));
    window().leaveSession(sid);
  }
}

// The journal answers for a page only as far back as it remembers: past its
// bound, a page asked for before the forgotten writes is not vouched for
// (and so not written), while later pages still are.
TEST(LocalEditJournalTest, RemembersTheLatestWriteOfEachMessageWithinItsBound) {
  LocalEditJournal journal;
  const quint64 before = journal.mark();
  const quint64 first = journal.stamp();
  journal.note(QStringLiteral(" 7 "), first);
  const quint64 between = journal.mark();
  journal.note(QStringLiteral("8"), journal.stamp());
  EXPECT_TRUE(journal.changedAfter(QStringLiteral("7"), before));
  EXPECT_FALSE(journal.changedAfter(QStringLiteral("7"), between));
  EXPECT_TRUE(journal.changedAfter(QStringLiteral("8"), between));
  EXPECT_FALSE(journal.changedAfter(QStringLiteral("9"), before));
  EXPECT_TRUE(journal.remembersSince(before));

  // Filling the bound forgets the oldest writes; "8" is written again.
  for (std::size_t i = 0; i < LocalEditJournal::kRemembered - 1; ++i) {
    journal.note(QStringLiteral("x%1").arg(i % 100), journal.stamp());
  }
  const quint64 recent = journal.mark();
  journal.note(QStringLiteral("8"), journal.stamp());
  EXPECT_FALSE(journal.remembersSince(before));
  EXPECT_FALSE(journal.remembersSince(between));  // the first "8" is forgotten too
  EXPECT_TRUE(journal.remembersSince(recent));
  EXPECT_FALSE(journal.changedAfter(QStringLiteral("7"), before));
  EXPECT_TRUE(journal.changedAfter(QStringLiteral("8"), recent));
}
