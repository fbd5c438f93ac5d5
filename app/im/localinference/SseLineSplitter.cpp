#include "im/localinference/SseLineSplitter.h"

#include "core/text/Utf8.h"

#include <algorithm>

namespace nolu {

namespace {

constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF", 3);

// Where the bytes end in a sequence that the next read completes: the
// position of its lead byte, else the size.
qsizetype completePrefixLength(QByteArrayView bytes) {
  const qsizetype size = bytes.size();
  for (qsizetype i = size - 1; i >= 0 && i >= size - 4; --i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte
    if (b < 0xC0) return size;         // ASCII: complete
    const qsizetype need = b >= 0xF0 ? 4 : (b >= 0xE0 ? 3 : 2);
    return size - i < need ? i : size;
  }
  return size;
}

// The length of the sequence a lead byte begins.
qsizetype sequenceLength(unsigned char lead) { return lead >= 0xF0 ? 4 : (lead >= 0xE0 ? 3 : 2); }

// The UTF-16 units of well-formed UTF-8 bytes, counted per byte (so the counts
// of a sequence cut in two add up): one per lead byte, two for a four-byte one.
qsizetype utf16Units(QByteArrayView bytes) {
  qsizetype units = 0;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
  }
  return units;
}

// Checks the bytes in whole sequences, a sequence held from the last read
// first: a sequence the bytes leave open is held (unchecked) for the next.
bool checkUtf8(QByteArray& carry, QByteArrayView bytes) {
  const qsizetype held = carry.size();
  if (held == 0) {
    const qsizetype cut = completePrefixLength(bytes);
    if (!isWellFormedUtf8(bytes.first(cut))) return false;
    carry = bytes.sliced(cut).toByteArray();
    return true;
  }
  if (bytes.size() < 4) {
    QByteArray joined = carry;
    joined.append(bytes);
    const qsizetype cut = completePrefixLength(joined);
    if (!isWellFormedUtf8(QByteArrayView(joined).first(cut))) return false;
    carry = joined.sliced(cut);
    return true;
  }
  const qsizetype cut = completePrefixLength(bytes);
  const qsizetype first = std::min(sequenceLength(static_cast<unsigned char>(carry[0])) - held, cut);
  QByteArray completed = carry;
  completed.append(bytes.first(first));
  if (!isWellFormedUtf8(completed)) return false;
  if (!isWellFormedUtf8(bytes.sliced(first, cut - first))) return false;
  carry = bytes.sliced(cut).toByteArray();
  return true;
}

}  // namespace

void SseLineSplitter::fail() {
  failed_ = true;
  tail_.clear();
  carry_.clear();
  tailUnits_ = 0;
}

qsizetype SseLineSplitter::take(QByteArrayView bytes) {
  head_.resize(0);  // the capacity stays
  if (bytes.isEmpty() || failed_) return -1;
  if (!checkUtf8(carry_, bytes)) {
    fail();
    return -1;
  }
  if (started_) return 0;
  // The stream's first bytes: a byte order mark there is no text.
  QByteArray lead = tail_;
  lead.append(bytes.first(std::min<qsizetype>(bytes.size(), 3)));
  lead.truncate(3);
  if (lead.size() < 3) {
    started_ = !kByteOrderMark.startsWith(lead);
    return 0;
  }
  started_ = true;
  if (lead != kByteOrderMark) return 0;
  const qsizetype fromTail = std::min<qsizetype>(tail_.size(), 3);
  tailUnits_ -= utf16Units(QByteArrayView(tail_).first(fromTail));
  tail_.remove(0, fromTail);
  return 3 - fromTail;
}

bool SseLineSplitter::keepTail(QByteArrayView bytes, qsizetype from, bool joined) {
  const QByteArrayView rest = bytes.sliced(from);
  if (joined) {
    tail_.append(rest);
    tailUnits_ += utf16Units(rest);
  } else {
    tail_.resize(0);
    tail_.append(rest);
    tailUnits_ = utf16Units(rest);
  }
  // The bound counts the characters checked so far, as they would be held.
  if (tailUnits_ - utf16Units(carry_) <= kMaxPendingChars) return true;
  fail();
  return false;
}

QStringList SseLineSplitter::addBytes(QByteArrayView bytes) {
  QStringList lines;
  addBytes(bytes, [&lines](QByteArrayView line) {
    lines.append(decodeUtf8(line));
    return true;
  });
  return lines;
}

QStringList SseLineSplitter::close() {
  QStringList lines;
  close([&lines](QByteArrayView line) {
    lines.append(decodeUtf8(line));
    return true;
  });
  return lines;
}

}  // namespace nolu
