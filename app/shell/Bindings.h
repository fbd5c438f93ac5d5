#pragma once

#include "shell/routes/AppRoutes.h"

namespace nolu {

// "/": the splash controller, registered now.
class SplashBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override;
};

// The six home routes: the home controller (lazy), exposed to the page as
// "homeController". The other home tab controllers join as they are written.
class HomeBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override;
};

}  // namespace nolu
