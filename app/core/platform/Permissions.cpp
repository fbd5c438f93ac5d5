/*
 * Defaults for systems that have no permission settings page to open.
 */
#include "core/platform/Permissions.h"

namespace nolu {

QCoro::Task<bool> Permissions::openSettings(Permission) { co_return false; }
bool Permissions::canOpenSettings(Permission) const { return false; }

}  // namespace nolu
