// Store operations of the sync and inbound paths: session rows, unread
// counts, read marks and the reads behind the session list.
#include <QDateTime>
#include "core/json/JsonReaders.h"
#include "core/json/MessageValueReaders.h"
#include "im/records/ArrivalBookkeeping.h"
#include "im/store/LocalDb.h"
#include "im/store/SessionRow.h"

namespace nolu {
namespace {

bool sessionRowExists(SqliteDatabase& db, const QString& sid) {
  auto find = db.prepare(QStringLiteral("SELECT 1 FROM sessions WHERE session_id = ? LIMIT 1"));
  find.bind(1, sid);
  return find.step();
}

// A `sessions` row with the defaults of a session first seen in a message.
void insertBareSession(SqliteDatabase& db, const QString& sid, const QString& type, const QString& peerId,
                       qint64 peerType, qint64 timeMs, qint64 unread, const QString& lastMessage) {
  auto insert = db.prepare(QStringLiteral(
      "INSERT OR IGNORE INTO sessions (session_id, title, type, peer_id, peer_type, peer_nickname, peer_username, "
      "updated_at, is_pinned, is_muted, pinned_at, unread_count, last_message, last_message_time) "
      "VALUES (?, '', ?, ?, ?, '', '', ?, 0, 0, 0, ?, ?, ?)"));
  insert.bind(1, sid).bind(2, type).bind(3, peerId).bind(4, peerType).bind(5, timeMs).bind(6, unread);
  insert.bind(7, lastMessage).bind(8, timeMs);
  insert.run();
}

std::vector<Json> allRows(SqliteStatement& query) {
  std::vector<Json> rows;
  while (query.step()) rows.push_back(query.rowObject());
  return rows;
}

}  // namespace

QCoro::Task<DbResult<LocalDbRowCounts>> LocalDb::countRows() {
  return withDatabaseOr<LocalDbRowCounts>(
      [](SqliteDatabase& db) {
        auto count = [&db](const char* sql) -> qint64 {
          auto query = db.prepare(QString::fromLatin1(sql));
          return query.step() && !query.isNull(0) ? query.columnInt64(0) : 0;
        };
        LocalDbRowCounts counts;
        counts.sessions = count("SELECT COUNT(*) FROM sessions");
        counts.messages = count("SELECT COUNT(*) FROM messages");
        counts.users = count("SELECT COUNT(*) FROM users");
        return counts;
      },
      LocalDbRowCounts{});
}

QCoro::Task<DbResult<QString>> LocalDb::getLatestServerMsgId(QString sessionId) {
  return withDatabaseOr<QString>(
      [sid = sessionId.trimmed()](SqliteDatabase& db) {
        auto query = db.prepare(QStringLiteral(
            "SELECT msg_id FROM messages WHERE session_id = ? AND local_seq IS NULL AND msg_id GLOB '[0-9]*' "
            "ORDER BY msg_id COLLATE MSGID DESC LIMIT 1"));
        query.bind(1, sid);
        return query.step() ? query.columnText(0) : QString();
      },
      QString());
}

QCoro::Task<DbResult<std::vector<Json>>> LocalDb::getSessions() {
  return withDatabaseOr<std::vector<Json>>(
      [](SqliteDatabase& db) {
        auto query = db.prepare(
            QStringLiteral("SELECT * FROM sessions ORDER BY is_pinned DESC, pinned_at DESC, updated_at DESC"));
        return allRows(query);
      },
      {});
}

QCoro::Task<DbResult<std::optional<Json>>> LocalDb::getSessionRow(QString sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return readyTask(DbResult<std::optional<Json>>::of(std::nullopt));
  return withDatabaseOr<std::optional<Json>>(
      [sid](SqliteDatabase& db) -> std::optional<Json> {
        auto query = db.prepare(QStringLiteral("SELECT * FROM sessions WHERE session_id = ? LIMIT 1"));
        query.bind(1, sid);
        if (!query.step()) return std::nullopt;
        return query.rowObject();
      },
      std::nullopt);
}

QCoro::Task<DbResult<std::vector<Json>>> LocalDb::searchSessions(QStringList keywords, int limit) {
  if (keywords.isEmpty() || limit <= 0) return readyTask(DbResult<std::vector<Json>>::of({}));
  // Four parameters a keyword: stay far below SQLite's parameter limit.
  constexpr int kMaxKeywords = 32;
  if (keywords.size() > kMaxKeywords) keywords = keywords.mid(0, kMaxKeywords);
  return withDatabaseOr<std::vector<Json>>(
      [keywords = std::move(keywords), limit](SqliteDatabase& db) {
        static const QString kColumns[] = {QStringLiteral("title"), QStringLiteral("peer_nickname"),
                                           QStringLiteral("peer_username"), QStringLiteral("last_message")};
        QStringList tests;
        for (int i = 0; i < keywords.size(); ++i) {
          for (const QString& column : kColumns) tests << column + QStringLiteral(" LIKE ? ESCAPE '\\'");
        }
        auto query = db.prepare(QStringLiteral("SELECT * FROM sessions WHERE ") + tests.join(QStringLiteral(" OR ")) +
                                QStringLiteral(" ORDER BY updated_at DESC LIMIT ?"));
        int index = 1;
        for (const QString& keyword : keywords) {
          QString literal = keyword;
          literal.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
          literal.replace(QLatin1Char('%'), QStringLiteral("\\%"));
          literal.replace(QLatin1Char('_'), QStringLiteral("\\_"));
          const QString pattern = QLatin1Char('%') + literal + QLatin1Char('%');
          for (int c = 0; c < 4; ++c) query.bind(index++, pattern);
        }
        query.bind(index, qint64(limit));
        return allRows(query);
      },
      {});
}

QCoro::Task<DbResult<std::vector<Json>>> LocalDb::getNewestMessagePerSession() {
  return withDatabaseOr<std::vector<Json>>(
      [](SqliteDatabase& db) {
        auto query = db.prepare(
            QStringLiteral("SELECT * FROM (SELECT m.*, ROW_NUMBER() OVER (PARTITION BY session_id "
                           "ORDER BY created_at DESC, msg_id COLLATE MSGID DESC) AS newest_rank FROM messages m "
                           "WHERE msg_type IS NULL OR msg_type != 4) WHERE newest_rank = 1"));
        std::vector<Json> rows = allRows(query);
        for (Json& row : rows) row.erase("newest_rank");
        return rows;
      },
      {});
}

QCoro::Task<DbResult<std::optional<Json>>> LocalDb::getLatestPreviewableMessage(QString sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return readyTask(DbResult<std::optional<Json>>::of(std::nullopt));
  return withDatabaseOr<std::optional<Json>>(
      [sid](SqliteDatabase& db) -> std::optional<Json> {
        // A message holding a card link (or starting with a bare one) never
        // previews, as in the reload's choice; walking back from the newest
        // finds one at once in practice.
        auto query = db.prepare(
            QStringLiteral("SELECT * FROM messages WHERE session_id = ? AND (msg_type IS NULL OR msg_type != 4) "
                           "AND content IS NOT NULL AND content != '' AND content NOT LIKE '%](nolu://card/%' AND "
                           "content NOT LIKE 'nolu://card/%' "
                           "ORDER BY created_at DESC, msg_id COLLATE MSGID DESC"));
        query.bind(1, sid);
        while (query.step()) {
          Json row = query.rowObject();
          const QString content = jsonTextOrEmpty(jsonField(row, "content"));
          if (content.trimmed().isEmpty()) continue;
          row["created_at"] = normalizeEpochMillis(readJsonInt(jsonField(row, "created_at")));
          return row;
        }
        return std::nullopt;
      },
      std::nullopt);
}

QCoro::Task<DbResult<Done>> LocalDb::deleteSession(QString sessionId) {
  return withDatabase<Done>([sid = sessionId.trimmed()](SqliteDatabase& db) {
    auto drop = db.prepare(QStringLiteral("DELETE FROM sessions WHERE session_id = ?"));
    drop.bind(1, sid);
    drop.run();
    return Done{};
  });
}

QCoro::Task<DbResult<Done>> LocalDb::deleteSessionWithMessages(QString sessionId) {
  // A history page asked for before the delete must not bring the messages back.
  const quint64 stamp = edits_.stamp();
  return withDatabase<Done>([this, sid = sessionId.trimmed(), stamp](SqliteDatabase& db) {
    inTransaction(db, [&] {
      auto dropRow = db.prepare(QStringLiteral("DELETE FROM sessions WHERE session_id = ?"));
      dropRow.bind(1, sid);
      dropRow.run();
      auto dropMessages = db.prepare(QStringLiteral("DELETE FROM messages WHERE session_id = ?"));
      dropMessages.bind(1, sid);
      dropMessages.run();
    });
    edits_.noteSessionCleared(sid, stamp);
    return Done{};
  });
}

QCoro::Task<DbResult<Done>> LocalDb::deleteMessage(QString msgId) {
  // A history page asked for before the revoke must not bring the message back.
  const quint64 stamp = edits_.stamp();
  return withDatabase<Done>([this, id = msgId.trimmed(), stamp](SqliteDatabase& db) {
    auto drop = db.prepare(QStringLiteral("DELETE FROM messages WHERE msg_id = ?"));
    drop.bind(1, id);
    drop.run();
    edits_.note(id, stamp);
    edits_.noteRemoved(id, stamp);
    return Done{};
  });
}

QCoro::Task<DbResult<Done>> LocalDb::touchSession(QString sessionId, QString lastMessage, qint64 timeMs,
                                                  bool incrementUnread, QString type, QString peerId, qint64 peerType) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return readyTask(DbResult<Done>::of({}));
  return withDatabase<Done>([=](SqliteDatabase& db) {
    inTransaction(db, [&] {
      const qint64 inc = incrementUnread ? 1 : 0;
      if (!sessionRowExists(db, sid)) {
        insertBareSession(db, sid, type.isEmpty() ? QStringLiteral("private") : type, peerId, peerType, timeMs, inc,
                          lastMessage);
        return;
      }
      auto update = db.prepare(QStringLiteral(
          "UPDATE sessions SET updated_at = ?, last_message_time = ?, "
          "last_message = CASE WHEN ? != '' THEN ? ELSE last_message END, "
          "unread_count = COALESCE(unread_count, 0) + ?, "
          "peer_type = CASE WHEN (peer_id IS NULL OR peer_id = '') AND ? != '' THEN ? ELSE peer_type END, "
          "peer_id = CASE WHEN (peer_id IS NULL OR peer_id = '') AND ? != '' THEN ? ELSE peer_id END, "
          "type = CASE WHEN TRIM(?) != '' THEN ? ELSE type END "
          "WHERE session_id = ?"));
      update.bind(1, timeMs).bind(2, timeMs).bind(3, lastMessage).bind(4, lastMessage).bind(5, inc);
      update.bind(6, peerId).bind(7, peerType).bind(8, peerId).bind(9, peerId).bind(10, type).bind(11, type);
      update.bind(12, sid);
      update.run();
    });
    return Done{};
  });
}

QCoro::Task<DbResult<Done>> LocalDb::setUnreadCount(QString sessionId, qint64 count) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return readyTask(DbResult<Done>::of({}));
  return withDatabase<Done>([sid, count](SqliteDatabase& db) {
    auto update = db.prepare(QStringLiteral("UPDATE sessions SET unread_count = ? WHERE session_id = ?"));
    update.bind(1, std::max<qint64>(0, count)).bind(2, sid);
    update.run();
    return Done{};
  });
}

QCoro::Task<DbResult<Done>> LocalDb::clearPendingReadSessionUnread(QString sessionId) {
  return setUnreadCount(std::move(sessionId), 0);
}

QCoro::Task<DbResult<Done>> LocalDb::replaceUnreadCounts(std::map<QString, qint64> counts) {
  return withDatabase<Done>([counts = std::move(counts)](SqliteDatabase& db) {
    inTransaction(db, [&] {
      db.exec(QStringLiteral("UPDATE sessions SET unread_count = 0"));
      for (const auto& [sid, count] : counts) {
        if (count <= 0 || sid.trimmed().isEmpty()) continue;
        if (!sessionRowExists(db, sid)) {
          insertBareSession(db, sid, QStringLiteral("private"), QString(), 0, 0, count, QString());
          continue;
        }
        auto update = db.prepare(QStringLiteral("UPDATE sessions SET unread_count = ? WHERE session_id = ?"));
        update.bind(1, count).bind(2, sid);
        update.run();
      }
    });
    return Done{};
  });
}

QCoro::Task<DbResult<Done>> LocalDb::batchApplySessionDeltas(std::map<QString, SessionDelta> deltas,
                                                             std::map<QString, QString> sessionTypes) {
  if (deltas.empty()) return readyTask(DbResult<Done>::of({}));
  return withDatabase<Done>([deltas = std::move(deltas), types = std::move(sessionTypes)](SqliteDatabase& db) {
    inTransaction(db, [&] {
      for (const auto& [sid, d] : deltas) {
        const qint64 inc = std::max<qint64>(0, d.unread_inc);
        if (!sessionRowExists(db, sid)) {
          const auto type = types.find(sid);
          insertBareSession(db, sid, type != types.end() ? type->second : QStringLiteral("private"), d.peer_id,
                            d.peer_type, d.last_created_at, inc, d.last_content);
          continue;
        }
        auto update = db.prepare(QStringLiteral(
            "UPDATE sessions SET updated_at = ?, last_message_time = ?, "
            "last_message = CASE WHEN ? != '' THEN ? ELSE last_message END, "
            "unread_count = COALESCE(unread_count, 0) + ?, "
            "peer_type = CASE WHEN (peer_id IS NULL OR peer_id = '') AND ? != '' THEN ? ELSE peer_type END, "
            "peer_id = CASE WHEN (peer_id IS NULL OR peer_id = '') AND ? != '' THEN ? ELSE peer_id END, "
            "type = CASE WHEN TRIM(?) != '' THEN ? ELSE type END "
            "WHERE session_id = ?"));
        // Only a type the batch names replaces the stored one: a session the
        // packets did not type is not turned into a private one.
        const auto named = types.find(sid);
        const QString type = named != types.end() ? named->second : QString();
        update.bind(1, d.last_created_at).bind(2, d.last_created_at).bind(3, d.last_content);
        update.bind(4, d.last_content).bind(5, inc).bind(6, d.peer_id).bind(7, d.peer_type).bind(8, d.peer_id);
        update.bind(9, d.peer_id).bind(10, type).bind(11, type).bind(12, sid);
        update.run();
      }
    });
    return Done{};
  });
}

QCoro::Task<DbResult<Done>> LocalDb::upsertSessionTitleAndType(QString sessionId, QString title, QString type) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return readyTask(DbResult<Done>::of({}));
  return withDatabase<Done>([sid, title, type](SqliteDatabase& db) {
    inTransaction(db, [&] {
      if (!sessionRowExists(db, sid)) {
        auto insert = db.prepare(QStringLiteral(
            "INSERT OR IGNORE INTO sessions (session_id, title, type, peer_id, peer_type, peer_nickname, "
            "peer_username, updated_at, is_pinned, is_muted, pinned_at, unread_count) "
            "VALUES (?, ?, ?, '', 0, '', '', ?, 0, 0, 0, 0)"));
        insert.bind(1, sid).bind(2, title).bind(3, type);
        insert.bind(4, qint64(QDateTime::currentMSecsSinceEpoch()));
        insert.run();
        return;
      }
      auto update = db.prepare(QStringLiteral(
          "UPDATE sessions SET title = ?, type = CASE WHEN ? != '' THEN ? ELSE type END WHERE session_id = ?"));
      update.bind(1, title).bind(2, type).bind(3, type).bind(4, sid);
      update.run();
    });
    return Done{};
  });
}

QCoro::Task<DbResult<Done>> LocalDb::upsertSessionRow(Json session) {
  auto parsed = toSessionRow(session);
  if (!parsed) return readyTask(DbResult<Done>::failure(parsed.error()));
  Json row = std::move(parsed).value();
  const QString sid = jsonTextOrEmpty(jsonField(row, "session_id")).trimmed();
  if (sid.isEmpty()) return readyTask(DbResult<Done>::of({}));
  return withDatabase<Done>([row = std::move(row), sid](SqliteDatabase& db) {
    inTransaction(db, [&] {
      // Column names come from the fixed column list (toSessionRow keeps
      // nothing else), so no data reaches the SQL text.
      QStringList columns;
      QStringList marks;
      QStringList sets;
      for (const auto& [key, value] : row.items()) {
        const QString column = QString::fromStdString(key);
        columns << column;
        marks << QStringLiteral("?");
        sets << column + QStringLiteral(" = ?");
      }
      if (!sessionRowExists(db, sid)) {
        auto insert = db.prepare(QStringLiteral("INSERT INTO sessions (%1) VALUES (%2)")
                                     .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
        int i = 1;
        for (const auto& [key, value] : row.items()) insert.bind(i++, value);
        insert.run();
        return;
      }
      auto update = db.prepare(
          QStringLiteral("UPDATE sessions SET %1 WHERE session_id = ?").arg(sets.join(QStringLiteral(", "))));
      int i = 1;
      for (const auto& [key, value] : row.items()) update.bind(i++, value);
      update.bind(i, sid);
      update.run();
    });
    return Done{};
  });
}

}  // namespace nolu

namespace nolu {

QCoro::Task<DbResult<Done>> LocalDb::upsertSessionRows(std::vector<Json> sessions) {
  std::vector<Json> rows;
  rows.reserve(sessions.size());
  for (const Json& session : sessions) {
    auto parsed = toSessionRow(session);
    if (!parsed) return readyTask(DbResult<Done>::failure(parsed.error()));
    Json row = std::move(parsed).value();
    const QString sid = jsonTextOrEmpty(jsonField(row, "session_id")).trimmed();
    if (sid.isEmpty()) continue;
    row["session_id"] = sid.toStdString();
    rows.push_back(std::move(row));
  }
  if (rows.empty()) return readyTask(DbResult<Done>::of({}));
  return withDatabase<Done>([rows = std::move(rows)](SqliteDatabase& db) {
    inTransaction(db, [&] {
      // One statement per column set (the sync writes one set for all rows);
      // columns a map lacks keep their stored values. Column names come from
      // the fixed column list, never from the data.
      for (const Json& row : rows) {
        QStringList columns;
        QStringList marks;
        QStringList sets;
        for (const auto& [key, value] : row.items()) {
          const QString column = QString::fromStdString(key);
          columns << column;
          marks << QStringLiteral("?");
          if (column != QLatin1String("session_id")) sets << column + QStringLiteral(" = excluded.") + column;
        }
        const QString conflict = sets.isEmpty() ? QStringLiteral("DO NOTHING")
                                                : QStringLiteral("DO UPDATE SET ") + sets.join(QStringLiteral(", "));
        auto upsert =
            db.prepare(QStringLiteral("INSERT INTO sessions (%1) VALUES (%2) ON CONFLICT(session_id) %3")
                           .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")), conflict));
        int i = 1;
        for (const auto& [key, value] : row.items()) upsert.bind(i++, value);
        upsert.run();
      }
    });
    return Done{};
  });
}

QCoro::Task<DbResult<Done>> LocalDb::updateSessionPeerIdentity(QString sessionId, QString peerId, QString peerNickname,
                                                               qint64 peerType) {
  const QString sid = sessionId.trimmed();
  const QString pid = peerId.trimmed();
  if (sid.isEmpty() || pid.isEmpty()) return readyTask(DbResult<Done>::of({}));
  return withDatabase<Done>([sid, pid, nick = peerNickname.trimmed(), peerType](SqliteDatabase& db) {
    auto update = db.prepare(
        QStringLiteral("UPDATE sessions SET peer_id = ?, peer_type = ?, "
                       "peer_nickname = CASE WHEN ? != '' THEN ? ELSE peer_nickname END WHERE session_id = ?"));
    update.bind(1, pid).bind(2, peerType).bind(3, nick).bind(4, nick).bind(5, sid);
    update.run();
    return Done{};
  });
}

QCoro::Task<DbResult<std::map<QString, Json>>> LocalDb::getLatestPreviewableMessagePerSession() {
  return withDatabaseOr<std::map<QString, Json>>(
      [](SqliteDatabase& db) {
        // One index probe per session on messages(session_id, created_at, msg_id).
        auto query =
            db.prepare(QStringLiteral("SELECT m.* FROM messages m WHERE m.msg_id IN ("
                                      " SELECT ("
                                      "  SELECT m2.msg_id FROM messages m2"
                                      "  WHERE m2.session_id = s.session_id AND (msg_type IS NULL OR msg_type != 4)"
                                      "  AND content NOT LIKE '%](nolu://card/%' AND content NOT LIKE 'nolu://card/%'"
                                      "  ORDER BY m2.created_at DESC, m2.msg_id COLLATE MSGID DESC LIMIT 1)"
                                      " FROM (SELECT DISTINCT session_id FROM messages) s)"));
        std::map<QString, Json> out;
        while (query.step()) {
          Json row = query.rowObject();
          const QString sid = jsonTextOrEmpty(jsonField(row, "session_id"));
          if (sid.isEmpty()) continue;
          out.insert_or_assign(sid, std::move(row));
        }
        return out;
      },
      {});
}

}  // namespace nolu

namespace nolu {

QCoro::Task<DbResult<Done>> LocalDb::upsertSessions(std::vector<SessionModel> sessions) {
  std::erase_if(sessions, [](SessionModel& s) {
    s.session_id = s.session_id.trimmed();
    return s.session_id.isEmpty();
  });
  if (sessions.empty()) return readyTask(DbResult<Done>::of({}));
  return withDatabase<Done>([sessions = std::move(sessions)](SqliteDatabase& db) {
    inTransaction(db, [&] {
      auto upsert = db.prepare(QStringLiteral(
          "INSERT INTO sessions (session_id, title, type, peer_id, peer_type, peer_nickname, peer_username, "
          "updated_at, is_pinned, is_muted, pinned_at, friend_is_pinned, friend_pinned_at, unread_count, "
          "last_message, last_message_time) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) "
          "ON CONFLICT(session_id) DO UPDATE SET title = excluded.title, type = excluded.type, "
          "peer_id = excluded.peer_id, peer_type = excluded.peer_type, peer_nickname = excluded.peer_nickname, "
          "peer_username = excluded.peer_username, updated_at = excluded.updated_at, "
          "is_pinned = excluded.is_pinned, is_muted = excluded.is_muted, pinned_at = excluded.pinned_at, "
          "friend_is_pinned = excluded.friend_is_pinned, friend_pinned_at = excluded.friend_pinned_at, "
          "unread_count = excluded.unread_count, last_message = excluded.last_message, "
          "last_message_time = excluded.last_message_time"));
      for (const SessionModel& s : sessions) {
        // Every parameter is bound again for each row.
        upsert.rewind();
        upsert.bindTextInPlace(1, s.session_id).bindTextInPlace(2, s.title).bindTextInPlace(3, s.type);
        upsert.bindTextInPlace(4, s.peer_id).bind(5, s.peer_type).bindTextInPlace(6, s.peer_nickname);
        upsert.bindTextInPlace(7, s.peer_username).bind(8, normalizeEpochMillis(s.updated_at));
        upsert.bind(9, qint64(s.is_pinned ? 1 : 0)).bind(10, qint64(s.is_muted ? 1 : 0));
        upsert.bind(11, normalizeEpochMillis(s.pinned_at)).bind(12, qint64(s.friend_is_pinned ? 1 : 0));
        upsert.bind(13, s.friend_pinned_at).bind(14, s.unread_count).bindTextInPlace(15, s.last_message);
        upsert.bind(16, normalizeEpochMillis(s.last_message_time));
        upsert.run();
      }
    });
    return Done{};
  });
}

QCoro::Task<DbResult<std::vector<QString>>> LocalDb::getSessionIds() {
  return withDatabaseOr<std::vector<QString>>(
      [](SqliteDatabase& db) {
        auto query = db.prepare(QStringLiteral("SELECT session_id FROM sessions"));
        std::vector<QString> ids;
        while (query.step()) {
          QString id = query.isNull(0) ? QString() : query.columnText(0).trimmed();
          if (!id.isEmpty()) ids.push_back(std::move(id));
        }
        return ids;
      },
      {});
}

namespace {

// The record's field of each text column (null for the others).
constexpr QString SessionModel::*kShownText[] = {
    &SessionModel::session_id,
    &SessionModel::title,
    &SessionModel::type,
    &SessionModel::peer_id,
    nullptr,
    &SessionModel::peer_nickname,
    &SessionModel::peer_username,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &SessionModel::last_message,
    nullptr,
};

// Whether UTF-8 text is ASCII and the same as a string.
bool sameAsciiText(QByteArrayView utf8, const QString& text) {
  if (utf8.size() != text.size()) return false;
  const QChar* units = text.constData();
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte >= 0x80 || units[i].unicode() != byte) return false;
  }
  return true;
}

// A text cell, or `shown` itself when it holds the same text.
QString textOrShown(const SqliteStatement& q, int c, const QString* shown) {
  if (!shown) return q.columnText(c);
  const QByteArrayView utf8 = q.columnUtf8(c);
  // An empty cell reads as an empty (not a null) string, as it always did.
  if (utf8.isEmpty()) return QString::fromUtf8(utf8);
  if (sameAsciiText(utf8, *shown)) return *shown;
  QString text = QString::fromUtf8(utf8);
  return text == *shown ? *shown : text;
}

// A `sessions` row read straight into its record (see StoredSessionRow);
// `shown`: the list's record of the session, if it has one.
StoredSessionRow readStoredSessionRow(const SqliteStatement& q, const SessionModel* shown) {
  using C = SessionListRows;
  StoredSessionRow row;
  SessionModel& s = row.cells;
  const auto text = [&](int c, QString& out) {
    switch (q.columnType(c)) {
      case SqliteRowSet::kText:
      case SqliteRowSet::kBlob:
        out = textOrShown(q, c, shown ? &(shown->*kShownText[c]) : nullptr);
        return;
      case SqliteRowSet::kNull:
        out = QString();
        return;
      default:
        row.odd.emplace_back(c, q.columnJson(c));
    }
  };
  const auto integer = [&](int c, qint64& out) {
    switch (q.columnType(c)) {
      case SqliteRowSet::kInteger:
        out = q.columnInt64(c);
        return;
      case SqliteRowSet::kNull:
        out = 0;
        return;
      default:
        row.odd.emplace_back(c, q.columnJson(c));
    }
  };
  const auto flag = [&](int c, bool& out) {
    switch (q.columnType(c)) {
      case SqliteRowSet::kInteger:
        out = q.columnInt64(c) != 0;
        return;
      case SqliteRowSet::kNull:
        out = false;
        return;
      default:
        row.odd.emplace_back(c, q.columnJson(c));
    }
  };
  text(C::kSessionId, s.session_id);
  text(C::kTitle, s.title);
  text(C::kType, s.type);
  text(C::kPeerId, s.peer_id);
  integer(C::kPeerType, s.peer_type);
  text(C::kPeerNickname, s.peer_nickname);
  text(C::kPeerUsername, s.peer_username);
  integer(C::kUpdatedAt, s.updated_at);
  flag(C::kIsPinned, s.is_pinned);
  flag(C::kIsMuted, s.is_muted);
  integer(C::kPinnedAt, s.pinned_at);
  flag(C::kFriendIsPinned, s.friend_is_pinned);
  integer(C::kFriendPinnedAt, s.friend_pinned_at);
  integer(C::kUnreadCount, s.unread_count);
  text(C::kLastMessage, s.last_message);
  integer(C::kLastMessageTime, s.last_message_time);
  return row;
}

}  // namespace

QCoro::Task<DbResult<SessionListRows>> LocalDb::getSessionListRows(QList<SessionModel> shown) {
  return withDatabaseOr<SessionListRows>(
      [shown = std::move(shown)](SqliteDatabase& db) {
        SessionListRows out;
        // Straight into records, in storage sized once: no copy of the
        // result on the way (a growing buffer of a few MB costs more than
        // the query). In the list's own order (pinned, newest activity, newer
        // pin, id), so the list has nothing left to sort.
        auto count = db.prepare(QStringLiteral("SELECT COUNT(*) FROM sessions"));
        if (count.step()) out.sessions.reserve(size_t(std::max<qint64>(0, count.columnInt64(0))));
        auto rows = db.prepare(QStringLiteral(
            "SELECT session_id, title, type, peer_id, peer_type, peer_nickname, peer_username, updated_at, "
            "is_pinned, is_muted, pinned_at, friend_is_pinned, friend_pinned_at, unread_count, last_message, "
            "last_message_time FROM sessions ORDER BY is_pinned DESC, "
            "MAX(COALESCE(updated_at, 0), COALESCE(last_message_time, 0)) DESC, "
            "CASE WHEN is_pinned THEN COALESCE(pinned_at, 0) ELSE 0 END DESC, session_id"));
        // The list's record of each row: the rows come in the list's order,
        // so it is the next one (or, past a session that went, the one after).
        qsizetype next = 0;
        while (rows.step()) {
          const SessionModel* was = nullptr;
          if (next < shown.size() && rows.columnType(SessionListRows::kSessionId) == SqliteRowSet::kText) {
            const QByteArrayView id = rows.columnUtf8(SessionListRows::kSessionId);
            for (qsizetype at = next; at < std::min(next + 2, shown.size()) && !was; ++at) {
              if (sameAsciiText(id, shown[at].session_id)) {
                was = &shown[at];
                next = at + 1;
              }
            }
          }
          out.sessions.push_back(readStoredSessionRow(rows, was));
        }
        // The same choice as getLatestPreviewableMessagePerSession, reading
        // only the columns a preview uses.
        auto previews =
            db.prepare(QStringLiteral("SELECT m.session_id, m.msg_type, m.content, m.created_at FROM messages m "
                                      "WHERE m.msg_id IN ("
                                      " SELECT ("
                                      "  SELECT m2.msg_id FROM messages m2"
                                      "  WHERE m2.session_id = s.session_id AND (msg_type IS NULL OR msg_type != 4)"
                                      "  AND content NOT LIKE '%](nolu://card/%' AND content NOT LIKE 'nolu://card/%'"
                                      "  ORDER BY m2.created_at DESC, m2.msg_id COLLATE MSGID DESC LIMIT 1)"
                                      " FROM (SELECT DISTINCT session_id FROM messages) s)"));
        out.previews = previews.readAll();
        return out;
      },
      {});
}

}  // namespace nolu
