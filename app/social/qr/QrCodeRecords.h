#pragma once

#include "core/json/Json.h"

#include <QString>
#include <optional>

namespace nolu {

// The signed-in user's friend code: the share link it holds.
struct FriendQrCode {
  QString share_url;  // trimmed
  static FriendQrCode fromJson(const Json& data);
};

// A group's invite code and its share link, as received.
struct GroupQrCode {
  QString code;
  QString share_url;
  static GroupQrCode fromJson(const Json& data);
};

// The group behind an invite code.
struct GroupQrInvite {
  QString code;
  QString session_id;
  QString group_name;
  QString owner_nickname;
  qint64 member_count = 0;
  bool is_member = false;
  static GroupQrInvite fromJson(const Json& data);
};

// The user behind a friend code.
struct FriendQrUser {
  QString user_id;
  QString username;
  QString nickname;
  QString avatar_url;
  static FriendQrUser fromJson(const Json& data);
};

// What went wrong with a code.
enum class QrErrorType { invalidCode, network, server, unauthorized, unknown };

// A resolve: the record with an empty message, or an error with its text.
template <class T>
struct QrResolveResult {
  std::optional<T> value;
  std::optional<QrErrorType> errorType;
  QString message;
};
using GroupQrResolveResult = QrResolveResult<GroupQrInvite>;
using FriendQrResolveResult = QrResolveResult<FriendQrUser>;

// Joining by an invite code: the group joined, or the failure's text.
struct GroupQrJoined {
  QString session_id;
  QString group_name;
};
struct GroupQrJoinResult {
  std::optional<GroupQrJoined> joined;
  QString message;
};

}  // namespace nolu
