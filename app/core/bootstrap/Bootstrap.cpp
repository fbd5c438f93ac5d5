/*
 * Runs the start-up plan in a fixed order: local database, core services, desktop modules, then
 * the choice of first route. A failed database, auth or required desktop step ends the run with
 * its error and no result, while parallel services and optional modules may fail without stopping
 * it. The locale load starts before these steps and is awaited last.
 */
#include "core/bootstrap/Bootstrap.h"

#include "core/Container.h"
#include "core/DiagnosticLog.h"

namespace nolu {

// A route of " /chat " gives "/chat"; one of blanks only falls back to the sign-in state.
QString initialRouteOf(const BootstrapResult& result, bool signedIn) {
  const QString route = result.initialRoute.trimmed();
  if (!route.isEmpty()) return route;
  return signedIn ? QStringLiteral("/home") : QStringLiteral("/login");
}

QCoro::Task<StepOutcome> registerCoreServices(const BootstrapPlan& plan) {
  // Every other service finds AuthService during its own init, so it is
  // registered before anything else starts.
  const StepOutcome auth = co_await runInitStep(plan.clock, plan.auth);
  if (!auth.ok) co_return auth;

  std::vector<QCoro::Task<StepOutcome>> started;
  started.reserve(plan.parallel.size());
  // A QCoro task begins running when called, so the steps are under way before the first is
  // awaited.
  for (const InitStepSpec& step : plan.parallel) started.push_back(runInitStep(plan.clock, step));
  // A timed-out step counts as ended here, though its work may still be running when the call
  // controller is registered.
  co_await waitAllIgnoringErrors(std::move(started));

  registerCallController(plan);
  co_return StepOutcome::success();
}

void registerCallController(const BootstrapPlan& plan) { plan.registerCallController(plan.container); }

QCoro::Task<StepOutcome> initDesktopModules(const BootstrapPlan& plan) {
  diagnosticLog(QStringLiteral("🖥️ 桌面模块初始化开始"));
  for (size_t i = 0; i < plan.desktop.size(); ++i) {
    const DesktopModuleStep& step = plan.desktop[i];
    const StepOutcome outcome = co_await step.factory();
    if (!outcome.ok) {
      if (step.required) {
        diagnosticLog(QStringLiteral("❌ Desktop module failed: ") + step.name + QStringLiteral(", error: ") +
                      outcome.error);
        co_return outcome;
      }
      // A desktop without a tray host (or a tray that fails) still starts.
      diagnosticLog(QStringLiteral("⚠️ Desktop module unavailable, continuing without it: ") + step.name +
                    QStringLiteral(", error: ") + outcome.error);
    }
    // The user's name goes into the title once the window and tray exist.
    if (step.name == QLatin1String("DesktopTray")) {
      // An optional tray that failed also gets here, since only a required failure returns above.
      co_await plan.followSignedInUser(plan.container);
    }
  }
  diagnosticLog(QStringLiteral("🖥️ 桌面模块初始化完成"));
  co_return StepOutcome::success();
}

// Taken by value, so the coroutine's frame owns the plan that the steps refer to across
// suspensions.
QCoro::Task<BootstrapOutcome> runAppBootstrap(BootstrapPlan plan) {
  diagnosticLog(QStringLiteral("🚀 App bootstrap started"));
  // The locale loads overlap with the steps below.
  QCoro::Task<LocaleLoad> locale = plan.loadLocale();

  const StepOutcome db = co_await runInitStep(plan.clock, plan.localDb);
  if (!db.ok) co_return BootstrapOutcome{std::nullopt, db.error};

  const StepOutcome core = co_await registerCoreServices(plan);
  if (!core.ok) co_return BootstrapOutcome{std::nullopt, core.error};

  const StepOutcome desktop = co_await initDesktopModules(plan);
  if (!desktop.ok) co_return BootstrapOutcome{std::nullopt, desktop.error};

  const bool signedIn = plan.isLoggedIn(plan.container);
  diagnosticLog(QStringLiteral("✅ App bootstrap completed"));

  // A failed locale load shows only here and still fails a bootstrap whose other steps succeeded.
  const LocaleLoad loaded = co_await locale;
  if (!loaded.error.isEmpty()) co_return BootstrapOutcome{std::nullopt, loaded.error};

  BootstrapResult result;
  result.savedLocale = loaded.savedLocale;
  result.initialRoute = signedIn ? QStringLiteral("/home") : QStringLiteral("/login");
  co_return BootstrapOutcome{result, {}};
}

}  // namespace nolu
