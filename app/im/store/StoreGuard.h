#pragma once

#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "im/store/DbResult.h"

#include <QCoroTask>
#include <QString>
#include <coroutine>
#include <memory>
#include <optional>

namespace nolu {

// Awaits store operations for at most a fixed time (6 s in the app). A slow
// or failed operation gives the caller its fallback (reads) or false
// (writes) with a log line naming the operation's tag; the operation itself
// is not cancelled: it keeps its place in the queue and still completes.
class StoreGuard {
 public:
  static constexpr qint64 kDefaultTimeoutMs = 6000;

  explicit StoreGuard(Clock& clock, qint64 timeoutMs = kDefaultTimeoutMs) : clock_(clock), timeoutMs_(timeoutMs) {}

  // The operation's value; the fallback when it yields none, fails or times out.
  template <class T>
  QCoro::Task<T> read(QCoro::Task<DbResult<T>> operation, QString tag, T fallback = T{}) {
    auto outcome = co_await within(std::move(operation));
    if (!outcome) {
      logTimeout("DB timeout", tag);
      co_return fallback;
    }
    if (outcome->failed()) {
      logError("DB error", tag, outcome->error());
      co_return fallback;
    }
    co_return std::move(*outcome).valueOr(std::move(fallback));
  }

  // True when the operation completed (none included: there was nothing to write).
  template <class T>
  QCoro::Task<bool> write(QCoro::Task<DbResult<T>> operation, QString tag) {
    auto outcome = co_await within(std::move(operation));
    if (!outcome) {
      logTimeout("DB write timeout", tag);
      co_return false;
    }
    if (outcome->failed()) {
      logError("DB write error", tag, outcome->error());
      co_return false;
    }
    co_return true;
  }

  // True when the operation wrote (none included), false when it failed.
  // Unlike write(), this waits for the real outcome however long it takes:
  // past the limit it logs the time-out line and keeps waiting. For writes
  // whose outcome is promised to someone else, such as a push acknowledged to
  // the server: a limit that ran out while this thread was busy elsewhere
  // must not turn a row already written into one reported lost.
  template <class T>
  QCoro::Task<bool> settle(QCoro::Task<DbResult<T>> operation, QString tag) {
    std::unique_ptr<Timer> notice = slowWriteNotice(tag);
    DbResult<T> outcome = co_await std::move(operation);
    notice.reset();
    if (outcome.failed()) {
      logError("DB write error", tag, outcome.error());
      co_return false;
    }
    co_return true;
  }

 private:
  template <class R>
  struct Race {
    std::optional<R> result;
    bool timedOut = false;
    std::coroutine_handle<> waiter;
    std::unique_ptr<Timer> timer;

    void resumeWaiter() {
      if (auto h = std::exchange(waiter, {})) h.resume();
    }
  };

  // Hands the operation's result to the race unless the guard gave up.
  template <class R>
  static QCoro::Task<> forward(QCoro::Task<R> operation, std::shared_ptr<Race<R>> race) {
    R result = co_await std::move(operation);
    if (race->timedOut) co_return;
    race->result.emplace(std::move(result));
    race->timer.reset();
    race->resumeWaiter();
  }

  template <class R>
  struct RaceAwaiter {
    std::shared_ptr<Race<R>> race;
    Clock& clock;
    qint64 timeoutMs;
    bool await_ready() const noexcept { return race->result.has_value(); }
    void await_suspend(std::coroutine_handle<> h) {
      race->waiter = h;
      race->timer = clock.singleShot(timeoutMs, [r = race.get()] {
        r->timedOut = true;
        r->resumeWaiter();
      });
    }
    std::optional<R> await_resume() { return std::move(race->result); }
  };

  // The result, or none when the time ran out first.
  template <class R>
  QCoro::Task<std::optional<R>> within(QCoro::Task<R> operation) {
    auto race = std::make_shared<Race<R>>();
    forward(std::move(operation), race);  // detached: runs on after a time-out
    RaceAwaiter<R> awaiter{race, clock_, timeoutMs_};
    std::optional<R> result = co_await awaiter;
    // The timer may be the one that resumed us; it goes after its signal returns.
    if (race->timer) race->timer.release()->deleteLater();
    co_return result;
  }

  // Logs the time-out line once the limit passes. Built outside the
  // coroutine (GCC 12 mishandles lambdas made in coroutine bodies); the timer
  // holds no reference to the guard, which may go before the write ends.
  std::unique_ptr<Timer> slowWriteNotice(const QString& tag) const {
    const qint64 limitMs = timeoutMs_;
    return clock_.singleShot(limitMs, [tag, limitMs] { logTimeoutAfter("DB write timeout", tag, limitMs); });
  }

  // Log lines are built outside the coroutines: GCC 12 miscompiles
  // QStringLiteral inside a coroutine body.
  void logTimeout(const char* what, const QString& tag) const { logTimeoutAfter(what, tag, timeoutMs_); }
  static void logTimeoutAfter(const char* what, const QString& tag, qint64 limitMs) {
    diagnosticLog(QStringLiteral("⚠️ %1 op=%2 after %3s")
                      .arg(QLatin1String(what), tag, QString::number(limitMs / 1000.0, 'g', 6)));
  }
  static void logError(const char* what, const QString& tag, const QString& error) {
    diagnosticLog(QStringLiteral("%1 op=%2 err=%3").arg(QLatin1String(what), tag, error));
  }

  Clock& clock_;
  qint64 timeoutMs_;
};

}  // namespace nolu
