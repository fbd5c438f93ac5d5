#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

namespace nolu {

class AgentCategoryService;
class AgentService;
class AgentsListController;
class AuthService;
class BindingScope;
class Container;
class ImService;

// The agent service as the start-up registers it: its client attached to the
// sign-in, the session titles following agent renames, and the directory the
// chat and the conversation list read agents' names and avatars from.
std::unique_ptr<AgentService> makeAgentService(Container& container);
std::unique_ptr<AgentCategoryService> makeAgentCategoryService(Container& container);
// After the service is registered: its directory for the chat (registered
// once).
void registerAgentDirectory(Container& container, AgentService& service);

// Opens (or makes) the private session with a peer and its chat: the
// session's id, empty when none.
std::function<QCoro::Task<QString>(QString title, QString peerId, qint64 peerType)> agentPrivateChatOpener(
    Container& container);

// The agents tab's controller; `followHomeTab`: the home route's (it reloads
// when the tab is shown), else the agent pages' (it loads once).
std::unique_ptr<AgentsListController> makeAgentsListController(Container& container, bool followHomeTab);

}  // namespace nolu
