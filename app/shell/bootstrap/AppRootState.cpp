/*
 * Runs the bootstrap as a coroutine, publishes its progress and outcome to the root view, and puts
 * quitting and closing to the hold callback first. A new run clears the earlier outcome before it
 * starts. The coroutine and the hold callbacks check the alive flag, since they may continue after
 * this object is gone.
 */
#include "shell/bootstrap/AppRootState.h"

#include "core/DiagnosticLog.h"
#include "core/bootstrap/Bootstrap.h"

namespace nolu {

AppRootState::AppRootState(BootstrapPlan plan, std::function<void()> quit, HoldLeave holdLeave, QObject* parent)
    : QObject(parent), plan_(std::move(plan)), quit_(std::move(quit)), holdLeave_(std::move(holdLeave)) {
  Q_ASSERT(quit_);
  Q_ASSERT(holdLeave_);
}

void AppRootState::quit() {
  const LivenessGuard alive = alive_.guard();
  if (holdLeave_([this, alive] {
        if (alive) quit_();
      }))
    return;
  quit_();
}

bool AppRootState::holdClose() {
  const LivenessGuard alive = alive_.guard();
  return holdLeave_([this, alive] {
    if (alive) Q_EMIT closeReleased();
  });
}

QString AppRootState::initialRoute() const {
  if (!result_) return {};
  const bool signedIn = plan_.isLoggedIn(plan_.container);
  return initialRouteOf(*result_, signedIn);
}

void AppRootState::runBootstrap() {
  if (running_) return;
  run();
}

QCoro::Task<> AppRootState::run() {
  // loading_ is already true before the first run, so it can't tell whether one is in progress;
  // this flag does.
  running_ = true;
  loading_ = true;
  error_.reset();
  result_.reset();
  Q_EMIT changed();

  auto alive = alive_.guard();
  const BootstrapOutcome outcome = co_await runAppBootstrap(plan_);
  // The view went away while the bootstrap ran: the outcome is dropped.
  if (!alive) co_return;
  // Cleared before the signals below, so a retry started from a slot isn't ignored.
  running_ = false;
  if (outcome.result) {
    result_ = outcome.result;
  } else {
    diagnosticLog(QStringLiteral("App bootstrap failed: ") + outcome.error);
    // A failure without a message would leave the start-up screen without its
    // retry button.
    error_ = outcome.error.trimmed().isEmpty() ? QStringLiteral("unknown error") : outcome.error;
  }
  loading_ = false;
  Q_EMIT changed();
  Q_EMIT finished(outcome.result.has_value());
}

}  // namespace nolu
