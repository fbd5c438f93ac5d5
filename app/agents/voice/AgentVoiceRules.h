#pragma once

#include "agents/records/AgentCatalogue.h"

#include <QList>
#include <QString>
#include <QVariantMap>

namespace nolu {

class Translations;

// The voice list's entry for a voice id typed by hand; never saved.
inline constexpr char kCustomVoiceValue[] = "__custom__";

// The voice list's value for the agent's voice: the preset whose id is
// exactly the trimmed voice id, else the hand-typed entry.
QString voicePresetValue(const QList<VoicePreset>& presets, const QString& voiceId);

// What the voice section's fields say of a save, by field ("voiceModel",
// "voiceModelName", "voiceApiKey"): empty when it may go. Only a voice agent
// (type 4) is checked; the model drop-down's rule applies while the
// catalogue shows it; a key is needed only while none is stored (no hint).
struct VoiceSectionFields {
  int providerType = 0;
  bool catalogueShown = false;
  QString voiceOptionId;
  QString modelName;
  QString apiKey;
  QString apiKeyHint;
};
QVariantMap voiceSectionErrors(const VoiceSectionFields& fields, const Translations& texts);

// A test call needs a voice agent that was saved once and the "voice_call"
// feature.
bool canStartTestCall(int providerType, bool voiceCallOn, const QString& agentId);

}  // namespace nolu
