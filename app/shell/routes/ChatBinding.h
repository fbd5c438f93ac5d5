#pragma once

#include "core/routes/RouteEntry.h"
#include "core/wiring/Callback.h"

namespace nolu {

class BindingScope;
class ChatCtrl;
class Container;
struct ChatMenuGroupEntries;
struct ChatServices;

// The chat menu's entries that other parts of the app serve (the group's
// sheets and pages) for the chat of the menu.
using ChatMenuExtras = Callback<ChatMenuGroupEntries(Container& container, ChatCtrl* chat)>;

// "/chat": one ChatCtrl per open session, built by the page's first lookup
// under "chat:" + the session id (untagged when the route names none),
// exposed to the page as "chatCtrl" and removed with the page.
class ChatBinding : public RouteBinding {
 public:
  explicit ChatBinding(ChatMenuExtras menuExtras) : menuExtras_(std::move(menuExtras)) {}
  void dependencies(BindingScope& scope) override;

 private:
  ChatMenuExtras menuExtras_;
};

// The chat controller's services as the running app has them. Each is
// required: one the composition did not register ends the process here,
// naming it, rather than leaving a chat whose feature does nothing.
ChatServices chatServicesFrom(Container& container);

}  // namespace nolu
