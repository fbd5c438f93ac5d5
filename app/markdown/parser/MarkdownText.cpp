/*
 * Classifies characters and rewrites short pieces of Markdown text: escaping for HTML,
 * percent-encoding destinations, folding labels and resolving escapes. The functions keep no state
 * between calls and work on UTF-16 views, joining surrogate pairs where a whole code point
 * matters. Several try a cheap road first, for ASCII or for text with nothing to change, and both
 * roads must give the same result. Entity decoding appends to the caller's string and reports how
 * much it consumed, which is how the unescaping loop knows where to go on.
 */
#include "MarkdownText.h"

#include <QByteArray>
#include <QChar>
#include <array>

#include "HtmlEntityTable.h"

namespace nolu::markdown {

bool isAsciiPunctuation(char16_t c) {
  // The four ranges are the printable ASCII characters around the digits, the capitals and the
  // small letters; the space is left out.
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool isPunctuationCodePoint(char32_t c) {
  if (c < 0x80) return isAsciiPunctuation(char16_t(c));
  switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
      return true;
    default:
      return false;
  }
}

// Vertical tab does not count here, unlike in `isAsciiSpace`. The no-break space U+00A0 does, as
// it is in category Zs.
bool isUnicodeWhitespace(char32_t c) {
  if (c == u'\t' || c == u'\n' || c == 0x0C || c == u'\r' || c == u' ') return true;
  return c >= 0x80 && QChar::category(c) == QChar::Separator_Space;
}

char32_t codePointBefore(QStringView s, qsizetype pos) {
  // `pos == s.size()` is valid and gives the last code point; `codePointAt` treats the same
  // position as outside.
  if (pos <= 0 || pos > s.size()) return u'\n';
  QChar c = s[pos - 1];
  // A surrogate without its partner is returned as it is.
  if (c.isLowSurrogate() && pos >= 2 && s[pos - 2].isHighSurrogate()) return QChar::surrogateToUcs4(s[pos - 2], c);
  return c.unicode();
}

char32_t codePointAt(QStringView s, qsizetype pos) {
  if (pos < 0 || pos >= s.size()) return u'\n';
  QChar c = s[pos];
  if (c.isHighSurrogate() && pos + 1 < s.size() && s[pos + 1].isLowSurrogate())
    return QChar::surrogateToUcs4(c, s[pos + 1]);
  return c.unicode();
}

void appendEscapedHtml(QString& out, QStringView s) {
  // Start of the stretch not yet copied. For "a<b" the loop copies "a" and "&lt;" at offset 1 and
  // sets `run` to 2; the tail "b" is added after the loop.
  qsizetype run = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    const char* rep = nullptr;
    switch (c) {
      case u'&':
        rep = "&amp;";
        break;
      case u'<':
        rep = "&lt;";
        break;
      case u'>':
        rep = "&gt;";
        break;
      case u'"':
        rep = "&quot;";
        break;
      default:
        // Goes on with the `for` loop, so an ordinary character just lengthens the stretch.
        continue;
    }
    out += s.mid(run, i - run);
    out += QLatin1String(rep);
    run = i + 1;
  }
  out += s.mid(run);
}

QString escapeHtml(QStringView s) {
  QString out;
  out.reserve(s.size());
  appendEscapedHtml(out, s);
  return out;
}

static bool isHex(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

namespace {

// The bytes a destination keeps as they are: ASCII letters, digits and
// ";/?:@&=+$,-_.!~*'()#".
constexpr std::array<bool, 128> kUriKept = [] {
  std::array<bool, 128> kept{};
  for (int c = 'a'; c <= 'z'; ++c) kept[std::size_t(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) kept[std::size_t(c)] = true;
  for (int c = '0'; c <= '9'; ++c) kept[std::size_t(c)] = true;
  // The loop over the literal also visits its closing NUL; `c != 0` keeps that entry false.
  for (const char c : ";/?:@&=+$,-_.!~*'()#") kept[std::size_t(static_cast<unsigned char>(c))] = c != 0;
  return kept;
}();

}  // namespace

QString normalizeUri(QStringView s) {
  // Most destinations are ASCII that keeps every character (a "%XX" too):
  // they come back as they are, without a byte at a time.
  qsizetype i = 0;
  for (; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if (c < 0x80 && kUriKept[c]) continue;
    // Moving on by one is enough: the two hex digits are in the kept set themselves.
    if (c == u'%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) continue;
    break;
  }
  if (i == s.size()) {
    if (!s.isEmpty()) return s.toString();
    QString empty;  // empty, not null, as the escaping road gives it
    empty.reserve(0);
    return empty;
  }
  // Something needs encoding, so the work starts over from the first byte, now in UTF-8.
  const QByteArray utf8 = s.toUtf8();
  QByteArray out;
  out.reserve(utf8.size() + 16);
  static const char hex[] = "0123456789ABCDEF";
  for (qsizetype k = 0; k < utf8.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(utf8[k]);
    if (c == '%' && k + 2 < utf8.size() && isHex(QChar(utf8[k + 1])) && isHex(QChar(utf8[k + 2]))) {
      out += '%';
      continue;
    }
    if (c < 0x80 && kUriKept[c]) {
      out += char(c);
    } else {
      // A space (0x20) becomes "%20", "é" (bytes C3 A9) becomes "%C3%A9", and a "%" without two
      // hex digits after it becomes "%25".
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  // Only ASCII was written to `out`, so reading it as Latin-1 is exact.
  return QString::fromLatin1(out);
}

QString normalizeLinkLabel(QStringView s) {
  QString collapsed;
  collapsed.reserve(s.size());
  bool space = false;
  bool ascii = true;
  for (QChar c : s.trimmed()) {
    ascii = ascii && c.unicode() < 0x80;
    if (isUnicodeWhitespace(c.unicode())) {
      space = true;
      continue;
    }
    // White space is held back until another character follows, so a run of any length gives one
    // space: "Foo \n Bar" ends as "foo bar".
    if (space) collapsed += u' ';
    space = false;
    collapsed += c;
  }
  // ASCII folds by its letters alone (most labels are ASCII).
  if (ascii) {
    for (QChar& c : collapsed)
      if (c >= u'A' && c <= u'Z') c = QChar(char16_t(c.unicode() + (u'a' - u'A')));
    return collapsed;
  }
  // Full case folding maps ẞ and ß to "ss"; Qt folds one to one, so add the
  // one expansion that matters for labels by hand.
  QString folded = collapsed.toCaseFolded();
  // Must follow the folding, which turns ẞ into ß; one replacement then covers both.
  folded.replace(QChar(0x00DF), QLatin1String("ss"));
  return folded;
}

static void appendCodePoint(QString& out, char32_t cp) {
  // Zero is replaced as well, so "&#0;" gives U+FFFD and not a NUL.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp > 0xFFFF) {
    out += QChar(QChar::highSurrogate(cp));
    out += QChar(QChar::lowSurrogate(cp));
  } else {
    out += QChar(char16_t(cp));
  }
}

// Appends to `out` and leaves it untouched when it returns 0. "&#x41;" adds "A" and returns 6.
qsizetype decodeEntityAt(QStringView s, qsizetype pos, QString& out) {
  if (pos >= s.size() || s[pos] != u'&') return 0;
  qsizetype i = pos + 1;
  if (i < s.size() && s[i] == u'#') {
    ++i;
    bool hexForm = i < s.size() && (s[i] == u'x' || s[i] == u'X');
    if (hexForm) ++i;
    const qsizetype digitsStart = i;
    // The limits keep `value` at 9999999 or 0xFFFFFF at most, far from overflow. One more digit
    // stands where ";" is expected, and the reference is refused.
    const int maxDigits = hexForm ? 6 : 7;
    char32_t value = 0;
    while (i < s.size() && i - digitsStart < maxDigits && (hexForm ? isHex(s[i]) : (s[i] >= u'0' && s[i] <= u'9'))) {
      const char16_t d = s[i].unicode();
      // `d | 0x20` makes a letter small, so "F" and "f" both give 15.
      const char32_t digit = d <= u'9' ? d - u'0' : (d | 0x20) - u'a' + 10;
      value = value * (hexForm ? 16 : 10) + digit;
      ++i;
    }
    if (i == digitsStart || i >= s.size() || s[i] != u';') return 0;
    appendCodePoint(out, value);
    return i + 1 - pos;
  }
  // The name scan stops after 33 characters, which bounds the work at each "&" that has no ";"
  // after it.
  const qsizetype nameStart = i;
  while (i < s.size() && i - nameStart <= 32 && (s[i].isLetterOrNumber() && s[i].unicode() < 0x80)) ++i;
  if (i == nameStart || i >= s.size() || s[i] != u';') return 0;
  auto value = lookupHtmlEntity(s.mid(nameStart, i - nameStart));
  if (!value) return 0;
  out += *value;
  return i + 1 - pos;
}

QString unescapeMarkdown(QStringView s) {
  if (!s.contains(u'\\') && !s.contains(u'&')) return s.toString();
  QString out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size();) {
    const QChar c = s[i];
    if (c == u'\\' && i + 1 < s.size() && isAsciiPunctuation(s[i + 1].unicode())) {
      // The escaped character is taken as it is and skipped, so "\&amp;" gives the text "&amp;".
      // Decoded output is not read again either: "&amp;lt;" gives "&lt;".
      out += s[i + 1];
      i += 2;
    } else if (c == u'&') {
      const qsizetype n = decodeEntityAt(s, i, out);
      if (n > 0) {
        i += n;
      } else {
        out += c;
        ++i;
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace nolu::markdown
