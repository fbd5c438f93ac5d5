#pragma once
// Waiting inside a benchmark without the 10 ms naps of QTest::qWaitFor: the
// event loop runs until the condition holds, woken at least every
// millisecond, so a path that needs several event-loop turns (a store read
// answered from its worker, a frame after a layout) is timed as the program
// would run it rather than in 10 ms steps.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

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

}  // namespace nolu::bench
