#pragma once
// The longest gap between two turns of the UI thread's event loop since it
// was made, seen through a 1 ms timer: what a user feels as a frozen window.
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace nolu::test {

class LongestStall {
 public:
  LongestStall() {
    tick_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longestNs_ = std::max(longestNs_, now - lastNs_);
      lastNs_ = now;
    });
    clock_.start();
    tick_.start(1);
  }
  // Counts the gap still open too.
  double longestMs() const { return std::max(longestNs_, clock_.nsecsElapsed() - lastNs_) / 1e6; }

 private:
  QTimer tick_;
  QElapsedTimer clock_;
  qint64 lastNs_ = 0;
  qint64 longestNs_ = 0;
};

}  // namespace nolu::test
