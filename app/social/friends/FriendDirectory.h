#pragma once

#include "social/records/FriendRecords.h"

#include <QString>
#include <optional>

namespace nolu {

class FriendService;

// Who a user id is, from the friend list first and the profile cache
// second. Lookups never fail: ids nothing knows give none.
class FriendDirectory {
 public:
  explicit FriendDirectory(const FriendService& service) : service_(service) {}

  // A friend's nickname, else its username (possibly empty); else the
  // cached profile's trimmed nickname, else its trimmed username. The id is
  // compared as given; the remark name is not used.
  std::optional<QString> displayNameOf(const QString& userId) const;
  std::optional<QString> avatarUrlOf(const QString& userId) const;
  std::optional<QString> userNameOf(const QString& userId) const;
  std::optional<QString> remarkNameOf(const QString& userId) const;
  std::optional<QString> introductionOf(const QString& userId) const;
  // The id trimmed; an empty id is no friend.
  bool isFriend(const QString& userId) const;
  std::optional<Friend> friendOf(const QString& userId) const;

 private:
  const FriendService& service_;
};

}  // namespace nolu
