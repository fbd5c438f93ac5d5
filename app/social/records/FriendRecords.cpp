/*
 * Reads friends, friend requests and user search results from JSON objects. Each reader rejects a
 * non-object, reads its ids leniently as trimmed text and its other text fields strictly, then
 * fills a missing nickname and cleans the names. The first field of a wrong type ends the reading
 * with a FormatError, so callers get a whole record or none.
 */
#include "social/records/FriendRecords.h"

#include "core/json/JsonReaders.h"
#include "core/text/OutsideText.h"

namespace nolu {
namespace {

// A text field of a friend record: a JSON string, or null/absent (empty).
// Any other type makes the record unreadable.
bool readTextField(const Json& object, const char* key, QString& out, QString& error, const char* record) {
  const Json& value = jsonField(object, key);
  if (value.is_null()) {
    out.clear();
    return true;
  }
  if (!value.is_string()) {
    // For a numeric username in a friend this gives "Friend.username must be a string".
    error = QStringLiteral("%1.%2 must be a string").arg(QLatin1String(record), QLatin1String(key));
    return false;
  }
  out = QString::fromStdString(value.get<std::string>());
  return true;
}

// A missing key and an explicit null count alike, but an empty string is present.
bool isAbsent(const Json& object, const char* key) { return jsonField(object, key).is_null(); }

// Names show as what they say (no direction or control characters).
template <typename... Names>
void cleanNames(Names&... names) {
  ((names = cleanOutsideText(names)), ...);
}

}  // namespace

Parsed<Friend> Friend::fromJson(const Json& object) {
  if (!object.is_object()) return FormatError{QStringLiteral("Friend must be an object")};
  Friend f;
  QString error;
  f.userId = trimmedText(jsonField(object, "user_id"));
  // The chain stops at the first unreadable field, so error names that one.
  if (!readTextField(object, "username", f.username, error, "Friend") ||
      !readTextField(object, "nickname", f.nickname, error, "Friend") ||
      !readTextField(object, "remark_name", f.remarkName, error, "Friend") ||
      !readTextField(object, "avatar_url", f.avatarUrl, error, "Friend")) {
    return FormatError{error};
  }
  // A nickname sent as "" stays empty here; name() then falls back to the username when it is
  // shown.
  if (isAbsent(object, "nickname")) f.nickname = f.username;
  cleanNames(f.username, f.nickname, f.remarkName);
  f.introduction = trimmedText(jsonField(object, "introduction"));
  return f;
}

Parsed<FriendRequest> FriendRequest::fromJson(const Json& object) {
  if (!object.is_object()) return FormatError{QStringLiteral("FriendRequest must be an object")};
  FriendRequest r;
  QString error;
  r.id = trimmedText(jsonField(object, "id"));
  r.fromUserId = trimmedText(jsonField(object, "from_user_id"));
  if (!readTextField(object, "username", r.username, error, "FriendRequest") ||
      !readTextField(object, "nickname", r.nickname, error, "FriendRequest") ||
      !readTextField(object, "avatar_url", r.avatarUrl, error, "FriendRequest") ||
      !readTextField(object, "message", r.message, error, "FriendRequest")) {
    return FormatError{error};
  }
  if (isAbsent(object, "nickname")) r.nickname = r.username;
  cleanNames(r.username, r.nickname);
  r.introduction = trimmedText(jsonField(object, "introduction"));
  // Absent or null means 0, which isPending() takes as pending. An integer is kept whatever its
  // value, while the text "1" or the number 1.5 makes the request unreadable.
  const Json& status = jsonField(object, "status");
  if (status.is_null()) {
    r.status = 0;
  } else if (status.is_number_integer()) {
    r.status = status.get<qint64>();
  } else {
    return FormatError{QStringLiteral("FriendRequest.status must be an integer")};
  }
  const Json& created = jsonField(object, "created_at");
  // Kept as text, so a date in an unexpected form does not reject the request.
  r.createdAt = created.is_null() ? QString() : jsonTextForm(created);
  return r;
}

// A search result has no remark name or introduction, so such fields in the object are ignored.
Parsed<UserSearchResult> UserSearchResult::fromJson(const Json& object) {
  if (!object.is_object()) return FormatError{QStringLiteral("UserSearchResult must be an object")};
  UserSearchResult u;
  QString error;
  u.id = trimmedText(jsonField(object, "id"));
  if (!readTextField(object, "username", u.username, error, "UserSearchResult") ||
      !readTextField(object, "nickname", u.nickname, error, "UserSearchResult") ||
      !readTextField(object, "avatar_url", u.avatarUrl, error, "UserSearchResult")) {
    return FormatError{error};
  }
  if (isAbsent(object, "nickname")) u.nickname = u.username;
  cleanNames(u.username, u.nickname);
  return u;
}

}  // namespace nolu
