/*
 * Forwards the chat's call requests to the call assembly's controller, adding the assembly's
 * sender to each call started or opened. Feature flags are looked up on every query rather than
 * stored. Changes of flags and of delegated calls both arrive as the one changed signal, after
 * which listeners can ask again.
 */
#include "shell/calls/AppChatCalls.h"

#include "shell/calls/CallAssembly.h"

namespace nolu {

// The assembly is kept by reference and must outlive this object.
AppChatCalls::AppChatCalls(CallAssembly& calls, QObject* parent) : ChatCalls(parent), calls_(calls) {
  QObject::connect(&calls_.controller(), &CallController::delegatedCallsChanged, this, &ChatCalls::changed);
  QObject::connect(&calls_, &CallAssembly::flagsChanged, this, &ChatCalls::changed);
}

void AppChatCalls::startVoiceBrain(const QString& agentId, const QString& agentName, const QString& sessionId) {
  calls_.controller().startVoiceBrain(agentId, agentName, sessionId, calls_.sender());
}

void AppChatCalls::startTestCall(const QString& agentId, const QString& name) {
  // A test call is a call with the voice agent, as from its chat.
  calls_.controller().startDirectAiCall(agentId, name, calls_.sender());
}

void AppChatCalls::startDirectAiCall(const QString& agentId, const QString& agentName) {
  calls_.controller().startDirectAiCall(agentId, agentName, calls_.sender());
}

bool AppChatCalls::voiceCallEnabled() const { return calls_.isFeatureEnabled(QStringLiteral("voice_call")); }

bool AppChatCalls::voiceBrainEnabled() const { return calls_.isFeatureEnabled(QStringLiteral("voice_brain")); }

bool AppChatCalls::hasDelegatedCall(const QString& sessionId) const {
  // With voice_call off this is false even if the controller has such a call, so a flag change can
  // alter the answer.
  return voiceCallEnabled() && calls_.controller().hasDelegatedCall(sessionId);
}

void AppChatCalls::openDelegatedCall(const QString& sessionId) {
  calls_.controller().openDelegatedCall(sessionId, calls_.sender());
}

}  // namespace nolu
