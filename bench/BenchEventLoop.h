#pragma once
// Waiting inside a benchmark without the 10 ms naps of QTest::qWaitFor: the
// event loop runs until the condition holds, woken at least every
// millisecond, so a path that needs several event-loop turns (a store read
// answered from its worker, a frame after a layout) is timed as the program
// would run it rather than in 10 ms steps.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <ctime>

namespace nolu::bench {

template <typename Done>
bool spinUntil(Done done, int timeoutMs = 5000) {
  if (done()) return true;
  QTimer wake;
  wake.setInterval(1);
  wake.start();
  const QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (done()) return true;
  }
  return done();
}

// The calling thread's CPU time in ns.
inline qint64 threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The longest gap between two turns of the main thread's event loop, seen
// through a 1 ms timer; and the most CPU time the thread spent within one
// such gap (on a loaded machine the gap also holds the time others ran).
struct StallProbe {
  QTimer tick;
  QElapsedTimer clock;
  qint64 lastNs = 0;
  qint64 longestNs = 0;
  qint64 lastCpuNs = 0;
  qint64 longestCpuNs = 0;
  StallProbe() {
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [this] {
      const qint64 now = clock.nsecsElapsed();
      const qint64 cpu = threadCpuNs();
      longestNs = std::max(longestNs, now - lastNs);
      longestCpuNs = std::max(longestCpuNs, cpu - lastCpuNs);
      lastNs = now;
      lastCpuNs = cpu;
    });
  }
  void start() {
    clock.start();
    lastNs = 0;
    longestNs = 0;
    lastCpuNs = threadCpuNs();
    longestCpuNs = 0;
    tick.start(1);
  }
  double longestMs() const { return longestNs / 1e6; }
  double longestCpuMs() const { return longestCpuNs / 1e6; }
  double stopMs() {
    tick.stop();
    return longestMs();
  }
};

}  // namespace nolu::bench
