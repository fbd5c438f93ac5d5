/*
 * Writes a session's mute flag to the local database and then to the in-memory list. Both steps
 * use the trimmed session id, and a blank id writes no row. The list entry is replaced only after
 * the write has been awaited.
 */
#include "chat/menu/SessionMuteStore.h"

#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"
#include "im/store/Sqlite.h"

#include <QPointer>

namespace nolu {

namespace {

// Builds the store action (not a coroutine: see the GCC 12 note on lambdas).
QCoro::Task<DbResult<Done>> sessionMuteWrite(LocalDb& db, QString sid, bool muted, qint64 nowMs) {
  // The values are captured by copy because the action may run after this function has returned.
  return db.withDatabase<Done>([sid, muted, nowMs](SqliteDatabase& database) {
    SqliteTransaction tx(database);
    auto found = database.prepare(QStringLiteral("SELECT session_id FROM sessions WHERE session_id = ? LIMIT 1"));
    found.bind(1, sid);
    const bool exists = found.step();
    found.reset();
    // An update touches is_muted alone, so a stored row keeps its title, type and unread count;
    // the insert has to fill the other columns with placeholders, with nowMs as updated_at.
    if (exists) {
      auto update = database.prepare(QStringLiteral("UPDATE sessions SET is_muted = ? WHERE session_id = ?"));
      update.bind(1, qint64(muted ? 1 : 0)).bind(2, sid).run();
    } else {
      auto insert = database.prepare(QStringLiteral(
          "INSERT OR IGNORE INTO sessions (session_id, title, type, peer_id, peer_nickname, peer_username, peer_type, "
          "updated_at, is_pinned, is_muted, pinned_at, unread_count) VALUES (?, '', 'private', '', '', '', 0, ?, 0, ?, "
          "0, 0)"));
      insert.bind(1, sid).bind(2, nowMs).bind(3, qint64(muted ? 1 : 0)).run();
    }
    tx.commit();
    return Done{};
  });
}

}  // namespace

QCoro::Task<> saveSessionMuted(LocalDb& db, QString sessionId, bool muted, qint64 nowMs) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return;
  auto task = sessionMuteWrite(db, sid, muted, nowMs);
  co_await std::move(task);
}

QCoro::Task<> applySessionMuted(LocalDb& db, SessionList* list, QString sessionId, bool muted, qint64 nowMs) {
  // The list may be destroyed during the write, which turns this pointer null. A null list is
  // accepted too: the row is still written.
  QPointer<SessionList> guard(list);
  co_await saveSessionMuted(db, sessionId, muted, nowMs);
  if (!guard) co_return;
  if (const auto s = guard->findSession(sessionId.trimmed())) guard->replaceSession(s->copyWith({.is_muted = muted}));
}

}  // namespace nolu
