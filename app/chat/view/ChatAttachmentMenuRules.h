#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <vector>

namespace nolu {

// What the attachment menu depends on.
struct ChatAttachmentMenuInputs {
  bool uploading = false;
  bool isGroup = false;
  bool hideSendActive = false;
  bool browseRemote = false;  // a private agent chat, or an agent mentioned
  bool voiceCall = false;     // the voice call entry applies
  bool voiceBrain = false;    // the voice brain entry applies
};

struct ChatAttachmentMenuEntry {
  QString id;  // "hideSend", "image", "video", "file", "browseRemote", "voiceCall", "voiceBrain"; "" for a filler
  QString labelKey;
  QString controlKey;
  bool enabled = false;
  bool active = false;
};

// The entries in order, filled up to at least 8 cells (two rows of 4).
std::vector<ChatAttachmentMenuEntry> chatAttachmentMenuEntries(const ChatAttachmentMenuInputs& in);

// Voice entries of a private agent chat given the agent's provider type
// (none: the agent is not in the own list; 4 is a voice agent).
bool voiceCallEntryApplies(bool privateAgentChat, bool flagOn, std::optional<int> providerType);
bool voiceBrainEntryApplies(bool privateAgentChat, bool flagOn, std::optional<int> providerType);

class ChatAttachmentMenuRules : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  // Entries as maps {id, labelKey, controlKey, enabled, active}.
  Q_INVOKABLE QVariantList entries(bool uploading, bool isGroup, bool hideSendActive, bool browseRemote, bool voiceCall,
                                   bool voiceBrain) const;
};

}  // namespace nolu
