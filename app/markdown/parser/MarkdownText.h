#pragma once

#include <QString>
#include <QStringView>

// Character classes and text transforms that CommonMark defines.
namespace nolu::markdown {

bool isAsciiPunctuation(char16_t c);
// Unicode punctuation in the CommonMark sense: general categories P and S.
bool isPunctuationCodePoint(char32_t c);
// Unicode white space in the CommonMark sense: Zs, tab, LF, FF, CR.
bool isUnicodeWhitespace(char32_t c);
inline bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }
// ASCII white space: space, tab, LF, VT, FF, CR.
inline bool isAsciiSpace(QChar c) { return c == u' ' || (c.unicode() >= u'\t' && c.unicode() <= u'\r'); }

// The first run of characters that are not `isSpace`, after any leading
// ones; empty when there is none. Info strings and class lists are split
// this way many times per message, so no regular expression is built.
template <typename IsSpace>
QStringView firstWord(QStringView s, IsSpace isSpace) {
  qsizetype begin = 0;
  while (begin < s.size() && isSpace(s[begin])) ++begin;
  qsizetype end = begin;
  while (end < s.size() && !isSpace(s[end])) ++end;
  return s.mid(begin, end - begin);
}

// The code point that ends before `pos` / starts at `pos` (surrogate-aware);
// a line feed outside the text.
char32_t codePointBefore(QStringView s, qsizetype pos);
char32_t codePointAt(QStringView s, qsizetype pos);

// "&", "<", ">" and '"' as character references.
QString escapeHtml(QStringView s);
void appendEscapedHtml(QString& out, QStringView s);

// Percent-encodes a link destination as CommonMark's reference output does:
// characters outside the URL-safe set become UTF-8 %XX; an existing valid
// %XX is kept.
QString normalizeUri(QStringView s);

// The matching form of a link label: trimmed, inner white space collapsed,
// Unicode case-folded.
QString normalizeLinkLabel(QStringView s);

// Decodes one character reference at `pos` ("&...;"); returns the consumed
// length (0 when there is none) and sets `out`. Invalid or surrogate code
// points decode to U+FFFD.
qsizetype decodeEntityAt(QStringView s, qsizetype pos, QString& out);

// Backslash escapes and character references resolved (destinations,
// titles, info strings).
QString unescapeMarkdown(QStringView s);

}  // namespace nolu::markdown
