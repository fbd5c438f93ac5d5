#pragma once

#include "core/AppEnums.h"
#include "sessions/records/AgentModel.h"

#include <QColor>
#include <QList>
#include <QString>
#include <vector>

namespace nolu {

// The three rows of the chat settings that choose an agent.
enum class AgentPicker { defaultAgent, voiceDefaultAgent, voiceBrain };

// The agents a picker offers, in the given order: status 1 for the default
// agent, status 1 and provider type 4 (voice) for the two voice pickers.
std::vector<AgentModel> offeredAgents(const std::vector<AgentModel>& all, AgentPicker picker);
// The stored id, trimmed, when an offered agent has exactly that id; else
// empty (none).
QString pickerSelection(const QString& storedId, const std::vector<AgentModel>& offered);

// The text key of a friend add value; anything outside 1..3 reads as 1.
const char* friendAddSettingTextKey(int value);

// The 12 background colours offered, the default first.
const QList<QRgb>& chatBackgroundPalette();
// "#" and the low 24 bits in upper-case hexadecimal ("#F2F2F2").
QString colorHexLabel(QRgb color);
// A mark colour that stays readable on the swatch: black on light colours,
// white on dark ones.
QRgb pickBrightnessColor(QRgb swatch);

// The name the picked background goes out under: its own name, trimmed, or
// "chat_background_<epoch seconds>.png"; and the content type by extension.
QString backgroundUploadFileName(const QString& pickedPath, qint64 nowMs);
QString imageContentTypeForName(const QString& fileName);

}  // namespace nolu
