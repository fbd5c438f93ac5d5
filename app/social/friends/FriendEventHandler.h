#pragma once

#include "core/json/Json.h"

namespace nolu {

class FriendService;

// The friend events the server pushes over the IM link (one at a time, or
// in the pages of a friend sync): requests received and handled, friends
// added, renamed and deleted.
class FriendEventHandler {
 public:
  explicit FriendEventHandler(FriendService& service) : service_(service) {}

  // Applies one event payload by its `event` kind; false when its record
  // cannot be read (then nothing is applied). Unknown kinds change nothing.
  bool apply(const Json& payload);

 private:
  FriendService& service_;
};

// A status or sequence read leniently: an integer as it is, a real
// truncated, a text parsed as a decimal integer; none otherwise.
std::optional<qint64> readFriendEventInt(const Json& value);

}  // namespace nolu
