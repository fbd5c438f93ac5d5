/*
 * Keeps the entries as small records sorted by key, each pointing to its key, URL and file name
 * stored back to back in one byte buffer. Lookups are binary searches that compare views into that
 * buffer, so they copy no strings. Inserting appends text and erasing only counts the old text as
 * unused; insert is also where the buffer gets compacted. Positions hold only until the next
 * insert or erase, and views only until the text next changes.
 */
#include "core/media/MediaIndex.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace nolu {

namespace {

// The text is written afresh once its unused part is larger than this and
// than its live part.
constexpr qsizetype kMinUnusedToCompact = 4096;

// A copy of the parts: they may be views into the text the append moves.
QString joined(QAnyStringView key, QAnyStringView url, QAnyStringView file) {
  QString out;
  out.reserve(key.size() + url.size() + file.size());
  out.append(key.toString()).append(url.toString()).append(file.toString());
  return out;
}

}  // namespace

void MediaIndex::reserve(int entries) {
  if (entries > 0) records_.reserve(std::size_t(entries));
}

// `from` and `size` count characters while r.at counts bytes, so the wide case casts before it
// adds: a wide record at byte 10 read from character 3 starts at byte 16.
QAnyStringView MediaIndex::partOf(const Record& r, qsizetype from, qsizetype size) const {
  if (!r.wide) return QLatin1StringView(text_.constData() + r.at + from, size);
  return QStringView(reinterpret_cast<const char16_t*>(text_.constData() + r.at) + from, size);
}

std::size_t MediaIndex::lowerBound(QStringView key) const {
  const auto it = std::lower_bound(records_.begin(), records_.end(), key, [this](const Record& r, QStringView k) {
    // Works across both widths, so Latin-1 and UTF-16 records share one order. Insert and find
    // must both use it.
    return QAnyStringView::compare(keyOf(r), k) < 0;
  });
  return std::size_t(it - records_.begin());
}

int MediaIndex::find(QStringView key) const {
  const std::size_t at = lowerBound(key);
  return at < records_.size() && keyOf(records_[at]) == key ? int(at) : -1;
}

QAnyStringView MediaIndex::key(int at) const { return keyOf(records_[std::size_t(at)]); }

QAnyStringView MediaIndex::url(int at) const {
  const Record& r = records_[std::size_t(at)];
  return partOf(r, r.keySize, r.urlSize);
}

QAnyStringView MediaIndex::file(int at) const {
  const Record& r = records_[std::size_t(at)];
  // Widened first, as the two sizes added in 32 bits could wrap.
  return partOf(r, qsizetype(r.keySize) + r.urlSize, r.fileSize);
}

// Copies the strings, so the result outlives later changes to the index.
MediaIndex::Entry MediaIndex::entry(int at) const {
  return {key(at).toString(), url(at).toString(), file(at).toString(), lastUsedMs(at)};
}

bool MediaIndex::insert(QStringView key, QStringView url, QStringView file, qint64 lastUsedMs) {
  constexpr qsizetype kMaxShort = std::numeric_limits<quint16>::max();
  constexpr qsizetype kMaxText = std::numeric_limits<quint32>::max();
  // Sizes are stored in 16 bits for the key and file name, so 65535 characters is the longest
  // either can be.
  if (key.size() > kMaxShort || file.size() > kMaxShort) return false;
  // One character outside Latin-1 in any part makes the whole entry wide.
  const bool wide = !QtPrivate::isLatin1(key) || !QtPrivate::isLatin1(url) || !QtPrivate::isLatin1(file);
  // At most one byte to bring a wide entry to an even place.
  const qsizetype added = (key.size() + url.size() + file.size()) * (wide ? 2 : 1) + (wide ? 1 : 0);
  // Offsets are 32-bit. Only live text is counted, since unused text can be reclaimed, and the
  // refusal comes before anything is changed.
  if (url.size() > kMaxText || text_.size() - unusedText_ + added > kMaxText) return false;
  const std::size_t at = lowerBound(key);
  const bool replaces = at < records_.size() && keyOf(records_[at]) == key;
  if (replaces) {
    const Record& old = records_[at];
    // Counted before the compaction test, so the text being replaced can itself tip the balance.
    unusedText_ += (qsizetype(old.keySize) + old.urlSize + old.fileSize) * (old.wide ? 2 : 1);
  }
  // Written afresh before the append, so that the new part's place is final
  // (its parts may be views into the text itself: copied first).
  if (text_.size() + added > kMaxText || (unusedText_ > kMinUnusedToCompact && unusedText_ > text_.size() / 2)) {
    // With 10000 bytes of text, 5000 unused are tolerated and 5001 lead here.
    const QString parts = joined(key, url, file);
    // Dropped first so that compaction does not carry its text along; the nested call then looks
    // up the position again and adds the entry as new.
    if (replaces) records_.erase(records_.begin() + std::ptrdiff_t(at));
    compactText();
    return insert(QStringView(parts).first(key.size()), QStringView(parts).mid(key.size(), url.size()),
                  QStringView(parts).last(file.size()), lastUsedMs);
  }
  // UTF-16 is read in place and needs an even offset: at size 7 a zero byte is added and the entry
  // starts at 8. No record covers that byte, so it counts as unused.
  if (wide && text_.size() % 2) {
    text_.append('\0');
    ++unusedText_;
  }
  Record r;
  r.lastUsedMs = lastUsedMs;
  r.at = quint32(text_.size());
  r.keySize = quint16(key.size());
  r.urlSize = quint32(url.size());
  r.fileSize = quint16(file.size());
  r.wide = wide;
  if (wide) {
    const QString parts = joined(key, url, file);
    text_.append(reinterpret_cast<const char*>(parts.utf16()), parts.size() * qsizetype(sizeof(char16_t)));
  } else {
    const qsizetype from = text_.size();
    text_.resize(from + key.size() + url.size() + file.size());
    char* out = text_.data() + from;
    // The isLatin1 tests above have shown that each character fits one byte, so the cast loses
    // nothing.
    for (QStringView part : {key, url, file})
      for (QChar c : part) *out++ = char(c.unicode());
  }
  // The key is the same, so overwriting the record in place keeps the order.
  if (replaces)
    records_[at] = r;
  else
    records_.insert(records_.begin() + std::ptrdiff_t(at), r);
  return true;
}

void MediaIndex::erase(int at) {
  const Record& r = records_[std::size_t(at)];
  // Read through `r` before the record is removed, as the reference then no longer names this
  // entry.
  unusedText_ += (qsizetype(r.keySize) + r.urlSize + r.fileSize) * (r.wide ? 2 : 1);
  records_.erase(records_.begin() + at);
  // With no records left all the text is unused, so it is dropped at once instead of waiting for
  // an insert.
  if (records_.empty()) {
    text_.clear();
    unusedText_ = 0;
  }
}

void MediaIndex::clear() {
  records_.clear();
  text_ = QByteArray();
  unusedText_ = 0;
}

void MediaIndex::compactText() {
  // An upper bound for the reservation: it allows a padding byte for each wide entry, needed or
  // not.
  qsizetype live = 0;
  for (const Record& r : records_)
    live += (qsizetype(r.keySize) + r.urlSize + r.fileSize) * (r.wide ? 2 : 1) + (r.wide ? 1 : 0);
  QByteArray text;
  text.reserve(live);
  for (Record& r : records_) {
    if (r.wide && text.size() % 2) text.append('\0');
    const qsizetype size = (qsizetype(r.keySize) + r.urlSize + r.fileSize) * (r.wide ? 2 : 1);
    const quint32 at = quint32(text.size());
    // Copies from the old buffer by the old offset, so r.at may change only afterwards.
    text.append(text_.constData() + r.at, size);
    r.at = at;
  }
  text_ = std::move(text);
  // The bytes that keep wide entries at even places count as unused.
  unusedText_ = 0;
  // What remains is the padding: a 5-byte Latin-1 entry followed by a 4-byte wide one makes 10
  // bytes of text, 9 of them live and 1 unused.
  for (const Record& r : records_) unusedText_ -= (qsizetype(r.keySize) + r.urlSize + r.fileSize) * (r.wide ? 2 : 1);
  unusedText_ += text_.size();
}

}  // namespace nolu
