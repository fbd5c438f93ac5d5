#include "im/streams/StreamPreview.h"

#include "im/records/ArrivalBookkeeping.h"

namespace nolu {
namespace {

// The first `limit` code points of the text (a surrogate pair is never
// split); `cut` tells whether the text had `limit` or more.
QString firstCodePoints(const QString& text, int limit, bool* cut) {
  int points = 0;
  qsizetype i = 0;
  while (i < text.size() && points < limit) {
    i += (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
    ++points;
  }
  *cut = points >= limit;
  return text.left(i);
}

void stopPreviewTimer(std::unique_ptr<Timer>& timer) {
  if (!timer) return;
  timer->stop();
  timer.release()->deleteLater();  // it may be the timer that fired
}

}  // namespace

StreamPreview::StreamPreview(Clock& clock, StreamPreviewDeps deps, QObject* parent)
    : QObject(parent), clock_(clock), deps_(std::move(deps)) {}

StreamPreview::~StreamPreview() = default;

void StreamPreview::setBumpSessionActivityTime(std::function<void(const QString&, qint64)> bump) {
  deps_.bumpSessionActivityTime = std::move(bump);
}

void StreamPreview::schedule(qint64 timeMs, bool thinking, const QString& msgId, const QString& sessionId) {
  if (msgId.isEmpty() || sessionId.isEmpty()) return;
  if (thinking) {
    drop(msgId);
    return;
  }
  if (auto it = records_.find(msgId); it != records_.end() && it->second.sessionId != sessionId) drop(msgId);
  Record& record = records_[msgId];
  if (record.sessionId.isEmpty()) record.sessionId = sessionId;
  if (record.cut) return;  // a preview stops changing once it is full
  record.createdAt = std::max(record.createdAt, timeMs);

  const QString raw = deps_.currentText ? deps_.currentText(msgId) : QString();
  // A reply that is only a card link previews as nothing, as a stored one
  // does (the chat shows it as its card; the list would show its address).
  if (isCardLinkOnly(raw)) return;
  const QString plain = (deps_.plainPreview ? deps_.plainPreview(raw) : raw).trimmed();
  if (plain.isEmpty()) return;
  bool cut = false;
  record.preview = firstCodePoints(plain, kPreviewCodePoints, &cut);
  record.cut = cut;

  if (record.cut) {
    stopPreviewTimer(record.timer);
    flush(msgId);
    return;
  }
  if (record.timer) return;
  if (!record.flushedOnce) {
    arm(msgId, record, kFirstFlushDelayMs);
    return;
  }
  const qint64 since = clock_.nowMs() - record.lastFlushAt;
  if (since >= kFlushIntervalMs) {
    flush(msgId);
  } else {
    arm(msgId, record, kFlushIntervalMs - since);
  }
}

void StreamPreview::arm(const QString& msgId, Record& record, qint64 delayMs) {
  record.timer = clock_.singleShot(delayMs, [this, msgId] { flush(msgId); });
}

void StreamPreview::flush(const QString& msgId) {
  auto it = records_.find(msgId);
  if (it == records_.end()) return;
  Record& record = it->second;
  stopPreviewTimer(record.timer);
  if (deps_.mayFlush && !deps_.mayFlush(msgId)) return;
  if (record.preview.isEmpty()) return;
  const qint64 now = clock_.nowMs();
  streamSessionOf_.insert(record.sessionId, msgId);
  streamTextAtMs_.insert(record.sessionId, now);
  liveStreamText_.insert(record.sessionId, record.preview);
  bumpVersion();
  if (!record.flushedOnce && deps_.bumpSessionActivityTime) {
    // A session moves up the list when an agent starts answering in it.
    deps_.bumpSessionActivityTime(record.sessionId, record.createdAt < 1 ? now : record.createdAt);
  }
  record.flushedOnce = true;
  record.lastFlushAt = now;
}

void StreamPreview::drop(const QString& msgId) {
  auto it = records_.find(msgId);
  if (it == records_.end()) return;
  const QString sessionId = it->second.sessionId;
  stopPreviewTimer(it->second.timer);
  records_.erase(it);
  if (streamSessionOf_.value(sessionId) == msgId) {
    streamSessionOf_.remove(sessionId);
    streamTextAtMs_.remove(sessionId);
    liveStreamText_.remove(sessionId);
    bumpVersion();
  }
}

void StreamPreview::clear() {
  for (auto& [id, record] : records_) stopPreviewTimer(record.timer);
  records_.clear();
  streamSessionOf_.clear();
  streamTextAtMs_.clear();
  const bool hadText = !liveStreamText_.isEmpty();
  liveStreamText_.clear();
  if (hadText) bumpVersion();
}

QVariantMap StreamPreview::liveStreamTextMap() const {
  QVariantMap out;
  for (auto it = liveStreamText_.cbegin(); it != liveStreamText_.cend(); ++it) out.insert(it.key(), it.value());
  return out;
}

void StreamPreview::bumpVersion() {
  ++streamVersion_;
  Q_EMIT streamVersionChanged();
}

}  // namespace nolu
