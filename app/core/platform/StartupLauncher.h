#pragma once

#include "core/platform/PlatformResult.h"

#include <QString>
#include <QStringList>

namespace nolu {

struct StartupLaunchConfig {
  QString appName;
  QString appPath;  // full path of the executable
  QString packageName;
  QStringList arguments;
};

// The user's start-up entries: starts the program when the user signs in to
// the desktop. The launcher's own state is the truth.
class StartupLauncher {
 public:
  virtual ~StartupLauncher() = default;
  virtual PlatformResult<> configure(const StartupLaunchConfig& config) = 0;
  virtual PlatformResult<bool> isEnabled() const = 0;
  virtual PlatformResult<> enable() = 0;
  virtual PlatformResult<> disable() = 0;
};

}  // namespace nolu
