#pragma once

#include "core/platform/StartupLauncher.h"

namespace nolu {

// Launch at start-up through an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<app name>.desktop). The entry's presence,
// without Hidden=true, is the enabled state.
class XdgStartupLauncher : public StartupLauncher {
 public:
  // Empty folder: the user's autostart folder.
  explicit XdgStartupLauncher(QString autostartFolder = {});

  PlatformResult<> configure(const StartupLaunchConfig& config) override;
  PlatformResult<bool> isEnabled() const override;
  PlatformResult<> enable() override;
  PlatformResult<> disable() override;

  QString entryPath() const;

 private:
  QString folder_;
  StartupLaunchConfig config_;
  bool configured_ = false;
};

}  // namespace nolu
