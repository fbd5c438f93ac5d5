// The in-memory session list of the messaging core (no link; a SQLite file in
// a temporary folder behind it).
#include "im/ImService.h"
#include "im/PlainMessagingDeps.h"
#include "im/readstate/ReadStates.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"

#include "QtPrinters.h"
#include "SignedInClient.h"
#include "support/platform/FakePreferenceStore.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTemporaryDir>
#include <functional>

using namespace nolu;

namespace {

class SessionListTest : public test::SignedInClient {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(assembleOffline()); }

  SessionList& list() { return im_->features().sessions; }
  ReadStates& reads() { return im_->features().reads; }
  QStringList order() {
    QStringList ids;
    for (const SessionModel& s : list().sessions()) ids << s.session_id;
    return ids;
  }
};

TEST_F(SessionListTest, TouchCreatesAnEntryAndKeepsNewestFirst) {
  list().touchSessionInList("s1", "hi", 5000, true, "  ", 2);
  ASSERT_EQ(list().sessions().size(), 1);
  const SessionModel s1 = list().sessions()[0];
  EXPECT_EQ(s1.type, "private");
  EXPECT_EQ(s1.title, "");
  EXPECT_EQ(s1.peer_id, "");
  EXPECT_EQ(s1.peer_type, 0);
  EXPECT_EQ(s1.unread_count, 1);
  EXPECT_EQ(s1.last_message, "hi");
  EXPECT_EQ(s1.updated_at, 5000);
  EXPECT_EQ(s1.last_message_time, 5000);

  list().cacheType("s2", "group");
  list().touchSessionInList("s2", "newer", 6000, true, "u9", 1);
  EXPECT_EQ(order(), (QStringList{"s2", "s1"}));
  EXPECT_EQ(list().findSession("s2")->type, "group");

  // An empty text keeps the preview; the time is taken as given, also older.
  list().touchSessionInList("s2", "", 4000, false);
  EXPECT_EQ(list().findSession("s2")->last_message, "newer");
  EXPECT_EQ(list().findSession("s2")->last_message_time, 4000);
  EXPECT_EQ(list().findSession("s2")->unread_count, 1);
  EXPECT_EQ(order(), (QStringList{"s1", "s2"}));

  // A peer fills only an entry without one.
  list().touchSessionInList("s1", "again", 7000, true, "u5", 1);
  list().touchSessionInList("s1", "more", 8000, true, "u6", 2);
  EXPECT_EQ(list().findSession("s1")->peer_id, "u5");
  EXPECT_EQ(list().findSession("s1")->unread_count, 3);
}

TEST_F(SessionListTest, LocalUnreadOverrideFollowsCountedMessages) {
  list().touchSessionInList("s1", "a", 1000, true);
  reads().setLocalUnread("s1", 0);
  list().touchSessionInList("s1", "b", 2000, true);
  EXPECT_EQ(reads().localUnread("s1"), 2);
  list().touchSessionInList("s1", "c", 3000, false);
  EXPECT_EQ(reads().localUnread("s1"), 2);

  // A new entry drops a stale override of its id.
  reads().setLocalUnread("s9", 0);
  list().touchSessionInList("s9", "x", 4000, true);
  EXPECT_FALSE(reads().localUnread("s9").has_value());
}

TEST_F(SessionListTest, TypesAndTitles) {
  list().cacheType("c1", " GROUP ");
  EXPECT_EQ(list().resolveSessionType("c1"), "group");
  EXPECT_EQ(list().resolveSessionType("nope", "team"), "private");
  EXPECT_EQ(list().resolveSessionType("nope", "group"), "group");

  list().touchSessionInList("p1", "hi", 1000, false);
  list().replaceSession(list().findSession("p1")->copyWith({.title = "p1", .peer_nickname = "  Bob  "}));
  list().cacheType("g1", "group");
  list().touchSessionInList("g1", "hi", 1000, false);
  list().replaceSession(list().findSession("g1")->copyWith({.title = "g1"}));
  struct Case {
    const char* sid;
    const char* fallback;
    const char* shown;
  };
  const Case cases[] = {
      {"p1", "", "Bob"},       // a title that repeats the id never counts
      {"g1", "Team", "Team"},  // no title: the fallback
      {"g1", "g1", "g1"},      // nothing but the id
      {"unknown", "Carol", "Carol"},
      {" ", "x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(list().sessionDisplayTitle(c.sid, c.fallback), c.shown) << c.sid;
  EXPECT_FALSE(list().hasSessionTitled("g1"));

  QCoro::waitFor(list().ensureLocalSession("n1", "n1", "group"));
  EXPECT_FALSE(list().findSession("n1").has_value());
  QCoro::waitFor(list().ensureLocalSession("n1", "New group", "group"));
  ASSERT_TRUE(list().findSession("n1").has_value());
  EXPECT_EQ(list().findSession("n1")->title, "New group");
  EXPECT_TRUE(list().hasSessionTitled("n1"));
}

// One session's entry and row rebuilt from the store after a message came,
// went or was revoked: what the list and the store hold afterwards.
// A session restored from the store while a newer record of it arrives
// (the server's list, a session event) keeps the newer one: the store's row
// was read before it came.
TEST_F(SessionListTest, ARestoreFromTheStoreKeepsARecordPublishedWhileItRead) {
  Json row = Json::object();
  row["session_id"] = "r1";
  row["title"] = "Stored title";
  row["type"] = "private";
  row["updated_at"] = 1000;
  ok(db_.upsertSessionRow(row));
  SessionModel newer;
  newer.session_id = QStringLiteral("r1");
  newer.type = QStringLiteral("private");
  newer.peer_id = QStringLiteral("a1");
  newer.peer_type = 2;
  QCoro::Task<bool> restore = list().restoreSessionFromStore(QStringLiteral("r1"));
  list().publishSessions({newer});  // while the store reads
  EXPECT_TRUE(QCoro::waitFor(std::move(restore)));
  const auto record = list().findSession(QStringLiteral("r1"));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->peer_id, QStringLiteral("a1"));
  EXPECT_EQ(record->peer_type, 2);

  // Unknown before and after the read: the store's row is taken.
  list().publishSessions({});
  EXPECT_TRUE(QCoro::waitFor(list().restoreSessionFromStore(QStringLiteral("r1"))));
  ASSERT_TRUE(list().findSession(QStringLiteral("r1")).has_value());
  EXPECT_EQ(list().findSession(QStringLiteral("r1"))->title, QStringLiteral("Stored title"));
}

// A whole-list reload whose store read ran while entries changed (a message,
// a session event, a session that went) keeps those changes: its rows were
// read before them. An entry changed before the reload started takes the
// stored row as always.
TEST_F(SessionListTest, AReloadKeepsEntriesChangedWhileItRead) {
  constexpr qint64 t = 1'700'000'000'000;
  const auto storeRow = [this](const char* sid, const char* title, qint64 at) {
    Json row = Json::object();
    row["session_id"] = sid;
    row["title"] = title;
    row["type"] = "private";
    row["updated_at"] = at;
    ok(db_.upsertSessionRow(row));
  };
  storeRow("touched", "Touched", t + 1000);
  storeRow("gone", "Gone", t + 2000);
  storeRow("before", "Before", t + 3000);
  QCoro::waitFor(list().reloadSessionsFromStore(false));
  ASSERT_EQ(order(), (QStringList{"before", "gone", "touched"}));
  list().touchSessionInList("before", "list only", t + 4000, false);

  QCoro::Task<> reload = list().reloadSessionsFromStore(false);
  // While the store reads:
  list().touchSessionInList("touched", "new message", t + 5000, true, "a1", 2);
  SessionModel added;
  added.session_id = QStringLiteral("added");
  added.type = QStringLiteral("group");
  added.title = QStringLiteral("Added");
  added.updated_at = t + 4500;
  list().replaceSession(added);
  list().removeSession(QStringLiteral("gone"));
  QCoro::waitFor(std::move(reload));

  EXPECT_EQ(order(), (QStringList{"touched", "added", "before"}));
  const auto touched = list().findSession(QStringLiteral("touched"));
  ASSERT_TRUE(touched.has_value());
  EXPECT_EQ(touched->last_message, QStringLiteral("new message"));
  EXPECT_EQ(touched->peer_id, QStringLiteral("a1"));
  EXPECT_EQ(touched->unread_count, 1);
  EXPECT_EQ(touched->title, QStringLiteral("Touched"));
  ASSERT_TRUE(list().findSession(QStringLiteral("added")).has_value());
  EXPECT_EQ(list().findSession(QStringLiteral("added"))->title, QStringLiteral("Added"));
  const auto before = list().findSession(QStringLiteral("before"));
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->last_message, QString());
  EXPECT_EQ(before->updated_at, t + 3000);

  // Nothing changed while the next one reads: the store's rows stand.
  QCoro::waitFor(list().reloadSessionsFromStore(false));
  EXPECT_EQ(order(), (QStringList{"before", "gone", "touched"}));
}

// A reload whose store read fails leaves the list as it was: the
// conversations do not vanish until the next reload.
TEST_F(SessionListTest, AReloadWhoseReadFailsKeepsTheList) {
  Json row = Json::object();
  row["session_id"] = "kept";
  row["title"] = "Kept";
  row["type"] = "group";
  row["updated_at"] = 1'700'000'000'000;
  ok(db_.upsertSessionRow(row));
  QCoro::waitFor(list().reloadSessionsFromStore(false));
  ASSERT_EQ(order(), QStringList{"kept"});
  const int reloads = list().sessionsVersion();
  exec(QStringLiteral("ALTER TABLE sessions RENAME TO sessions_away"));
  QCoro::waitFor(list().reloadSessionsFromStore(false));
  EXPECT_EQ(order(), QStringList{"kept"});
  EXPECT_EQ(list().sessionsVersion(), reloads);
  exec(QStringLiteral("ALTER TABLE sessions_away RENAME TO sessions"));
  QCoro::waitFor(list().reloadSessionsFromStore(false));
  EXPECT_EQ(list().sessionsVersion(), reloads + 1);
}

// A reload (or a restore of one session) whose store read began for the user
// who then signed out lays none of that user's rows down: not after the
// sign-out, nor into the next user's list (signed in while the old read was
// still on its way).
TEST_F(SessionListTest, AReloadReadingAtSignOutShowsNoneOfTheOldUsersRows) {
  const auto storeRow = [this](const char* sid) {
    Json row = Json::object();
    row["session_id"] = sid;
    row["title"] = sid;
    row["type"] = "private";
    row["updated_at"] = 1'700'000'000'000;
    ok(db_.upsertSessionRow(row));
  };
  storeRow("old-user's");
  ok(db_.switchUserNamespace(QStringLiteral("u2")));
  storeRow("next user's");
  ok(db_.switchUserNamespace(QStringLiteral("u1")));
  bool oldRowShown = false;
  bool signedOut = false;
  QObject::connect(&list(), &SessionList::sessionsChanged, &list(), [&] {
    if (signedOut && list().findSession(QStringLiteral("old-user's"))) oldRowShown = true;
  });

  for (const bool nextUserSignsIn : {false, true}) {
    SCOPED_TRACE(nextUserSignsIn ? "the next user signs in meanwhile" : "signed out");
    signedOut = false;
    oldRowShown = false;
    // The old user's read is queued on the store's worker before the
    // sign-out switches the store away.
    QCoro::Task<> reload = list().reloadSessionsFromStore(false);
    QCoro::Task<bool> restore = list().restoreSessionFromStore(QStringLiteral("old-user's"));
    QCoro::waitFor(im_->resetAll());
    signedOut = true;
    QCoro::Task<DbResult<Done>> away = db_.switchUserNamespace(
        nextUserSignsIn ? std::optional<QString>(QStringLiteral("u2")) : std::optional<QString>());
    std::optional<QCoro::Task<>> next;
    if (nextUserSignsIn) next.emplace(list().reloadSessionsFromStore(false));
    QCoro::waitFor(std::move(reload));
    EXPECT_FALSE(QCoro::waitFor(std::move(restore)));
    ok(std::move(away));
    if (next) QCoro::waitFor(std::move(*next));
    EXPECT_FALSE(oldRowShown);
    EXPECT_EQ(order(), nextUserSignsIn ? QStringList{"next user's"} : QStringList{});
    ok(db_.switchUserNamespace(QStringLiteral("u1")));
  }
}

TEST_F(SessionListTest, PreviewRefreshFromTheStore) {
  const auto storeRow = [this](const QString& sid, const QString& last, qint64 at) {
    Json row = Json::object();
    row["session_id"] = sid.toStdString();
    row["title"] = "Title of " + sid.toStdString();
    row["type"] = "GROUP ";
    row["updated_at"] = at;
    row["last_message"] = last.toStdString();
    row["last_message_time"] = at;
    ok(db_.upsertSessionRow(row));
  };
  const auto storeMessage = [this](const QString& sid, const QString& id, const QString& content, qint64 at) {
    exec(QStringLiteral("INSERT INTO messages (msg_id, session_id, msg_type, content, created_at) "
                        "VALUES ('%1', '%2', 1, '%3', %4)")
             .arg(id, sid, content)
             .arg(at));
  };
  const QString card = QStringLiteral("Look: [trip](nolu://card/open_session?d=1) now");
  constexpr qint64 t = 1'700'000'000'000;
  struct Case {
    const char* name;
    std::function<void(const QString& sid)> given;
    bool clearWhenEmpty;
    bool kept;  // an entry in the list and a row in the store afterwards
    const char* preview;
    qint64 previewTime;
    qint64 rowsLeft;  // when not kept: the stored rows left
  };
  const Case cases[] = {
      {"unknown", [](const QString&) {}, false, false, "", 0, 0},
      {"unknown with a stale entry", [&](const QString& sid) { list().touchSessionInList(sid, "old", 10, false); },
       false, false, "", 0, 0},
      {"deleted with its messages",
       [&](const QString& sid) {
         storeRow(sid, "gone", t + 100);
         storeMessage(sid, sid + "-m1", "gone", t + 100);
         list().touchSessionInList(sid, "gone", t + 100, false);
         reads().markDeleted(sid, t + 200);
         list().removeSession(sid);
         ok(db_.deleteSessionWithMessages(sid));
       },
       true, false, "", 0, 0},
      {"deleted, messages still stored",
       [&](const QString& sid) {
         storeRow(sid, "gone", t + 100);
         storeMessage(sid, sid + "-m1", "gone", t + 100);
         reads().markDeleted(sid, t + 200);
       },
       false, false, "", 0, 1},
      {"newest holds a card link",
       [&](const QString& sid) {
         storeRow(sid, "stored", t + 100);
         storeMessage(sid, sid + "-m1", "plain words", t + 300);
         storeMessage(sid, sid + "-m2", card, t + 400);
       },
       false, true, "plain words", t + 400, 0},
      {"newest is a bare card link",
       [&](const QString& sid) {
         storeRow(sid, "stored", t + 100);
         storeMessage(sid, sid + "-m1", "plain words", t + 300);
         storeMessage(sid, sid + "-m2", QStringLiteral("nolu://card/agent_question?d=%7B%22request_id%22%7D"), t + 400);
       },
       false, true, "plain words", t + 400, 0},
      {"only card links: the stored text stays",
       [&](const QString& sid) {
         storeRow(sid, "stored", t + 100);
         storeMessage(sid, sid + "-m1", card, t + 400);
       },
       false, true, "stored", t + 400, 0},
      {"only card links, clear when empty",
       [&](const QString& sid) {
         storeRow(sid, "stored", t + 100);
         storeMessage(sid, sid + "-m1", card, t + 400);
       },
       true, true, "", t + 400, 0},
      {"row without messages, clear when empty", [&](const QString& sid) { storeRow(sid, "stored", t + 100); }, true,
       true, "", 0, 0},
      {"row without messages keeps its preview", [&](const QString& sid) { storeRow(sid, "stored", t + 100); }, false,
       true, "stored", t + 100, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString sid = QStringLiteral("s%1").arg(++n);
    c.given(sid);
    QCoro::waitFor(list().refreshSessionPreview(sid, c.clearWhenEmpty));
    const auto entry = list().findSession(sid);
    const qint64 rows = count(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE session_id = '%1'").arg(sid));
    EXPECT_EQ(entry.has_value(), c.kept) << c.name;
    EXPECT_EQ(rows, c.kept ? 1 : c.rowsLeft) << c.name;
    if (!entry || !c.kept) continue;
    EXPECT_EQ(entry->last_message, c.preview) << c.name;
    EXPECT_EQ(entry->last_message_time, c.previewTime) << c.name;
    EXPECT_EQ(entry->type, "group") << c.name;
    EXPECT_EQ(entry->title, "Title of " + sid) << c.name;
    const std::vector<Json> stored =
        rows == 1 ? this->rows(QStringLiteral("SELECT last_message FROM sessions WHERE session_id = '%1'").arg(sid))
                  : std::vector<Json>{};
    ASSERT_EQ(stored.size(), 1u) << c.name;
    EXPECT_EQ(QString::fromStdString(stored[0]["last_message"].get<std::string>()), c.preview) << c.name;
  }
}

}  // namespace
