/*
 * Turns ECMAScript pattern text into PCRE2 text in one left-to-right pass and builds a
 * QRegularExpression from it. translatePattern() fills a Translator from the flags, and run()
 * appends to one output string while tracking whether it is inside a bracket class. Escapes go to
 * escapeOutside() or escapeInside(), which both try commonEscape() first and report how many
 * characters they used.
 */
#include "core/text/EcmaRegex.h"

namespace nolu::ecma {
namespace {

bool isHex(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

bool isAsciiLetter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

bool hexRun(QStringView p, qsizetype from, qsizetype count) {
  if (from + count > p.size()) return false;
  for (qsizetype k = 0; k < count; ++k)
    if (!isHex(p[from + k])) return false;
  return true;
}

QString lineTerminators() { return QString::fromLatin1(kLineTerminatorSet); }

// Serves one run(): out is only appended to, and p is a view, so the caller's text must outlive
// it.
struct Translator {
  QStringView p;
  bool multiline = false;
  bool dotAll = false;
  bool unicode = false;
  QString out;

  // The braces end the number, so a digit after the escape stays separate: "\x412" becomes
  // "\x{41}2".
  void hexEscape(QStringView digits) {
    out += QLatin1String("\\x{");
    out += digits;
    out += QLatin1Char('}');
  }

  // Escapes shared by both contexts. `i` points at the character after the
  // backslash; returns how many pattern characters were used after it, or 0
  // when the caller should handle the escape itself.
  qsizetype commonEscape(qsizetype i) {
    const QChar n = p[i];
    switch (n.unicode()) {
      case 'd':
      case 'D':
      case 'w':
      case 'W':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        out += QLatin1Char('\\');
        out += n;
        return 1;
      // PCRE's own "\v" is a class of vertical white space, not one character.
      case 'v':
        out += QLatin1String("\\x{0B}");
        return 1;
      case 'u':
        if (hexRun(p, i + 1, 4)) {
          hexEscape(p.mid(i + 1, 4));
          return 5;
        }
        if (unicode && i + 1 < p.size() && p[i + 1] == QLatin1Char('{')) {
          qsizetype end = i + 2;
          while (end < p.size() && isHex(p[end])) ++end;
          if (end > i + 2 && end < p.size() && p[end] == QLatin1Char('}')) {
            hexEscape(p.mid(i + 2, end - i - 2));
            return end - i + 1;
          }
        }
        out += QLatin1Char('u');
        return 1;
      case 'x':
        if (hexRun(p, i + 1, 2)) {
          hexEscape(p.mid(i + 1, 2));
          return 3;
        }
        out += QLatin1Char('x');
        return 1;
      case 'c':
        if (i + 1 < p.size() && isAsciiLetter(p[i + 1])) {
          out += QLatin1String("\\c") + p[i + 1];
          return 2;
        }
        // "\c" without a letter is a backslash followed by "c".
        out += QLatin1String("\\\\c");
        return 1;
      case 'p':
      case 'P':
        // Without u or v, "\p" is just the letter, while PCRE would expect a property name.
        if (unicode) {
          out += QLatin1Char('\\');
          out += n;
          return 1;
        }
        out += n;
        return 1;
      default:
        break;
    }
    // "\0" is NUL only when no digit follows; for "\01" this returns 0 and the caller keeps the
    // backslash.
    if (n == QLatin1Char('0') && !(i + 1 < p.size() && isAsciiDigit(p[i + 1]))) {
      out += QLatin1String("\\x{0}");
      return 1;
    }
    return 0;
  }

  qsizetype escapeOutside(qsizetype i) {
    // A non-zero result means the text is already in out, so going on would write the escape
    // twice.
    if (const qsizetype used = commonEscape(i)) return used;
    const QChar n = p[i];
    if (n == QLatin1Char('s')) {
      out += spaceClass();
    } else if (n == QLatin1Char('S')) {
      out += notSpaceClass();
    } else if (n == QLatin1Char('k') && !(i + 1 < p.size() && p[i + 1] == QLatin1Char('<'))) {
      out += n;  // "\k" without a group name is the letter k
    } else if (n == QLatin1Char('b') || n == QLatin1Char('B') || n == QLatin1Char('k') || isAsciiDigit(n)) {
      // Word boundaries (ASCII in both) and back-references.
      out += QLatin1Char('\\');
      out += n;
    } else if (isAsciiLetter(n)) {
      // An identity escape: PCRE gives many letters a meaning (\h, \R, \z, ...).
      out += n;
    } else {
      out += QLatin1Char('\\');
      out += n;
    }
    return 1;
  }

  qsizetype escapeInside(qsizetype i) {
    if (const qsizetype used = commonEscape(i)) return used;
    const QChar n = p[i];
    if (n == QLatin1Char('s')) {
      // The bare set, without brackets, because the class is already open here.
      out += QLatin1String(kSpaceSet);
    } else if (n == QLatin1Char('S')) {
      out += QLatin1String("\\S");
    } else if (n == QLatin1Char('b')) {
      out += QLatin1String("\\x{08}");  // backspace inside a class
    } else if (isAsciiLetter(n)) {
      out += n;
    } else {
      out += QLatin1Char('\\');
      out += n;
    }
    return 1;
  }

  QString run() {
    bool inClass = false;
    qsizetype i = 0;
    while (i < p.size()) {
      const QChar c = p[i];
      if (c == QLatin1Char('\\')) {
        if (i + 1 >= p.size()) {
          out += c;  // a trailing backslash stays an error for PCRE to report
          ++i;
          continue;
        }
        i += 1 + (inClass ? escapeInside(i + 1) : escapeOutside(i + 1));
        continue;
      }
      if (inClass) {
        if (c == QLatin1Char(']')) {
          inClass = false;
          out += c;
        } else if (c == QLatin1Char('[')) {
          out += QLatin1String("\\[");  // PCRE would read "[:" as a POSIX class
        } else {
          out += c;
        }
        ++i;
        continue;
      }
      switch (c.unicode()) {
        case '[':
          // PCRE takes a "]" right after "[" or "[^" as a member of the class, so both empty forms
          // are replaced whole before inClass is set. "(?!)" fails at any position.
          if (p.mid(i).startsWith(QLatin1String("[^]"))) {
            out += QLatin1String("[\\s\\S]");
            i += 3;
          } else if (p.mid(i).startsWith(QLatin1String("[]"))) {
            out += QLatin1String("(?!)");
            i += 2;
          } else {
            inClass = true;
            out += c;
            ++i;
            if (i < p.size() && p[i] == QLatin1Char('^')) {
              out += p[i];
              ++i;
            }
          }
          continue;
        case '.':
          // The excluded characters are spelled out because PCRE's dot depends on its newline
          // setting; with s, the inline group lifts the limit for this dot alone.
          out += dotAll ? QStringLiteral("(?s:.)") : QLatin1String("[^") + lineTerminators() + QLatin1Char(']');
          break;
        case '$':
          // Neither form consumes anything: with m, the lookahead leaves the line break for the
          // rest of the pattern.
          out +=
              multiline ? QLatin1String("(?=[") + lineTerminators() + QLatin1String("]|\\z)") : QStringLiteral("\\z");
          break;
        case '^':
          // The lookbehind adds the positions after a line terminator, and the outer group keeps
          // its "|" from splitting the surrounding pattern.
          out +=
              multiline ? QLatin1String("(?:^|(?<=[") + lineTerminators() + QLatin1String("]))") : QStringLiteral("^");
          break;
        default:
          out += c;
      }
      ++i;
    }
    return out;
  }
};

}  // namespace

QString spaceClass() { return QLatin1Char('[') + QLatin1String(kSpaceSet) + QLatin1Char(']'); }
QString notSpaceClass() { return QLatin1String("[^") + QLatin1String(kSpaceSet) + QLatin1Char(']'); }
QString digitClass() { return QStringLiteral("[0-9]"); }
QString notDigitClass() { return QStringLiteral("[^0-9]"); }
QString wordClass() { return QStringLiteral("[A-Za-z0-9_]"); }
QString notWordClass() { return QStringLiteral("[^A-Za-z0-9_]"); }

QString translatePattern(QStringView pattern, QStringView flags) {
  Translator t;
  t.p = pattern;
  t.multiline = flags.contains(QLatin1Char('m'));
  t.dotAll = flags.contains(QLatin1Char('s'));
  t.unicode = flags.contains(QLatin1Char('u')) || flags.contains(QLatin1Char('v'));
  t.out.reserve(pattern.size() * 2);
  return t.run();
}

QRegularExpression regularExpression(QStringView pattern, QStringView flags) {
  QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
  // m and s are already written into the pattern, so only i becomes an option. The bare "^" from
  // run() relies on MultilineOption staying off.
  if (flags.contains(QLatin1Char('i'))) options |= QRegularExpression::CaseInsensitiveOption;
  return QRegularExpression(translatePattern(pattern, flags), options);
}

}  // namespace nolu::ecma
