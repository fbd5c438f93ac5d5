/*
 * Runs normalizeDisplayMath over a table of inputs and exact expected outputs, covering dollar
 * delimiters, outer spaces and environment names.
 */
#include "math/NormalizeDisplayMath.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using nolu::math::normalizeDisplayMath;

TEST(NormalizeDisplayMath, StripsOnePairOfDollarsAndRewritesAlignmentEnvironments) {
  struct Case {
    const char* in;
    const char* out;
  };
  // "$$$" is too short to hold an opening and a closing pair, so it stays; "$$$$" is both with
  // nothing between. Environment names match by case, and the {2} of alignat is kept.
  const Case cases[] = {
      {"  $$ x^2 $$  ", "x^2"},
      {"$$", "$$"},
      {"$$$", "$$$"},
      {"$$$$", ""},
      {"$$ $$x$$ $$", "$$x$$"},
      {"\\begin{align*}a&=b\\\\c&=d\\end{align*}", "\\begin{aligned}a&=b\\\\c&=d\\end{aligned}"},
      {"\\begin{alignat}{2}a&=b\\end{alignat}", "\\begin{aligned}{2}a&=b\\end{aligned}"},
      {"\\begin{gather}x\\end{gather}", "\\begin{aligned}x\\end{aligned}"},
      {"\\begin{multline*}x\\end{multline*}", "\\begin{aligned}x\\end{aligned}"},
      {"\\begin{flalign}x\\end{flalign}", "\\begin{aligned}x\\end{aligned}"},
      {"\\begin{Align}x\\end{Align}", "\\begin{Align}x\\end{Align}"},
      {"\\begin{equation}x\\end{equation}", "\\begin{equation}x\\end{equation}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(normalizeDisplayMath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}
