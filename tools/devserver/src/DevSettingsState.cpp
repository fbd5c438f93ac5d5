// The settings side's kept state: a user's settings and notification
// preferences (a row each) and every avatar handed out (a row each).
#include "DevSettingsApi.h"
#include "DevStateJson.h"

namespace nolu::dev {

using Json = nlohmann::ordered_json;

// Hands over the full state each time; the store itself finds out which rows differ.
void DevSettingsApi::saveState(DevStateRows& rows) const {
  for (const auto& [user, record] : settings_) rows[QStringLiteral("settings/") + user] = record;
  for (const auto& [user, record] : prefs_) rows[QStringLiteral("prefs/") + user] = record;
  // Raw image bytes cannot stand in JSON text, so they go in as base64.
  for (auto it = avatars_.constBegin(); it != avatars_.constEnd(); ++it)
    rows[QStringLiteral("avatar/") + it.key()] =
        nlohmann::ordered_json{{"type", jsStr(avatarTypes_.value(it.key()))}, {"bytes", jsStr(jsBytes(it.value()))}};
  rows[QStringLiteral("main")] = nlohmann::ordered_json{{"next_avatar", nextAvatar_}};
}

void DevSettingsApi::restoreState(const DevStateRows& rows) {
  for (const auto& [key, value] : rows) {
    if (key.startsWith(u"settings/")) {
      // The number is the length of the prefix: "settings/" has 9 characters, so "settings/u1"
      // gives "u1".
      settings_[key.mid(9)] = value;
    } else if (key.startsWith(u"prefs/")) {
      prefs_[key.mid(6)] = value;
    } else if (key.startsWith(u"avatar/")) {
      avatars_.insert(key.mid(7), jsBytesOf(value, "bytes"));
      avatarTypes_.insert(key.mid(7), jsText(value, "type"));
    } else if (key == u"main") {
      // The counter only moves forward: 1 in memory and 5 stored gives 5, and a row without the
      // field changes nothing.
      nextAvatar_ = qMax(nextAvatar_, int(jsInt(value, "next_avatar", nextAvatar_)));
    }
  }
}

}  // namespace nolu::dev
