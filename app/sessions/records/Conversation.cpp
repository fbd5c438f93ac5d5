/*
 * Reads one conversation-list entry and converts it to the SessionModel used for sessions.
 * fromJson takes texts leniently, then runs the integers through a table in which the first bad
 * value ends the parse, then reads flags that cannot fail. Times are brought to milliseconds
 * during that parse, and toSessionModel relies on it: it compares and copies them without looking
 * at units.
 */
#include "sessions/records/Conversation.h"

#include "core/json/JsonReaders.h"
#include "core/json/MessageValueReaders.h"
#include "core/text/OutsideText.h"

namespace nolu {
namespace {

// The conversation list has its own bound: below 10^11 a time counts as
// seconds (the usual reader stops at ten digits).
qint64 conversationTime(qint64 t) {
  // Zero and negative times become 0, meaning no time. For example 1700000000 becomes
  // 1700000000000, while 1700000000000 stays as it is.
  if (t < 1) return 0;
  return t < 100000000000LL ? t * 1000 : t;
}

QString text(const Json& value) { return value.is_null() ? QString() : jsonTextForm(value); }
QString cleanName(const QString& name) { return cleanOutsideText(name); }

// The value under `key` in peer, else under the top-level fallback key.
const Json& peerValue(const Json& map, const Json& peer, const char* key, const char* fallback) {
  // Only null moves on to the fallback key; an empty text or a 0 in peer wins. The result is a
  // reference, not a copy, so the JSON has to outlive its use.
  const Json& v = jsonField(peer, key);
  return v.is_null() ? jsonField(map, fallback) : v;
}

bool flag(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  const auto n = toIntOrNull(value);
  // Every integer except 0 counts as set, so 2 is true; a value with no integer reading is false.
  return n && *n != 0;
}

}  // namespace

Parsed<Conversation> Conversation::fromJson(const Json& map) {
  Conversation c;
  const Json& peer = jsonField(map, "peer");  // not a map: jsonField of it is null, so fallbacks apply
  c.group_key = text(jsonField(map, "group_key"));
  c.conversation_type = text(jsonField(map, "conversation_type"));
  c.latest_session_id = text(jsonField(map, "latest_session_id"));
  c.title = cleanName(text(jsonField(map, "title")));
  c.peer_id = text(peerValue(map, peer, "id", "peer_id"));
  c.peer_nickname = cleanName(text(peerValue(map, peer, "nickname", "peer_nickname")));
  c.peer_username = cleanName(text(peerValue(map, peer, "username", "peer_username")));
  c.last_msg = text(jsonField(map, "last_msg"));

  struct IntField {
    // Used only in the error text. The peer type is reported as "type" even when the value came
    // from the top-level peer_type key.
    const char* label;
    const Json& value;
    qint64* target;
    bool isTime;
  };
  const IntField ints[] = {
      {"session_type", jsonField(map, "session_type"), &c.session_type, false},
      {"type", peerValue(map, peer, "type", "peer_type"), &c.peer_type, false},
      {"last_msg_time", jsonField(map, "last_msg_time"), &c.last_msg_time, true},
      {"unread", jsonField(map, "unread"), &c.unread, false},
      {"badge_unread", jsonField(map, "badge_unread"), &c.badge_unread, false},
      {"updated_at", jsonField(map, "updated_at"), &c.updated_at, true},
      {"latest_active_at", jsonField(map, "latest_active_at"), &c.latest_active_at, true},
      {"pinned_at", jsonField(map, "pinned_at"), &c.pinned_at, true},
      {"thread_count", jsonField(map, "thread_count"), &c.thread_count, false},
  };
  for (const IntField& f : ints) {
    // Skipping matters for session_type and thread_count, whose defaults are 1 and not 0.
    if (f.value.is_null()) continue;  // the default stays
    auto parsed = parseRequiredInt(f.value, QStringLiteral("Conversation.") + QLatin1String(f.label));
    if (!parsed) return parsed.formatError();
    *f.target = f.isTime ? conversationTime(*parsed) : *parsed;
  }

  c.is_visitor = flag(jsonField(map, "is_visitor"));
  c.is_pinned = flag(jsonField(map, "is_pinned"));
  c.is_muted = flag(jsonField(map, "is_muted"));
  return c;
}

SessionModel Conversation::toSessionModel() const {
  SessionModel s;
  s.session_id = latest_session_id;
  s.title = title;
  s.peer_id = peer_id;
  s.peer_type = peer_type;
  s.peer_nickname = peer_nickname;
  s.peer_username = peer_username;
  // Either sign is enough for a group. The text comparison is case-sensitive, so "Group" with
  // session_type 1 ends up private.
  const bool group = conversation_type == QLatin1String("group") || session_type == 2;
  s.type = group ? QStringLiteral("group") : QStringLiteral("private");
  // This must be set before last_message_time, which falls back to it when the entry has no
  // message time.
  s.updated_at = latest_active_at >= 1 ? latest_active_at : updated_at;
  s.last_message_time = last_msg_time > 0 ? last_msg_time : s.updated_at;
  s.last_message = last_msg;
  // The entry has a single pin but SessionModel has two pairs. The pin goes to the pair that
  // matches the type, and the other pair keeps false and 0.
  if (group) {
    s.is_pinned = is_pinned;
    s.pinned_at = pinned_at;
  } else {
    s.friend_is_pinned = is_pinned;
    s.friend_pinned_at = pinned_at;
  }
  s.is_muted = is_muted;
  s.is_visitor = is_visitor;
  // The plain unread count is taken, not badge_unread. Muting travels separately in is_muted.
  s.unread_count = unread;
  return s;
}

}  // namespace nolu
