#pragma once

#include "agent_chat/toolserver/AppToolServer.h"
#include "core/wiring/Callback.h"
#include "im/ImFollowUps.h"

#include <QString>
#include <functional>
#include <memory>

namespace nolu {

class AgentPresence;
class AgentRunOutput;
class AgentToolbars;
class AgentWorkQueue;
class ImService;
class LocalStoreChangeBus;
struct Messaging;

// The agent side of the chats, kept beside the IM service: each session's run
// state, the agents' presence, the work queues, the toolbars and the app's
// tool server.
struct AgentChat {
  AgentRunOutput& runs;
  AgentPresence& presence;
  AgentWorkQueue& queue;
  AgentToolbars& toolbars;
  AppToolServer& tools;
};

struct AgentChatDeps {
  // Where a refused stop, cancel, clear or reorder is told (an error toast).
  Callback<void(const QString& text)> toast;
  // A local model run of the session is in flight.
  Callback<bool(const QString& sessionId)> hasLocalInferenceRun;
  // The user's store's changes (removed messages).
  LocalStoreChangeBus& storeChanges;
  // What the app's tools act with (navigation, the open chat).
  AppToolHost& tools;
};

// Builds the agent state over the assembled messaging features, registers its
// packet owners on the service's router and records it in `messaging`.
AgentChat& attachAgentChat(ImService& im, Messaging& messaging, AgentChatDeps deps);

// The follow-ups of a service with its agent side: the agent toolbars ask for
// a session's toolbar (with its target agent), the rest is the messaging
// features'. Asked before attachAgentChat, it ends the process naming it.
class AgentSideFollowUps : public MessagingFollowUps {
 protected:
  void requestAgentToolbar(Messaging& m, const QString& sessionId) override;
};

std::shared_ptr<ImFollowUps> agentSideFollowUps();

}  // namespace nolu
