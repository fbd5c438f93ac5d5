/*
 * Turns a keyword list into two LIKE queries over the local database and reads the rows back as
 * session and message hits. The keywords are normalized first; their count then shapes the SQL
 * text, while their escaped patterns are bound as parameters, so keyword text never becomes part
 * of the SQL. An empty normalized list ends a search before any SQL is built. A store result
 * without a value comes out as an empty list, so callers cannot tell a failure from no match.
 */
#include "conversations/search/LocalSearchQueries.h"

#include "im/store/LocalDb.h"
#include "im/store/Sqlite.h"

#include <QSet>

namespace nolu {
namespace {

// The limit counts code points while size() counts UTF-16 units. Units are never fewer than
// points, so a keyword of at most 64 units fits without counting; 70 emoji of two units each are
// cut to 64 points, which is 128 units.
QString searchCutKeyword(const QString& keyword) {
  if (keyword.size() <= kMaxSearchKeywordLength) return keyword;
  // Count code points; stop before the first one that does not fit.
  int units = 0;
  int points = 0;
  while (units < keyword.size() && points < kMaxSearchKeywordLength) {
    // The bounds test comes before at(units + 1), so a high surrogate at the very end is not read
    // past; an unpaired surrogate counts as one point.
    units +=
        (keyword.at(units).isHighSurrogate() && units + 1 < keyword.size() && keyword.at(units + 1).isLowSurrogate())
            ? 2
            : 1;
    ++points;
  }
  return keyword.left(units);
}

QString searchText(const SqliteStatement& q, int column) { return q.isNull(column) ? QString() : q.columnText(column); }

}  // namespace

QStringList normalizeSearchKeywords(const QStringList& keywords) {
  QStringList out;
  QSet<QString> seen;
  for (const QString& raw : keywords) {
    // Trimmed again because the cut can end on a space: 63 letters, a space and more text are cut
    // to 64 characters, then trimmed to 63.
    const QString keyword = searchCutKeyword(raw.trimmed()).trimmed();
    if (keyword.isEmpty()) continue;
    const QString folded = keyword.toCaseFolded();
    // Compared after the cut, so two long keywords that share their first 64 characters count as
    // repeats.
    if (seen.contains(folded)) continue;
    seen.insert(folded);
    out.append(keyword);
    // Only kept keywords count towards the limit; blanks and repeats take no place.
    if (out.size() == kMaxSearchKeywords) break;
  }
  return out;
}

QString containsLikePattern(const QString& keyword) {
  QString literal = keyword;
  // The backslash goes first, or the ones added for "%" and "_" would be doubled. The keyword 50%
  // ends up as %50\%%.
  literal.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  literal.replace(QLatin1Char('%'), QStringLiteral("\\%"));
  literal.replace(QLatin1Char('_'), QStringLiteral("\\_"));
  return QLatin1Char('%') + literal + QLatin1Char('%');
}

// Needs at least one keyword: zero would leave an empty WHERE group, which SQLite rejects. The
// brackets around the OR tests make the type condition apply to every keyword.
QString messageHitsSql(int keywordCount) {
  QStringList tests;
  for (int i = 0; i < keywordCount; ++i) tests << QStringLiteral("content LIKE ? ESCAPE '\\'");
  // The IS NULL test keeps rows without a type, since NULL != 4 is not true in SQL.
  return QStringLiteral(
             "SELECT msg_id, session_id, content, created_at, sender_id, sender_type FROM messages WHERE (") +
         tests.join(QStringLiteral(" OR ")) +
         QStringLiteral(") AND (msg_type IS NULL OR msg_type != 4) ORDER BY created_at DESC LIMIT %1")
             .arg(kLocalSearchRowLimit);
}

namespace {

// Not coroutines: they build the store action and hand back the queued task
// (a capturing lambda handed to a coroutine is not safe with GCC 12).
QCoro::Task<DbResult<QList<SessionHit>>> sessionHitsQuery(LocalDb& db, QStringList words) {
  // The lambda holds its own copy of the words, as the action may run after this function has
  // returned.
  return db.withDatabaseOr<QList<SessionHit>>(
      [words](SqliteDatabase& database) {
        auto q = database.prepare(sessionHitsSql(int(words.size())));
        for (int i = 0; i < words.size(); ++i) q.bind(i + 1, containsLikePattern(words.at(i)));
        QList<SessionHit> hits;
        while (q.step()) {
          SessionHit h{searchText(q, 0), searchText(q, 1), searchText(q, 2),
                       searchText(q, 3), searchText(q, 4), searchText(q, 5)};
          if (h.type.isEmpty()) h.type = QStringLiteral("private");
          hits.append(std::move(h));
        }
        return hits;
      },
      {});
}

QCoro::Task<DbResult<QList<MessageHit>>> messageHitsQuery(LocalDb& db, QStringList words) {
  return db.withDatabaseOr<QList<MessageHit>>(
      [words](SqliteDatabase& database) {
        auto q = database.prepare(messageHitsSql(int(words.size())));
        for (int i = 0; i < words.size(); ++i) q.bind(i + 1, containsLikePattern(words.at(i)));
        QList<MessageHit> hits;
        // The fields are not in SELECT order: msg_id is column 0 but the third field. A change to
        // the column list must be matched here.
        while (q.step())
          hits.append(MessageHit{searchText(q, 1), searchText(q, 2), searchText(q, 0),
                                 q.isNull(3) ? 0 : q.columnInt64(3), searchText(q, 4),
                                 q.isNull(5) ? 0 : q.columnInt64(5)});
        return hits;
      },
      {});
}

}  // namespace

QString sessionHitsSql(int keywordCount) {
  QStringList groups;
  for (int i = 0; i < keywordCount; ++i) {
    // The numbered parameter is used by all four columns, so each keyword is bound once: the first
    // gives "title LIKE ?1 ESCAPE '\' OR peer_nickname LIKE ?1 ...".
    const QString p = QStringLiteral("?%1 ESCAPE '\\'").arg(i + 1);
    groups << QStringLiteral(
                  "(title LIKE %1 OR peer_nickname LIKE %1 OR peer_username LIKE %1 OR last_message LIKE %1)")
                  .arg(p);
  }
  return QStringLiteral(
             "SELECT session_id, title, type, peer_nickname, peer_username, last_message FROM sessions WHERE ") +
         groups.join(QStringLiteral(" OR ")) +
         QStringLiteral(" ORDER BY updated_at DESC LIMIT %1").arg(kLocalSearchRowLimit);
}

QCoro::Task<QList<SessionHit>> searchSessionHits(LocalDb& db, QStringList keywords) {
  const QStringList words = normalizeSearchKeywords(keywords);
  if (words.isEmpty()) co_return QList<SessionHit>{};
  auto task = sessionHitsQuery(db, words);
  auto result = co_await std::move(task);
  co_return result.hasValue() ? std::move(result).value() : QList<SessionHit>{};
}

QCoro::Task<QList<MessageHit>> searchMessageHits(LocalDb& db, QStringList keywords) {
  const QStringList words = normalizeSearchKeywords(keywords);
  if (words.isEmpty()) co_return QList<MessageHit>{};
  auto task = messageHitsQuery(db, words);
  auto result = co_await std::move(task);
  co_return result.hasValue() ? std::move(result).value() : QList<MessageHit>{};
}

// The keywords are copied into the coroutine but db is held by reference, so the store must
// outlive the task.
QCoro::Task<LocalSearchResults> searchLocalStore(LocalDb& db, QStringList keywords) {
  // Both enter the store's serial queue now; the second runs right after the first.
  auto sessions = searchSessionHits(db, keywords);
  auto messages = searchMessageHits(db, keywords);
  LocalSearchResults out;
  out.sessions = co_await std::move(sessions);
  out.messages = co_await std::move(messages);
  co_return out;
}

}  // namespace nolu
