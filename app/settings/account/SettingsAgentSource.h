#pragma once

#include "sessions/records/AgentModel.h"

#include <QCoroTask>
#include <QObject>
#include <vector>

namespace nolu {

// Where the settings' agent pickers get their agents (the agent service).
class SettingsAgentSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The user's own agents in order, then shared ones not already listed.
  virtual std::vector<AgentModel> allAgentsDeduped() const = 0;
  // Asks the server for the agents again.
  virtual QCoro::Task<> loadAgents() = 0;

 Q_SIGNALS:
  // Either list changed.
  void agentsChanged();
};

}  // namespace nolu
