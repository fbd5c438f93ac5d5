#pragma once

#include "core/json/Json.h"

#include <QString>
#include <optional>

namespace nolu {

// One item of the server's session list and session sync replies. Read
// leniently: unusable items give none and are skipped by the caller.
struct SessionSummary {
  QString session_id;
  QString title;
  QString type;  // "group" or "private"
  QString peer_id;
  qint64 peer_type = 0;
  QString peer_nickname;
  QString peer_username;
  qint64 updated_at = 0;  // epoch ms
  qint64 unread = 0;      // never negative
  QString last_message;   // from last_msg, untrimmed
  bool is_pinned = false;
  qint64 pinned_at = 0;
  bool is_muted = false;
  bool friend_is_pinned = false;
  qint64 friend_pinned_at = 0;
  bool is_visitor = false;

  // None for a value that is not a map or has no session id. Peer fields come
  // only from the `peer` map, never from top-level peer keys.
  static std::optional<SessionSummary> parse(const Json& value);
};

// session_type: 2/"2"/"group" (any case) is a group, anything else private.
QString sessionTypeFromJson(const Json& value);

}  // namespace nolu
