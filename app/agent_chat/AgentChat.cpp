#include "agent_chat/AgentChat.h"

#include "agent_chat/state/AgentPresence.h"
#include "agent_chat/state/AgentRunOutput.h"
#include "im/Messaging.h"
#include "im/agents/AgentDeliveryStatus.h"
#include "im/inbound/InboundMessages.h"

namespace nolu {

AgentChat& attachAgentChat(ImService& im, Messaging& m, AgentChatDeps deps) {
  if (m.agentChat) return *m.agentChat;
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
      .hasLocalInferenceRun = std::move(deps.hasLocalInferenceRun),
      .toast = std::move(deps.toast),
      .storeChanges = deps.storeChanges,
  };
  AgentRunOutput* runs = im.addFeature(std::make_unique<AgentRunOutput>(std::move(r)));
  AgentPresence* presence = im.addFeature(std::make_unique<AgentPresence>(im));
  m.agentChat = std::make_shared<AgentChat>(AgentChat{*runs, *presence});
  return *m.agentChat;
}

}  // namespace nolu
