#pragma once

#include "agents/edit/AgentEditController.h"
#include "chat/ChatServices.h"

namespace nolu {

class CallAssembly;

// The calls of the chat, through the call subsystem: the voice assistant of
// a chat's agent, a call with a voice agent, and the calls an agent answers
// for the user in a chat; and an agent page's test call.
class AppChatCalls final : public ChatCalls, public AgentTestCalls {
  Q_OBJECT
 public:
  explicit AppChatCalls(CallAssembly& calls, QObject* parent = nullptr);
  void startVoiceBrain(const QString& agentId, const QString& agentName, const QString& sessionId) override;
  void startDirectAiCall(const QString& agentId, const QString& agentName) override;
  bool voiceCallEnabled() const override;
  bool voiceBrainEnabled() const override;
  bool hasDelegatedCall(const QString& sessionId) const override;
  void openDelegatedCall(const QString& sessionId) override;
  void startTestCall(const QString& agentId, const QString& name) override;

 private:
  CallAssembly& calls_;
};

}  // namespace nolu
