// The account's data: its deletion (the typed confirmation, the server's
// answer, then the local clean-up and the sign-out, nothing removed when the
// server refuses) and the storage page (counts, the cache counted on a
// worker, clearing the local data with the link back up, a failed drop that
// removes nothing).
#include "im/store/LocalDb.h"
#include "settings/SettingsTestSupport.h"
#include "settings/account/AccountDeletion.h"
#include "settings/storage/StoragePageController.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QThread>

namespace nolu {
namespace {

using test::SettingsFixture;

// Returns -1 when the count fails, so a check for zero rows cannot pass on a broken query.
qint64 sessionRows(LocalDb& db) {
  const DbResult<LocalDbRowCounts> counts = QCoro::waitFor(db.countRows());
  return counts.failed() ? -1 : counts.value().sessions;
}

TEST(AccountDeletionRulesTest, TheConfirmationIsTheUserNameOrDelete) {
  UserProfile named;
  named.username = "  alice_01 ";
  EXPECT_EQ(accountDeletionConfirmationText(named), QStringLiteral("alice_01"));
  // A name of nothing but blanks is treated like a missing profile. Otherwise the text to type
  // would be empty.
  UserProfile blank;
  blank.username = "   ";
  EXPECT_EQ(accountDeletionConfirmationText(blank), QStringLiteral("DELETE"));
  EXPECT_EQ(accountDeletionConfirmationText(std::nullopt), QStringLiteral("DELETE"));

  LocalCleanupReport r;
  // A fresh report is incomplete, so a clean-up that fills in nothing is not mistaken for a
  // finished one.
  EXPECT_FALSE(r.complete());
  r.imagesCleared = r.tablesDropped = true;
  EXPECT_TRUE(r.complete());
}

// Runs the deletion against a real LocalDb in a temporary folder and the development server, while
// the effects on the user interface are only recorded. The two seeded sessions let a test tell a
// real drop from a clean-up that was merely called. A fatal failure in SetUp skips the test body,
// so no test runs on a half-filled database.
class AccountDeletionTest : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    db = std::make_unique<LocalDb>(LocalDbDeps{dbDir.path()});
    // The namespace is chosen before the rows are written, and it needs the user id that the base
    // fixture provides.
    ASSERT_FALSE(QCoro::waitFor(db->switchUserNamespace(userId())).failed());
    ASSERT_FALSE(QCoro::waitFor(db->upsertSessionTitleAndType("s1", "One", "private")).failed());
    ASSERT_FALSE(QCoro::waitFor(db->upsertSessionTitleAndType("s2", "Two", "group")).failed());
    ASSERT_EQ(sessionRows(*db), 2);
  }

  // The callbacks capture the fixture and read its fields when they run, so a test can set
  // imagesClear before or after calling this. The images are only pretended, but tablesDropped
  // reflects what the database really answered.
  AccountDeletionDeps deps() {
    AccountDeletionDeps d{
        .auth = auth.get(),
        .cleanup = [this]() -> QCoro::Task<LocalCleanupReport> {
          LocalCleanupReport report;
          ++cleanups;
          report.imagesCleared = imagesClear;
          const DbResult<Done> dropped = co_await db->dropAllTables();
          report.tablesDropped = !dropped.failed();
          co_return report;
        },
        .forgetSignInOf = [this](QStringList names) -> QCoro::Task<> {
          forgotten << names;
          co_return;
        },
        .closeDialog = [this](int id) { closed << id; },
        .navigateToLogin = [this] { ++toLogin; },
        .toast = [this](const QString& text, bool error) { toasts << QPair<QString, bool>(text, error); },
    };
    return d;
  }

  // Declared before the database, so the folder is removed only after the database has been
  // destroyed.
  QTemporaryDir dbDir;
  std::unique_ptr<LocalDb> db;
  int cleanups = 0;
  QList<QStringList> forgotten;
  int toLogin = 0;
  bool imagesClear = true;
  QList<int> closed;
  QList<QPair<QString, bool>> toasts;
};

TEST_F(AccountDeletionTest, AMismatchSendsNothingAndKeepsEverything) {
  AccountDeletionDialogState state(deps());
  EXPECT_EQ(state.confirmationText(), QStringLiteral("demo"));
  // "Demo" against "demo" shows that the comparison respects case. The 7 is the dialog's id, which
  // appears in closed once a deletion succeeds.
  EXPECT_FALSE(QCoro::waitFor(state.confirmAccountDeletion(7, "Demo")));
  EXPECT_FALSE(QCoro::waitFor(state.confirmAccountDeletion(7, "")));
  // No call on the route means that the mismatch is caught before anything goes to the server.
  EXPECT_EQ(server->callCount("/users/me"), 0);
  EXPECT_EQ(cleanups, 0);
  ASSERT_EQ(toasts.size(), 2);
  EXPECT_EQ(toasts[0].first, i18n("account_delete_confirmation_mismatch"));
  EXPECT_TRUE(toasts[0].second);
  EXPECT_TRUE(closed.isEmpty());
  EXPECT_EQ(sessionRows(*db), 2);
}

TEST_F(AccountDeletionTest, TheServerDeletesThenTheTablesGoAndTheUserLandsOnTheSignIn) {
  // Taken now because the sign-out leaves no current user, and the id is still needed afterwards
  // to look for the user and the saved account.
  const QString id = userId();
  AccountDeletionDialogState state(deps());
  // Blanks around the typed name are forgiven.
  EXPECT_TRUE(QCoro::waitFor(state.confirmAccountDeletion(7, " demo ")));
  EXPECT_EQ(server->accountApi()->deletedUsers(), 1);
  EXPECT_EQ(server->lastRequest("/users/me").method, QByteArray("DELETE"));
  EXPECT_FALSE(server->hasUser(id));
  EXPECT_EQ(cleanups, 1);
  // Zero rather than -1 also shows that the session count can still be queried after the drop.
  EXPECT_EQ(sessionRows(*db), 0);
  ASSERT_EQ(forgotten.size(), 1);
  EXPECT_TRUE(forgotten[0].contains(QStringLiteral("demo"))) << "the sign-in remembered for the account goes";
  EXPECT_FALSE(auth->currentUserId().has_value());
  EXPECT_FALSE(QCoro::waitFor(auth->findSavedAccount(id)).has_value());
  EXPECT_EQ(closed, QList<int>{7});
  EXPECT_EQ(toLogin, 1);
  // A full clean-up gives the success message alone; leftovers would add a second one.
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_EQ(toasts[0].first, i18n("account_delete_success"));
  EXPECT_FALSE(state.deleting());
}

TEST_F(AccountDeletionTest, ARefusedDeletionRemovesNothingAndStaysSignedIn) {
  // The refusal carries its own code and text, and that text reaches the user unchanged as an
  // error toast.
  answer("/users/me", R"({"code":40001,"msg":"account has open invoices","data":null})", 400);
  AccountDeletionDialogState state(deps());
  EXPECT_FALSE(QCoro::waitFor(state.confirmAccountDeletion(7, "demo")));
  EXPECT_EQ(cleanups, 0);
  EXPECT_EQ(sessionRows(*db), 2);
  EXPECT_TRUE(forgotten.isEmpty());
  EXPECT_TRUE(auth->currentUserId().has_value());
  EXPECT_TRUE(closed.isEmpty());
  EXPECT_EQ(toLogin, 0);
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_EQ(toasts[0].first, QStringLiteral("account has open invoices"));
  EXPECT_TRUE(toasts[0].second);

  // A 200 without a code is no deletion either.
  answer("/users/me", R"({"msg":"ok","data":null})");
  EXPECT_FALSE(QCoro::waitFor(state.confirmAccountDeletion(7, "demo")));
  // The counter runs over both attempts, so neither the refusal nor the answer without a code
  // started a clean-up.
  EXPECT_EQ(cleanups, 0);
  EXPECT_EQ(sessionRows(*db), 2);
}

TEST_F(AccountDeletionTest, LocalDataLeftBehindIsNamed) {
  imagesClear = false;
  AccountDeletionDialogState state(deps());
  // Still true, since the account is gone on the server and cannot be kept for the sake of local
  // files. The leftovers are reported in a second toast, marked as an error, and the user is sent
  // to the sign-in all the same.
  EXPECT_TRUE(QCoro::waitFor(state.confirmAccountDeletion(1, "demo")));
  ASSERT_EQ(toasts.size(), 2);
  EXPECT_EQ(toasts[1].first, i18n("account_delete_local_left").arg(i18n("storage_left_images")));
  EXPECT_TRUE(toasts[1].second);
  EXPECT_EQ(toLogin, 1);
}

TEST(ByteSizeTest, SizesReadInBinaryUnits) {
  // A negative size is shown as zero.
  EXPECT_EQ(formatByteSize(-5), QStringLiteral("0 B"));
  EXPECT_EQ(formatByteSize(0), QStringLiteral("0 B"));
  EXPECT_EQ(formatByteSize(1023), QStringLiteral("1023 B"));
  EXPECT_EQ(formatByteSize(512 * 1024), QStringLiteral("512 KB"));
  // 3 * 1024 * 1024 / 2 is 1572864 bytes, one and a half binary megabytes. Megabytes and gigabytes
  // carry one decimal here, while the kilobyte value is written without one.
  EXPECT_EQ(formatByteSize(3 * 1024 * 1024 / 2), QStringLiteral("1.5 MB"));
  // The cast is needed: 2 * 1024 * 1024 * 1024 is 2147483648, one more than a 32-bit int can hold.
  EXPECT_EQ(formatByteSize(qint64(2) * 1024 * 1024 * 1024), QStringLiteral("2.0 GB"));
}

TEST(FolderSizeCounterTest, CountsOnAWorkerWithoutFollowingLinksAndANewCountWins) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("a/b");
  // ASSERT_TRUE returns from the function it stands in, so the lambda must return void, and a
  // failed open ends the lambda and not the whole test.
  const auto write = [&](const QString& name, int size) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
  };
  write("one", 100);
  write("a/two", 200);
  write("a/b/.three", 300);
  // The 5000 bytes lie outside the counted folder and are reachable only through the link, so
  // following it would visibly raise the total.
  QTemporaryDir outside;
  QFile big(outside.filePath("big"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  big.write(QByteArray(5000, 'y'));
  big.close();
  QFile::link(big.fileName(), dir.filePath("a/link"));

  // The empty path and the missing folder add nothing and do not stop the count. The sum is 100 +
  // 200 + 300 = 600, with the dot file included and the link left out of both numbers.
  const FolderSize direct = FolderSizeCounter::count({dir.path(), QString(), dir.filePath("missing")});
  EXPECT_EQ(direct.bytes, 600);
  EXPECT_EQ(direct.files, 3);

  FolderSizeCounter counter;
  QList<qint64> results;
  QObject::connect(&counter, &FolderSizeCounter::finished, [&](qint64 bytes, qint64) { results << bytes; });
  // The second start follows at once, before the event loop has run. The superseded count would
  // have reported 5000, which makes a stray result easy to recognise.
  counter.start({outside.path()});
  counter.start({dir.path()});
  EXPECT_TRUE(counter.running());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !counter.running(); }, 10'000));
  // Gives a late result of the first count time to arrive. Without this pause the list could be
  // compared before the stray signal was delivered.
  QTest::qWait(50);
  EXPECT_EQ(results, QList<qint64>{600});  // the first count never reports
}

// Drives the storage page with a real database and a real cache folder. The messaging and reload
// callbacks just append their names to steps, so a test can compare the exact order of a clear.
// The flags dropFails and confirmAnswer are read when a callback runs and may be changed between
// two calls.
class StoragePageTest : public ::testing::Test {
 protected:
  StorageDeps deps() {
    StorageDeps d{
        .countRows = [this]() -> QCoro::Task<StorageCounts> {
          const DbResult<LocalDbRowCounts> c = co_await db.countRows();
          StorageCounts out;
          // A failed count leaves the default counts in place instead of passing an error on.
          if (!c.failed()) out = StorageCounts{c.value().sessions, c.value().messages, c.value().users};
          co_return out;
        },
        .activeUserId = [this] { return db.activeUserId(); },
        .cacheFolders = [this] { return QStringList{cache.path()}; },
        .clearUserImageCache =
            [this](const QString& user) {
              cleared << user;
              // The folder is deleted whole and made again, so the next cache count finds an
              // existing, empty folder.
              QDir(cache.path()).removeRecursively();
              QDir().mkpath(cache.path());
            },
        .dropLocalTables = [this]() -> QCoro::Task<std::optional<QString>> {
          steps << "drop";
          // Fails before the database is touched, so the rows are really still there for the test
          // to count.
          if (dropFails) co_return QStringLiteral("disk I/O error");
          const DbResult<Done> r = co_await db.dropAllTables();
          // An empty optional means success here; a text is the error.
          co_return r.failed() ? std::optional<QString>(r.error()) : std::nullopt;
        },
        .resetIm = [this]() -> QCoro::Task<> {
          steps << "reset";
          co_return;
        },
        .switchNamespace = [this](QString user) -> QCoro::Task<> {
          steps << "namespace " + user;
          co_return;
        },
        .reloadIm = [this]() -> QCoro::Task<> {
          steps << "reload";
          co_return;
        },
        .reconnectIm = [this] { steps << "reconnect"; },
        .reloadFriends = [this]() -> QCoro::Task<> {
          steps << "friends";
          co_return;
        },
        .reloadAgents = [this]() -> QCoro::Task<> {
          steps << "agents";
          co_return;
        },
        .confirm = [this](QString title, QString) -> QCoro::Task<bool> {
          // Noted before the answer is given, so a declined question is listed too.
          asked << title;
          co_return confirmAnswer;
        },
        .toast = [this](const QString& text, bool error) { toasts << QPair<QString, bool>(text, error); },
    };
    return d;
  }

  void SetUp() override {
    ASSERT_FALSE(QCoro::waitFor(db.switchUserNamespace(QStringLiteral("u1"))).failed());
    ASSERT_FALSE(QCoro::waitFor(db.upsertSessionTitleAndType("s1", "One", "private")).failed());
    QFile f(cache.filePath("pic"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'p'));
  }

  test::ScopedAppTexts texts;
  QTemporaryDir dbDir;
  // Members are built in the order of declaration, so dbDir must stand above this one to have a
  // path ready. It is also destroyed later, after the database.
  LocalDb db{LocalDbDeps{dbDir.path()}};
  QTemporaryDir cache;
  QStringList steps, asked, cleared;
  bool dropFails = false;
  bool confirmAnswer = true;
  QList<QPair<QString, bool>> toasts;
};

TEST_F(StoragePageTest, CountsThenClearingTheLocalDataReloadsAndReconnects) {
  StoragePageController page(deps());
  QCoro::waitFor(page.loadStorageCounts());
  EXPECT_EQ(page.sessions(), 1);
  // The row counts are ready when loadStorageCounts returns, but the cache is counted separately
  // and has to be waited for. Its 2048 bytes read as 2 KB.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.countingCache(); }, 10'000));
  EXPECT_EQ(page.cacheBytes(), 2048);
  EXPECT_EQ(page.cacheSizeText(), QStringLiteral("2 KB"));

  confirmAnswer = false;
  // Declining gives no report at all. A failed drop, by contrast, gives a report whose
  // tablesDropped is false.
  EXPECT_FALSE(QCoro::waitFor(page.runClearLocal()).has_value());
  EXPECT_TRUE(steps.isEmpty());
  EXPECT_EQ(page.sessions(), 1);

  confirmAnswer = true;
  const std::optional<LocalClearReport> report = QCoro::waitFor(page.runClearLocal());
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(report->tablesDropped);
  EXPECT_TRUE(report->reloaded);
  // The drop comes first so that its failure can stop the rest. The same user's namespace is
  // selected again before the reload, and the link is brought back up only after that.
  EXPECT_EQ(steps, (QStringList{"drop", "reset", "namespace u1", "reload", "reconnect", "friends", "agents"}));
  EXPECT_EQ(page.sessions(), 0);
  EXPECT_EQ(page.messages(), 0);
  EXPECT_FALSE(page.busy());
  EXPECT_EQ(asked, (QStringList{i18n("storage_clear_local_title"), i18n("storage_clear_local_title")}));
  ASSERT_FALSE(toasts.isEmpty());
  EXPECT_EQ(toasts.last().first, i18n("storage_clear_local_success"));
  // The cached pictures are not the local data: they stay.
  EXPECT_TRUE(cleared.isEmpty());
  EXPECT_TRUE(QFile::exists(cache.filePath("pic")));
}

TEST_F(StoragePageTest, AFailedDropRemovesNothingAndResetsNothing) {
  dropFails = true;
  StoragePageController page(deps());
  QCoro::waitFor(page.loadStorageCounts());
  const std::optional<LocalClearReport> report = QCoro::waitFor(page.runClearLocal());
  ASSERT_TRUE(report.has_value());
  EXPECT_FALSE(report->tablesDropped);
  EXPECT_EQ(report->error, QStringLiteral("disk I/O error"));
  // Nothing follows the failed drop: no reset, no reload and no reconnect, so the session in
  // memory is left as it was.
  EXPECT_EQ(steps, QStringList{"drop"});
  EXPECT_EQ(sessionRows(db), 1);
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_EQ(toasts[0].first, i18n("storage_clear_local_failed"));
  EXPECT_TRUE(toasts[0].second);
  EXPECT_FALSE(page.busy());
}

TEST_F(StoragePageTest, ClearingTheImagesEmptiesOnlyTheActiveUsersCacheAndRecounts) {
  StoragePageController page(deps());
  QCoro::waitFor(page.loadStorageCounts());
  // The first count must finish before the clearing, so that the later zero is known to be a fall
  // from 2048.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.countingCache(); }, 10'000));
  ASSERT_EQ(page.cacheBytes(), 2048);
  EXPECT_TRUE(QCoro::waitFor(page.runClearImages()));
  // The user comes from the database's active namespace, which SetUp switched to "u1".
  EXPECT_EQ(cleared, QStringList{"u1"});
  // The clearing starts a new count, which again ends after the call has returned.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.countingCache(); }, 10'000));
  EXPECT_EQ(page.cacheBytes(), 0);
  EXPECT_EQ(page.sessions(), 1);  // the messages stay
  EXPECT_TRUE(steps.isEmpty());
  ASSERT_FALSE(toasts.isEmpty());
  EXPECT_EQ(toasts.last().first, i18n("storage_clear_images_success"));
}

}  // namespace
}  // namespace nolu
