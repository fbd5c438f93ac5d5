#pragma once

#include "core/json/FormatError.h"
#include "core/json/Json.h"

#include <QString>

namespace nolu {

// A friend of the signed-in user, read from one object of the friend list or
// a friend event. Text fields must be JSON strings or null.
struct Friend {
  QString userId;  // any value as text, trimmed
  QString username;
  QString nickname;  // the username when absent
  QString remarkName;
  QString introduction;  // any value as text, trimmed
  QString avatarUrl;

  // The nickname when not empty, else the username.
  QString name() const { return nickname.isEmpty() ? username : nickname; }
  bool operator==(const Friend&) const = default;
  static Parsed<Friend> fromJson(const Json& object);
};

// A friend request sent to the signed-in user. status: 0 pending, 1
// accepted, 2 rejected (other values kept as they came).
struct FriendRequest {
  QString id;
  QString fromUserId;
  QString username;
  QString nickname;  // the username when absent
  QString introduction;
  QString avatarUrl;
  QString message;
  qint64 status = 0;
  QString createdAt;  // as the server wrote it; not parsed

  FriendRequest withStatus(qint64 newStatus) const {
    FriendRequest copy = *this;
    copy.status = newStatus;
    return copy;
  }
  bool isPending() const { return status == 0; }
  bool operator==(const FriendRequest&) const = default;
  static Parsed<FriendRequest> fromJson(const Json& object);
};

// One user found by the user search.
struct UserSearchResult {
  QString id;
  QString username;
  QString nickname;  // the username when absent
  QString avatarUrl;

  QString name() const { return nickname.isEmpty() ? username : nickname; }
  bool operator==(const UserSearchResult&) const = default;
  static Parsed<UserSearchResult> fromJson(const Json& object);
};

// The outcome of sending a friend request: ok (the server took it) and
// becameFriends (the reloaded list holds the peer: it approves at once).
struct FriendRequestOutcome {
  bool ok = false;
  bool becameFriends = false;
  bool operator==(const FriendRequestOutcome&) const = default;
};

}  // namespace nolu
