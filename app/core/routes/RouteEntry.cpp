/*
 * Searches the table in order by path; the first match wins, and the pointer is into the caller's
 * vector.
 */
#include "core/routes/RouteEntry.h"

#include "core/routes/RouteArguments.h"

namespace nolu {

const RouteEntry* findRouteEntry(const std::vector<RouteEntry>& table, const QString& route) {
  const QString path = routePathOf(route);
  for (const RouteEntry& e : table) {
    if (e.name == path) return &e;
  }
  return nullptr;
}

}  // namespace nolu
