#pragma once

#include "core/json/Json.h"

#include <QString>

namespace nolu {

// Who may add the user as a friend ("friend_add_setting").
enum class FriendAddSetting { needApproval = 1, autoApprove = 2, forbidden = 3 };

// The signed-in user's server-side settings as one reply of
// "/users/settings" gives them, read by the rules below; every field has its
// default when the reply lacks it.
struct UserSettingsValues {
  QString autoDelegateAgentId;       // "" : no agent
  QString voiceAutoDelegateAgentId;  // "" : no agent
  QString voiceBrainAgentId;         // "" : no agent
  bool voiceBrainRealtime = true;
  // One of the 11 language codes; "" when the reply names none or one the
  // app does not know, which is no preference (nothing follows from it).
  QString preferredLanguage;
  int friendAddSetting = 1;
  bool allowGroupInvite = true;

  // From a whole reply body ({code, msg, data}). `data` that is not an
  // object gives every default; `data.chat` that is not an object gives the
  // six chat defaults while the language is still read from `data`.
  static UserSettingsValues fromReply(const Json& body);

  bool operator==(const UserSettingsValues&) const = default;
};

// A JSON boolean as it is; anything else by its text form, trimmed and lower
// case: "false" and "0" are false, everything else (missing too) true.
bool readSettingsFlag(const Json& value);
// The text form as a decimal integer; 1, 2 and 3 stay, anything else is 1.
int readFriendAddSetting(const Json& value);

}  // namespace nolu
