#pragma once

#include "core/json/FormatError.h"
#include "core/json/Json.h"

#include <QSet>
#include <QString>
#include <algorithm>
#include <optional>

namespace nolu {

// One conversation of the signed-in user (a private chat or a group), as the
// in-memory session list, the `sessions` table and the conversation list
// know it. A value; a change makes a new record (copyWith).
struct SessionModel {
  QString session_id;
  QString title;
  QString type = QStringLiteral("private");  // "private" or "group"
  QString peer_id;
  qint64 peer_type = 0;  // 1 a person, 2 an agent, 0 unknown
  QString peer_nickname;
  QString peer_username;
  qint64 updated_at = 0;  // epoch ms
  bool is_pinned = false;
  bool is_muted = false;  // muted sessions never raise a badge
  qint64 pinned_at = 0;
  bool friend_is_pinned = false;  // private sessions take their pin from the peer's contact
  qint64 friend_pinned_at = 0;
  bool is_visitor = false;  // website visitor session; not stored, not in the map
  qint64 unread_count = 0;
  QString last_message;
  qint64 last_message_time = 0;

  // Reads a store row or any session map. Integer fields that hold no integer
  // and flags that are not a boolean, "true", "false", "1", "0", 0 or 1 fail.
  // Times are taken as they stand.
  static Parsed<SessionModel> fromJson(const Json& map);

  // The 16 stored keys in column order, booleans as booleans (no is_visitor).
  Json toMap() const;

  // Every field except session_id can be replaced; unset keeps the old value.
  struct Changes {
    std::optional<QString> title{};
    std::optional<QString> type{};
    std::optional<QString> peer_id{};
    std::optional<qint64> peer_type{};
    std::optional<QString> peer_nickname{};
    std::optional<QString> peer_username{};
    std::optional<qint64> updated_at{};
    std::optional<bool> is_pinned{};
    std::optional<bool> is_muted{};
    std::optional<qint64> pinned_at{};
    std::optional<bool> friend_is_pinned{};
    std::optional<qint64> friend_pinned_at{};
    std::optional<bool> is_visitor{};
    std::optional<qint64> unread_count{};
    std::optional<QString> last_message{};
    std::optional<qint64> last_message_time{};
  };
  SessionModel copyWith(const Changes& changes) const;

  // All 17 fields equal: lists of equal sessions notify nobody.
  bool operator==(const SessionModel& other) const = default;

  // The larger of updated_at and last_message_time.
  qint64 activityTime() const { return std::max(updated_at, last_message_time); }

  // List order: pinned first, then newest activity, then (both pinned) the
  // newest pin, then session id ascending.
  static int compare(const SessionModel& a, const SessionModel& b);
  // Newest activity first; ties by compare().
  static int compareByActivity(const SessionModel& a, const SessionModel& b);

  // Follows an agent's rename in a private session's title and nickname
  // without overwriting names the user or the server set. None when nothing
  // changes.
  static std::optional<SessionModel> withAgentIdentity(const SessionModel& session, const QString& name,
                                                       const QString& previous);

  // A private, non-visitor session with unread messages but no peer id, not
  // skipped and not backfilled yet, needs its peer identity fetched.
  static bool needsPeerIdentityBackfill(const SessionModel& session, const QSet<QString>& skip,
                                        const QSet<QString>& alreadyBackfilled);
};

}  // namespace nolu
