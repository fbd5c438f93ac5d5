#pragma once

#include "core/routes/RouteEntry.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace nolu {

// The one table of named routes, in order.
class AppRoutes {
 public:
  static constexpr int kDefaultDurationMs = 300;

  // Built on first use and shared.
  static const std::vector<RouteEntry>& all();
  // A fresh table with new binding objects.
  static std::vector<RouteEntry> build();

  // "/home", "/home/agents", "/home/eggs-pond", "/home/contacts",
  // "/home/settings", "/home/system".
  static const QStringList& homeRoutes();

  // The entry whose name equals the path of the given route text.
  static const RouteEntry* find(const std::vector<RouteEntry>& table, const QString& route);
};

// The binding object named in the table, or null when its controllers do not
// exist yet.
std::shared_ptr<RouteBinding> makeRouteBinding(const QString& bindingName);

}  // namespace nolu
