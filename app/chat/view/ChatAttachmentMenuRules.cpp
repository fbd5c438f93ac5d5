/*
 * Builds the attachment menu as an ordered list of cells and decides which voice entry a private
 * agent chat gets. The two voice predicates yield flags that fit the menu's inputs, and the QML
 * singleton packs its arguments into those inputs and turns the resulting cells into maps. Nothing
 * is stored between calls.
 */
#include "chat/view/ChatAttachmentMenuRules.h"

#include "core/i18n/Translations.h"

#include <QVariantMap>

namespace nolu {

// At most seven real entries can apply, so the padding brings the list to eight cells. A plain
// chat with no options gets three entries and five fillers, which stay disabled with an empty id.
std::vector<ChatAttachmentMenuEntry> chatAttachmentMenuEntries(const ChatAttachmentMenuInputs& in) {
  std::vector<ChatAttachmentMenuEntry> out;
  const bool enabled = !in.uploading;
  auto add = [&](const char* id, const char* label, const char* control, bool active = false) {
    out.push_back({QString::fromLatin1(id), QString::fromLatin1(label), QString::fromLatin1(control), enabled, active});
  };
  if (in.isGroup)
    add("hideSend", textKey("chat_attachment_hide_send"), "chat_attachment_menu_hide_send_button", in.hideSendActive);
  add("image", textKey("chat_attachment_upload_image"), "chat_attachment_menu_image_button");
  add("video", textKey("chat_attachment_upload_video"), "chat_attachment_menu_video_button");
  add("file", textKey("chat_attachment_upload_file"), "chat_attachment_menu_file_button");
  if (in.browseRemote)
    add("browseRemote", textKey("chat_attachment_browse_remote"), "chat_attachment_menu_browse_files_button");
  if (in.voiceCall) add("voiceCall", textKey("chat_attachment_voice_call"), "chat_attachment_menu_voice_call_button");
  if (in.voiceBrain)
    add("voiceBrain", textKey("chat_attachment_voice_brain"), "chat_attachment_menu_voice_brain_button");
  while (out.size() < 8) out.push_back({});
  return out;
}

// An unknown provider type counts as a voice agent here but not in voiceBrainEntryApplies, so for
// the same arguments at most one of the two is true.
bool voiceCallEntryApplies(bool privateAgentChat, bool flagOn, std::optional<int> providerType) {
  return privateAgentChat && flagOn && (!providerType || *providerType == 4);
}

bool voiceBrainEntryApplies(bool privateAgentChat, bool flagOn, std::optional<int> providerType) {
  return privateAgentChat && flagOn && providerType && *providerType != 4;
}

QVariantList ChatAttachmentMenuRules::entries(bool uploading, bool isGroup, bool hideSendActive, bool browseRemote,
                                              bool voiceCall, bool voiceBrain) const {
  QVariantList out;
  // The braces fill the inputs by position, so the order must match the struct's fields; swapped
  // bools would still compile.
  for (const auto& e :
       chatAttachmentMenuEntries({uploading, isGroup, hideSendActive, browseRemote, voiceCall, voiceBrain}))
    out.append(QVariantMap{{QStringLiteral("id"), e.id},
                           {QStringLiteral("labelKey"), e.labelKey},
                           {QStringLiteral("controlKey"), e.controlKey},
                           {QStringLiteral("enabled"), e.enabled},
                           {QStringLiteral("active"), e.active}});
  return out;
}

}  // namespace nolu
