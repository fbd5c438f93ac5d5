/*
 * Reads Mermaid source text for the diagram parsers by scanning characters: it trims, unquotes,
 * tests keywords, splits, and converts between text and numbers. Trimming, unquoting and splitting
 * return views into the caller's text, so that text must outlive the result; lower-casing and
 * number formatting return strings of their own. One test decides what white space is, and
 * trimming, indentation, splitting at spaces and the trimming number readers go through it. No
 * state is kept between calls.
 */
#include "mermaid/parser/text/MermaidText.h"

#include <QLocale>
#include <cmath>
#include <cstring>
#include <limits>

namespace nolu::mermaid {

bool isMermaidSpace(QChar qc) {
  const char16_t c = qc.unicode();
  // These two tests settle ASCII before the long list: a control character such as 0x1F is no
  // space, and 'a' (0x61) leaves at the second.
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

QStringView leftTrimmed(QStringView text) {
  qsizetype i = 0;
  while (i < text.size() && isMermaidSpace(text[i])) ++i;
  return text.mid(i);
}

QStringView rightTrimmed(QStringView text) {
  qsizetype n = text.size();
  while (n > 0 && isMermaidSpace(text[n - 1])) --n;
  return text.left(n);
}

QStringView trimmed(QStringView text) { return rightTrimmed(leftTrimmed(text)); }

qsizetype indentationOf(QStringView line) {
  qsizetype i = 0;
  while (i < line.size() && isMermaidSpace(line[i])) ++i;
  return i;
}

QStringView stripMermaidQuotes(QStringView text) {
  const QStringView t = trimmed(text);
  // The size test keeps a lone quote from being both ends of a pair. White space inside the quotes
  // stays; only that outside them is gone.
  if (t.size() >= 2) {
    const QChar first = t.front();
    if ((first == u'"' || first == u'\'') && t.back() == first) return t.mid(1, t.size() - 2);
  }
  return t;
}

QStringView stripDoubleQuotes(QStringView text) {
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') return text.mid(1, text.size() - 2);
  return text;
}

bool startsWith(QStringView text, const char* prefix) { return text.startsWith(QLatin1StringView(prefix)); }

std::optional<QStringView> afterKeyword(QStringView text, const char* keyword) {
  const QLatin1StringView k(keyword);
  if (!text.startsWith(k)) return std::nullopt;
  return text.mid(k.size());
}

bool equals(QStringView text, const char* word) { return text == QLatin1StringView(word); }

QString asciiLower(QStringView text) {
  QString out = text.toString();
  for (QChar& c : out)
    if (c.unicode() >= u'A' && c.unicode() <= u'Z') c = QChar(char16_t(c.unicode() + 32));
  return out;
}

bool startsWithIgnoringAsciiCase(QStringView text, const char* prefix) {
  const qsizetype n = qsizetype(std::strlen(prefix));
  if (text.size() < n) return false;
  for (qsizetype i = 0; i < n; ++i) {
    char16_t c = text[i].unicode();
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    // Only the text is folded, so the prefix must be given in small letters; a capital in it
    // matches nothing.
    if (c != char16_t(static_cast<unsigned char>(prefix[i]))) return false;
  }
  return true;
}

std::vector<QStringView> splitAt(QStringView text, QChar separator) {
  std::vector<QStringView> out;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == separator) {
      out.push_back(text.mid(start, i - start));
      start = i + 1;
    }
  }
  // The rest after the last separator is a piece too, so "a,,b" gives "a", "" and "b", and an
  // empty text gives one empty piece.
  out.push_back(text.mid(start));
  return out;
}

std::vector<QStringView> splitAt(QStringView text, QStringView separator) {
  std::vector<QStringView> out;
  qsizetype start = 0;
  for (;;) {
    const qsizetype at = text.indexOf(separator, start);
    if (at < 0) break;
    out.push_back(text.mid(start, at - start));
    start = at + separator.size();
  }
  out.push_back(text.mid(start));
  return out;
}

std::vector<QStringView> splitAtSpaces(QStringView text) {
  std::vector<QStringView> out;
  qsizetype i = 0;
  while (i < text.size()) {
    while (i < text.size() && isMermaidSpace(text[i])) ++i;
    const qsizetype start = i;
    while (i < text.size() && !isMermaidSpace(text[i])) ++i;
    if (i > start) out.push_back(text.mid(start, i - start));
  }
  return out;
}

namespace {
bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }
}  // namespace

std::optional<double> parseMermaidNumber(QStringView raw) {
  const QStringView t = trimmed(raw);
  qsizetype i = 0;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ++i;
  qsizetype digits = 0;
  while (i < t.size() && isDigit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == u'.') {
    ++i;
    while (i < t.size() && isDigit(t[i])) ++i, ++digits;
  }
  // Digits on both sides of the point count together: ".5" and "5." pass, "." and "+" do not.
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
    ++i;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ++i;
    qsizetype exponent = 0;
    while (i < t.size() && isDigit(t[i])) ++i, ++exponent;
    if (exponent == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  bool ok = false;
  // The scan above has already refused words such as "inf" and "nan", which the locale's reader
  // would take.
  const double v = QLocale::c().toDouble(t, &ok);
  if (!ok) {
    // The C locale refuses a bare trailing point ("5.") and an overflow.
    if (t.back() == u'.') return parseMermaidNumber(t.chopped(1));
    return std::nullopt;
  }
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<qint64> parseDigits(QStringView t) {
  if (t.isEmpty()) return std::nullopt;
  qint64 v = 0;
  for (QChar c : t) {
    if (!isDigit(c)) return std::nullopt;
    const int d = c.unicode() - u'0';
    // Tested before the multiplication, which could overflow: 922337203685477580 takes a further
    // 7, giving the largest qint64, but not an 8.
    if (v > (std::numeric_limits<qint64>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<qint64> parseMermaidInteger(QStringView raw) {
  const QStringView t = trimmed(raw);
  if (t.isEmpty()) return std::nullopt;
  const bool negative = t.front() == u'-';
  const QStringView body = (t.front() == u'-' || t.front() == u'+') ? t.mid(1) : t;
  const auto v = parseDigits(body);
  if (!v) return std::nullopt;
  // The digits never exceed the largest qint64, so the negation cannot overflow; the lowest qint64
  // itself is refused.
  return negative ? -*v : *v;
}

QString formatMermaidNumber(double value) {
  // Whole numbers below 1e18 fit a qint64, so they print without an exponent: 1000000 rather than
  // 1e+06.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e18)
    return QString::number(qint64(value));
  return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace nolu::mermaid
