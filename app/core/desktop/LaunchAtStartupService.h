#pragma once

#include "core/platform/StartupLauncher.h"

#include <QObject>
#include <QString>

namespace nolu {

// Starting the program when the user signs in to the desktop. The system's
// start-up entry is the truth: read at every start, changed by the desktop
// settings panel. Failures are logged only; `enabled` keeps its value.
class LaunchAtStartupService : public QObject {
  Q_OBJECT
 public:
  // config: the program, its path and the arguments that start this
  // profile (another profile than the default starts with its own entry).
  LaunchAtStartupService(StartupLauncher* launcher, StartupLaunchConfig config, QObject* parent = nullptr);

  void init();
  void setEnabled(bool on);
  bool enabled() const { return enabled_; }

  // The launch configuration of this process: the program's name and path,
  // and for a profile other than the default "--profile=" with its name
  // (under an entry named after the profile, so that profiles do not share
  // one entry).
  static StartupLaunchConfig configFor(const QString& appName, const QString& packageName, const QString& appPath,
                                       const QString& profileName);

 Q_SIGNALS:
  void enabledChanged(bool enabled);

 private:
  StartupLauncher* launcher_;
  StartupLaunchConfig config_;
  bool enabled_ = false;
};

}  // namespace nolu
