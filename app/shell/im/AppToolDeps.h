#pragma once

#include "agent_chat/toolserver/AppToolServer.h"

namespace nolu {

class ImService;

// What the app's tool server acts with in the running program: the root
// navigator, the home shell's tabs, the chat opener, the session list, and
// the open chat (a tool session acts only for the chat the user has open
// with that agent).
AppToolServerDeps appToolServerDeps(ImService& im);

}  // namespace nolu
