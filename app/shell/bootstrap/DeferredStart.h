#pragma once

#include "core/bootstrap/InitStep.h"

#include <vector>

namespace nolu {

class Clock;

// The services started after the first frame: a group started together
// (failures logged and skipped), then steps one after the other (a failure
// there ends the run).
struct DeferredPlan {
  std::vector<InitStepSpec> group;
  std::vector<InitStepSpec> sequential;
};

DeferredPlan defaultDeferredPlan();

class DeferredStart {
 public:
  // clock: the steps' time-outs.
  explicit DeferredStart(Clock& clock) : clock_(clock) {}

  // Runs the plan once; later calls return at once. Logs
  // "🔄 Deferred init started" and, when every sequential step succeeded,
  // "✅ Deferred init completed".
  QCoro::Task<> run(DeferredPlan plan);
  bool hasRun() const { return started_; }

 private:
  Clock& clock_;
  bool started_ = false;
};

}  // namespace nolu
