#pragma once

#include <QHash>
#include <QString>
#include <atomic>
#include <cstddef>
#include <deque>
#include <utility>

namespace nolu {

// Which messages were edited or revoked in the store after a given moment,
// and which sessions had their history deleted.
// A server history page answers a request sent at some moment; an edit or a
// revoke written locally after that moment is newer than the page's copy,
// and the page must not undo it. The schema keeps no edit time and a
// revoke deletes the row, so the store remembers this itself, in memory.
//
// Stamps are taken on the calling thread when a write is queued: the store
// runs writes in the order they were queued, so a stamp larger than a mark
// taken earlier means a write queued after it. The worker notes each write
// once it has run, and the history merge (also on the worker) asks.
class LocalEditJournal {
 public:
  // Enough for every edit and revoke that can land while one page is on its
  // way; a request older than the oldest forgotten one is not vouched for.
  static constexpr std::size_t kRemembered = 4096;

  // Any thread: the stamp of a write being queued, and the current moment.
  quint64 stamp() { return ++last_; }
  quint64 mark() const { return last_.load(); }

  // Worker only.
  void note(const QString& msgId, quint64 stamp) { noteKey(QStringLiteral("m:"), msgId, stamp); }
  // The message was revoked (or otherwise removed) here: a late write of its
  // send or of the server's copy must not bring the row back.
  void noteRemoved(const QString& msgId, quint64 stamp) { noteKey(QStringLiteral("r:"), msgId, stamp); }
  bool wasRemoved(const QString& msgId) const { return latest_.contains(QStringLiteral("r:") + msgId.trimmed()); }
  // The session's history was deleted here.
  void noteSessionCleared(const QString& sessionId, quint64 stamp) { noteKey(QStringLiteral("s:"), sessionId, stamp); }
  // Whether a write queued after `mark` edited or revoked the message.
  bool changedAfter(const QString& msgId, quint64 mark) const { return after(QStringLiteral("m:"), msgId, mark); }
  // Whether a delete queued after `mark` cleared the session's history.
  bool sessionClearedAfter(const QString& sessionId, quint64 mark) const {
    return after(QStringLiteral("s:"), sessionId, mark);
  }
  // Whether every write queued after `mark` is still remembered.
  bool remembersSince(quint64 mark) const { return mark >= forgottenUpTo_; }

 private:
  void noteKey(const QString& kind, const QString& id, quint64 stamp);
  bool after(const QString& kind, const QString& id, quint64 mark) const;

  std::atomic<quint64> last_{0};
  QHash<QString, quint64> latest_;                 // "m:" msg id or "s:" session id
  std::deque<std::pair<QString, quint64>> noted_;  // oldest first
  quint64 forgottenUpTo_ = 0;
};

}  // namespace nolu
