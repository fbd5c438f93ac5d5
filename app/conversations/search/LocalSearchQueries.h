#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace nolu {

class LocalDb;

// A stored session that matched: text columns, empty when null; type
// "private" when empty.
struct SessionHit {
  QString session_id;
  QString title;
  QString type;
  QString peer_nickname;
  QString peer_username;
  QString last_message;
  bool operator==(const SessionHit&) const = default;
};

// A stored message that matched: where it is, who sent it and when (its row
// names the sender and opens the chat at it).
struct MessageHit {
  QString session_id;
  QString content;
  QString msg_id;
  qint64 created_at = 0;
  QString sender_id;
  qint64 sender_type = 0;
  bool operator==(const MessageHit&) const = default;
};

struct LocalSearchResults {
  QList<SessionHit> sessions;
  QList<MessageHit> messages;
  bool isEmpty() const { return sessions.isEmpty() && messages.isEmpty(); }
};

inline constexpr int kLocalSearchRowLimit = 200;
// Bounds on what a search may ask of the store: every keyword costs a LIKE
// over every row (four for sessions).
inline constexpr int kMaxSearchKeywords = 8;
inline constexpr int kMaxSearchKeywordLength = 64;

// Trimmed, blanks dropped, later case-insensitive repeats dropped (the first
// spelling stays), at most kMaxSearchKeywords, each cut to
// kMaxSearchKeywordLength characters (never inside a surrogate pair).
QStringList normalizeSearchKeywords(const QStringList& keywords);
// A keyword as a LIKE pattern that matches it literally anywhere in a text
// ("%" and "_" are escaped with "\", the pattern's ESCAPE character).
QString containsLikePattern(const QString& keyword);

// Sessions by updated_at, newest first; messages (never of type 4) by
// created_at, newest first; at most 200 each. A closed store gives none.
QCoro::Task<QList<SessionHit>> searchSessionHits(LocalDb& db, QStringList keywords);
QCoro::Task<QList<MessageHit>> searchMessageHits(LocalDb& db, QStringList keywords);
// Both queries, started together.
QCoro::Task<LocalSearchResults> searchLocalStore(LocalDb& db, QStringList keywords);

// The SQL of the message query for n keywords (the benchmark runs the same
// text through sqlite3 itself).
QString messageHitsSql(int keywordCount);
QString sessionHitsSql(int keywordCount);

}  // namespace nolu
