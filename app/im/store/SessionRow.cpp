/*
 * Cuts a session map down to the known columns and brings its values into stored form. The first
 * integer column that does not parse ends the work with its error, so no half-built row is
 * returned.
 */
#include "im/store/SessionRow.h"

#include "core/json/MessageValueReaders.h"

namespace nolu {

const QStringList& sessionColumns() {
  static const QStringList columns = {
      QStringLiteral("session_id"),        QStringLiteral("title"),        QStringLiteral("type"),
      QStringLiteral("peer_id"),           QStringLiteral("peer_type"),    QStringLiteral("peer_nickname"),
      QStringLiteral("peer_username"),     QStringLiteral("updated_at"),   QStringLiteral("is_pinned"),
      QStringLiteral("is_muted"),          QStringLiteral("pinned_at"),    QStringLiteral("friend_is_pinned"),
      QStringLiteral("friend_pinned_at"),  QStringLiteral("unread_count"), QStringLiteral("last_message"),
      QStringLiteral("last_message_time"),
  };
  return columns;
}

Parsed<Json> toSessionRow(const Json& map) {
  static const QStringList integerColumns = {
      QStringLiteral("peer_type"),        QStringLiteral("updated_at"),   QStringLiteral("is_pinned"),
      QStringLiteral("is_muted"),         QStringLiteral("pinned_at"),    QStringLiteral("friend_is_pinned"),
      QStringLiteral("friend_pinned_at"), QStringLiteral("unread_count"), QStringLiteral("last_message_time"),
  };
  // friend_pinned_at is written as it comes: the server sends it in milliseconds.
  static const QStringList secondsColumns = {QStringLiteral("updated_at"), QStringLiteral("pinned_at"),
                                             QStringLiteral("last_message_time")};
  Json row = Json::object();
  // Anything but an object gives an empty row, not an error.
  if (!map.is_object()) return row;
  for (const auto& [key, original] : map.items()) {
    const QString column = QString::fromStdString(key);
    if (!sessionColumns().contains(column)) continue;
    // Done before the integer check, which then sees 1 for a true is_pinned.
    Json value = original.is_boolean() ? Json(original.get<bool>() ? 1 : 0) : original;
    // A null skips the check and stays null in the row.
    if (integerColumns.contains(column) && !value.is_null()) {
      auto parsed = parseRequiredInt(value, QStringLiteral("sessions.") + column);
      if (!parsed) return parsed.formatError();
      qint64 n = *parsed;
      // A positive time below ten billion counts as seconds: 1700000000 becomes 1700000000000,
      // which a second pass would leave alone. Zero and negative values are kept.
      if (secondsColumns.contains(column) && n > 0 && n < 10000000000LL) n *= 1000;
      value = n;
    }
    row[key] = std::move(value);
  }
  return row;
}

}  // namespace nolu
