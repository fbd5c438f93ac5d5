/*
 * Wires the agent features onto an assembled messaging service and gives later code one place to
 * reach them. The service owns the five features through addFeature, while the AgentChat kept in
 * the Messaging record only refers to them. Run output reaches back into messaging through small
 * callbacks, so it needs no knowledge of the inbound and delivery types. Toolbar follow-ups travel
 * the other way, through that record, so attaching must come before the first such request.
 */
#include "agent_chat/AgentChat.h"

#include "agent_chat/queue/AgentWorkQueue.h"
#include "agent_chat/state/AgentPresence.h"
#include "agent_chat/state/AgentRunOutput.h"
#include "agent_chat/toolbar/AgentToolbars.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/agents/AgentDeliveryStatus.h"
#include "im/inbound/InboundMessages.h"

namespace nolu {

AgentChat& attachAgentChat(ImService& im, Messaging& m, AgentChatDeps deps) {
  // A repeated call returns the first assembly and ignores the new deps, so nothing is registered
  // twice.
  if (m.agentChat) return *m.agentChat;
  // The callbacks below capture these plain pointers, so the Messaging must outlive the run output
  // feature.
  InboundMessages* inbound = &m.inbound;
  AgentDeliveryStatus* delivery = &m.delivery;
  AgentRunOutputDeps r{
      .im = im,
      .outputs = m.outputs,
      .streams = m.streams,
      .window = m.window,
      .activity = m.activity,
      .recordSenderSeen = [inbound](const QString& sid, const QString& sender, const QString& kind,
                                    qint64 timeMs) { inbound->recordSenderSeen(sid, sender, kind, timeMs); },
      .cancelDeliveryTimeouts = [delivery](const QString& sid) { delivery->cancelDeliveryTimeouts(sid); },
      .hasLocalInferenceRun = deps.hasLocalInferenceRun,
      .toast = deps.toast,
      .storeChanges = deps.storeChanges,
  };
  const Callback<void(const QString&)> toast = deps.toast;
  AgentRunOutput* runs = im.addFeature(std::make_unique<AgentRunOutput>(std::move(r)));
  AgentPresence* presence = im.addFeature(std::make_unique<AgentPresence>(im));
  AgentWorkQueue* queue = im.addFeature(std::make_unique<AgentWorkQueue>(im, m.queue, AgentWorkQueueDeps{toast}));
  AgentToolbars* toolbars = im.addFeature(std::make_unique<AgentToolbars>(
      AgentToolbarsDeps{.im = im, .sessions = m.sessions, .outputs = m.outputs, .toast = toast, .newActionId = {}}));
  AppToolServer* tools = im.addFeature(std::make_unique<AppToolServer>(im, deps.tools));
  // Recorded last: a non-null agentChat means that all its references are bound.
  m.agentChat = std::make_shared<AgentChat>(AgentChat{*runs, *presence, *queue, *toolbars, *tools});
  return *m.agentChat;
}

void AgentSideFollowUps::requestAgentToolbar(Messaging& m, const QString& sessionId) {
  AgentChat* agentSide = m.agentChat.get();
  if (!agentSide) missingNeighbour("the agent side (attachAgentChat)", std::source_location::current());
  agentSide->toolbars.requestAgentToolbar(sessionId);
}

std::shared_ptr<ImFollowUps> agentSideFollowUps() { return std::make_shared<AgentSideFollowUps>(); }

}  // namespace nolu
