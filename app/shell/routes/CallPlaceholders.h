#pragma once

#include "agents/edit/AgentEditController.h"
#include "chat/ChatServices.h"

namespace nolu {

// The calls the app cannot make yet. Until the calls service is wired in,
// what would start one tells the user so (a toast "calls_not_available_yet")
// instead of reporting success and doing nothing.
class CallsNotAvailableYet final : public ChatCalls, public AgentTestCalls {
 public:
  void startVoiceBrain(const QString& sessionId, const QString& agentName) override;
  void startTestCall(const QString& agentId, const QString& name) override;
  // The same notice, for every other place that would start a call.
  static void tellUser();
};

}  // namespace nolu
