/*
 * Converts sessions to and from JSON maps, orders them, and derives changed copies. fromJson is
 * lenient with texts but returns an error for the first integer or flag it cannot read. Both
 * comparators return a negative number when the first argument belongs earlier in the list, and
 * compareByActivity leaves its ties to compare. Nothing here alters an existing record: edits go
 * through copyWith, which works on a copy.
 */
#include "sessions/records/SessionModel.h"

#include "core/json/JsonReaders.h"
#include "core/json/MessageValueReaders.h"
#include "core/text/OutsideText.h"

namespace nolu {
namespace {

QString textOr(const Json& value, const QString& fallback = {}) {
  return value.is_null() ? fallback : jsonTextForm(value);
}

Parsed<qint64> intField(const Json& map, const char* key) {
  const Json& v = jsonField(map, key);
  // Null gives 0, the default of every integer member, so an absent key does not fail the record.
  if (v.is_null()) return qint64(0);
  return parseRequiredInt(v, QStringLiteral("SessionModel.") + QLatin1String(key));
}

Parsed<bool> boolField(const Json& map, const char* key) {
  const Json& v = jsonField(map, key);
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_string()) {
    // Trimming and lowering make " TRUE " read as true. A text outside the four accepted ones
    // falls through to the integer reading below.
    const QString text = QString::fromStdString(v.get_ref<const std::string&>()).trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
    if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
  }
  const auto n = toIntOrNull(v);
  // An empty optional equals neither 0 nor 1, so an unreadable value reaches the error, and so
  // does a number such as 2.
  if (n == 0) return false;
  if (n == 1) return true;
  return FormatError{QStringLiteral("SessionModel.") + QLatin1String(key) +
                     QStringLiteral(" expects bool/int(0|1), got ") + jsonTypeName(v)};
}

// toStdString produces UTF-8, the encoding the JSON library expects in its strings.
Json jsonString(const QString& s) { return Json(s.toStdString()); }

// Comparators return int, and narrowing a qint64 difference could lose its high bits: a gap of
// exactly 2^32 would turn into 0 and look like a tie.
int sign(qint64 v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

Parsed<SessionModel> SessionModel::fromJson(const Json& map) {
  SessionModel s;
  s.session_id = textOr(jsonField(map, "session_id"));
  s.title = cleanOutsideText(textOr(jsonField(map, "title")));
  // Title, nickname and username pass through cleanOutsideText; ids, type and last message are
  // kept as read.
  s.type = textOr(jsonField(map, "type"), QStringLiteral("private"));
  s.peer_id = textOr(jsonField(map, "peer_id"));
  s.peer_nickname = cleanOutsideText(textOr(jsonField(map, "peer_nickname")));
  s.peer_username = cleanOutsideText(textOr(jsonField(map, "peer_username")));
  s.last_message = textOr(jsonField(map, "last_message"));

  // The list deduces one pair type, so every target here has to be a qint64 pointer. The flags
  // need their own loop below because they point to bool.
  for (auto [key, field] :
       {std::pair{"peer_type", &s.peer_type}, std::pair{"updated_at", &s.updated_at},
        std::pair{"pinned_at", &s.pinned_at}, std::pair{"friend_pinned_at", &s.friend_pinned_at},
        std::pair{"unread_count", &s.unread_count}, std::pair{"last_message_time", &s.last_message_time}}) {
    auto parsed = intField(map, key);
    if (!parsed) return parsed.formatError();
    *field = *parsed;
  }
  for (auto [key, field] :
       {std::pair{"is_pinned", &s.is_pinned}, std::pair{"is_muted", &s.is_muted},
        std::pair{"friend_is_pinned", &s.friend_is_pinned}, std::pair{"is_visitor", &s.is_visitor}}) {
    auto parsed = boolField(map, key);
    if (!parsed) return parsed.formatError();
    *field = *parsed;
  }
  return s;
}

// Because is_visitor is left out, reading this map back with fromJson always gives a non-visitor
// session.
Json SessionModel::toMap() const {
  Json map = Json::object();
  map["session_id"] = jsonString(session_id);
  map["title"] = jsonString(title);
  map["type"] = jsonString(type);
  map["peer_id"] = jsonString(peer_id);
  map["peer_type"] = peer_type;
  map["peer_nickname"] = jsonString(peer_nickname);
  map["peer_username"] = jsonString(peer_username);
  map["updated_at"] = updated_at;
  map["is_pinned"] = is_pinned;
  map["is_muted"] = is_muted;
  map["pinned_at"] = pinned_at;
  map["friend_is_pinned"] = friend_is_pinned;
  map["friend_pinned_at"] = friend_pinned_at;
  map["unread_count"] = unread_count;
  map["last_message"] = jsonString(last_message);
  map["last_message_time"] = last_message_time;
  return map;
}

// An unset optional keeps the old value, while one that holds an empty text or 0 overwrites it. To
// clear a field, pass the empty value explicitly.
SessionModel SessionModel::copyWith(const Changes& c) const {
  SessionModel s = *this;
  if (c.title) s.title = *c.title;
  if (c.type) s.type = *c.type;
  if (c.peer_id) s.peer_id = *c.peer_id;
  if (c.peer_type) s.peer_type = *c.peer_type;
  if (c.peer_nickname) s.peer_nickname = *c.peer_nickname;
  if (c.peer_username) s.peer_username = *c.peer_username;
  if (c.updated_at) s.updated_at = *c.updated_at;
  if (c.is_pinned) s.is_pinned = *c.is_pinned;
  if (c.is_muted) s.is_muted = *c.is_muted;
  if (c.pinned_at) s.pinned_at = *c.pinned_at;
  if (c.friend_is_pinned) s.friend_is_pinned = *c.friend_is_pinned;
  if (c.friend_pinned_at) s.friend_pinned_at = *c.friend_pinned_at;
  if (c.is_visitor) s.is_visitor = *c.is_visitor;
  if (c.unread_count) s.unread_count = *c.unread_count;
  if (c.last_message) s.last_message = *c.last_message;
  if (c.last_message_time) s.last_message_time = *c.last_message_time;
  return s;
}

// Only is_pinned counts here. A session whose pin is held in friend_is_pinned sorts as unpinned
// unless the caller has carried that pin over.
int SessionModel::compare(const SessionModel& a, const SessionModel& b) {
  if (a.is_pinned != b.is_pinned) return a.is_pinned ? -1 : 1;
  // Subtracting a from b puts the newer one first: activity 2000 for a and 1000 for b gives -1000,
  // hence -1.
  if (const int byActivity = sign(b.activityTime() - a.activityTime())) return byActivity;
  // Both pins are equal by now, so this asks whether the two are pinned. For unpinned sessions a
  // leftover pinned_at has no influence.
  if (a.is_pinned && b.is_pinned) {
    if (const int byPin = sign(b.pinned_at - a.pinned_at)) return byPin;
  }
  // The id makes the order definite: 0 comes back only when both ids are equal.
  const int byId = a.session_id.compare(b.session_id);
  return byId < 0 ? -1 : (byId > 0 ? 1 : 0);
}

int SessionModel::compareByActivity(const SessionModel& a, const SessionModel& b) {
  // Activity goes before the pin, so an old pinned session sorts below a newer unpinned one. On a
  // tie compare() finds the same equal activity, and the pin decides first.
  if (const int byActivity = sign(b.activityTime() - a.activityTime())) return byActivity;
  return compare(a, b);
}

// Neither type nor peer type is checked, so the caller must pass only sessions that belong to the
// agent.
std::optional<SessionModel> SessionModel::withAgentIdentity(const SessionModel& session, const QString& name,
                                                            const QString& previous) {
  const QString nick = session.peer_nickname.trimmed();
  // With previous "Atlas" and name "Nova", the nickname "Atlas" or an empty one becomes "Nova",
  // while "My helper" stays. An empty previous name matches nothing.
  const QString newNick = (nick.isEmpty() || (!previous.isEmpty() && nick == previous)) ? name : nick;
  const QString title = session.title.trimmed();
  const QString sid = session.session_id.trimmed();
  // A title is replaced when it is empty, merely repeats the session id, or copies the nickname or
  // the agent's previous name. It takes the resulting nickname, so with nickname "My helper" a
  // title "Atlas" becomes "My helper" and not "Nova".
  const bool replaceTitle = title.isEmpty() || title == sid || (!nick.isEmpty() && title == nick) ||
                            (!previous.isEmpty() && title == previous);
  const QString newTitle = replaceTitle ? newNick : title;
  // The comparison uses trimmed texts, so surrounding spaces alone cause no new record. If
  // something else changes, the trimmed forms are stored.
  if (newNick == nick && newTitle == title) return std::nullopt;
  return session.copyWith({.title = newTitle, .peer_nickname = newNick});
}

bool SessionModel::needsPeerIdentityBackfill(const SessionModel& session, const QSet<QString>& skip,
                                             const QSet<QString>& alreadyBackfilled) {
  if (session.type != QLatin1String("private") || session.is_visitor) return false;
  if (!session.peer_id.trimmed().isEmpty() || session.unread_count <= 0) return false;
  const QString sid = session.session_id.trimmed();
  // The lookup uses the trimmed id, so both sets must hold trimmed ids to have an effect.
  return !skip.contains(sid) && !alreadyBackfilled.contains(sid);
}

}  // namespace nolu
