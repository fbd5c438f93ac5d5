/*
 * Runs a start-up plan as one coroutine; the whole group is awaited before the first sequential
 * step begins, whatever its steps returned.
 */
#include "shell/bootstrap/DeferredStart.h"

#include "core/DiagnosticLog.h"

namespace nolu {

QCoro::Task<> DeferredStart::run(DeferredPlan plan) {
  if (started_) co_return;
  // Set before the first co_await, so a call made while the steps still run returns too.
  started_ = true;
  diagnosticLog(QStringLiteral("🔄 Deferred init started"));

  std::vector<QCoro::Task<StepOutcome>> group;
  group.reserve(plan.group.size());
  for (const InitStepSpec& step : plan.group) group.push_back(runInitStep(clock_, step));
  co_await waitAllIgnoringErrors(std::move(group));

  for (const InitStepSpec& step : plan.sequential) {
    const StepOutcome outcome = co_await runInitStep(clock_, step);
    if (!outcome.ok) co_return;  // logged by the step; the rest is skipped
  }
  diagnosticLog(QStringLiteral("✅ Deferred init completed"));
}

}  // namespace nolu
