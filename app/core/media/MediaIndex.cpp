#include "core/media/MediaIndex.h"

#include <algorithm>
#include <limits>

namespace nolu {

namespace {

// The text is written afresh once its unused part is larger than this and
// than its live part.
constexpr qsizetype kMinUnusedToCompact = 4096;

// A copy of the parts: they may be views into the text the append moves.
QString joined(QStringView key, QStringView url, QStringView file) {
  QString out;
  out.reserve(key.size() + url.size() + file.size());
  out.append(key).append(url).append(file);
  return out;
}

}  // namespace

void MediaIndex::reserve(int entries) {
  if (entries > 0) records_.reserve(std::size_t(entries));
}

std::size_t MediaIndex::lowerBound(QStringView key) const {
  const auto it = std::lower_bound(records_.begin(), records_.end(), key,
                                   [this](const Record& r, QStringView k) { return keyOf(r) < k; });
  return std::size_t(it - records_.begin());
}

int MediaIndex::find(QStringView key) const {
  const std::size_t at = lowerBound(key);
  return at < records_.size() && keyOf(records_[at]) == key ? int(at) : -1;
}

QStringView MediaIndex::key(int at) const { return keyOf(records_[std::size_t(at)]); }

QStringView MediaIndex::url(int at) const {
  const Record& r = records_[std::size_t(at)];
  return QStringView(text_).mid(qsizetype(r.at) + r.keySize, r.urlSize);
}

QStringView MediaIndex::file(int at) const {
  const Record& r = records_[std::size_t(at)];
  return QStringView(text_).mid(qsizetype(r.at) + r.keySize + r.urlSize, r.fileSize);
}

MediaIndex::Entry MediaIndex::entry(int at) const {
  return {key(at).toString(), url(at).toString(), file(at).toString(), lastUsedMs(at)};
}

bool MediaIndex::insert(QStringView key, QStringView url, QStringView file, qint64 lastUsedMs) {
  constexpr qsizetype kMaxShort = std::numeric_limits<quint16>::max();
  constexpr qsizetype kMaxText = std::numeric_limits<quint32>::max();
  if (key.size() > kMaxShort || file.size() > kMaxShort) return false;
  const qsizetype added = key.size() + url.size() + file.size();
  if (url.size() > kMaxText || text_.size() - unusedText_ + added > kMaxText) return false;
  const std::size_t at = lowerBound(key);
  const bool replaces = at < records_.size() && keyOf(records_[at]) == key;
  if (replaces) unusedText_ += records_[at].keySize + records_[at].urlSize + records_[at].fileSize;
  // Written afresh before the append, so that the new part's place is final
  // (its parts may be views into the text itself: copied first).
  if (text_.size() + added > kMaxText || (unusedText_ > kMinUnusedToCompact && unusedText_ > text_.size() / 2)) {
    const QString parts = joined(key, url, file);
    if (replaces) records_.erase(records_.begin() + std::ptrdiff_t(at));
    compactText();
    return insert(QStringView(parts).first(key.size()), QStringView(parts).mid(key.size(), url.size()),
                  QStringView(parts).last(file.size()), lastUsedMs);
  }
  Record r;
  r.lastUsedMs = lastUsedMs;
  r.at = quint32(text_.size());
  r.keySize = quint16(key.size());
  r.urlSize = quint32(url.size());
  r.fileSize = quint16(file.size());
  text_.append(joined(key, url, file));
  if (replaces)
    records_[at] = r;
  else
    records_.insert(records_.begin() + std::ptrdiff_t(at), r);
  return true;
}

void MediaIndex::erase(int at) {
  const Record& r = records_[std::size_t(at)];
  unusedText_ += r.keySize + r.urlSize + r.fileSize;
  records_.erase(records_.begin() + at);
  if (records_.empty()) {
    text_.clear();
    unusedText_ = 0;
  }
}

void MediaIndex::clear() {
  records_.clear();
  text_ = QString();
  unusedText_ = 0;
}

void MediaIndex::compactText() {
  QString text;
  text.reserve(text_.size() - unusedText_);
  for (Record& r : records_) {
    const qsizetype size = qsizetype(r.keySize) + r.urlSize + r.fileSize;
    const quint32 at = quint32(text.size());
    text.append(QStringView(text_).mid(r.at, size));
    r.at = at;
  }
  text_ = std::move(text);
  unusedText_ = 0;
}

}  // namespace nolu
