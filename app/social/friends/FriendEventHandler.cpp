/*
 * Turns a pushed friend event into a change of the service's lists. Each branch edits a copy of
 * one list and hands it back through setRequests or setFriends, which store it and raise the
 * signal, so listeners never see a half-made edit. The return value tells the caller whether the
 * event is dealt with: an event with nothing usable to apply still counts as dealt with, while a
 * record that fails to parse does not.
 */
#include "social/friends/FriendEventHandler.h"

#include "core/json/JsonReaders.h"
#include "social/friends/FriendService.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nolu {

std::optional<qint64> readFriendEventInt(const Json& value) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The bound lies just under the 64-bit limit of about 9.22e18, because converting a larger
    // real to qint64 is undefined. Within it the fraction is cut towards zero: 2.9 gives 2 and
    // -2.9 gives -2.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return qint64(std::trunc(d));
  }
  if (value.is_string()) {
    bool ok = false;
    // The whole trimmed text must be an integer: " 7 " gives 7, while "7.5" and an empty text give
    // none.
    const qint64 n = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok, 10);
    if (ok) return n;
  }
  return std::nullopt;
}

bool FriendEventHandler::apply(const Json& payload) {
  FriendService& s = service_;
  const QString kind = jsonTextOrEmpty(jsonField(payload, "event"));
  if (kind == QLatin1String("friend_request_received")) {
    const Json& object = jsonField(payload, "request");
    if (!object.is_object()) return true;
    Parsed<FriendRequest> parsed = FriendRequest::fromJson(object);
    if (!parsed) return false;
    QList<FriendRequest> requests = s.requests_;
    const auto it =
        std::find_if(requests.begin(), requests.end(), [&](const FriendRequest& r) { return r.id == parsed->id; });
    // A known id is replaced where it stands and a new one goes to the front, so a repeated event
    // neither duplicates nor moves a request.
    if (it != requests.end())
      *it = *parsed;
    else
      requests.prepend(*parsed);
    s.setRequests(std::move(requests));
    return true;
  }
  if (kind == QLatin1String("friend_request_handled")) {
    const QString id = trimmedText(jsonField(payload, "request_id"));
    // An unreadable status becomes -1 and so shares the exit for negative ones below.
    const qint64 status = readFriendEventInt(jsonField(payload, "status")).value_or(-1);
    if (id.isEmpty() || status < 0) return true;
    QList<FriendRequest> requests = s.requests_;
    const auto it = std::find_if(requests.begin(), requests.end(), [&](const FriendRequest& r) { return r.id == id; });
    if (it == requests.end()) return true;
    *it = it->withStatus(status);
    s.setRequests(std::move(requests));
    return true;
  }
  // Both kinds carry the full friend record, so one replace-or-prepend serves them; a remark
  // update for a friend not yet listed adds that friend.
  if (kind == QLatin1String("friend_added") || kind == QLatin1String("friend_remark_updated")) {
    const Json& object = jsonField(payload, "friend");
    if (!object.is_object()) return true;
    Parsed<Friend> parsed = Friend::fromJson(object);
    if (!parsed) return false;
    QList<Friend> friends = s.friends_;
    const auto it =
        std::find_if(friends.begin(), friends.end(), [&](const Friend& f) { return f.userId == parsed->userId; });
    if (it != friends.end())
      *it = *parsed;
    else
      friends.prepend(*parsed);
    s.setFriends(std::move(friends));
    return true;
  }
  if (kind == QLatin1String("friend_deleted")) {
    const QString id = trimmedText(jsonField(payload, "friend_user_id"));
    if (id.isEmpty()) return true;
    QList<Friend> friends = s.friends_;
    // The signal is raised only if an entry was really removed, so a repeated delete stays silent.
    if (friends.removeIf([&](const Friend& f) { return f.userId == id; }) > 0) s.setFriends(std::move(friends));
    return true;
  }
  return true;
}

}  // namespace nolu
