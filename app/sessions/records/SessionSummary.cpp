/*
 * Reads one item of a session list or sync reply, tolerating odd field types. Only a value that is
 * not a map or has no id is rejected; other fields go through lenient readers or keep their
 * defaults. Names are taken through outsideNameText, and times are converted to epoch
 * milliseconds.
 */
#include "sessions/records/SessionSummary.h"

#include "core/json/JsonReaders.h"

namespace nolu {

QString sessionTypeFromJson(const Json& value) {
  const qint64 n = readJsonInt(value);
  if (n == 2) return QStringLiteral("group");
  if (n == 1) return QStringLiteral("private");
  // Reached when the integer reading is neither 1 nor 2. Trimming and lowering let " Group " count
  // as a group; an unknown text or another number ends as private.
  const QString text = value.is_null() ? QString() : jsonTextForm(value).trimmed().toLower();
  if (text == QLatin1String("group") || text == QLatin1String("2")) return QStringLiteral("group");
  return QStringLiteral("private");
}

std::optional<SessionSummary> SessionSummary::parse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  SessionSummary s;
  // The id is read first because an item without one is dropped, whatever else it holds.
  s.session_id = trimmedText(jsonField(value, "session_id"));
  if (s.session_id.isEmpty()) return std::nullopt;
  s.title = outsideNameText(jsonField(value, "title"));
  s.type = sessionTypeFromJson(jsonField(value, "session_type"));
  // Without a peer map the peer fields stay empty and peer_type stays 0, so the item itself
  // survives.
  if (const Json& peer = jsonField(value, "peer"); peer.is_object()) {
    s.peer_id = trimmedText(jsonField(peer, "id"));
    s.peer_type = readJsonInt(jsonField(peer, "type"));
    s.peer_nickname = outsideNameText(jsonField(peer, "nickname"));
    s.peer_username = outsideNameText(jsonField(peer, "username"));
  }
  s.updated_at = normalizeEpochMillis(readJsonInt(jsonField(value, "updated_at")));
  // A negative count is raised to 0, so -3 cannot lower a total summed over sessions.
  s.unread = std::max<qint64>(0, readJsonInt(jsonField(value, "unread")));
  if (const Json& last = jsonField(value, "last_msg"); !last.is_null()) s.last_message = jsonTextForm(last);
  s.is_pinned = readJsonBool(jsonField(value, "is_pinned"));
  s.pinned_at = normalizeEpochMillis(readJsonInt(jsonField(value, "pinned_at")));
  s.is_muted = readJsonBool(jsonField(value, "is_muted"));
  s.friend_is_pinned = readJsonBool(jsonField(value, "friend_is_pinned"));
  s.friend_pinned_at = normalizeEpochMillis(readJsonInt(jsonField(value, "friend_pinned_at")));
  s.is_visitor = readJsonBool(jsonField(value, "is_visitor"));
  return s;
}

}  // namespace nolu
