#include "im/localinference/SseLineSplitter.h"

#include <QStringDecoder>

namespace nolu {

namespace {

// Where the bytes end in a sequence that the next chunk completes: the
// position of its lead byte, else the size.
qsizetype completePrefixLength(const QByteArray& bytes) {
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

}  // namespace

QStringList SseLineSplitter::addBytes(const QByteArray& chunk) {
  lines_.clear();
  if (chunk.isEmpty() || failed_) return {};
  QByteArray bytes = carry_ + chunk;
  const qsizetype cut = completePrefixLength(bytes);
  carry_ = bytes.mid(cut);
  bytes.truncate(cut);
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    failed_ = true;
    return {};
  }
  take(text);
  return lines_;
}

void SseLineSplitter::take(const QString& text) {
  if (text.isEmpty()) return;
  pending_ += text;
  qsizetype from = 0;
  for (qsizetype at = pending_.indexOf(u'\n'); at >= 0; at = pending_.indexOf(u'\n', from)) {
    lines_.append(pending_.mid(from, at - from));
    from = at + 1;
  }
  pending_.remove(0, from);
  if (pending_.size() > kMaxPendingChars) failed_ = true;
}

QStringList SseLineSplitter::close() {
  lines_.clear();
  if (!carry_.isEmpty()) failed_ = true;  // a truncated UTF-8 sequence
  carry_.clear();
  if (failed_) return {};
  if (!pending_.isEmpty()) lines_.append(std::exchange(pending_, QString()));
  return lines_;
}

}  // namespace nolu
