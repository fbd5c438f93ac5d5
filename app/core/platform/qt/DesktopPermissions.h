#pragma once

#include "core/platform/Permissions.h"

namespace nolu {

// Linux desktops have no per-application permission prompts for the
// microphone, camera or notifications: every permission is granted.
class DesktopPermissions : public Permissions {
 public:
  PermissionStatus status(Permission) const override { return PermissionStatus::Granted; }
  QCoro::Task<PermissionStatus> request(Permission) override { co_return PermissionStatus::Granted; }
  // The desktop's own notification settings, where it has a panel for them.
  QCoro::Task<bool> openSettings(Permission permission) override;
  bool canOpenSettings(Permission permission) const override;
};

}  // namespace nolu
