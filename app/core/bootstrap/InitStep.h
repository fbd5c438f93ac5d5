#pragma once

#include "core/wiring/Callback.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <vector>

namespace nolu {

class Clock;

// How one start-up step ended. Failures are values: a step that failed or
// timed out carries its message; the step already logged it.
struct StepOutcome {
  bool ok = true;
  bool timedOut = false;
  QString error;

  static StepOutcome success() { return {}; }
  static StepOutcome failure(QString message) { return {false, false, std::move(message)}; }
};

// A start-up step: it builds (or finds) a service and registers it. Every
// step has one: a step left without it does not compile, and one made from
// an empty function ends the process where it was made.
using StepFactory = Callback<QCoro::Task<StepOutcome>()>;

struct InitStepSpec {
  QString name;  // the log name; for services the type name
  StepFactory factory;
};

inline constexpr qint64 kInitStepTimeoutMs = 12'000;

// Runs one step with the 12 s time-out (on `clock`) and logs its end:
//   "✅ Init step ready: <name> (<ms>ms)"
//   "⏱️ Initialization timeout in <name> after 12s"
//   "❌ Init step failed: <name>, error: <error>"
// A timed-out factory is not cancelled: it runs on, and registers its service
// when it finishes.
QCoro::Task<StepOutcome> runInitStep(Clock& clock, QString name, StepFactory factory);
QCoro::Task<StepOutcome> runInitStep(Clock& clock, InitStepSpec step);

// Waits until every started step has ended; failures were logged by the
// steps themselves and are swallowed here.
QCoro::Task<> waitAllIgnoringErrors(std::vector<QCoro::Task<StepOutcome>> steps);

}  // namespace nolu
