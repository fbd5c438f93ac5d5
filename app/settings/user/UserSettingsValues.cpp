/*
 * Builds the settings from a reply by starting with the defaults and overwriting what the reply
 * holds, going from `data` down to `data.chat`, where each level is checked to be an object before
 * its fields are read.
 */
#include "settings/user/UserSettingsValues.h"

#include "core/json/JsonReaders.h"
#include "settings/language/AppLanguage.h"

namespace nolu {

bool readSettingsFlag(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  const QString text = jsonTextForm(value).trimmed().toLower();
  return text != QLatin1String("false") && text != QLatin1String("0");
}

int readFriendAddSetting(const Json& value) {
  if (value.is_null()) return 1;
  bool ok = false;
  const int parsed = jsonTextForm(value).toInt(&ok, 10);
  // toInt clears `ok` for text that is no whole number, so "2" gives 2 while "2.5" and "7" both
  // give 1.
  return ok && parsed >= 1 && parsed <= 3 ? parsed : 1;
}

UserSettingsValues UserSettingsValues::fromReply(const Json& body) {
  UserSettingsValues out;
  const Json& data = jsonField(body, "data");
  if (!data.is_object()) return out;
  const Json& language = jsonField(data, "preferred_language");
  // Read before the check on `chat`, whose early return would otherwise lose it; a code
  // normalizeLanguageCode gives nothing for becomes "".
  if (!language.is_null()) out.preferredLanguage = normalizeLanguageCode(jsonTextForm(language)).value_or(QString());
  const Json& chat = jsonField(data, "chat");
  if (!chat.is_object()) return out;
  out.autoDelegateAgentId = trimmedText(jsonField(chat, "auto_delegate_agent_id"));
  out.voiceAutoDelegateAgentId = trimmedText(jsonField(chat, "voice_auto_delegate_agent_id"));
  out.voiceBrainAgentId = trimmedText(jsonField(chat, "voice_brain_agent_id"));
  out.voiceBrainRealtime = readSettingsFlag(jsonField(chat, "voice_brain_realtime"));
  out.friendAddSetting = readFriendAddSetting(jsonField(chat, "friend_add_setting"));
  out.allowGroupInvite = readSettingsFlag(jsonField(chat, "allow_group_invite"));
  return out;
}

}  // namespace nolu
