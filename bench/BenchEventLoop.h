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

// The longest gap between two turns of the main thread's event loop, seen
// through a 1 ms timer.
struct StallProbe {
  QTimer tick;
  QElapsedTimer clock;
  qint64 lastNs = 0;
  qint64 longestNs = 0;
  StallProbe() {
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [this] {
      const qint64 now = clock.nsecsElapsed();
      longestNs = std::max(longestNs, now - lastNs);
      lastNs = now;
    });
  }
  void start() {
    clock.start();
    lastNs = 0;
    longestNs = 0;
    tick.start(1);
  }
  double longestMs() const { return longestNs / 1e6; }
  double stopMs() {
    tick.stop();
    return longestMs();
  }
};

}  // namespace nolu::bench
