#pragma once

#include <QCoroTask>

namespace nolu {

enum class Permission { Microphone, Camera, Notifications };
enum class PermissionStatus { Granted, Denied, NotDetermined };

// Operating-system permissions. Desktops without a permission model answer
// Granted.
class Permissions {
 public:
  virtual ~Permissions() = default;
  virtual PermissionStatus status(Permission permission) const = 0;
  // Asks the user where the system does; completes with the answer.
  virtual QCoro::Task<PermissionStatus> request(Permission permission) = 0;
  // Opens the system's settings page for the permission; false when the
  // system has none to open.
  virtual QCoro::Task<bool> openSettings(Permission permission);
  // Whether the system has such a page (the entry that opens it shows only
  // then).
  virtual bool canOpenSettings(Permission permission) const;
};

}  // namespace nolu
