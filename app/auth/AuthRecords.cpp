/*
 * Converts the signed-in user and the remembered accounts between JSON and their structs. Reading
 * a UserProfile trims its texts and rejects a malformed avatar, while reading a SavedAccount keeps
 * the stored texts as they are and insists on a user id. Both toJson methods use the key names
 * that the matching fromJson reads, so a key has to change on both sides at once.
 */
#include "auth/AuthRecords.h"

#include "core/json/JsonReaders.h"

namespace nolu {
namespace {

std::string toStd(const QString& s) { return s.toStdString(); }

// The value's text as stored, untrimmed; "" for null.
QString plainText(const Json& value) {
  // Null is caught here so that an absent text reads as empty, whatever text form jsonTextForm
  // would give it.
  if (value.is_null()) return QString();
  return jsonTextForm(value);
}

}  // namespace

std::optional<UserProfile> UserProfile::fromJson(const Json& json) {
  UserProfile p;
  p.id = trimmedText(jsonField(json, "id"));
  p.username = trimmedText(jsonField(json, "username"));
  p.email = trimmedText(jsonField(json, "email"));
  p.nickname = outsideNameText(jsonField(json, "nickname"));
  // Needs the username read above. A user "ann" without a nickname is shown as "ann".
  if (p.nickname.isEmpty()) p.nickname = p.username;
  p.introduction = trimmedText(jsonField(json, "introduction"));
  const Json& avatar = jsonField(json, "avatar_url");
  if (avatar.is_string()) {
    p.avatarUrl = QString::fromStdString(avatar.get<std::string>());
  } else if (!avatar.is_null()) {
    // A number or an object here rejects the whole profile, while null merely leaves avatarUrl
    // unset.
    return std::nullopt;
  }
  p.usernameModified = parseBoolLoose(jsonField(json, "username_modified"));
  p.phoneE164 = trimmedText(jsonField(json, "phone_e164"));
  p.phoneCountry = trimmedText(jsonField(json, "phone_country"));
  return p;
}

Json UserProfile::toJson() const {
  Json j = Json::object();
  j["id"] = toStd(id);
  j["username"] = toStd(username);
  j["email"] = toStd(email);
  j["nickname"] = toStd(nickname);
  j["introduction"] = toStd(introduction);
  // No avatar is written as null, which fromJson reads back as unset; an empty text would come
  // back as a set but empty avatar.
  j["avatar_url"] = avatarUrl ? Json(toStd(*avatarUrl)) : Json();
  j["username_modified"] = usernameModified;
  j["phone_e164"] = toStd(phoneE164);
  j["phone_country"] = toStd(phoneCountry);
  return j;
}

Json SavedAccount::toJson() const {
  Json j = Json::object();
  j["user_id"] = toStd(userId);
  j["username"] = toStd(username);
  j["nickname"] = toStd(nickname);
  j["email"] = toStd(email);
  j["avatar_url"] = toStd(avatarUrl);
  j["introduction"] = toStd(introduction);
  j["username_modified"] = usernameModified;
  j["phone_e164"] = toStd(phoneE164);
  j["phone_country"] = toStd(phoneCountry);
  j["access_token"] = toStd(accessToken);
  j["refresh_token"] = toStd(refreshToken);
  j["access_expires_at_ms"] = accessExpiresAtMs;
  j["region"] = toStd(region);
  j["api_endpoint"] = toStd(apiEndpoint);
  j["ws_endpoint"] = toStd(wsEndpoint);
  j["last_active_at_ms"] = lastActiveAtMs;
  return j;
}

std::optional<SavedAccount> SavedAccount::fromJson(const Json& json) {
  SavedAccount a;
  a.userId = plainText(jsonField(json, "user_id")).trimmed();
  // The id is trimmed before the test, so " 42 " is kept as "42" and a blank id drops the entry.
  if (a.userId.isEmpty()) return std::nullopt;
  a.username = plainText(jsonField(json, "username"));
  a.nickname = plainText(jsonField(json, "nickname"));
  a.email = plainText(jsonField(json, "email"));
  a.avatarUrl = plainText(jsonField(json, "avatar_url"));
  a.introduction = plainText(jsonField(json, "introduction"));
  // Stricter than the profile's parseBoolLoose: a JSON true counts, the text "true" does not.
  a.usernameModified = jsonField(json, "username_modified") == Json(true);
  a.phoneE164 = plainText(jsonField(json, "phone_e164"));
  a.phoneCountry = plainText(jsonField(json, "phone_country"));
  a.accessToken = plainText(jsonField(json, "access_token"));
  a.refreshToken = plainText(jsonField(json, "refresh_token"));
  a.accessExpiresAtMs = parseIntOrZero(jsonField(json, "access_expires_at_ms"));
  a.region = plainText(jsonField(json, "region"));
  a.apiEndpoint = plainText(jsonField(json, "api_endpoint"));
  a.wsEndpoint = plainText(jsonField(json, "ws_endpoint"));
  a.lastActiveAtMs = parseIntOrZero(jsonField(json, "last_active_at_ms"));
  return a;
}

}  // namespace nolu
