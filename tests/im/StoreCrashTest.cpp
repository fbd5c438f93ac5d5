// A process killed in the middle of batched writes leaves a sound database
// holding only whole batches. The test binary runs itself as the writer.
#include "im/store/LocalDb.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace nolu;

namespace {

constexpr const char* kChildEnv = "NOLU_STORE_CRASH_CHILD_DIR";
constexpr int kBatchSize = 200;

std::vector<Json> batch(int n) {
  std::vector<Json> rows;
  const std::string sid = "batch-" + std::to_string(n);
  for (int i = 0; i < kBatchSize; ++i) {
    rows.push_back(Json{{"msg_id", std::to_string(n * kBatchSize + i + 1)},
                        {"session_id", sid},
                        {"sender_id", "u1"},
                        {"content", std::string(160, char('a' + i % 26))},
                        {"extra", {{"i", i}}},
                        {"inbox_seq", n * kBatchSize + i},
                        {"created_at", 1700000000000LL + i}});
  }
  return rows;
}

}  // namespace

// The writer: runs only when the parent test starts this binary for it.
TEST(StoreCrashTest, ChildWritesBatchesUntilKilled) {
  const QString dir = qEnvironmentVariable(kChildEnv);
  if (dir.isEmpty()) GTEST_SKIP() << "runs only as the child of KilledWriterLeavesOnlyWholeBatches";
  LocalDb db(LocalDbDeps{dir});
  ASSERT_TRUE(QCoro::waitFor(db.switchUserNamespace(QStringLiteral("crash"))).hasValue());
  int next = int(QCoro::waitFor(db.withDatabase<qint64>([](SqliteDatabase& d) {
                   auto q = d.prepare(QStringLiteral("SELECT COUNT(DISTINCT session_id) FROM messages"));
                   q.step();
                   return q.columnInt64(0);
                 })).value());
  for (;;) {
    ASSERT_TRUE(QCoro::waitFor(db.batchInsertMessages(batch(next))).hasValue());
    std::printf("committed %d\n", next);
    std::fflush(stdout);
    ++next;
  }
}

TEST(StoreCrashTest, KilledWriterLeavesOnlyWholeBatches) {
  QTemporaryDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildEnv), dir.path());
  // The child runs one named case; a shard of a sharded run would skip it.
  env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
  env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
  const QString dbPath = QDir(dir.path()).filePath(LocalDb::databaseFileName(QStringLiteral("crash")));

  int lastCommitted = -1;
  constexpr int kRounds = 16;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=StoreCrashTest.ChildWritesBatchesUntilKilled")});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Kill after a varying number of commits, right as the next batch starts.
    const int commitsToSee = 1 + round % 4;
    int seen = 0;
    QByteArray pending;
    while (seen < commitsToSee) {
      ASSERT_TRUE(child.waitForReadyRead(20000)) << child.readAllStandardError().toStdString();
      pending += child.readAllStandardOutput();
      int newline;
      while ((newline = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(newline);
        pending.remove(0, newline + 1);
        if (line.startsWith("committed ")) {
          lastCommitted = line.mid(10).toInt();
          ++seen;
        }
      }
    }
    if (round % 2 == 1) {
      // Odd rounds kill as soon as the next batch touches the journal, so the
      // kill lands inside a write rather than between batches.
      const auto stamp = [&] {
        const QFileInfo wal(dbPath + QStringLiteral("-wal"));
        return std::pair(wal.size(), wal.lastModified().toMSecsSinceEpoch());
      };
      const auto before = stamp();
      EXPECT_TRUE(QTest::qWaitFor([&] { return stamp() != before; }, 20000));
    }
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));

    auto db = SqliteDatabase::open(dbPath);
    auto check = db->prepare(QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.columnText(0), QStringLiteral("ok"));
    auto partial = db->prepare(
        QStringLiteral("SELECT session_id, COUNT(*) FROM messages GROUP BY session_id HAVING COUNT(*) != %1")
            .arg(kBatchSize));
    EXPECT_FALSE(partial.step()) << "partial batch " << partial.columnText(0).toStdString();
    // Every batch reported as committed survived the kill.
    auto count = db->prepare(QStringLiteral("SELECT COUNT(DISTINCT session_id) FROM messages"));
    ASSERT_TRUE(count.step());
    EXPECT_GE(count.columnInt64(0), lastCommitted + 1);
  }
}
