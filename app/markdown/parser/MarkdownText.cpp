#include "MarkdownText.h"

#include <QByteArray>
#include <QChar>

#include "HtmlEntityTable.h"

namespace nolu::markdown {

bool isAsciiPunctuation(char16_t c) {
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

bool isUnicodeWhitespace(char32_t c) {
  if (c == u'\t' || c == u'\n' || c == 0x0C || c == u'\r' || c == u' ') return true;
  return c >= 0x80 && QChar::category(c) == QChar::Separator_Space;
}

char32_t codePointBefore(QStringView s, qsizetype pos) {
  if (pos <= 0 || pos > s.size()) return u'\n';
  QChar c = s[pos - 1];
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

QString normalizeUri(QStringView s) {
  static const QByteArray safe = QByteArrayLiteral(";/?:@&=+$,-_.!~*'()#");
  QByteArray utf8 = s.toUtf8();
  QString out;
  out.reserve(utf8.size());
  static const char hex[] = "0123456789ABCDEF";
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == '%' && i + 2 < utf8.size() && isHex(QChar(utf8[i + 1])) && isHex(QChar(utf8[i + 2]))) {
      out += QLatin1Char('%');
      continue;
    }
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        (c < 0x80 && safe.contains(char(c)))) {
      out += QLatin1Char(char(c));
    } else {
      out += QLatin1Char('%');
      out += QLatin1Char(hex[c >> 4]);
      out += QLatin1Char(hex[c & 15]);
    }
  }
  return out;
}

QString normalizeLinkLabel(QStringView s) {
  QString collapsed;
  collapsed.reserve(s.size());
  bool space = false;
  for (QChar c : s.trimmed()) {
    if (isUnicodeWhitespace(c.unicode())) {
      space = true;
      continue;
    }
    if (space) collapsed += u' ';
    space = false;
    collapsed += c;
  }
  // Full case folding maps ẞ and ß to "ss"; Qt folds one to one, so add the
  // one expansion that matters for labels by hand.
  QString folded = collapsed.toCaseFolded();
  folded.replace(QChar(0x00DF), QLatin1String("ss"));
  return folded;
}

static void appendCodePoint(QString& out, char32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp > 0xFFFF) {
    out += QChar(QChar::highSurrogate(cp));
    out += QChar(QChar::lowSurrogate(cp));
  } else {
    out += QChar(char16_t(cp));
  }
}

qsizetype decodeEntityAt(QStringView s, qsizetype pos, QString& out) {
  if (pos >= s.size() || s[pos] != u'&') return 0;
  qsizetype i = pos + 1;
  if (i < s.size() && s[i] == u'#') {
    ++i;
    bool hexForm = i < s.size() && (s[i] == u'x' || s[i] == u'X');
    if (hexForm) ++i;
    const qsizetype digitsStart = i;
    const int maxDigits = hexForm ? 6 : 7;
    char32_t value = 0;
    while (i < s.size() && i - digitsStart < maxDigits && (hexForm ? isHex(s[i]) : (s[i] >= u'0' && s[i] <= u'9'))) {
      const char16_t d = s[i].unicode();
      const char32_t digit = d <= u'9' ? d - u'0' : (d | 0x20) - u'a' + 10;
      value = value * (hexForm ? 16 : 10) + digit;
      ++i;
    }
    if (i == digitsStart || i >= s.size() || s[i] != u';') return 0;
    appendCodePoint(out, value);
    return i + 1 - pos;
  }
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
