#pragma once

#include "core/routes/RouteEntry.h"

namespace nolu {

class BindingScope;
class Container;
struct ChatServices;

// "/chat": one ChatCtrl per open session, built by the page's first lookup
// under "chat:" + the session id (untagged when the route names none),
// exposed to the page as "chatCtrl" and removed with the page.
class ChatBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override;
};

// The chat controller's services as the running app has them; the services
// not registered yet stay empty.
ChatServices chatServicesFrom(Container& container);

}  // namespace nolu
