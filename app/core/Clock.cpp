/*
 * Supplies time and timers from one of two sources: the system clock wraps QTimer, while the
 * manual clock keeps a list of its timers and fires them only from setNow(). Manual timers add
 * themselves to that list and take themselves off it, and the clock and its timers may be
 * destroyed in either order. The coroutine sleep and the one-shot helper are built on
 * createTimer(), so they follow whichever clock they are used with.
 */
#include "core/Clock.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <coroutine>

namespace nolu {
namespace {

class QtTimer final : public Timer {
 public:
  QtTimer() {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Timer::timeout);
  }
  // QTimer is given an int, so negative intervals become 0 and those above INT_MAX milliseconds,
  // about 24.8 days, are cut to that.
  void start(qint64 intervalMs) override { timer_.start(int(std::clamp<qint64>(intervalMs, 0, INT_MAX))); }
  void stop() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }
  void setSingleShot(bool singleShot) override { timer_.setSingleShot(singleShot); }

 private:
  QTimer timer_;
};

SystemClock& systemClock() {
  static SystemClock clock;
  return clock;
}

Clock* g_appClock = nullptr;

}  // namespace

class ManualTimer final : public Timer {
 public:
  explicit ManualTimer(ManualClock* clock) : clock_(clock) { clock_->attach(this); }
  ~ManualTimer() override {
    if (clock_) clock_->detach(this);
  }
  void start(qint64 intervalMs) override {
    interval_ = std::max<qint64>(0, intervalMs);
    deadline_ = (clock_ ? clock_->nowMs() : 0) + interval_;
    active_ = true;
  }
  void stop() override { active_ = false; }
  bool isActive() const override { return active_; }
  void setSingleShot(bool singleShot) override { singleShot_ = singleShot; }

  // Null once the clock has been destroyed; the timer can then no longer fire.
  ManualClock* clock_;
  qint64 interval_ = 0;
  qint64 deadline_ = 0;
  bool active_ = false;
  bool singleShot_ = false;
};

std::unique_ptr<Timer> Clock::singleShot(qint64 delayMs, std::function<void()> callback) {
  auto timer = createTimer();
  timer->setSingleShot(true);
  QObject::connect(timer.get(), &Timer::timeout, timer.get(), std::move(callback));
  timer->start(delayMs);
  return timer;
}

Clock& Clock::app() { return g_appClock ? *g_appClock : systemClock(); }
void Clock::setApp(Clock* clock) { g_appClock = clock; }

qint64 SystemClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }
std::unique_ptr<Timer> SystemClock::createTimer() { return std::make_unique<QtTimer>(); }

ManualClock::ManualClock(qint64 startMs) : now_(startMs) {}

ManualClock::~ManualClock() {
  for (ManualTimer* t : timers_) t->clock_ = nullptr;
}

std::unique_ptr<Timer> ManualClock::createTimer() { return std::make_unique<ManualTimer>(this); }

void ManualClock::attach(ManualTimer* t) { timers_.push_back(t); }
void ManualClock::detach(ManualTimer* t) { std::erase(timers_, t); }

int ManualClock::activeTimerCount() const {
  return int(std::count_if(timers_.begin(), timers_.end(), [](ManualTimer* t) { return t->active_; }));
}

void ManualClock::advance(qint64 ms) { setNow(now_ + std::max<qint64>(0, ms)); }

void ManualClock::setNow(qint64 target) {
  // Fire due timers one at a time, earliest first; a callback may start,
  // stop or delete timers, so the list is searched again after each one.
  for (;;) {
    ManualTimer* next = nullptr;
    for (ManualTimer* t : timers_) {
      // The strict comparison lets the timer created first win when deadlines are equal.
      if (t->active_ && t->deadline_ <= target && (!next || t->deadline_ < next->deadline_)) next = t;
    }
    if (!next) break;
    now_ = std::max(now_, next->deadline_);
    if (next->singleShot_) {
      next->active_ = false;
    } else {
      // At least 1 ms ahead, or a zero interval would stay due and the loop would not end. With
      // interval 100 started at time 0, advance(250) fires at 100 and 200 and leaves the deadline
      // at 300.
      next->deadline_ = now_ + std::max<qint64>(1, next->interval_);
    }
    // The timer's state is settled before the signal because the callback may restart or delete
    // it; it is not touched afterwards.
    Q_EMIT next->timeout();
  }
  // A callback may have moved the clock past target already, and time must not run back.
  now_ = std::max(now_, target);
}

namespace {
// Resumes the awaiting coroutine right inside the timer's signal, so a manual
// clock's advance() runs the continuation before it returns.
struct TimerAwaiter {
  Timer* timer;
  qint64 delayMs;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    QObject::connect(
        timer, &Timer::timeout, timer, [h] { h.resume(); }, Qt::SingleShotConnection);
    timer->start(delayMs);
  }
  void await_resume() const noexcept {}
};
}  // namespace

QCoro::Task<> sleepFor(Clock& clock, qint64 delayMs) {
  auto timer = clock.createTimer();
  timer->setSingleShot(true);
  co_await TimerAwaiter{timer.get(), delayMs};
}

void cancelTimer(std::unique_ptr<Timer>& timer) {
  if (!timer) return;
  // A released manual timer stays on its clock's list until it is deleted, so it must be inactive
  // by then.
  timer->stop();
  timer.release()->deleteLater();
}

}  // namespace nolu
