/*
 * Gathers the pieces of streamed replies per message id and shows them through a LiveTextStream.
 * Numbered pieces wait in the reorder map until their turn, others go straight to append; both end
 * in the pending buffer, which a timer pushes whole to the live text. Ending a stream removes its
 * entry and retires the live object, while finalTexts_ and finalOrder_ keep a bounded set of last
 * texts. Those two must change together, as a remembered text holds its iterator into the list.
 */
#include "im/streams/StreamingTextStore.h"

namespace nolu {
namespace {

// Scans only up to the first visible character: a growing reply is checked
// on every piece.
bool isBlankText(const QString& text) {
  for (QChar c : text) {
    if (!c.isSpace()) return false;
  }
  return true;
}

// Decides by the first visible character without parsing, so an object that has only half arrived
// already counts. Blank text is not an object.
bool looksLikeJsonObject(const QString& text) {
  for (QChar c : text) {
    if (!c.isSpace()) return c == QLatin1Char('{');
  }
  return false;
}

}  // namespace

void LiveTextStream::push(const QString& text) {
  if (closed_) return;
  // Compared before the assignment, while the old text is still there. The new text is in place
  // before either signal, so a listener that reads text() gets it.
  const bool changed = text != text_;
  text_ = text;
  Q_EMIT published(text_);
  if (changed) Q_EMIT textChanged();
}

void LiveTextStream::close() {
  if (closed_) return;
  closed_ = true;
  Q_EMIT closedChanged();
}

StreamingTextStore::StreamingTextStore(Clock& clock, Callback<QString(const QString&)> unwrapText, QObject* parent)
    : QObject(parent), clock_(clock), unwrapText_(std::move(unwrapText)) {}

StreamingTextStore::~StreamingTextStore() {
  for (auto& [id, entry] : entries_) cancelTimer(entry.flushTimer);
}

void StreamingTextStore::retire(LiveTextStream* stream) {
  if (!stream) return;
  // Closing first lets bound views see the end while the object still exists. deleteLater keeps it
  // valid until control is back in the event loop, which matters when this runs inside one of its
  // own signals.
  stream->close();
  stream->deleteLater();
}

StreamingTextStore::Entry* StreamingTextStore::entryOf(const QString& msgId) {
  auto it = entries_.find(msgId);
  return it == entries_.end() ? nullptr : &it->second;
}

const StreamingTextStore::Entry* StreamingTextStore::entryOf(const QString& msgId) const {
  auto it = entries_.find(msgId);
  return it == entries_.end() ? nullptr : &it->second;
}

StreamingTextStore::Entry& StreamingTextStore::ensureEntry(const QString& msgId) { return entries_[msgId]; }

LiveTextStream* StreamingTextStore::liveTextStream(const QString& msgId) {
  // Asking creates the entry too, so a view can bind before the first piece arrives.
  Entry& entry = ensureEntry(msgId);
  if (!entry.live) entry.live = new LiveTextStream(this);
  return entry.live;
}

void StreamingTextStore::applyStreamDelta(const QString& msgId, const QString& piece, std::optional<qint64> chunkSeq) {
  if (piece.isEmpty()) return;
  if (chunkSeq && *chunkSeq > 0) {
    applyOrderedDelta(msgId, *chunkSeq, piece);
  } else {
    append(msgId, piece);
  }
}

void StreamingTextStore::applyOrderedDelta(const QString& msgId, qint64 chunkSeq, const QString& piece) {
  Entry& entry = ensureEntry(msgId);
  // Numbering starts at 1. With 1 applied, piece 3 waits; piece 2 then releases both and the next
  // number becomes 4.
  if (!entry.nextSeq) entry.nextSeq = 1;
  if (chunkSeq < *entry.nextSeq) return;   // a repeat of an applied piece
  entry.reorder.emplace(chunkSeq, piece);  // the first copy of a number stays
  drainOrdered(msgId);
}

void StreamingTextStore::drainOrdered(const QString& msgId) {
  Entry* entry = entryOf(msgId);
  if (!entry || entry->reorder.empty()) return;
  qint64 current = entry->nextSeq ? *entry->nextSeq : entry->reorder.begin()->first;
  while (entry) {
    auto it = entry->reorder.find(current);
    if (it == entry->reorder.end()) break;
    // The piece leaves the map before append, because append emits a signal whose listener may
    // drop the entry and the iterator with it.
    const QString piece = std::move(it->second);
    entry->reorder.erase(it);
    append(msgId, piece);
    ++current;
    // A listener of the appended text may have ended the stream meanwhile.
    entry = entryOf(msgId);
  }
  if (entry) entry->nextSeq = current;
}

void StreamingTextStore::append(const QString& msgId, const QString& piece) {
  LiveTextStream* live = liveTextStream(msgId);
  Entry& entry = ensureEntry(msgId);
  // A new buffer continues from what the stream already shows (seeded or re-keyed).
  if (!entry.pending) entry.pending = live->text();
  entry.pending->append(piece);

  // The remembered text of a streaming message is its buffer, read when
  // needed; copying the whole text on every piece would make a long reply
  // quadratic.
  const QString& text = *entry.pending;
  // Only text that starts like an object pays for unwrapping. An object whose display text is
  // still blank is not remembered yet.
  const bool blank = looksLikeJsonObject(text) ? isBlankText(unwrapText_(text)) : isBlankText(text);
  if (!msgId.isEmpty() && !blank) {
    // Removing the old record first moves the id to the newest end and keeps it from standing in
    // the list twice.
    forgetRemembered(msgId);
    finalOrder_.push_back(msgId);
    finalTexts_[msgId] = Remembered{std::nullopt, std::prev(finalOrder_.end())};
    // The id just written is at the back, so the 257th message pushes out the one written longest
    // ago, not itself.
    while (int(finalTexts_.size()) > kFinalTextCap) {
      finalTexts_.erase(finalOrder_.front());
      finalOrder_.pop_front();
    }
  }

  // A running timer is left alone: pieces at 0, 30 and 70 ms share the push at 80 ms. Restarting
  // it per piece would hold back a fast stream until it paused.
  if (!entry.flushTimer) {
    entry.flushTimer = clock_.singleShot(kPublishIntervalMs, [this, msgId] { publish(msgId); });
  }
  // Comes last because a listener may end the stream, after which the entry reference is no longer
  // valid.
  Q_EMIT textAppended(msgId);
}

void StreamingTextStore::publish(const QString& msgId) {
  Entry* entry = entryOf(msgId);
  if (!entry) return;
  // append arms a timer only when this slot is empty, so it is cleared here for the next round.
  cancelTimer(entry->flushTimer);
  if (entry->live && entry->pending) entry->live->push(*entry->pending);
}

void StreamingTextStore::remember(const QString& msgId, const QString& text) {
  if (msgId.isEmpty()) return;
  // The blank check looks at the display text, but the text is stored as it came. A blank one
  // returns before the old record is removed, so an earlier text stays readable.
  const QString shown = looksLikeJsonObject(text) ? unwrapText_(text) : text;
  if (isBlankText(shown)) return;
  forgetRemembered(msgId);
  finalOrder_.push_back(msgId);
  finalTexts_[msgId] = Remembered{text, std::prev(finalOrder_.end())};
  while (int(finalTexts_.size()) > kFinalTextCap) {
    finalTexts_.erase(finalOrder_.front());
    finalOrder_.pop_front();
  }
}

void StreamingTextStore::forgetRemembered(const QString& msgId) {
  auto it = finalTexts_.find(msgId);
  if (it == finalTexts_.end()) return;
  // The list node goes first, while the map entry that holds its iterator still exists.
  finalOrder_.erase(it->second.order);
  finalTexts_.erase(it);
}

QString StreamingTextStore::currentText(const QString& msgId) const {
  if (msgId.isEmpty()) return {};
  const Entry* entry = entryOf(msgId);
  if (!entry) return {};
  if (entry->pending && !entry->pending->isEmpty()) return *entry->pending;
  if (entry->live) return entry->live->text();
  return {};
}

QString StreamingTextStore::lastStreamText(const QString& msgId) const {
  const QString current = currentText(msgId);
  if (!current.isEmpty()) return current;
  auto it = finalTexts_.find(msgId);
  if (it == finalTexts_.end()) return {};
  if (it->second.text) return *it->second.text;
  const Entry* entry = entryOf(msgId);
  return entry && entry->pending ? *entry->pending : QString();
}

bool StreamingTextStore::hasPendingState(const QString& msgId) const {
  const Entry* entry = entryOf(msgId);
  // A live object alone does not count, since a view may have created it for a message with
  // nothing streaming.
  return entry && (entry->pending || entry->flushTimer || !entry->reorder.empty());
}

void StreamingTextStore::rekey(const QString& tempId, const QString& finalId) {
  if (tempId.isEmpty() || finalId.isEmpty() || tempId == finalId) return;

  Entry old;
  // Taking the entry out ends the stream under tempId before any signal is sent. Its timer is
  // cancelled because the callback is bound to that old id.
  if (auto node = entries_.extract(tempId)) old = std::move(node.mapped());
  cancelTimer(old.flushTimer);
  QString oldRemembered;
  if (auto it = finalTexts_.find(tempId); it != finalTexts_.end()) {
    oldRemembered = it->second.text ? *it->second.text : old.pending.value_or(QString());
    forgetRemembered(tempId);
  }

  QString carried;
  if (old.pending) {
    carried = *old.pending;
  } else if (old.live) {
    carried = old.live->text();
  }

  LiveTextStream* live = liveTextStream(finalId);
  // Shown at once, without waiting for a timer. If finalId has no buffer yet, the next append
  // starts from this text: "Hel" carried over and then "lo" gives "Hello".
  if (!carried.isEmpty() && carried != live->text()) live->push(carried);
  remember(finalId, carried.isEmpty() ? oldRemembered : carried);

  Entry& target = ensureEntry(finalId);
  if (!old.reorder.empty()) {
    for (auto& [seq, piece] : old.reorder) target.reorder.emplace(seq, std::move(piece));
    drainOrdered(finalId);
  }
  if (old.nextSeq && *old.nextSeq > 0 && (!target.nextSeq || *target.nextSeq < *old.nextSeq)) {
    target.nextSeq = old.nextSeq;
  }
  // Views bound to the old object see it close; the stream goes on in the live text of finalId.
  if (old.live && old.live != live) retire(old.live);
}

void StreamingTextStore::finish(const QString& msgId, const QString& finalText) {
  QString resolved = finalText;
  QPointer<LiveTextStream> live;
  Entry* entry = entryOf(msgId);
  // Falls back to the buffer, then the live text, then the remembered one, so a repeated finish
  // with an empty text keeps what was known.
  if (resolved.isEmpty()) {
    if (entry && entry->pending) {
      resolved = *entry->pending;
    } else if (entry && entry->live) {
      resolved = entry->live->text();
    } else if (auto it = finalTexts_.find(msgId); it != finalTexts_.end()) {
      resolved = it->second.text.value_or(QString());
    }
  }
  if (entry) {
    // Kept in a QPointer because the entry is erased before the live text signals; a listener then
    // finds the stream already ended, and a deletion meanwhile reads as null.
    live = entry->live;
    cancelTimer(entry->flushTimer);
    entries_.erase(msgId);
  }
  // A remembered entry that followed the buffer must not outlive it.
  if (auto it = finalTexts_.find(msgId); it != finalTexts_.end() && !it->second.text) forgetRemembered(msgId);
  remember(msgId, resolved);
  if (live) {
    live->push(finalText);
    retire(live);
  }
}

void StreamingTextStore::forget(const QString& msgId) {
  if (Entry* entry = entryOf(msgId)) {
    cancelTimer(entry->flushTimer);
    // Copied out before the erase. It is null when only out-of-order pieces had arrived, which
    // retire accepts.
    LiveTextStream* live = entry->live;
    entries_.erase(msgId);
    retire(live);
  }
  forgetRemembered(msgId);
}

void StreamingTextStore::resetForSignOut() {
  for (auto& [id, entry] : entries_) {
    cancelTimer(entry.flushTimer);
    retire(entry.live);
  }
  entries_.clear();
  finalTexts_.clear();
  finalOrder_.clear();
}

std::optional<qint64> StreamingTextStore::nextChunkSeq(const QString& msgId) const {
  const Entry* entry = entryOf(msgId);
  // None stands both for an unknown message and for a stream that has had no numbered piece.
  return entry ? entry->nextSeq : std::nullopt;
}

int StreamingTextStore::waitingPieceCount(const QString& msgId) const {
  const Entry* entry = entryOf(msgId);
  return entry ? int(entry->reorder.size()) : 0;
}

bool StreamingTextStore::hasRememberedText(const QString& msgId) const { return finalTexts_.count(msgId) > 0; }

bool StreamingTextStore::hasFlushPending(const QString& msgId) const {
  const Entry* entry = entryOf(msgId);
  return entry && entry->flushTimer;
}

}  // namespace nolu
