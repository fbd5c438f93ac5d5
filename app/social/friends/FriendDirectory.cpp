/*
 * Answers questions about a user id from what the service already holds in memory, without a
 * request or state of its own. The lookups start with friendOf, a linear scan of the friend list,
 * and some go on to the profile cache when the friend gives no usable value. Results are copies,
 * so they stay valid when the lists change later.
 */
#include "social/friends/FriendDirectory.h"

#include "social/friends/FriendService.h"

namespace nolu {

std::optional<Friend> FriendDirectory::friendOf(const QString& userId) const {
  for (const Friend& f : service_.friends())
    if (f.userId == userId) return f;
  return std::nullopt;
}

std::optional<QString> FriendDirectory::displayNameOf(const QString& userId) const {
  // Being a friend settles the name here: a friend with both names empty gives an engaged, empty
  // text, and the cache is not asked. Callers that need something to show must test for empty as
  // well as for none.
  if (const std::optional<Friend> f = friendOf(userId)) return f->nickname.isEmpty() ? f->username : f->nickname;
  const auto it = service_.profileCache().constFind(userId);
  if (it == service_.profileCache().constEnd()) return std::nullopt;
  if (!it->nickname.trimmed().isEmpty()) return it->nickname.trimmed();
  if (!it->username.trimmed().isEmpty()) return it->username.trimmed();
  return std::nullopt;
}

std::optional<QString> FriendDirectory::avatarUrlOf(const QString& userId) const {
  if (const std::optional<Friend> f = friendOf(userId); f && !f->avatarUrl.trimmed().isEmpty())
    return f->avatarUrl.trimmed();
  const auto it = service_.profileCache().constFind(userId);
  if (it != service_.profileCache().constEnd() && !it->avatarUrl.trimmed().isEmpty()) return it->avatarUrl.trimmed();
  return std::nullopt;
}

std::optional<QString> FriendDirectory::userNameOf(const QString& userId) const {
  if (const std::optional<Friend> f = friendOf(userId); f && !f->username.isEmpty()) return f->username;
  const auto it = service_.profileCache().constFind(userId);
  if (it != service_.profileCache().constEnd() && !it->username.isEmpty()) return it->username;
  return std::nullopt;
}

// Only friends carry a remark name; the cached profile has no such field, so there is no second
// source.
std::optional<QString> FriendDirectory::remarkNameOf(const QString& userId) const {
  if (const std::optional<Friend> f = friendOf(userId); f && !f->remarkName.isEmpty()) return f->remarkName;
  return std::nullopt;
}

std::optional<QString> FriendDirectory::introductionOf(const QString& userId) const {
  if (const std::optional<Friend> f = friendOf(userId); f && !f->introduction.isEmpty()) return f->introduction;
  const auto it = service_.profileCache().constFind(userId);
  if (it != service_.profileCache().constEnd() && !it->introduction.trimmed().isEmpty())
    return it->introduction.trimmed();
  return std::nullopt;
}

bool FriendDirectory::isFriend(const QString& userId) const {
  // friendOf compares ids exactly, so the trimming has to happen here: " 42 " finds the friend
  // "42".
  const QString id = userId.trimmed();
  return !id.isEmpty() && friendOf(id).has_value();
}

}  // namespace nolu
