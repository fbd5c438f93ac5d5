// Session records written by the sync's statement and read back by the
// list's reload (a SQLite file in a temporary folder), and the app badge's
// hold as the session list drives it.
#include "im/ImService.h"
#include "im/PlainMessagingDeps.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"

#include "LogCapture.h"
#include "QtPrinters.h"
#include "SignedInClient.h"
#include "support/platform/FakePreferenceStore.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTemporaryDir>
#include <functional>

using namespace nolu;

namespace {

class SessionStoreRowsTest : public test::SignedInClient {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(assembleOffline());
    list().badge().setPlatformAppBadge([this](qint64 total) { pushed_.append(total); });
  }

  SessionList& list() { return im_->features().sessions; }
  Json storedRow(const QString& sid) {
    auto row = QCoro::waitFor(db_.getSessionRow(sid));
    EXPECT_TRUE(row.hasValue() && row.value().has_value());
    return row.hasValue() && row.value() ? *row.value() : Json();
  }
  void reload() { QCoro::waitFor(list().reloadSessionsFromStore(false)); }

  QList<qint64> pushed_;
};

SessionModel record(const QString& sid) {
  SessionModel s;
  s.session_id = sid;
  s.title = QStringLiteral("周末徒步群 🏔️ «quoted» 'x'");
  s.type = QStringLiteral("group");
  s.peer_id = QStringLiteral("peer-") + sid;
  s.peer_type = 2;
  s.peer_nickname = QStringLiteral("Nick ") + sid;
  s.peer_username = QStringLiteral("user_") + sid;
  s.updated_at = 1'700'000'000'123;
  s.is_pinned = true;
  s.is_muted = true;
  s.pinned_at = 1'700'000'000'456;
  s.friend_is_pinned = true;
  s.friend_pinned_at = 1'700'000'000'789;
  s.unread_count = 7;
  s.last_message = QStringLiteral("last line\nwith a break");
  s.last_message_time = 1'700'000'000'999;
  return s;
}

TEST_F(SessionStoreRowsTest, EveryFieldWrittenByTheSyncStatementReadsBackEqualAndMatchesTheRowMapPath) {
  struct Case {
    const char* name;
    SessionModel written;
    SessionModel expected;
  };
  SessionModel full = record(QStringLiteral("s-full"));
  SessionModel plain;
  plain.session_id = QStringLiteral("s-plain");  // empty texts, zeros, false flags
  SessionModel seconds = record(QStringLiteral("s-seconds"));
  seconds.is_muted = false;
  seconds.updated_at = 1'700'000'000;  // seconds become milliseconds, as in a row map
  seconds.pinned_at = 1'700'000'001;
  seconds.last_message_time = 9'999'999'999;
  seconds.friend_pinned_at = 1'700'000'002;  // kept as the server sends it
  SessionModel secondsMs = seconds;
  secondsMs.updated_at = 1'700'000'000'000;
  secondsMs.pinned_at = 1'700'000'001'000;
  secondsMs.last_message_time = 9'999'999'999'000;
  SessionModel padded = record(QStringLiteral("s-padded"));
  padded.session_id = QStringLiteral("  s-padded ");
  const std::vector<Case> cases = {
      {"every field", full, full},
      {"defaults", plain, plain},
      {"times in seconds", seconds, secondsMs},
      {"padded id", padded, record(QStringLiteral("s-padded"))},
  };
  std::vector<SessionModel> batch;
  for (const Case& c : cases) batch.push_back(c.written);
  SessionModel blank = plain;
  blank.session_id = QStringLiteral("   ");
  batch.push_back(blank);  // skipped
  ASSERT_TRUE(QCoro::waitFor(db_.upsertSessions(batch)).hasValue());

  reload();
  ASSERT_EQ(list().sessions().size(), qsizetype(cases.size()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = list().findSession(c.expected.session_id);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, c.expected);
  }

  // The same records through the row-map write give the same stored cells.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json viaStatement = storedRow(c.expected.session_id);
    Json map = c.written.toMap();
    map["session_id"] = c.expected.session_id.toStdString();
    exec(QStringLiteral("DELETE FROM sessions WHERE session_id = '%1'").arg(c.expected.session_id));
    ASSERT_TRUE(QCoro::waitFor(db_.upsertSessionRow(map)).hasValue());
    EXPECT_EQ(storedRow(c.expected.session_id), viaStatement);
  }
}

TEST_F(SessionStoreRowsTest, TheSyncStatementOverwritesAStoredRowAndLeavesOtherRowsAlone) {
  SessionModel first = record(QStringLiteral("s1"));
  SessionModel other = record(QStringLiteral("s2"));
  ASSERT_TRUE(QCoro::waitFor(db_.upsertSessions({first, other})).hasValue());
  SessionModel changed = first.copyWith({.title = QStringLiteral("renamed"),
                                         .is_pinned = false,
                                         .pinned_at = 0,
                                         .unread_count = 0,
                                         .last_message = QString()});
  ASSERT_TRUE(QCoro::waitFor(db_.upsertSessions({changed})).hasValue());
  reload();
  EXPECT_EQ(list().findSession(QStringLiteral("s1")), changed);
  EXPECT_EQ(list().findSession(QStringLiteral("s2")), other);
}

TEST_F(SessionStoreRowsTest, ReloadReadsOddCellsAsTheRowMapsDidAndABadIntegerKeepsTheOldList) {
  // Texts, reals and nulls where integers and flags are expected, as an
  // older client or a hand edit may have left them.
  exec(QStringLiteral(
      "INSERT INTO sessions (session_id, title, type, peer_id, peer_type, peer_nickname, peer_username, updated_at, "
      "is_pinned, is_muted, pinned_at, friend_is_pinned, friend_pinned_at, unread_count, last_message, "
      "last_message_time) VALUES (' s-odd ', ' s-odd ', ' GROUP ', NULL, '2', NULL, 42, ' 1700000000500 ', "
      "'true', 0.0, 1700000000400.0, '1', '0x10', '5', 77, NULL)"));
  reload();
  const auto odd = list().findSession(QStringLiteral("s-odd"));
  ASSERT_TRUE(odd.has_value());
  SessionModel expected;
  expected.session_id = QStringLiteral("s-odd");
  expected.title = QString();  // a title equal to the id is no title
  expected.type = QStringLiteral("group");
  expected.peer_type = 2;
  expected.peer_username = QStringLiteral("42");
  expected.updated_at = 1'700'000'000'500;
  expected.is_pinned = true;
  expected.pinned_at = 1'700'000'000'400;
  expected.friend_is_pinned = true;
  expected.friend_pinned_at = 16;
  expected.unread_count = 5;
  expected.last_message = QStringLiteral("77");
  EXPECT_EQ(*odd, expected);

  test::LogCapture log;
  exec(QStringLiteral("INSERT INTO sessions (session_id, updated_at, unread_count) VALUES ('s-bad', 1, 'many')"));
  reload();
  EXPECT_TRUE(log.contains(QStringLiteral("Load sessions error: ")))
      << log.lines().join(QLatin1Char('\n')).toStdString();
  ASSERT_EQ(list().sessions().size(), 1);
  EXPECT_EQ(list().sessions().front(), expected);
}

// A reload over the list as it stands takes the texts the list holds only
// where the stored text is the same: after each change (a text of the same
// length, ASCII or not, rows that went or came in between) it reads what a
// reload into an empty list reads.
TEST_F(SessionStoreRowsTest, AReloadOverTheShownListReadsWhatAReloadFromNothingReads) {
  std::vector<SessionModel> rows;
  for (int i = 0; i < 8; ++i) {
    SessionModel s = record(QStringLiteral("s%1").arg(i));
    s.is_pinned = false;
    s.updated_at = 1'700'000'000'000 - i * 1000;
    s.last_message_time = s.updated_at;
    s.title = i % 2 ? QStringLiteral("Title %1").arg(i) : QStringLiteral("周末群 %1").arg(i);
    rows.push_back(s);
  }
  ASSERT_TRUE(QCoro::waitFor(db_.upsertSessions(rows)).hasValue());
  reload();
  ASSERT_EQ(list().sessions().size(), 8);
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const auto write = [this](SessionModel s) { ASSERT_TRUE(QCoro::waitFor(db_.upsertSessions({s})).hasValue()); };
  const auto drop = [this](const char* sid) { ASSERT_TRUE(QCoro::waitFor(db_.deleteSession(sid)).hasValue()); };
  const QList<Case> cases = {
      {"nothing changed", [] {}},
      {"an ASCII title of the same length", [&] { write(rows[1].copyWith({.title = QStringLiteral("Tally 1")})); }},
      {"a title of the same bytes in another script",
       [&] { write(rows[2].copyWith({.title = QStringLiteral("周日群 2")})); }},
      {"a nickname that is no longer ASCII",
       [&] { write(rows[3].copyWith({.peer_nickname = QStringLiteral("Nick é3")})); }},
      {"the preview, the peer and the user name",
       [&] {
         write(rows[4].copyWith({.peer_id = QStringLiteral("peer-x4"),
                                 .peer_username = QStringLiteral("user_y4"),
                                 .last_message = QStringLiteral("last line\nwith a bre4k")}));
       }},
      {"a row went", [&] { drop("s5"); }},
      {"two rows in a row went",
       [&] {
         drop("s1");
         drop("s2");
       }},
      {"a row came first", [&] { write(record(QStringLiteral("s-new")).copyWith({.is_pinned = true})); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const auto over = QCoro::waitFor(db_.getSessionListRows(list().sessions()));
    const auto fresh = QCoro::waitFor(db_.getSessionListRows());
    ASSERT_TRUE(over.hasValue() && fresh.hasValue());
    ASSERT_EQ(over.value().sessions.size(), fresh.value().sessions.size());
    for (size_t i = 0; i < fresh.value().sessions.size(); ++i)
      EXPECT_EQ(over.value().sessions[i].cells, fresh.value().sessions[i].cells) << i;
    reload();
    // The list as a reload into an empty list makes it.
    const QList<SessionModel> warm = list().sessions();
    list().publishSessions({});
    reload();
    EXPECT_EQ(warm, list().sessions());
  }
  EXPECT_EQ(list().findSession("s3")->peer_nickname, QStringLiteral("Nick é3"));
  EXPECT_EQ(list().findSession("s4")->peer_username, QStringLiteral("user_y4"));
}

TEST_F(SessionStoreRowsTest, AHeldBadgeIgnoresListChangesUntilAForcedUpdateReleasesItOnce) {
  SessionModel a = record(QStringLiteral("a"));
  a.is_muted = false;
  a.unread_count = 3;
  SessionModel muted = record(QStringLiteral("m"));
  muted.unread_count = 50;  // muted: never counted
  list().publishSessions({a, muted});
  ASSERT_EQ(pushed_, (QList<qint64>{3}));

  list().badge().markUnreadBadgeDirty();
  clock_.advance(1000);
  list().touchSessionInList(QStringLiteral("a"), QStringLiteral("new"), clock_.nowMs(), true);
  list().badge().updateAppBadge();
  EXPECT_EQ(pushed_, (QList<qint64>{3})) << "held: ordinary updates do nothing";
  EXPECT_TRUE(list().badge().isHeld());

  list().badge().triggerAppBadgeUpdate();
  EXPECT_EQ(pushed_, (QList<qint64>{3, 4}));
  EXPECT_FALSE(list().badge().isHeld());
  list().badge().triggerAppBadgeUpdate();
  EXPECT_EQ(pushed_, (QList<qint64>{3, 4})) << "released once: a second trigger does nothing";

  clock_.advance(1000);
  list().touchSessionInList(QStringLiteral("a"), QStringLiteral("newer"), clock_.nowMs(), true);
  EXPECT_EQ(pushed_, (QList<qint64>{3, 4, 5})) << "released: the list's changes show again";

  list().badge().markUnreadBadgeDirty();
  list().badge().updateAppBadge(true);
  EXPECT_EQ(pushed_, (QList<qint64>{3, 4, 5, 5})) << "a forced update shows and releases";
  EXPECT_FALSE(list().badge().isHeld());
}

TEST_F(SessionStoreRowsTest, LoadingForAUserHoldsTheBadgeAndOpeningAChatUpdatesIt) {
  SessionModel a = record(QStringLiteral("a"));
  a.is_muted = false;
  a.unread_count = 2;
  ASSERT_TRUE(QCoro::waitFor(db_.upsertSessions({a})).hasValue());
  QCoro::waitFor(im_->reloadForUser());
  EXPECT_TRUE(list().badge().isHeld());
  EXPECT_EQ(list().sessions().size(), 1);
  EXPECT_TRUE(pushed_.isEmpty()) << "the stored count waits for the server";

  list().badge().triggerAppBadgeUpdate();
  EXPECT_EQ(pushed_, (QList<qint64>{2}));
  im_->openChat().setSessionId(QStringLiteral("a"));
  EXPECT_EQ(pushed_, (QList<qint64>{2, 0})) << "the open chat counts as read";
}

// A message touching a stored row sets the type the packets gave it; a
// touch or a delta that names no type keeps the stored one.
TEST_F(SessionStoreRowsTest, TouchesAndDeltasSetTheTypeTheyName) {
  struct Case {
    const char* name;
    std::function<void(const QString& sid)> touch;
    const char* type;
  };
  const qint64 at = 1'700'000'100'000;
  const Case cases[] = {
      {"touch naming a group", [&](const QString& sid) { ok(db_.touchSession(sid, "hi", at, false, "group", "", 0)); },
       "group"},
      {"touch naming none", [&](const QString& sid) { ok(db_.touchSession(sid, "hi", at, false, "", "", 0)); },
       "private"},
      {"delta naming a group",
       [&](const QString& sid) {
         ok(db_.batchApplySessionDeltas({{sid, SessionDelta{"hi", at, 1, {}, 0}}}, {{sid, QStringLiteral("group")}}));
       },
       "group"},
      {"delta naming none",
       [&](const QString& sid) {
         ok(db_.batchApplySessionDeltas({{sid, SessionDelta{"hi", at, 1, {}, 0}}}, {}));
       },
       "private"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString sid = QStringLiteral("t%1").arg(++n);
    SessionModel stored = record(sid);
    stored.type = QStringLiteral("private");
    ok(db_.upsertSessionRow(stored.toMap()));
    c.touch(sid);
    const Json row = storedRow(sid);
    EXPECT_EQ(row.value("type", std::string()), c.type) << c.name;
    EXPECT_EQ(row.value("last_message", std::string()), "hi") << c.name;
  }
}

}  // namespace
