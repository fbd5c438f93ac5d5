#pragma once

#include "core/bootstrap/BootstrapPlan.h"
#include "core/bootstrap/BootstrapResult.h"

#include <QCoroTask>
#include <optional>

namespace nolu {

struct BootstrapOutcome {
  std::optional<BootstrapResult> result;
  QString error;  // set when the bootstrap failed
};

// AuthService first and alone (its failure fails the bootstrap), then the
// eleven parallel services (their failures are logged and skipped), then the
// call controller.
QCoro::Task<StepOutcome> registerCoreServices(const BootstrapPlan& plan);

// When no call controller is registered, registers one at once, permanent.
void registerCallController(const BootstrapPlan& plan);

// Window, tray, the signed-in user's title, launch at start-up, system tab,
// in this order.
QCoro::Task<StepOutcome> initDesktopModules(const BootstrapPlan& plan);

// The whole bootstrap: locale, local database factory, core services,
// desktop modules, the first route.
QCoro::Task<BootstrapOutcome> runAppBootstrap(BootstrapPlan plan);

}  // namespace nolu
