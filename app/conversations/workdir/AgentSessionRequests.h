#pragma once

#include "conversations/workdir/SessionListPanel.h"

namespace nolu {

class ImService;
struct Messaging;

// The panel's two host operations over the IM link, for the agent of a chat.
// Listed bindings with a chat keep it only while the chat is in the session
// list, and then show the chat's title.
QCoro::Task<ApiResult<QList<AgentSessionBinding>>> listAgentSessionBindings(Messaging& messaging, QString agentId,
                                                                            QString chatSessionId);
QCoro::Task<ApiResult<WorkspaceBindResult>> bindAgentSession(ImService& im, QString agentId, QString chatSessionId,
                                                             QString cwd, QString agentSessionId, QString title);

// Everything a panel for this agent needs, opened from a chat: how the
// agent toolbar (or any other host) makes one.
SessionListPanelDeps sessionListPanelDepsFor(Messaging& messaging, const QString& agentId, const QString& clientType,
                                             const QString& chatSessionId,
                                             std::function<void(const ChatSessionArguments&)> openChat);

}  // namespace nolu
