#include "core/DiagnosticLog.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

using namespace nolu;

// The store's worker and other threads log while a test's capture collects
// and reads on the main thread; lines from many threads at once must all be
// kept whole, and a capture that goes while a worker is in its call must not
// be written to.
TEST(LogCaptureTest, LinesFromManyThreadsAreAllKeptAndACaptureMayGoWhileAWorkerLogs) {
  constexpr int kThreads = 4;
  constexpr int kLines = 2000;
  {
    test::LogCapture log;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([t] {
        for (int i = 0; i < kLines; ++i) diagnosticLog(QStringLiteral("worker %1 line %2").arg(t).arg(i));
      });
    }
    for (int i = 0; i < kLines; ++i) {
      diagnosticLog(QStringLiteral("main line %1").arg(i));
      if (i % 16 == 0) (void)log.contains(QStringLiteral("worker 0 line "));  // reads while the workers write
    }
    for (std::thread& w : workers) w.join();
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), (kThreads + 1) * kLines);
    EXPECT_EQ(log.categories().size(), lines.size());
    for (int t = 0; t < kThreads; ++t) {
      const QStringList own = lines.filter(QStringLiteral("worker %1 line ").arg(t));
      ASSERT_EQ(own.size(), kLines);
      EXPECT_EQ(own.back(), QStringLiteral("worker %1 line %2").arg(t).arg(kLines - 1)) << "in order, whole";
    }
  }

  // Between two captures the lines go to the standard output: kept out of the log.
  testing::internal::CaptureStdout();
  std::atomic<bool> done = false;
  std::thread worker([&] {
    for (int i = 0; i < 20 * kLines; ++i) diagnosticLog(QStringLiteral("late"));
    done = true;
  });
  int captures = 0;
  while (!done) {
    test::LogCapture brief;
    ++captures;
  }
  worker.join();
  setDiagnosticLogSink({});
  (void)testing::internal::GetCapturedStdout();
  EXPECT_GT(captures, 0);
}
