#pragma once

#include <QString>
#include <memory>
#include <vector>

namespace nolu {

class BindingScope;

// Registers a page's controllers when its route is pushed (before the page is
// built). Each route entry gets its own binding object.
class RouteBinding {
 public:
  virtual ~RouteBinding() = default;
  virtual void dependencies(BindingScope& scope) = 0;
};

enum class RouteTransition { Default, SlideFromRight, Fade };

struct RouteEntry {
  QString name;
  QString page;         // QML type of the page (the file name without ".qml")
  QString bindingName;  // empty: the route has no binding
  // Null while the controllers the binding registers have not been built yet.
  std::shared_ptr<RouteBinding> binding;
  RouteTransition transition = RouteTransition::Default;
  int durationMs = 300;
  bool swipeBack = true;
  bool opaque = true;  // false: the page below stays built and painted
};

// The entry whose name equals the path of the given route text.
const RouteEntry* findRouteEntry(const std::vector<RouteEntry>& table, const QString& route);

}  // namespace nolu
