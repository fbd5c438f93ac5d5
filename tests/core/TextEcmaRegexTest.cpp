/*
 * Checks the layer that makes QRegularExpression, which is built on PCRE, behave like an
 * ECMAScript regular expression. The ready-made class fragments are put straight into PCRE
 * patterns, while whole patterns go through the translation with their flags. Most rows are chosen
 * where the two dialects disagree: white space, line ends, escapes and odd brackets.
 */
#include "core/text/EcmaRegex.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace nolu;

namespace {
QString utf8Text(const char* s) { return QString::fromUtf8(s); }

// Translates, compiles and searches; the search is unanchored, so a pattern needs its own ^ and $.
// Validity is checked apart because an invalid expression matches nothing, and a row that expects
// no match would otherwise pass for the wrong reason.
bool matches(const QString& pattern, const QString& flags, const QString& subject) {
  const QRegularExpression re = ecma::regularExpression(pattern, flags);
  EXPECT_TRUE(re.isValid()) << pattern.toStdString() << " -> " << re.pattern().toStdString() << ": "
                            << re.errorString().toStdString();
  return re.match(subject).hasMatch();
}
}  // namespace

TEST(TextEcmaRegexTest, SpaceClassIsExactlyEcmaScriptWhiteSpace) {
  const QRegularExpression space(QStringLiteral("^") + ecma::spaceClass() + QStringLiteral("$"));
  const char16_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,   0x1680, 0x2000,
                             0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};
  for (char16_t c : spaces) EXPECT_TRUE(space.match(QString(QChar(c))).hasMatch()) << std::hex << int(c);
  // Not white space for ECMAScript: NEL, the zero-width space, letters.
  for (char16_t c : {char16_t(0x85), char16_t(0x200B), char16_t('a'), char16_t(0x180E)})
    EXPECT_FALSE(space.match(QString(QChar(c))).hasMatch()) << std::hex << int(c);

  // The negated class must be the exact complement, so the no-break space is refused here as well.
  const QRegularExpression notSpace(QStringLiteral("^") + ecma::notSpaceClass() + QStringLiteral("$"));
  EXPECT_FALSE(notSpace.match(utf8Text("\u00A0")).hasMatch());
  EXPECT_TRUE(notSpace.match(utf8Text("x")).hasMatch());

  // The set body composes inside a larger class.
  const QRegularExpression separators(QStringLiteral("^[") + QLatin1String(ecma::kSpaceSet) + QStringLiteral(",;]+$"));
  EXPECT_TRUE(separators.match(utf8Text("\u3000,;\u00A0")).hasMatch());
}

TEST(TextEcmaRegexTest, DigitAndWordClassesStayAscii) {
  EXPECT_TRUE(matches(utf8Text("^\\d+$"), {}, utf8Text("0123456789")));
  // Matching these would mean that Unicode properties had widened \d beyond 0 to 9.
  EXPECT_FALSE(matches(utf8Text("^\\d+$"), {}, utf8Text("\u0661\u0662")));  // Arabic-Indic digits
  EXPECT_FALSE(matches(utf8Text("^\\w+$"), {}, utf8Text("é")));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + ecma::digitClass() + QStringLiteral("$"))
                  .match(utf8Text("7"))
                  .hasMatch());
  EXPECT_FALSE(QRegularExpression(ecma::wordClass()).match(utf8Text("中")).hasMatch());
}

TEST(TextEcmaRegexTest, TranslatedPatternsBehaveAsInEcmaScript) {
  struct Case {
    const char* pattern;
    const char* flags;
    const char* subject;
    bool matches;
  };
  // The dot stops at line feed, carriage return and U+2028 unless the s flag is set, and the m
  // flag lets ^ match after each of the line ends tried here. "[^]" is any character and "[]"
  // none, whereas PCRE takes a bracket in first place as a member. "\k" is a plain k as long as
  // the pattern has no named group, and "\cJ" is the line feed, 0x0A.
  const Case cases[] = {
      {"^\\s+$", "", "\u00A0\u3000\uFEFF", true},
      {"^\\S+$", "", "a\u00A0", false},
      {"^[\\s,]+$", "", "\u00A0,\u3000", true},
      {"^a.b$", "", "a\u00A0b", true},
      {"^a.b$", "", "a\nb", false},
      {"^a.b$", "", "a\rb", false},
      {"^a.b$", "", "a\u2028b", false},
      {"^a.b$", "s", "a\nb", true},
      {"abc$", "", "abc\n", false},  // PCRE's "$" would match before the final line feed
      {"abc$", "", "abc", true},
      {"^b$", "m", "a\nb\nc", true},
      {"^b$", "m", "a\r\nb", true},
      {"^b$", "m", "a\u2028b", true},
      {"^b$", "", "a\nb", false},
      {"^\\v$", "", "\u000B", true},
      {"^\\v$", "", "\n", false},  // PCRE's \v is any vertical space
      {"^\\h$", "", "h", true},    // an identity escape, not horizontal space
      {"^\\u0041\\x42$", "", "AB", true},
      {"^\\u{1F600}$", "u", "😀", true},
      {"^[^]$", "", "\n", true},
      {"a[]b", "", "ab", false},
      {"^[[:alpha:]]$", "", "a]", true},  // ECMAScript: a class of "[:alph" then "]"
      {"^[[:alpha:]]$", "", "b", false},
      {"\\bfoo\\b", "", "a foo b", true},
      {"^(?<y>\\d{4})-\\k<y>$", "", "2024-2024", true},
      {"^\\k$", "", "k", true},
      {"^\\0$", "", "\u0000", true},
      {"^ABC$", "i", "abc", true},
      {"^[\\b]$", "", "\b", true},
      {"^\\cJ$", "", "\n", true},
      {"^a\\/b$", "", "a/b", true},
      {"^[\\u4e00-\\u9fff]+$", "", "中文", true},
  };
  // A subject whose first byte is NUL becomes the single character U+0000, so an empty subject
  // cannot be expressed in this table.
  for (const auto& c : cases) {
    // Embedded NULs need the explicit length.
    const QString subject = c.subject[0] == '\0' ? QString(QChar(0)) : utf8Text(c.subject);
    EXPECT_EQ(matches(utf8Text(c.pattern), utf8Text(c.flags), subject), c.matches)
        << c.pattern << " /" << c.flags << " -> "
        << ecma::translatePattern(utf8Text(c.pattern), utf8Text(c.flags)).toStdString();
  }
  // Without the u flag, \u{41} is the letter u repeated 41 times.
  EXPECT_TRUE(matches(utf8Text("^\\u{41}$"), {}, QStringLiteral("u").repeated(41)));
  // Only the u flag turns the braces into a code point, as in the 1F600 row above; without it this
  // pattern must not find the letter with code 0x41.
  EXPECT_FALSE(matches(utf8Text("^\\u{41}$"), {}, utf8Text("A")));
}
