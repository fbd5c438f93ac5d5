/*
 * Passes an update check on to the desktop updater service and reduces its result to a bool.
 */
#include "core/desktop/AppUpdateService.h"

#include "core/desktop/DesktopAutoUpdaterService.h"

#include <QPointer>

namespace nolu {

AppUpdateService::AppUpdateService(Clock& clock, std::function<DesktopAutoUpdaterService*()> updater, QObject* parent)
    : ApiServiceBase(clock, parent), updater_(std::move(updater)) {}

QCoro::Task<bool> AppUpdateService::checkForUpdates() {
  // Looked up at each check, so an updater registered after construction is still found.
  QPointer<DesktopAutoUpdaterService> updater(updater_ ? updater_() : nullptr);
  if (!updater) co_return false;
  const PlatformResult<> checked = co_await updater->checkInteractively();
  co_return checked.ok();
}

}  // namespace nolu
