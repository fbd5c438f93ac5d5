/*
 * Small rules for the voice part of an agent form: which preset an id selects, which fields lack
 * input, and when a test call may start. Text is trimmed before each check, so blanks count as
 * empty.
 */
#include "agents/voice/AgentVoiceRules.h"

#include "core/i18n/Translations.h"

namespace nolu {

QString voicePresetValue(const QList<VoicePreset>& presets, const QString& voiceId) {
  // An id that matches no preset, typically a hand-typed one, selects the custom entry.
  const QString id = voiceId.trimmed();
  for (const VoicePreset& p : presets)
    if (p.id == id) return p.id;
  return QString::fromLatin1(kCustomVoiceValue);
}

QVariantMap voiceSectionErrors(const VoiceSectionFields& fields, const Translations& texts) {
  QVariantMap out;
  if (fields.providerType != 4) return out;
  const QString modelRequired = texts.text(QLatin1String(textKey("ai_voice_model_required")));
  // The option is required only while the catalogue is shown; the model name is required either
  // way.
  if (fields.catalogueShown && fields.voiceOptionId.trimmed().isEmpty())
    out.insert(QStringLiteral("voiceModel"), modelRequired);
  if (fields.modelName.trimmed().isEmpty()) out.insert(QStringLiteral("voiceModelName"), modelRequired);
  // Either a key hint or a newly typed key is enough.
  if (fields.apiKeyHint.trimmed().isEmpty() && fields.apiKey.trimmed().isEmpty())
    out.insert(QStringLiteral("voiceApiKey"), texts.text(QLatin1String(textKey("ai_voice_api_key_required"))));
  return out;
}

bool canStartTestCall(int providerType, bool voiceCallOn, const QString& agentId) {
  return providerType == 4 && voiceCallOn && !agentId.trimmed().isEmpty();
}

}  // namespace nolu
