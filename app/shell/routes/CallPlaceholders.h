#pragma once

#include "agents/edit/AgentEditController.h"
#include "chat/ChatServices.h"

namespace nolu {

// The calls of an app without the call subsystem (it could not register:
// no IM link): what would start one (from a chat or an agent's test call) tells the user so (a toast
// "calls_not_available_yet") instead of reporting success and doing nothing.
class CallsNotAvailableYet final : public ChatCalls, public AgentTestCalls {
 public:
  void startVoiceBrain(const QString& agentId, const QString& agentName, const QString& sessionId) override;
  void startDirectAiCall(const QString& agentId, const QString& agentName) override;
  bool voiceCallEnabled() const override { return false; }
  bool voiceBrainEnabled() const override { return false; }
  bool hasDelegatedCall(const QString&) const override { return false; }
  void openDelegatedCall(const QString&) override { tellUser(); }
  void startTestCall(const QString& agentId, const QString& name) override;
  // The same notice, for every other place that would start a call.
  static void tellUser();
};

}  // namespace nolu
