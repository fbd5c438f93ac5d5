#pragma once

#include "core/http/ApiClientDefaults.h"

#include <QCoroTask>
#include <functional>

namespace nolu {

class DesktopAutoUpdaterService;

// The update check the about page starts: the desktop updater's interactive
// check. A REST client of its own, attached to the sign-in like every other.
class AppUpdateService : public ApiServiceBase {
  Q_OBJECT
 public:
  AppUpdateService(Clock& clock, std::function<DesktopAutoUpdaterService*()> updater, QObject* parent = nullptr);

  // False when no updater is registered, it is not ready, or the check failed.
  QCoro::Task<bool> checkForUpdates();

 private:
  std::function<DesktopAutoUpdaterService*()> updater_;
};

}  // namespace nolu
