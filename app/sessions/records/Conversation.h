#pragma once

#include "core/json/FormatError.h"
#include "core/json/Json.h"
#include "sessions/records/SessionModel.h"

#include <QString>

namespace nolu {

// One entry of the server's conversation list: every session with one peer
// folded into one item, represented by its latest session.
struct Conversation {
  QString group_key;  // the entry's key in the conversation list
  QString conversation_type;
  QString latest_session_id;
  QString title;
  QString peer_id;
  qint64 peer_type = 0;
  QString peer_nickname;
  QString peer_username;
  qint64 session_type = 1;
  bool is_visitor = false;
  QString last_msg;
  qint64 last_msg_time = 0;  // epoch ms
  qint64 unread = 0;
  qint64 badge_unread = 0;  // unread without muted sessions, as the server counts it
  qint64 updated_at = 0;
  qint64 latest_active_at = 0;
  bool is_pinned = false;
  qint64 pinned_at = 0;
  bool is_muted = false;
  qint64 thread_count = 1;  // sessions folded into the entry

  // Fails when an integer field holds no integer ("Conversation.<key> expects
  // integer number, got <type>"). Peer fields come from `peer`, else from the
  // top-level peer_* keys. Flags never fail (a text "true" reads as false).
  // Times below 10^11 are taken as seconds.
  static Parsed<Conversation> fromJson(const Json& map);

  SessionModel toSessionModel() const;
};

}  // namespace nolu
