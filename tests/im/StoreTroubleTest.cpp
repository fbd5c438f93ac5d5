// The store's trouble with a real SQLite file in a temporary folder: a file
// damaged in its pages (found by the background check after the open, or by
// the first action that reads a bad page) is kept aside and a fresh store
// takes its place, said once (a file that is no database at all:
// StoreSchemaTest); a file another
// program holds locked fails actions at once during a back-off instead of
// making each wait for the lock, and the store works again once it is free.
#include "core/profile/AppProfile.h"
#include "im/store/LocalDb.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

using namespace nolu;

namespace {

constexpr int kTroubleWaitMs = 10'000;

Json troubleRow(const QString& sid, int n) {
  return Json{{"msg_id", std::to_string(1000 + n)},
              {"session_id", sid.toStdString()},
              {"sender_id", "bob"},
              {"sender_type", 1},
              {"msg_type", 1},
              {"content", "message " + std::to_string(n) + " " + std::string(200, 'x')},
              {"created_at", 1'700'000'000'000LL + n}};
}

class StoreTroubleTest : public ::testing::Test {
 protected:
  QString path() const { return dir_.filePath(LocalDb::databaseFileName(QStringLiteral("u1"))); }
  // A store of `count` messages, closed.
  void fill(int count) {
    LocalDb db(LocalDbDeps{dir_.path()});
    ASSERT_FALSE(QCoro::waitFor(db.switchUserNamespace(QStringLiteral("u1"))).failed());
    std::vector<Json> rows;
    for (int i = 0; i < count; ++i) rows.push_back(troubleRow(QStringLiteral("s1"), i));
    ASSERT_FALSE(QCoro::waitFor(db.batchInsertMessages(std::move(rows))).failed());
  }
  void overwrite(qint64 offset, qint64 length) {
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(offset));
    file.write(QByteArray(length, char(0xA5)));
  }
  QStringList keptAside() const {
    return QDir(dir_.path()).entryList({LocalDb::databaseFileName(QStringLiteral("u1")) + "*.damaged-*"}, QDir::Files);
  }
  // The fresh store takes and returns a message.
  void worksAfresh(LocalDb& db) {
    EXPECT_EQ(QCoro::waitFor(db.getLatestMessages(QStringLiteral("s1"), 50)).valueOr({}).size(), 0u);
    ASSERT_FALSE(QCoro::waitFor(db.upsertMessage(troubleRow(QStringLiteral("s1"), 7))).failed());
    EXPECT_EQ(QCoro::waitFor(db.getLatestMessages(QStringLiteral("s1"), 50)).valueOr({}).size(), 1u);
  }

  QTemporaryDir dir_;
};

TEST_F(StoreTroubleTest, DamagedPagesAreFoundInTheBackgroundOrByTheFirstReadThatMeetsThem) {
  ASSERT_NO_FATAL_FAILURE(fill(2000));
  const qint64 size = QFileInfo(path()).size();
  ASSERT_GT(size, 400'000);
  // Pages in the middle of the message table, past the schema.
  ASSERT_NO_FATAL_FAILURE(overwrite(size / 2, 64 * 1024));

  LocalDb db(LocalDbDeps{dir_.path()});
  QSignalSpy rebuilt(&db.health(), &LocalStoreHealth::rebuilt);
  QCoro::waitFor(db.switchUserNamespace(QStringLiteral("u1")));
  // Whichever finds it first, the file is set aside once.
  QCoro::waitFor(db.getLatestMessages(QStringLiteral("s1"), 2000));
  ASSERT_TRUE(rebuilt.count() > 0 || rebuilt.wait(kTroubleWaitMs));
  QTest::qWait(100);
  EXPECT_EQ(rebuilt.count(), 1);
  EXPECT_EQ(keptAside().size(), 1);
  worksAfresh(db);
}

TEST_F(StoreTroubleTest, ALockedFileFailsActionsAtOnceWhileItBacksOffAndWorksWhenFreed) {
  ASSERT_NO_FATAL_FAILURE(fill(1));
  std::atomic<qint64> now{0};
  LocalDbDeps deps{dir_.path()};
  deps.busyTimeoutMs = 300;
  deps.monotonicMs = [&now] { return now.load(); };
  LocalDb db(std::move(deps));
  QSignalSpy failed(&db.health(), &LocalStoreHealth::failed);
  QCoro::waitFor(db.switchUserNamespace(QStringLiteral("u1")));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  // Ten writes while another program holds the lock: the first waits for it
  // once, the rest fail at once; none is reported stored.
  QElapsedTimer took;
  took.start();
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(QCoro::waitFor(db.upsertMessage(troubleRow(QStringLiteral("s1"), 100 + i))).failed()) << i;
  EXPECT_LT(took.elapsed(), 2'000) << "ten writes waiting for the lock each would take 3 s";
  ASSERT_GE(failed.count(), 1);
  EXPECT_EQ(failed[0][0].value<LocalStoreHealth::Trouble>(), LocalStoreHealth::Trouble::busy);

  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  now += LocalDb::kBusyBackoffFirstMs;
  ASSERT_FALSE(QCoro::waitFor(db.upsertMessage(troubleRow(QStringLiteral("s1"), 200))).failed());
  EXPECT_EQ(QCoro::waitFor(db.getLatestMessages(QStringLiteral("s1"), 50)).valueOr({}).size(), 2u);
}

// A support folder the user moved elsewhere and linked back is used where it
// is: the store lives in the folder the link names.
TEST_F(StoreTroubleTest, ASupportFolderLinkedByTheUserHoldsTheStore) {
  const QString real = dir_.filePath(QStringLiteral("elsewhere"));
  const QString link = dir_.filePath(QStringLiteral("support"));
  ASSERT_TRUE(QDir().mkpath(real));
  ASSERT_TRUE(QFile::link(real, link));
  AppProfile::setApplicationSupportDirectory(link);
  const auto restore = qScopeGuard([] { AppProfile::setApplicationSupportDirectory(QString()); });
  LocalDb db;  // the profile's own folder
  ASSERT_FALSE(QCoro::waitFor(db.switchUserNamespace(QStringLiteral("u1"))).failed());
  ASSERT_FALSE(QCoro::waitFor(db.upsertMessage(troubleRow(QStringLiteral("s1"), 1))).failed());
  EXPECT_EQ(QCoro::waitFor(db.getLatestMessages(QStringLiteral("s1"), 5)).valueOr({}).size(), 1u);
  EXPECT_TRUE(QFileInfo::exists(QDir(real).filePath(QStringLiteral("databases/") + LocalDb::databaseFileName("u1"))));
}

}  // namespace
