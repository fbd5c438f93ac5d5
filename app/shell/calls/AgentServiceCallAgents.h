#pragma once

#include "calls/screens/CallAgents.h"

#include <QPointer>

namespace nolu {

class AgentService;

// The user's agents for the voice agent picker, from the agent service (in
// its list's order); none while the app has no agent service.
class AgentServiceCallAgents final : public CallAgents {
  Q_OBJECT
 public:
  explicit AgentServiceCallAgents(AgentService* agents, QObject* parent = nullptr);
  QList<CallAgent> agents() const override;
  void reload() override;

 private:
  QPointer<AgentService> service_;
};

}  // namespace nolu
