#include "core/bootstrap/InitStep.h"

#include "core/Clock.h"
#include "core/DiagnosticLog.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

namespace nolu {
namespace {

// The race between a step and its time-out: whichever ends first settles it
// and resumes the waiting coroutine right there (so a manual clock's advance()
// runs the continuation before it returns).
struct StepRace {
  std::optional<StepOutcome> outcome;
  std::coroutine_handle<> waiter;

  void settle(StepOutcome o) {
    if (outcome) return;
    outcome = std::move(o);
    if (auto h = std::exchange(waiter, {})) h.resume();
  }
};

// Holds a plain pointer: the step's frame keeps the race alive, and an
// awaiter with a non-trivial member is destroyed twice by GCC 12.
struct RaceAwaiter {
  StepRace* race;
  bool await_ready() const noexcept { return race->outcome.has_value(); }
  void await_suspend(std::coroutine_handle<> h) noexcept { race->waiter = h; }
  StepOutcome await_resume() const { return *race->outcome; }
};

// Runs the factory to its end, detached from the step that started it.
QCoro::Task<> runDetached(StepFactory factory, std::shared_ptr<StepRace> race) {
  StepOutcome outcome;
  try {
    outcome = co_await factory();
  } catch (const std::exception& e) {
    outcome = StepOutcome::failure(QString::fromUtf8(e.what()));
  } catch (...) {
    outcome = StepOutcome::failure(QStringLiteral("unknown error"));
  }
  race->settle(std::move(outcome));
}

}  // namespace

QCoro::Task<StepOutcome> runInitStep(Clock& clock, QString name, StepFactory factory) {
  const qint64 startedAt = clock.nowMs();
  auto race = std::make_shared<StepRace>();
  const QString timeoutMessage = QStringLiteral("Initialization timeout in ") + name + QStringLiteral(" after 12s");
  auto timer = clock.singleShot(kInitStepTimeoutMs, [race, timeoutMessage] {
    race->settle(StepOutcome{false, true, timeoutMessage});
  });
  runDetached(std::move(factory), race);
  const StepOutcome outcome = co_await RaceAwaiter{race.get()};
  timer.reset();

  if (outcome.timedOut) {
    diagnosticLog(QStringLiteral("⏱️ ") + outcome.error);
  } else if (!outcome.ok) {
    diagnosticLog(QStringLiteral("❌ Init step failed: ") + name + QStringLiteral(", error: ") + outcome.error);
  } else {
    diagnosticLog(QStringLiteral("✅ Init step ready: ") + name + QStringLiteral(" (") +
                  QString::number(clock.nowMs() - startedAt) + QStringLiteral("ms)"));
  }
  co_return outcome;
}

QCoro::Task<StepOutcome> runInitStep(Clock& clock, InitStepSpec step) {
  return runInitStep(clock, std::move(step.name), std::move(step.factory));
}

QCoro::Task<> waitAllIgnoringErrors(std::vector<QCoro::Task<StepOutcome>> steps) {
  // Every step is already running; waiting for them one by one ends when the
  // slowest has ended.
  for (auto& step : steps) co_await step;
}

}  // namespace nolu
