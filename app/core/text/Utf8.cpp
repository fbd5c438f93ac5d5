/*
 * Checks and decodes UTF-8, with a shared scan that passes quickly over ASCII. The check
 * alternates between that scan and testing one multi-byte sequence by hand. Decoding uses the scan
 * once, to choose between a plain widening of bytes and Qt's decoder, and does not run the check
 * itself.
 */
#include "core/text/Utf8.h"

#include <QStringDecoder>
#include <cstdint>
#include <cstring>

namespace nolu {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Where the leading run of ASCII of [p, end) ends.
const unsigned char* skipAscii(const unsigned char* p, const unsigned char* end) {
  // Long runs 32 bytes at a time, then by words up to the first high bit.
  while (end - p >= 32) {
    // memcpy lets the words be read from any address, aligned or not.
    std::uint64_t words[4];
    std::memcpy(words, p, 32);
    if ((words[0] | words[1] | words[2] | words[3]) & kHighBits) break;
    p += 32;
  }
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & kHighBits) break;
    p += 8;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

}  // namespace

bool isWellFormedUtf8(QByteArrayView bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  for (;;) {
    p = skipAscii(p, end);
    if (p == end) return true;
    const unsigned char c = *p;
    int more = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // A sequence needs more + 1 bytes; testing this first keeps the reads of p[1] and beyond
    // inside the input.
    if (end - p <= more) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i <= more; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += more + 1;
  }
}

void appendUtf8(QString& out, QByteArrayView bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (skipAscii(p, p + bytes.size()) == p + bytes.size()) {
    out.append(QLatin1StringView(bytes.data(), bytes.size()));
    return;
  }
  QStringDecoder decoder(QStringConverter::Utf8,
                         QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  const qsizetype held = out.size();
  // requiredSpace is an upper bound, so the text is grown to it, filled in place after the held
  // characters, then cut back to where the decoder stopped.
  out.resize(held + decoder.requiredSpace(bytes.size()));
  QChar* const last = decoder.appendToBuffer(out.data() + held, bytes);
  out.truncate(last - out.constData());
}

QString decodeUtf8(QByteArrayView bytes) {
  QString out;
  appendUtf8(out, bytes);
  return out;
}

}  // namespace nolu
