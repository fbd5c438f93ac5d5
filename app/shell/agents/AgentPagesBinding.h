#pragma once

#include "shell/routes/AppRoutes.h"

namespace nolu {

// Every "/agent/*" route: the agents tab's controller when none is registered
// (it loads once), and the controller of the route's page, made on its
// page's first look-up and closed with the route.
class AgentPagesBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override;
};

}  // namespace nolu
