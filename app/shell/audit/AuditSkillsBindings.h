#pragma once

#include "core/routes/RouteEntry.h"

#include <QString>
#include <memory>

namespace nolu {

// The bindings of the agent audit, skill and eggs pond pages:
// "/audit/detail" (auditDetailPage).
std::shared_ptr<RouteBinding> makeAuditSkillsRouteBinding(const QString& bindingName);

}  // namespace nolu
