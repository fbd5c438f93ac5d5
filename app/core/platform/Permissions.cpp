#include "core/platform/Permissions.h"

namespace nolu {

QCoro::Task<bool> Permissions::openSettings(Permission) { co_return false; }

}  // namespace nolu
