/*
 * Turns JSON maps into the QR records, field by field. Nothing here reports a missing or malformed
 * field, so a caller that needs an id or a link has to check for it.
 */
#include "social/qr/QrCodeRecords.h"

#include "core/json/JsonReaders.h"

namespace nolu {

FriendQrCode FriendQrCode::fromJson(const Json& data) { return {trimmedText(jsonField(data, "share_url"))}; }

GroupQrCode GroupQrCode::fromJson(const Json& data) {
  // Both texts stay untrimmed, unlike those of the other records; GroupQrController trims the link
  // when storing it and the code when handing it out.
  return {jsonTextOrEmpty(jsonField(data, "code")), jsonTextOrEmpty(jsonField(data, "share_url"))};
}

GroupQrInvite GroupQrInvite::fromJson(const Json& data) {
  GroupQrInvite i;
  i.code = trimmedText(jsonField(data, "code"));
  i.session_id = trimmedText(jsonField(data, "session_id"));
  i.group_name = trimmedText(jsonField(data, "group_name"));
  i.owner_nickname = trimmedText(jsonField(data, "owner_nickname"));
  i.member_count = readJsonIntOr(jsonField(data, "member_count"), 0);
  i.is_member = parseBoolLoose(jsonField(data, "is_member"));
  return i;
}

FriendQrUser FriendQrUser::fromJson(const Json& data) {
  FriendQrUser u;
  u.user_id = trimmedText(jsonField(data, "user_id"));
  u.username = trimmedText(jsonField(data, "username"));
  u.nickname = trimmedText(jsonField(data, "nickname"));
  u.avatar_url = trimmedText(jsonField(data, "avatar_url"));
  return u;
}

}  // namespace nolu
