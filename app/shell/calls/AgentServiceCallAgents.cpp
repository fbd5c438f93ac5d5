/*
 * Adapts the agent service to the call screens' agent list, converting its models anew on each
 * read and passing its change signal on.
 */
#include "shell/calls/AgentServiceCallAgents.h"

#include "agents/service/AgentService.h"

namespace nolu {

AgentServiceCallAgents::AgentServiceCallAgents(AgentService* agents, QObject* parent)
    : CallAgents(parent), service_(agents) {
  if (agents) QObject::connect(agents, &AgentService::agentsChanged, this, &CallAgents::changed);
}

QList<CallAgent> AgentServiceCallAgents::agents() const {
  QList<CallAgent> out;
  // The QPointer is also null once the service is destroyed; the list is then empty.
  if (!service_) return out;
  // An agent without a media capability is listed as "text".
  for (const AgentModel& a : service_->agents())
    out.append(CallAgent{a.id, a.agent_name, a.introduction, a.profile.avatar_url.trimmed(),
                         a.media_capability.isEmpty() ? QStringLiteral("text") : a.media_capability});
  return out;
}

void AgentServiceCallAgents::reload() {
  if (service_) service_->loadAgents();
}

}  // namespace nolu
