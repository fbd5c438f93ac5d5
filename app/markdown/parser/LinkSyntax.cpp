/*
 * Scans the pieces of a Markdown link from a given position: destination, title, label and the gap
 * between them. The destination and title scanners advance a local index and write `pos` and `out`
 * only on success, so after a failure a caller can try another reading from the same place. The
 * label scanner moves nothing and returns a length.
 */
#include "LinkSyntax.h"

#include "MarkdownText.h"

namespace nolu::markdown {

bool parseLinkDestination(QStringView s, qsizetype& pos, QString& out) {
  qsizetype i = pos;
  if (i < s.size() && s[i] == u'<') {
    ++i;
    while (i < s.size()) {
      const QChar c = s[i];
      if (c == u'\\' && i + 1 < s.size() && isAsciiPunctuation(s[i + 1].unicode())) {
        i += 2;
        continue;
      }
      if (c == u'>') {
        out = unescapeMarkdown(s.mid(pos + 1, i - pos - 1));
        pos = i + 1;
        return true;
      }
      // Failing here is final: text that opens with `<` is not retried as a bare destination.
      if (c == u'<' || c == u'\n' || c == u'\r') return false;
      ++i;
    }
    return false;
  }
  int depth = 0;
  while (i < s.size()) {
    const QChar c = s[i];
    if (c == u'\\' && i + 1 < s.size() && isAsciiPunctuation(s[i + 1].unicode())) {
      i += 2;
      continue;
    }
    if (c == u'(') {
      // Deep parenthesis nesting is not a destination (as in the reference
      // implementation's bound).
      if (++depth > 32) return false;
    } else if (c == u')') {
      // This parenthesis was not opened within the destination, so it is left unread: `a(b)c)`
      // yields `a(b)c`.
      if (depth == 0) break;
      --depth;
    } else if (c.unicode() <= 0x20 || c.unicode() == 0x7F) {
      break;
    }
    ++i;
  }
  if (depth != 0) return false;
  // An empty bare destination passes only right before a closing parenthesis, as in `[a]()`.
  if (i == pos && (i >= s.size() || s[i] != u')')) return false;
  out = unescapeMarkdown(s.mid(pos, i - pos));
  pos = i;
  return true;
}

bool parseLinkTitle(QStringView s, qsizetype& pos, QString& out) {
  if (pos >= s.size()) return false;
  const QChar open = s[pos];
  QChar close;
  if (open == u'"' || open == u'\'') {
    close = open;
  } else if (open == u'(') {
    close = u')';
  } else {
    return false;
  }
  qsizetype i = pos + 1;
  while (i < s.size()) {
    const QChar c = s[i];
    if (c == u'\\' && i + 1 < s.size() && isAsciiPunctuation(s[i + 1].unicode())) {
      i += 2;
      continue;
    }
    if (c == close) {
      out = unescapeMarkdown(s.mid(pos + 1, i - pos - 1));
      pos = i + 1;
      return true;
    }
    // Unlike in a bare destination, parentheses do not nest here; an inner opening one must be
    // escaped.
    if (open == u'(' && c == u'(') return false;
    // A blank line ends the paragraph the title would need.
    if (c == u'\n' && i + 1 < s.size() && (s[i + 1] == u'\n')) return false;
    ++i;
  }
  return false;
}

qsizetype parseLinkLabel(QStringView s, qsizetype pos) {
  if (pos >= s.size() || s[pos] != u'[') return 0;
  qsizetype i = pos + 1;
  // Bounds the scan on unclosed brackets: at most 999 characters fit between them, escapes counted
  // in full.
  while (i < s.size() && i - pos <= 1000) {
    const QChar c = s[i];
    if (c == u'\\' && i + 1 < s.size()) {
      i += 2;
      continue;
    }
    if (c == u'[') return 0;
    if (c == u']') {
      if (i - pos - 1 > 999) return 0;
      return i - pos + 1;
    }
    ++i;
  }
  return 0;
}

void skipSpacesAndOneNewline(QStringView s, qsizetype& pos) {
  bool newline = false;
  while (pos < s.size()) {
    const QChar c = s[pos];
    if (c == u' ' || c == u'\t') {
      ++pos;
    } else if (c == u'\n' && !newline) {
      // A second line feed stays unread, so the caller sees it at `pos`.
      newline = true;
      ++pos;
    } else {
      break;
    }
  }
}

}  // namespace nolu::markdown
