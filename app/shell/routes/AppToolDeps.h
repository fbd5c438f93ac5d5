#pragma once

#include "agent_chat/toolserver/AppToolServer.h"

namespace nolu {

// What the app's tool server acts with in the running program: the root
// navigator, the home shell's tabs, the chat opener, and the IM service's
// session list and open chat (a tool session acts only for the chat the user
// has open with that agent), each found in the app's container when used.
// One for the process.
AppToolHost& appToolHost();

}  // namespace nolu
