#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtGlobal>
#include <memory>

namespace nolu {

// A timer made by a Clock. Real clocks use QTimer; the manual clock fires its
// timers when a test advances time, so no test ever sleeps.
class Timer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void start(qint64 intervalMs) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
  virtual void setSingleShot(bool singleShot) = 0;

 Q_SIGNALS:
  void timeout();
};

// Injectable time source: epoch milliseconds and timers.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual qint64 nowMs() const = 0;
  virtual std::unique_ptr<Timer> createTimer() = 0;

  // One-shot timer owned by the caller; destroying it cancels it.
  std::unique_ptr<Timer> singleShot(qint64 delayMs, std::function<void()> callback);

  // The wall clock of the process, unless a test installed another one.
  static Clock& app();
  static void setApp(Clock* clock);  // nullptr restores the system clock
};

class SystemClock final : public Clock {
 public:
  qint64 nowMs() const override;
  std::unique_ptr<Timer> createTimer() override;
};

class ManualTimer;

// Test clock. Time moves only through advance()/setNow(); due timers fire in
// order of their deadlines, each at its own moment.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(qint64 startMs = 1'700'000'000'000);
  ~ManualClock() override;

  qint64 nowMs() const override { return now_; }
  std::unique_ptr<Timer> createTimer() override;

  void advance(qint64 ms);
  void setNow(qint64 ms);
  int activeTimerCount() const;

 private:
  friend class ManualTimer;
  void attach(ManualTimer* t);
  void detach(ManualTimer* t);

  qint64 now_;
  std::vector<ManualTimer*> timers_;
};

// Suspends the calling coroutine for delayMs on the given clock.
QCoro::Task<> sleepFor(Clock& clock, qint64 delayMs);

// Stops a timer and lets it go after the current event: it may be the timer
// whose signal is running right now. Leaves the pointer empty.
void cancelTimer(std::unique_ptr<Timer>& timer);

}  // namespace nolu
