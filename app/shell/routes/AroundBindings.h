#pragma once

#include "core/routes/RouteEntry.h"
#include "shell/routes/ChatBinding.h"

#include <memory>

namespace nolu {

class BindingScope;

// "/favorites": the favourites controller over the process's favourite
// service (made when none is registered), exposed as "favoritesController".
class FavoritesBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override;
};

// "/local-search": the local search controller, started from the route's
// keywords, exposed as "localSearchController".
class LocalSearchBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override;
};

// The chat menu's actions of one chat route, exposed as "chatMenu"; extras
// fill in the entries served elsewhere.
void bindChatMenu(BindingScope& scope, const QString& tag, ChatMenuExtras extras);

std::shared_ptr<RouteBinding> makeAroundRouteBinding(const QString& bindingName);

}  // namespace nolu
