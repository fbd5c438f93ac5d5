#include "core/Clock.h"
#include "im/store/LocalDb.h"
#include "im/store/StoreGuard.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace nolu;

namespace {

class StoreQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(QCoro::waitFor(db_.switchUserNamespace(QStringLiteral("42"))).hasValue()); }

  // An action that holds the worker until the test releases it.
  QCoro::Task<DbResult<Done>> blockWorker(QString marker) {
    return db_.withDatabase<Done>([this, marker](SqliteDatabase&) {
      started_.release();
      gate_.acquire();
      record(marker);
      return Done{};
    });
  }

  void record(const QString& marker) {
    std::lock_guard lock(mutex_);
    ran_.append(marker);
  }
  QStringList ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }

  QTemporaryDir dir_;
  LocalDb db_{LocalDbDeps{dir_.path()}};
  QSemaphore started_;
  QSemaphore gate_;
  std::mutex mutex_;
  QStringList ran_;
};

// Awaits one store call and notes on which thread the caller resumed.
QCoro::Task<> noteResumption(QCoro::Task<DbResult<Done>> call, QThread** resumedOn) {
  co_await call;
  *resumedOn = QThread::currentThread();
}

// One call whose job works for `work` on the worker, hands a piece ahead
// (noting -(i + 1)) and returns i.
QCoro::Task<DbResult<int>> workAndHandAhead(LocalDb& db, int i, std::chrono::microseconds work,
                                            std::vector<int>* seen) {
  return db.withDatabaseAhead<int>([i, work, seen](SqliteDatabase&, const AwaitingThread& awaiting) {
    if (work > std::chrono::milliseconds(1)) {
      std::this_thread::sleep_for(work);
    } else {
      const auto end = std::chrono::steady_clock::now() + work;
      while (std::chrono::steady_clock::now() < end) {
      }
    }
    awaiting.post([seen, i] { seen->push_back(-(i + 1)); });
    return i;
  });
}

// Awaits the calls one after another, noting each result.
QCoro::Task<> awaitInARow(LocalDb& db, int calls, std::chrono::microseconds work, std::vector<int>* seen) {
  for (int i = 0; i < calls; ++i) {
    const DbResult<int> result = co_await workAndHandAhead(db, i, work, seen);
    seen->push_back(result.hasValue() ? result.value() : -1'000'000);
  }
}

}  // namespace

// The awaiting thread waits briefly for a due result before its event loop
// sleeps; whether the result lands before that wait, during it or after it
// gave up, every result and the work handed ahead of it arrive, in order.
TEST_F(StoreQueueTest, ResultsAwaitedInARowArriveInOrderHoweverLongTheJobsTake) {
  using namespace std::chrono_literals;
  const struct {
    const char* name;
    int calls;
    std::chrono::microseconds work;
  } cases[] = {{"instant", 3000, 0us}, {"within the wait", 300, 100us}, {"past the wait", 10, 3ms}};
  for (const auto& c : cases) {
    std::vector<int> seen;
    QCoro::waitFor(awaitInARow(db_, c.calls, c.work, &seen));
    std::vector<int> expected;
    for (int i = 0; i < c.calls; ++i) {
      expected.push_back(-(i + 1));
      expected.push_back(i);
    }
    EXPECT_EQ(seen, expected) << c.name;
  }
}

TEST_F(StoreQueueTest, OperationsRunOneAtATimeInCallOrderAcrossThreadsAndResumeOnTheCallersThread) {
  auto first = blockWorker(QStringLiteral("main-1"));
  started_.acquire();  // the worker is busy; everything below queues behind it

  // Each worker thread queues its calls while the store is blocked; the
  // threads start one after another, so the queue order is known.
  constexpr int kThreads = 3;
  constexpr int kCallsPerThread = 4;
  QThread* resumedOn[kThreads][kCallsPerThread] = {};
  std::vector<std::unique_ptr<QThread>> threads;
  for (int t = 0; t < kThreads; ++t) {
    QSemaphore queued;
    auto thread = std::unique_ptr<QThread>(QThread::create([&, t] {
      std::vector<QCoro::Task<>> calls;
      for (int i = 0; i < kCallsPerThread; ++i) {
        const QString marker = QStringLiteral("t%1-%2").arg(t).arg(i);
        calls.push_back(noteResumption(db_.withDatabase<Done>([this, marker](SqliteDatabase&) {
          record(marker);
          return Done{};
        }),
                                       &resumedOn[t][i]));
      }
      queued.release();
      // Resumptions arrive as events of this thread.
      (void)QTest::qWaitFor(
          [&] {
            for (int i = 0; i < kCallsPerThread; ++i)
              if (!resumedOn[t][i]) return false;
            return true;
          },
          10000);
    }));
    thread->start();
    queued.acquire();
    threads.push_back(std::move(thread));
  }
  auto last = db_.withDatabase<Done>([this](SqliteDatabase&) {
    record(QStringLiteral("main-2"));
    return Done{};
  });

  EXPECT_EQ(ran(), QStringList());  // nothing overtook the blocked operation
  gate_.release();
  EXPECT_TRUE(QCoro::waitFor(last).hasValue());
  EXPECT_TRUE(QCoro::waitFor(first).hasValue());
  for (auto& thread : threads) ASSERT_TRUE(thread->wait(10000));

  QStringList expected{QStringLiteral("main-1")};
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kCallsPerThread; ++i) expected.append(QStringLiteral("t%1-%2").arg(t).arg(i));
  expected.append(QStringLiteral("main-2"));
  EXPECT_EQ(ran(), expected);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kCallsPerThread; ++i) EXPECT_EQ(resumedOn[t][i], threads[t].get()) << t << "/" << i;
}

TEST_F(StoreQueueTest, AFailingActionReachesItsCallerAndTheQueueGoesOn) {
  auto failing = db_.withDatabase<int>([](SqliteDatabase& db) -> int {
    db.exec(QStringLiteral("SELECT * FROM no_such_table"));
    return 1;
  });
  auto next = db_.withDatabase<int>([](SqliteDatabase&) { return 2; });
  const auto failed = QCoro::waitFor(failing);
  EXPECT_TRUE(failed.failed());
  EXPECT_TRUE(failed.error().contains(QStringLiteral("no_such_table")));
  EXPECT_EQ(QCoro::waitFor(next).value(), 2);
}

TEST_F(StoreQueueTest, GuardTimeOutGivesTheFallbackWhileTheOperationStillCompletes) {
  ManualClock clock;
  StoreGuard guard(clock);
  test::LogCapture log;

  // A write that is stuck behind a slow operation.
  auto slow = blockWorker(QStringLiteral("slow"));
  started_.acquire();
  std::optional<bool> written;
  auto writer = [](StoreGuard& g, QCoro::Task<DbResult<Done>> op, QString tag,
                   std::optional<bool>* out) -> QCoro::Task<> {
    *out = co_await g.write(std::move(op), tag);
  }(guard, db_.upsertMessage(Json{{"msg_id", "7"}, {"session_id", "s"}, {"created_at", 1}}),
                                             QStringLiteral("upsertMessage(stream_finish)"), &written);
  std::optional<qint64> read;
  auto reader = [](StoreGuard& g, QCoro::Task<DbResult<qint64>> op, QString tag,
                   std::optional<qint64>* out) -> QCoro::Task<> {
    *out = co_await g.read<qint64>(std::move(op), tag, -1);
  }(guard, db_.getMaxInboxSeq(), QStringLiteral("getMaxInboxSeq(pull_sync_resp)"), &read);

  clock.advance(5999);
  EXPECT_FALSE(written.has_value());
  clock.advance(1);
  ASSERT_TRUE(written.has_value());
  EXPECT_FALSE(*written);
  EXPECT_EQ(read, -1);
  EXPECT_TRUE(log.contains(QStringLiteral("⚠️ DB write timeout op=upsertMessage(stream_finish) after 6s")));
  EXPECT_TRUE(log.contains(QStringLiteral("⚠️ DB timeout op=getMaxInboxSeq(pull_sync_resp) after 6s")));

  // The guarded operations kept their places: they run once the slow one ends.
  gate_.release();
  EXPECT_TRUE(QCoro::waitFor(slow).hasValue());
  auto rows = QCoro::waitFor(db_.withDatabase<qint64>([](SqliteDatabase& db) {
    auto q = db.prepare(QStringLiteral("SELECT COUNT(*) FROM messages WHERE msg_id = '7'"));
    q.step();
    return q.columnInt64(0);
  }));
  EXPECT_EQ(rows.value(), 1);
  QCoro::waitFor(writer);
  QCoro::waitFor(reader);
}

TEST_F(StoreQueueTest, GuardPassesResultsAndTurnsErrorsIntoFallbacks) {
  ManualClock clock;
  StoreGuard guard(clock, 250);  // the duration is the caller's
  test::LogCapture log;

  EXPECT_TRUE(QCoro::waitFor(guard.write(db_.bumpSessionActivity(QStringLiteral("s"), 5), QStringLiteral("bump(t)"))));
  EXPECT_EQ(QCoro::waitFor(guard.read<qint64>(db_.getMaxInboxSeq(), QStringLiteral("max(t)"), -1)), 0);

  auto broken = [this] {
    return db_.withDatabase<qint64>([](SqliteDatabase& db) -> qint64 {
      db.exec(QStringLiteral("SELECT broken FROM nowhere"));
      return 1;
    });
  };
  EXPECT_EQ(QCoro::waitFor(guard.read<qint64>(broken(), QStringLiteral("read(t)"), -1)), -1);
  EXPECT_FALSE(QCoro::waitFor(guard.write(broken(), QStringLiteral("write(t)"))));
  EXPECT_TRUE(log.contains(QStringLiteral("DB error op=read(t) err=")));
  EXPECT_TRUE(log.contains(QStringLiteral("DB write error op=write(t) err=")));
  EXPECT_FALSE(log.contains(QStringLiteral("timeout")));
  EXPECT_EQ(clock.activeTimerCount(), 0);
}
