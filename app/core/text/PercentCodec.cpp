/*
 * Turns text into percent escapes of its UTF-8 bytes and back. The two encoders share one loop and
 * differ in the characters they keep and in how they write a blank. The decoders share one walk
 * that gathers neighbouring escapes into bytes before reading them as UTF-8; a strict flag chooses
 * between giving up and putting in a replacement character. The last two functions try the strict
 * decoding first and differ in what they fall back to.
 */
#include "core/text/PercentCodec.h"

#include <QByteArray>
#include <QVarLengthArray>

namespace nolu {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char32_t kReplacement = 0xFFFD;

bool isAsciiAlnum(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool keptByComponent(char16_t c) {
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
      return true;
    default:
      return isAsciiAlnum(c);
  }
}

// "+" is not in this set, so a literal one is written %2B and cannot be confused with the "+" that
// stands for a blank.
bool keptByForm(char16_t c) { return isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

void appendEscaped(QString& out, unsigned char byte) {
  out.append(QLatin1Char('%'));
  out.append(QLatin1Char(kHexDigits[byte >> 4]));
  out.append(QLatin1Char(kHexDigits[byte & 0xF]));
}

// The lead byte carries the top bits and each later byte six more: U+00E9 gives 0xC0 | 3 and 0x80
// | 0x29, written %C3%A9.
void appendUtf8Escaped(QString& out, char32_t cp) {
  if (cp < 0x80) {
    appendEscaped(out, static_cast<unsigned char>(cp));
  } else if (cp < 0x800) {
    appendEscaped(out, static_cast<unsigned char>(0xC0 | (cp >> 6)));
    appendEscaped(out, static_cast<unsigned char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    appendEscaped(out, static_cast<unsigned char>(0xE0 | (cp >> 12)));
    appendEscaped(out, static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)));
    appendEscaped(out, static_cast<unsigned char>(0x80 | (cp & 0x3F)));
  } else {
    appendEscaped(out, static_cast<unsigned char>(0xF0 | (cp >> 18)));
    appendEscaped(out, static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F)));
    appendEscaped(out, static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)));
    appendEscaped(out, static_cast<unsigned char>(0x80 | (cp & 0x3F)));
  }
}

template <typename Keep>
QString encode(QStringView text, Keep keep, bool spaceAsPlus) {
  QString out;
  out.reserve(text.size() * 3 / 2 + 4);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (keep(c)) {
      out.append(QChar(c));
    } else if (spaceAsPlus && c == ' ') {
      out.append(QLatin1Char('+'));
    } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
      // Both halves go in as one code point, so U+1F600 becomes the four bytes %F0%9F%98%80. The
      // extra step over the low half keeps it from being met again as a lone surrogate.
      appendUtf8Escaped(out, QChar::surrogateToUcs4(c, text[i + 1].unicode()));
      ++i;
    } else if (QChar::isSurrogate(c)) {
      appendUtf8Escaped(out, kReplacement);
    } else {
      appendUtf8Escaped(out, c);
    }
  }
  return out;
}

int hexValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the escape at `i`, or -1 when there is no well-formed %XX there.
int escapeAt(QStringView text, qsizetype i) {
  // Two digits must follow the "%": in "%4" the index i + 2 equals the size, so this returns
  // before reading past the end.
  if (i + 2 >= text.size()) return -1;
  if (text[i] != QLatin1Char('%')) return -1;
  const int hi = hexValue(text[i + 1].unicode());
  const int lo = hexValue(text[i + 2].unicode());
  return (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
}

void appendCodePoint(QString& out, char32_t cp) {
  if (cp >= 0x10000) {
    out.append(QChar(QChar::highSurrogate(cp)));
    out.append(QChar(QChar::lowSurrogate(cp)));
  } else {
    out.append(QChar(char16_t(cp)));
  }
}

// Decodes UTF-8. Strict: false on the first malformed sequence. Lenient: each
// maximal malformed subpart becomes one U+FFFD.
bool decodeUtf8(const unsigned char* bytes, qsizetype size, QString& out, bool strict) {
  qsizetype i = 0;
  while (i < size) {
    const unsigned char b0 = bytes[i];
    if (b0 < 0x80) {
      out.append(QChar(b0));
      ++i;
      continue;
    }
    int length = 0;
    char32_t cp = 0;
    unsigned char lowest = 0x80, highest = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lowest = 0xA0;   // overlong
      if (b0 == 0xED) highest = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lowest = 0x90;   // overlong
      if (b0 == 0xF4) highest = 0x8F;  // above U+10FFFF
    }
    // Counts the lead byte and the continuation bytes accepted so far, never the byte that failed,
    // which is looked at again as a possible start. E2 82 41 thus gives one U+FFFD for the first
    // two bytes and then "A". A byte that cannot lead leaves length at 0 and is skipped alone.
    qsizetype consumed = 1;
    bool ok = length > 0;
    for (int k = 1; ok && k < length; ++k) {
      if (i + k >= size) {
        ok = false;
        break;
      }
      const unsigned char b = bytes[i + k];
      // Only the second byte has a narrowed range; that is enough to shut out overlong forms,
      // surrogates and values above U+10FFFF.
      const unsigned char lo = k == 1 ? lowest : 0x80;
      const unsigned char hi = k == 1 ? highest : 0xBF;
      if (b < lo || b > hi) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
      consumed = k + 1;
    }
    if (!ok) {
      // Characters decoded before this point stay in `out`; the caller drops the whole text on
      // false.
      if (strict) return false;
      out.append(QChar(char16_t(kReplacement)));
      i += consumed;
      continue;
    }
    appendCodePoint(out, cp);
    i += length;
  }
  return true;
}

// Shared walk of the decoders: literal characters are copied, runs of escapes
// are collected as bytes and decoded together.
std::optional<QString> decode(QStringView text, bool plusAsSpace, bool strict) {
  QString out;
  out.reserve(text.size());
  QVarLengthArray<unsigned char, 64> run;
  qsizetype i = 0;
  while (i < text.size()) {
    const QChar c = text[i];
    if (c == QLatin1Char('%')) {
      run.clear();
      int byte;
      // One character may span several escapes, so bytes are collected until something else
      // interrupts them: "%C3%A9" is one letter, while "%C3a%A9" holds two broken sequences.
      // Decoded output is not scanned again, so "%2541" ends as "%41".
      while (i < text.size() && (byte = escapeAt(text, i)) >= 0) {
        run.append(static_cast<unsigned char>(byte));
        i += 3;
      }
      if (!run.isEmpty()) {
        if (!decodeUtf8(run.constData(), run.size(), out, strict)) return std::nullopt;
        continue;
      }
      // A "%" that does not start a well-formed escape.
      if (strict) return std::nullopt;
      out.append(c);
      ++i;
      continue;
    }
    // Only a literal "+" gets here. One written as %2B goes through the byte run and stays a plus.
    out.append(plusAsSpace && c == QLatin1Char('+') ? QChar(u' ') : c);
    ++i;
  }
  return out;
}

}  // namespace

QString encodeUriComponent(QStringView text) { return encode(text, keptByComponent, false); }

QString encodeFormComponent(QStringView text) { return encode(text, keptByForm, true); }

std::optional<QString> decodeUriComponent(QStringView text) { return decode(text, false, true); }

std::optional<QString> decodeFormComponent(QStringView text) { return decode(text, true, true); }

// The dereference relies on decode() returning none only when strict is set; a new failure path
// there must keep to that.
QString decodePercentLenient(QStringView text, bool plusAsSpace) { return *decode(text, plusAsSpace, false); }

QString decodeComponentOrRaw(QStringView text) {
  if (text.isEmpty()) return QString();
  if (auto decoded = decodeUriComponent(text)) return *decoded;
  // The default plusAsSpace applies here, unlike in the strict attempt: "a+b" keeps its plus, but
  // "a+b%" becomes "a b%".
  return decodePercentLenient(text);
}

QString decodeUriOrSame(QStringView text) {
  if (text.isEmpty()) return text.toString();
  // All or nothing: one bad escape leaves the good ones encoded too, so "%41%" comes back as it
  // was.
  return decodeUriComponent(text).value_or(text.toString());
}

}  // namespace nolu
