#include "im/localinference/SseLineSplitter.h"

#include <QStringDecoder>
#include <utility>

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

bool SseLineSplitter::decodeOnto(const QByteArray& chunk) {
  // What an earlier call gave out goes now that its views are done with.
  if (consumed_ > 0) {
    pending_.remove(0, consumed_);
    consumed_ = 0;
  }
  views_.clear();
  if (chunk.isEmpty() || failed_) return false;
  QByteArray joined;
  if (!carry_.isEmpty()) joined = std::exchange(carry_, QByteArray()) + chunk;
  const QByteArray& bytes = joined.isEmpty() ? chunk : joined;
  const qsizetype cut = completePrefixLength(bytes);
  if (cut < bytes.size()) carry_ = bytes.mid(cut);
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  const QByteArrayView whole(bytes.constData(), cut);
  const qsizetype held = pending_.size();
  pending_.resize(held + decoder.requiredSpace(whole.size()));
  QChar* const end = decoder.appendToBuffer(pending_.data() + held, whole);
  pending_.truncate(end - pending_.constData());
  if (decoder.hasError()) {
    failed_ = true;
    pending_.clear();
    return false;
  }
  return true;
}

void SseLineSplitter::splitViews() {
  const QStringView text(pending_);
  qsizetype from = 0;
  for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', from)) {
    views_.append(text.sliced(from, at - from));
    from = at + 1;
  }
  consumed_ = from;
  if (pending_.size() - from > kMaxPendingChars) {
    failed_ = true;
    views_.clear();
  }
}

const QList<QStringView>& SseLineSplitter::addBytesAsViews(const QByteArray& chunk) {
  if (decodeOnto(chunk)) splitViews();
  return views_;
}

QStringList SseLineSplitter::addBytes(const QByteArray& chunk) {
  QStringList lines;
  for (const QStringView line : addBytesAsViews(chunk)) lines.append(line.toString());
  return lines;
}

QStringList SseLineSplitter::close() {
  views_.clear();
  if (!carry_.isEmpty()) failed_ = true;  // a truncated UTF-8 sequence
  carry_.clear();
  if (failed_) return {};
  pending_.remove(0, std::exchange(consumed_, 0));
  if (pending_.isEmpty()) return {};
  return {std::exchange(pending_, QString())};
}

}  // namespace nolu
