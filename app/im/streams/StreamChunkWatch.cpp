/*
 * Records the chunk numbers of each stream and, while the stream stays known, asks for a pull from
 * a chain of one-shot timers. A new number arms a check unless one is pending; the check asks for
 * the pull and arms its successor until the count reaches the limit. The state sits in four maps
 * under the message id, which clearing and rekeying handle together.
 */
#include "im/streams/StreamChunkWatch.h"

namespace nolu {
namespace {

void cancel(std::unique_ptr<Timer> timer) {
  if (!timer) return;
  timer->stop();
  timer.release()->deleteLater();  // it may be the timer that fired
}

}  // namespace

StreamChunkWatch::~StreamChunkWatch() = default;

void StreamChunkWatch::note(qint64 chunkSeq, const QString& msgId) {
  if (msgId.isEmpty() || chunkSeq < 1) return;
  QSet<qint64>& seen = runChunkSeen_[msgId];
  if (seen.contains(chunkSeq)) return;
  seen.insert(chunkSeq);
  // The search resumes at the stored gap: with 1 and 2 seen it is 3, a 5 leaves it there, and 3
  // then 4 carry it to 6.
  qint64 next = runChunkSeq_.value(msgId, 1);
  while (seen.contains(next)) ++next;
  runChunkSeq_.insert(msgId, next);
  arm(msgId);
}

void StreamChunkWatch::arm(const QString& msgId) {
  // Later chunks don't postpone a pending check. The count outlives the timers, so after three
  // checks new numbers arm nothing until it is removed.
  if (runChunkTimers_.count(msgId) > 0 || runChunkCheckCount_.value(msgId) >= kMaxChecks) return;
  runChunkTimers_[msgId] = clock_.singleShot(kCheckDelayMs, [this, msgId] { check(msgId); });
}

void StreamChunkWatch::check(const QString& msgId) {
  // The entry must go first, since arm() does nothing while one exists.
  if (auto it = runChunkTimers_.find(msgId); it != runChunkTimers_.end()) {
    cancel(std::move(it->second));
    runChunkTimers_.erase(it);
  }
  const bool known = deps_.isKnownStream && deps_.isKnownStream(msgId);
  if (!known) {
    clear(msgId);
    return;
  }
  if (runChunkSeen_.value(msgId).isEmpty()) {
    runChunkCheckCount_.remove(msgId);
    return;
  }
  runChunkCheckCount_[msgId] += 1;
  if (deps_.requestPullSync) deps_.requestPullSync();
  if (deps_.isKnownStream(msgId)) arm(msgId);
}

void StreamChunkWatch::rekey(const QString& oldId, const QString& newId) {
  if (oldId.isEmpty() || newId.isEmpty() || oldId == newId) return;
  const bool armed = runChunkTimers_.count(oldId) > 0;
  if (runChunkSeq_.contains(oldId)) runChunkSeq_.insert(newId, runChunkSeq_.take(oldId));
  if (runChunkSeen_.contains(oldId)) runChunkSeen_[newId].unite(runChunkSeen_.take(oldId));
  if (runChunkCheckCount_.contains(oldId)) runChunkCheckCount_.insert(newId, runChunkCheckCount_.take(oldId));
  if (auto it = runChunkTimers_.find(oldId); it != runChunkTimers_.end()) {
    cancel(std::move(it->second));
    runChunkTimers_.erase(it);
  }
  // The old timer's callback holds the old id, so a new one starts with the full delay.
  if (armed) arm(newId);
}

void StreamChunkWatch::clear(const QString& msgId) {
  const QString id = msgId.trimmed();
  if (id.isEmpty()) return;
  runChunkSeq_.remove(id);
  runChunkSeen_.remove(id);
  runChunkCheckCount_.remove(id);
  if (auto it = runChunkTimers_.find(id); it != runChunkTimers_.end()) {
    cancel(std::move(it->second));
    runChunkTimers_.erase(it);
  }
}

void StreamChunkWatch::clearAll() {
  runChunkSeq_.clear();
  runChunkSeen_.clear();
  runChunkCheckCount_.clear();
  for (auto& [id, timer] : runChunkTimers_) cancel(std::move(timer));
  runChunkTimers_.clear();
}

}  // namespace nolu
