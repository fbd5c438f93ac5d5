#pragma once

#include <QString>
#include <QStringList>

namespace nolu {

// The display text of a message body that is JSON (an agent's envelope),
// else the body itself.
QString unwrapJsonMessageText(const QString& text);

// Who wrote a message body: only agents' bodies are unwrapped freely; a
// person's body is unwrapped only when it is a known envelope, so JSON that
// someone pastes shows as written.
enum class MessageTextSender { person, agent };
QString unwrapMessageText(const QString& text, MessageTextSender sender);

// A JSON object whose keys are all envelope keys and that holds a text under
// one of the display keys.
bool isKnownJsonEnvelope(const QString& text);

// Concatenates extracted parts; a part that closes a fence left open by the
// text so far starts on its own line.
QString joinJsonTextParts(const QStringList& parts);

}  // namespace nolu
