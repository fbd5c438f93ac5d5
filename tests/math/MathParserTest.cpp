/*
 * Feeds TeX strings to parseMath and checks the value it returns: supported syntax must give ok(),
 * while malformed or oversized input must come back as a failed result. Each call stands alone,
 * with no state carried between strings.
 */
#include "math/MathNode.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace nolu::math;

TEST(MathParser, AcceptsTheCoveredCommands) {
  const char* ok[] = {
      "x^2_i",
      "\\frac{a}{b}",
      "\\dfrac12",
      "\\binom{n}{k}",
      "\\sqrt[3]{x}",
      "\\sum_{i=1}^n i",
      "\\int\\limits_0^1 f",
      "\\left(\\frac{a}{b}\\middle|c\\right)",
      "\\hat{x}\\widetilde{xyz}",
      "\\overbrace{a+b}^{n}",
      "\\overset{!}{=}",
      "\\mathbb{R}\\mathcal{L}",
      "\\operatorname{rank}A",
      "\\text{若 } x>0",
      "\\color{red}{x}\\textcolor{#00ff00}{y}",
      "\\begin{pmatrix}1&2\\\\3&4\\end{pmatrix}",
      "\\begin{cases}1 & x>0\\\\0&\\text{else}\\end{cases}",
      "\\begin{aligned}{2}a&=b\\end{aligned}",
      "E=mc^2 \\tag{1}",
      "a\\not= b",
      "\\cancel{x}",
      "f'(x)",
      "a \\over b",
      "\\big( x \\Big]",
      "\\hspace{1em}\\,\\;\\!\\quad",
      "\\boxed{x}",
  };
  for (const char* s : ok) {
    // Converted as UTF-8 because one of the strings holds Chinese text.
    const ParsedFormula f = parseMath(QString::fromUtf8(s));
    EXPECT_TRUE(f.ok()) << s << ": " << f.error.toStdString();
  }
  // The parentheses are not in the source: \tag{1} is stored as "(1)".
  EXPECT_EQ(parseMath("E=mc^2 \\tag{1}").tag, "(1)");
}

TEST(MathParser, MalformedFormulasAreErrorValues) {
  // Among the less obvious cases, "x^2^3" has two superscripts on one base, "a & b" uses a column
  // separator outside an environment, and the last string is a single backslash with no command
  // after it.
  const char* bad[] = {"\\foo",
                       "\\frac{a}",
                       "{x",
                       "x}",
                       "x^^2",
                       "x^2^3",
                       "\\left( x",
                       "\\right)",
                       "\\begin{pmatrix}1",
                       "\\begin{foo}x\\end{foo}",
                       "\\color{nocolor}x",
                       "a & b",
                       "\\"};
  for (const char* s : bad) EXPECT_FALSE(parseMath(QString::fromUtf8(s)).ok()) << s;
}

TEST(MathParser, NestingAndSizeAreCapped) {
  // Deep braces, deep fractions and deep \left: an error, not a stack overflow.
  EXPECT_FALSE(parseMath(QString(100000, '{') + 'x' + QString(100000, '}')).ok());
  QString fracs;
  for (int i = 0; i < 5000; ++i) fracs += "\\frac{1}{";
  EXPECT_FALSE(parseMath(fracs + 'x' + QString(5000, '}') + QString(5000, '}')).ok());
  // Every \left has its \right, so the pairing gives no reason to refuse this; the depth does.
  EXPECT_FALSE(parseMath(QString("\\left(").repeated(3000) + QString("\\right)").repeated(3000)).ok());
  // No nesting here, just 10,001 characters in a row, so a depth limit alone would let it through.
  EXPECT_FALSE(parseMath(QString("x+").repeated(5000) + "x").ok());
  // The lower bound on the cap: forty nested groups must still parse.
  EXPECT_TRUE(parseMath(QString(40, '{') + 'x' + QString(40, '}')).ok());
}
