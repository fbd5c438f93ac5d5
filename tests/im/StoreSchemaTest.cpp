/*
 * Checks how a LocalDb creates, upgrades, refuses or replaces the SQLite file of each user. The
 * upgrade tests write a file by hand at the path the store will use, stamp it with a schema
 * version, let a store open it through switchUserNamespace, and then look at the result. Most of
 * them destroy the store first and read the file over a raw connection, so they judge what is on
 * disk and not what the store reports. Other tests cover which user ids are accepted, how the
 * store answers when no user is active, and which folder a profile leads to.
 */
#include "core/profile/AppProfile.h"
#include "im/store/LocalDb.h"
#include "im/store/LocalDbSchema.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace nolu;

namespace {

QStringList columnsOf(SqliteDatabase& db, const QString& table) {
  QStringList names;
  auto info = db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(table));
  while (info.step()) names.append(info.columnText(1));
  return names;
}

// Names starting with sqlite_ are left out because SQLite adds such objects itself, for instance
// the automatic index behind each VARCHAR primary key. The result is sorted by name, so the lists
// it is compared with must be in alphabetical order too.
QStringList schemaObjects(SqliteDatabase& db, const char* type) {
  QStringList names;
  auto q =
      db.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' "
                                "ORDER BY name"));
  q.bind(1, QString::fromLatin1(type));
  while (q.step()) names.append(q.columnText(0));
  return names;
}

// Reads only the first column of the first row. No row gives -1, which no COUNT(*) can return, so
// a missing row is not mistaken for a count of zero.
qint64 scalar(SqliteDatabase& db, const QString& sql) {
  auto q = db.prepare(sql);
  return q.step() ? q.columnInt64(0) : -1;
}

// This is the column order of a newly created file, which the new-file test compares exactly.
// Upgraded files hold the same names in another order, because ALTER TABLE appends: there is_muted
// comes after pinned_at, here before it.
const QStringList kSessionColumns = {"session_id",       "title",         "type",          "peer_id",
                                     "peer_type",        "peer_nickname", "peer_username", "updated_at",
                                     "is_pinned",        "is_muted",      "pinned_at",     "friend_is_pinned",
                                     "friend_pinned_at", "unread_count",  "last_message",  "last_message_time"};
const QStringList kMessageColumns = {
    "msg_id",    "session_id", "sender_id",         "sender_type", "msg_type",
    "content",   "extra",      "quoted_message_id", "status",      "agent_delivery_status",
    "local_seq", "inbox_seq",  "created_at",        "visible_to"};
// Keep this alphabetical: schemaObjects sorts by name and the comparison is by position.
const QStringList kIndexes = {"idx_markdown_render_cache_updated_at",
                              "idx_msg_local_seq",
                              "idx_msg_pending_outbound",
                              "idx_msg_session_created_msg",
                              "idx_msg_session_inbox_seq",
                              "idx_sessions_list_order",
                              "idx_sessions_pin_order",
                              "idx_sessions_updated_at"};

// Files as older clients left them, described table by table.
const char* const kVersion10Base =
    "CREATE TABLE users (user_id VARCHAR(64) PRIMARY KEY, username VARCHAR(255), avatar_url VARCHAR(255));"
    "CREATE TABLE sessions (session_id VARCHAR(64) PRIMARY KEY, title VARCHAR(255), type VARCHAR(32), "
    "  peer_id VARCHAR(64), peer_type INTEGER, peer_nickname VARCHAR(255), peer_username VARCHAR(255), "
    "  updated_at INTEGER, unread_count INTEGER, is_pinned INTEGER NOT NULL DEFAULT 0, "
    "  pinned_at INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE markdown_render_cache (cache_key CHAR(64) PRIMARY KEY, normalized_text TEXT NOT NULL, "
    "  payload TEXT NOT NULL, updated_at INTEGER NOT NULL);"
    "INSERT INTO sessions (session_id, title, type, updated_at, unread_count, is_pinned, pinned_at) "
    "  VALUES ('s1', 'Team', 'group', 1700000000000, 3, 1, 1700000000001);";

// A version 10 messages table whose reference column is still called reply_to_msg_id. Its row
// stores '100' there, the value the upgrade test later expects under quoted_message_id.
const char* const kVersion10MessagesWithReplyTo =
    "CREATE TABLE messages (msg_id VARCHAR(64) PRIMARY KEY, session_id VARCHAR(64), sender_id VARCHAR(64), "
    "  sender_type INTEGER DEFAULT 1, msg_type INTEGER, content TEXT, extra TEXT, reply_to_msg_id VARCHAR(64), "
    "  status VARCHAR(32), agent_delivery_status VARCHAR(32), local_seq VARCHAR(36), inbox_seq INTEGER, "
    "  created_at INTEGER);"
    "INSERT INTO messages (msg_id, session_id, sender_id, content, reply_to_msg_id, inbox_seq, created_at) "
    "  VALUES ('101', 's1', 'u1', 'hello', '100', 7, 1700000000000);";

// The same table and row with the column already named quoted_message_id. It is paired with
// version 10 as well, so the version number alone does not tell an upgrade which of the two names
// it will find.
const char* const kMessagesWithQuoted =
    "CREATE TABLE messages (msg_id VARCHAR(64) PRIMARY KEY, session_id VARCHAR(64), sender_id VARCHAR(64), "
    "  sender_type INTEGER DEFAULT 1, msg_type INTEGER, content TEXT, extra TEXT, quoted_message_id VARCHAR(64), "
    "  status VARCHAR(32), agent_delivery_status VARCHAR(32), local_seq VARCHAR(36), inbox_seq INTEGER, "
    "  created_at INTEGER);"
    "INSERT INTO messages (msg_id, session_id, sender_id, content, quoted_message_id, inbox_seq, created_at) "
    "  VALUES ('101', 's1', 'u1', 'hello', '100', 7, 1700000000000);";

struct Fixture {
  int version;
  QString sql;
  bool hasMessages;  // rows survive
};

// is_muted is set to 1, not left at its default of 0, so that the upgrade test can tell a kept
// value from a column that was added anew.
QString version12() {
  return QString::fromLatin1(kVersion10Base) + QString::fromLatin1(kMessagesWithQuoted) +
         "ALTER TABLE sessions ADD COLUMN is_muted INTEGER NOT NULL DEFAULT 0;"
         "UPDATE sessions SET is_muted = 1;";
}

// Builds on version12, so its session is muted too. last_message is filled for the same reason:
// NULL after the upgrade would mean that the value was lost.
QString version14() {
  return version12() +
         "ALTER TABLE sessions ADD COLUMN last_message TEXT;"
         "ALTER TABLE sessions ADD COLUMN last_message_time INTEGER;"
         "ALTER TABLE messages ADD COLUMN visible_to TEXT;"
         "UPDATE sessions SET last_message = 'hello', last_message_time = 1700000000000;"
         "UPDATE messages SET visible_to = '[\"u1\"]';";
}

// A file of this version from before the session list's order had an index.
QString version15WithoutTheListOrderIndex() {
  QString sql = version14() +
                "ALTER TABLE sessions ADD COLUMN friend_is_pinned INTEGER NOT NULL DEFAULT 0;"
                "ALTER TABLE sessions ADD COLUMN friend_pinned_at INTEGER NOT NULL DEFAULT 0;";
  // The indexes come after all columns have been added, since an index can only name columns that
  // exist. Each statement is closed with a semicolon so that the whole text can run in one exec.
  for (const QString& index : LocalDbSchema::createIndexStatements()) sql += index + u';';
  return sql;
}

class StoreSchemaTest : public ::testing::Test {
 protected:
  // Takes the file name from LocalDb itself, so a hand-written fixture lies exactly where the
  // store will look for that user.
  QString pathFor(const QString& user) const { return QDir(dir_.path()).filePath(LocalDb::databaseFileName(user)); }

  // Leaves a file as a client of the given version would have. The connection is local and ends
  // with the function, so it is gone before a store opens the same path.
  void writeFixture(const QString& user, int version, const QString& sql) {
    auto db = SqliteDatabase::open(pathFor(user));
    db->exec(sql);
    db->setUserVersion(version);
  }

  // The store starts without a user; a test has to call switchUserNamespace before reads and
  // writes can reach a file.
  std::unique_ptr<LocalDb> store() { return std::make_unique<LocalDb>(LocalDbDeps{dir_.path()}); }

  // GoogleTest builds a new fixture object for each test, so every test starts in an empty folder
  // of its own.
  QTemporaryDir dir_;
};

}  // namespace

TEST_F(StoreSchemaTest, NewFileGetsTheVersion15SchemaInWalMode) {
  test::LogCapture log;
  auto db = store();
  ASSERT_TRUE(QCoro::waitFor(db->switchUserNamespace(QStringLiteral("42"))).hasValue());
  EXPECT_TRUE(log.contains(QStringLiteral("✅ LocalDb switched to user namespace: 42")));
  // Ends the store before the file is examined, so the raw connection sees what was left on disk.
  db.reset();

  ASSERT_TRUE(QFileInfo::exists(pathFor("42")));
  auto raw = SqliteDatabase::open(pathFor("42"));
  EXPECT_EQ(raw->userVersion(), 15);
  EXPECT_EQ(schemaObjects(*raw, "table"), (QStringList{"markdown_render_cache", "messages", "sessions", "users"}));
  EXPECT_EQ(schemaObjects(*raw, "index"), kIndexes);
  EXPECT_EQ(columnsOf(*raw, "sessions"), kSessionColumns);
  EXPECT_EQ(columnsOf(*raw, "messages"), kMessageColumns);
  EXPECT_EQ(columnsOf(*raw, "users"), (QStringList{"user_id", "username", "avatar_url"}));
  // WAL mode is recorded in the database file, so this fresh connection reports it although it did
  // not set it.
  auto mode = raw->prepare(QStringLiteral("PRAGMA journal_mode"));
  ASSERT_TRUE(mode.step());
  EXPECT_EQ(mode.columnText(0), QStringLiteral("wal"));
  // Masks out the group and other read bits; a file of mode 0600 gives 0, one of 0644 does not.
  EXPECT_EQ(QFileInfo(pathFor("42")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST_F(StoreSchemaTest, OlderFilesClimbTheLadderWithTheirRowsIntact) {
  const Fixture fixtures[] = {
      {10, QString::fromLatin1(kVersion10Base) + QString::fromLatin1(kVersion10MessagesWithReplyTo), true},
      {10, QString::fromLatin1(kVersion10Base) + QString::fromLatin1(kMessagesWithQuoted), true},
      {12, version12(), true},
      {14, version14(), true},
      {15, version15WithoutTheListOrderIndex(), true},
  };
  int n = 0;
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.version);
    // Gives each fixture its own user, u1 to u5, and so its own file. The two version 10 fixtures
    // would otherwise meet in one.
    const QString user = QStringLiteral("u%1").arg(++n);
    writeFixture(user, f.version, f.sql);
    {
      auto db = store();
      ASSERT_TRUE(QCoro::waitFor(db->switchUserNamespace(user)).hasValue());
      auto rows = QCoro::waitFor(db->getLatestMessages(QStringLiteral("s1"), 10));
      ASSERT_TRUE(rows.hasValue()) << rows.error().toStdString();
      ASSERT_EQ(rows.value().size(), 1u);
      EXPECT_EQ(rows.value()[0]["quoted_message_id"], "100");  // renamed column keeps its data
      EXPECT_EQ(rows.value()[0]["content"], "hello");
    }
    auto raw = SqliteDatabase::open(pathFor(user));
    EXPECT_EQ(raw->userVersion(), 15);
    QStringList sessions = columnsOf(*raw, "sessions");
    QStringList messages = columnsOf(*raw, "messages");
    // Both sides are sorted because columns added by an upgrade stand at the end of the table, not
    // where a new file has them. Only the set of names has to agree.
    sessions.sort();
    messages.sort();
    QStringList expectedSessions = kSessionColumns, expectedMessages = kMessageColumns;
    expectedSessions.sort();
    expectedMessages.sort();
    EXPECT_EQ(sessions, expectedSessions);
    EXPECT_EQ(messages, expectedMessages);
    EXPECT_EQ(schemaObjects(*raw, "index"), kIndexes);
    // All conditions sit in one WHERE, so the count is 1 only if the pin and the unread count
    // survived and the friend columns hold their default of 0.
    EXPECT_EQ(scalar(*raw,
                     "SELECT COUNT(*) FROM sessions WHERE session_id = 's1' AND is_pinned = 1 AND unread_count = 3 "
                     "AND friend_is_pinned = 0 AND friend_pinned_at = 0"),
              1);
    // The version 10 fixtures have no is_muted, so the upgrade adds it as 0; from version 12 on
    // the stored 1 must remain.
    EXPECT_EQ(scalar(*raw, "SELECT is_muted FROM sessions"), f.version >= 12 ? 1 : 0);
    // Versions 10 and 12 expect 0 although their messages table holds 'hello': the upgrade adds
    // last_message empty and does not fill it from existing messages.
    EXPECT_EQ(scalar(*raw, "SELECT COUNT(*) FROM sessions WHERE last_message IS NOT NULL"), f.version >= 14 ? 1 : 0);
  }
}

// Version 8 is the highest one below the limit. The exact column order checked here shows that the
// tables were made anew, since altered ones would still begin with the old layout and carry body.
TEST_F(StoreSchemaTest, FilesBelowVersion9AreRecreatedEmpty) {
  writeFixture(QStringLiteral("old"), 8,
               QStringLiteral("CREATE TABLE messages (msg_id TEXT PRIMARY KEY, body TEXT);"
                              "INSERT INTO messages VALUES ('1', 'x');"
                              "CREATE TABLE sessions (session_id TEXT PRIMARY KEY);"));
  {
    auto db = store();
    ASSERT_TRUE(QCoro::waitFor(db->switchUserNamespace(QStringLiteral("old"))).hasValue());
  }
  auto raw = SqliteDatabase::open(pathFor("old"));
  EXPECT_EQ(raw->userVersion(), 15);
  EXPECT_EQ(columnsOf(*raw, "messages"), kMessageColumns);
  EXPECT_EQ(columnsOf(*raw, "sessions"), kSessionColumns);
  EXPECT_EQ(scalar(*raw, "SELECT COUNT(*) FROM messages"), 0);
}

TEST_F(StoreSchemaTest, NewerSchemaIsLeftUntouchedAndTheStoreIsOffForThatUser) {
  // 16 is one above the version the store writes. The inbox_seq of 99 is a marker: reading it back
  // would show that the store had used the file after all.
  writeFixture(QStringLiteral("future"), 16,
               QStringLiteral("CREATE TABLE messages (msg_id TEXT PRIMARY KEY, inbox_seq INTEGER, shiny TEXT);"
                              "INSERT INTO messages VALUES ('1', 99, 'x');"));
  QFile file(pathFor("future"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Comparing hashes of the whole file catches more than changed rows. Even a switch to WAL mode
  // would show, because it rewrites bytes in the file header.
  const QByteArray before = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
  file.close();

  test::LogCapture log;
  {
    auto db = store();
    // Switching succeeds here even though the store stays off, so the result alone does not reveal
    // it. The fallback reads, the write that gives none, and the missing log line below do.
    EXPECT_TRUE(QCoro::waitFor(db->switchUserNamespace(QStringLiteral("future"))).hasValue());
    EXPECT_EQ(QCoro::waitFor(db->getMaxInboxSeq()).value(), 0);  // the fallback, not 99
    EXPECT_TRUE(QCoro::waitFor(db->getLatestMessages(QStringLiteral("s"), 5)).value().empty());
    EXPECT_TRUE(QCoro::waitFor(db->upsertMessage(Json{{"msg_id", "2"}, {"created_at", 1}})).isNone());
  }
  EXPECT_FALSE(log.contains(QStringLiteral("switched to user namespace")));

  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256), before);
  EXPECT_EQ(SqliteDatabase::open(pathFor("future"))->userVersion(), 16);
}

// The user's bytes are never altered: a file that is no database is kept
// aside as it is (said once) and a fresh store takes its place.
TEST_F(StoreSchemaTest, AFileThatIsNoDatabaseIsKeptAsideAsItIsAndAFreshStoreTakesItsPlace) {
  QFile file(pathFor("broken"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(4096, 'x'));
  file.close();

  auto db = store();
  // The spy has to be connected before the switch, or a signal sent while the file is being
  // replaced would be missed.
  QSignalSpy rebuilt(&db->health(), &LocalStoreHealth::rebuilt);
  const auto switched = QCoro::waitFor(db->switchUserNamespace(QStringLiteral("broken")));
  EXPECT_FALSE(switched.failed());
  EXPECT_FALSE(QCoro::waitFor(db->getMaxInboxSeq()).failed());
  // The signal may already have arrived while the calls above were awaited. Waiting without
  // looking at the count first would then sit out the five seconds and fail.
  ASSERT_TRUE(rebuilt.count() == 1 || rebuilt.wait(5'000));
  const QString aside = rebuilt[0][1].toString();
  // Only the beginning is compared, so the name may carry more after the suffix.
  EXPECT_TRUE(aside.startsWith(pathFor("broken") + QLatin1String(LocalDb::kDamagedSuffix))) << aside.toStdString();
  db.reset();
  QFile kept(aside);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray(4096, 'x'));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Every SQLite 3 database starts with this text, so the original path now holds a real database
  // in place of the 4096 x bytes.
  EXPECT_TRUE(file.readAll().startsWith("SQLite format 3"));
}

// A link planted where a user's database belongs is refused, not followed:
// the file it points to is neither written nor made private.
TEST_F(StoreSchemaTest, PlantedLinkToAnotherFileIsRefusedAndLeftAlone) {
  const QString victim = QDir(dir_.path()).filePath(QStringLiteral("victim.txt"));
  {
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
  }
  // Makes the target readable by others on purpose. If the store followed the link and tightened
  // the permissions, ReadOther would be gone in the check below.
  QFile::setPermissions(victim, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  ASSERT_TRUE(QFile::link(victim, pathFor("mallory")));

  test::LogCapture log;
  auto db = store();
  // A link makes the switch fail, unlike an id that is no plain name, where it succeeds and the
  // store is merely off.
  EXPECT_TRUE(QCoro::waitFor(db->switchUserNamespace(QStringLiteral("mallory"))).failed());
  db.reset();
  QFile f(victim);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("keep me"));
  EXPECT_TRUE(QFileInfo(victim).permissions() & QFile::ReadOther);
  // The link itself must also still be there, neither removed nor replaced by a fresh database.
  EXPECT_TRUE(QFileInfo(pathFor("mallory")).isSymLink());
}

TEST_F(StoreSchemaTest, UserIdsThatAreNoPlainNamesAreRefused) {
  for (const QString& id : {QStringLiteral("../evil"), QStringLiteral("a/b"), QStringLiteral("x y"),
                            QStringLiteral("name.db"), QStringLiteral("ü")}) {
    SCOPED_TRACE(id.toStdString());
    test::LogCapture log;
    auto db = store();
    EXPECT_TRUE(QCoro::waitFor(db->switchUserNamespace(id)).hasValue());
    // The store is off for that user: writes do nothing, reads give nothing.
    EXPECT_TRUE(QCoro::waitFor(db->upsertMessage(Json{{"msg_id", "2"}, {"created_at", 1}})).isNone());
    EXPECT_EQ(QCoro::waitFor(db->getMaxInboxSeq()).value(), 0);
  }
  // Refusing an id must happen before anything is created, so the folder is still empty after all
  // five.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList());
  EXPECT_FALSE(QFileInfo::exists(QDir(dir_.path()).filePath("../nolu_user_../evil.db")));
  for (const char* ok : {"42", "user_A-9"}) EXPECT_TRUE(LocalDb::isValidUserId(QString::fromLatin1(ok)));
}

// The check is a plain scan; it accepts what the expression it replaced
// (^[A-Za-z0-9_-]+$) accepted, except a final line break, which that
// expression's "$" let through and which no file name should carry.
TEST(UserIdCheck, AcceptsExactlyTheAsciiNameCharacters) {
  // The old expression serves as the yardstick: each case is run through both checks, and both
  // must give the listed answer.
  const QRegularExpression old(QStringLiteral("^[A-Za-z0-9_-]+$"));
  struct Case {
    QString id;
    bool valid;
  };
  // The single characters lie just outside the accepted ranges, for example '@' before 'A' and '['
  // after 'Z', so a bound that is off by one shows up. The letters and digits from beyond ASCII
  // would pass a check built on Unicode classes. The case with a NUL gives its length of 3, since
  // the text would otherwise end after the 'a'.
  const Case cases[] = {
      {QStringLiteral("42"), true},
      {QStringLiteral("user_A-9"), true},
      {QStringLiteral("-"), true},
      {QStringLiteral("_"), true},
      {QStringLiteral("AZaz09"), true},
      {QString(), false},
      {QStringLiteral(""), false},
      {QStringLiteral(" 42"), false},
      {QStringLiteral("42 "), false},
      {QStringLiteral("a.b"), false},
      {QStringLiteral("a/b"), false},
      {QStringLiteral("a\\b"), false},
      {QStringLiteral(".."), false},
      {QStringLiteral("a:b"), false},
      // The neighbours of each accepted range.
      {QStringLiteral("@"), false},
      {QStringLiteral("["), false},
      {QStringLiteral("`"), false},
      {QStringLiteral("{"), false},
      {QStringLiteral("/"), false},
      {QStringLiteral(":"), false},
      {QStringLiteral(","), false},
      {QStringLiteral("^"), false},
      {QStringLiteral("\u00fc"), false},
      {QStringLiteral("\uff21"), false},  // fullwidth A
      {QStringLiteral("\u0661"), false},  // Arabic-Indic digit one
      {QString::fromUtf8("a\0b", 3), false},
      {QStringLiteral("a\nb"), false},
      {QStringLiteral("\n42"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.toStdString());
    EXPECT_EQ(LocalDb::isValidUserId(c.id), c.valid);
    EXPECT_EQ(old.match(c.id).hasMatch(), c.valid);
  }
  // The one difference: the expression's "$" also matched before a final
  // line break.
  EXPECT_TRUE(old.match(QStringLiteral("42\n")).hasMatch());
  // A final line break is the one input where the two checks disagree, so it stands outside the
  // table, whose cases expect a single answer from both.
  EXPECT_FALSE(LocalDb::isValidUserId(QStringLiteral("42\n")));
}

TEST_F(StoreSchemaTest, SwitchingNamespacesOpensEachUsersOwnFile) {
  test::LogCapture log;
  auto db = store();
  QCoro::waitFor(db->switchUserNamespace(QStringLiteral("a")));
  QCoro::waitFor(db->upsertMessage(Json{{"msg_id", "1"}, {"session_id", "s"}, {"created_at", 1}, {"inbox_seq", 5}}));
  QCoro::waitFor(db->switchUserNamespace(QStringLiteral("a")));  // same user: nothing happens
  // Two switches to the same user must leave one log line; a second would mean that the file had
  // been opened again.
  EXPECT_EQ(log.lines().count(QStringLiteral("✅ LocalDb switched to user namespace: a")), 1);

  QCoro::waitFor(db->switchUserNamespace(QStringLiteral("b")));
  // User b has no messages, so 0 shows that the 5 written for user a did not leak across.
  EXPECT_EQ(QCoro::waitFor(db->getMaxInboxSeq()).value(), 0);
  QCoro::waitFor(db->switchUserNamespace(std::nullopt));
  EXPECT_TRUE(log.contains(QStringLiteral("✅ LocalDb cleared active user namespace")));
  // No user: reads give their fallback, writes do nothing.
  EXPECT_EQ(QCoro::waitFor(db->getMaxInboxSeq()).value(), 0);
  // Without a user withDatabase gives none, while withDatabaseOr gives the caller's 7. A 1 from
  // either would mean that the action had run.
  EXPECT_TRUE(QCoro::waitFor(db->withDatabase<int>([](SqliteDatabase&) { return 1; })).isNone());
  EXPECT_EQ(QCoro::waitFor(db->withDatabaseOr<int>([](SqliteDatabase&) { return 1; }, 7)).value(), 7);

  QCoro::waitFor(db->switchUserNamespace(QStringLiteral("a")));
  // The 5 is back, so leaving user a and clearing the user kept the data in that file.
  EXPECT_EQ(QCoro::waitFor(db->getMaxInboxSeq()).value(), 5);
}

// The column named " b " with spaces counts as b, so adding b changes nothing, and neither does
// adding a with another type. Only c is new, which leaves a, " b " and c.
TEST_F(StoreSchemaTest, AddingAColumnThatExistsIsANoOpWhateverItsType) {
  auto raw = SqliteDatabase::open(pathFor("cols"));
  raw->exec(QStringLiteral("CREATE TABLE t (a TEXT, \" b \" INTEGER)"));
  LocalDbSchema::addColumnIfMissing(*raw, QStringLiteral("t"), QStringLiteral("a"), QStringLiteral("INTEGER"));
  LocalDbSchema::addColumnIfMissing(*raw, QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("TEXT"));
  LocalDbSchema::addColumnIfMissing(*raw, QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("TEXT"));
  EXPECT_EQ(columnsOf(*raw, "t"), (QStringList{"a", " b ", "c"}));
}

TEST(StoreLocationTest, DatabasesFolderFollowsTheProfile) {
  QTemporaryDir support;
  // The profile and the support folder are set through static calls and outlast this test's
  // objects, which is why both are put back at the end.
  AppProfile::setApplicationSupportDirectory(support.path());
  ASSERT_TRUE(AppProfile::setCurrent(std::nullopt));
  EXPECT_EQ(LocalDb::defaultDatabaseDirectory(), QDir(support.path()).filePath("databases"));
  {
    // Built without a folder, so it uses defaultDatabaseDirectory; the file expected below proves
    // that the two agree.
    LocalDb db;
    QCoro::waitFor(db.switchUserNamespace(QStringLiteral("42")));
  }
  EXPECT_TRUE(QFileInfo::exists(QDir(support.path()).filePath("databases/nolu_user_42.db")));

  ASSERT_TRUE(AppProfile::setCurrent(QStringLiteral("work")));
  EXPECT_EQ(LocalDb::defaultDatabaseDirectory(), QDir(support.path()).filePath("profiles/work/databases"));
  EXPECT_EQ(QFileInfo(LocalDb::defaultDatabaseDirectory()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

  // Puts the defaults back before the temporary folder is deleted, so later tests in this process
  // do not point into it.
  AppProfile::setCurrent(std::nullopt);
  AppProfile::setApplicationSupportDirectory(QString());
}
