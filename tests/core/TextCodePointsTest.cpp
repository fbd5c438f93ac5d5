/*
 * Checks the helpers that count, cut and limit a QString by code points, where QString itself
 * counts UTF-16 units. The tables mix surrogate pairs, lone halves and counts outside the text.
 * The last two tests also hold the helpers against each other: a cut text must have the unit
 * length reported for the same count, and the limit check must agree with the full count.
 */
#include "core/text/CodePoints.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace nolu;

namespace {
const QString kGrin = QString::fromUtf8("😀");  // one code point, two UTF-16 units
// The two halves of kGrin: joined high then low they are one character, so the tables put the low
// one first to keep them apart.
const QString kLoneHigh = QString(QChar(0xD83D));
const QString kLoneLow = QString(QChar(0xDE00));
}  // namespace

TEST(TextCodePointsTest, CountsSupplementaryCharactersOnceAndLoneSurrogatesOnce) {
  const std::pair<QString, qsizetype> cases[] = {
      {QString(), 0},
      {QStringLiteral("abc"), 3},
      {QStringLiteral("中文"), 2},
      {kGrin, 1},
      {QStringLiteral("a") + kGrin + QStringLiteral("b"), 3},
      {QString::fromUtf8("👍🏽"), 2},  // emoji plus skin-tone modifier
      {kLoneHigh, 1},
      {kLoneLow + kLoneHigh, 2},
      {kLoneHigh + QStringLiteral("a"), 2},
      {kGrin.repeated(500), 500},
  };
  for (const auto& [text, count] : cases) EXPECT_EQ(codePointCount(text), count) << text.toStdString();
}

TEST(TextCodePointsTest, LeftCodePointsNeverSplitsASurrogatePair) {
  struct Case {
    QString text;
    qsizetype count;
    QString expected;
  };
  // Three code points in four units, so cutting to 2 must keep three units: the letter and both
  // halves of the pair.
  const QString mixed = QStringLiteral("a") + kGrin + QStringLiteral("b");
  const Case cases[] = {
      {mixed, 2, QStringLiteral("a") + kGrin},
      {mixed, 1, QStringLiteral("a")},
      {kGrin + kGrin, 1, kGrin},
      {mixed, 0, QString()},
      {mixed, -1, QString()},
      {mixed, 10, mixed},
      {kLoneHigh + kGrin, 1, kLoneHigh},
      {QStringLiteral("x") + kLoneHigh, 2, QStringLiteral("x") + kLoneHigh},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(leftCodePoints(c.text, c.count), c.expected) << c.text.toStdString() << " / " << c.count;
    EXPECT_EQ(utf16LengthOfCodePoints(c.text, c.count), c.expected.size());
  }
}

TEST(TextCodePointsTest, ExceedsCodePointsAtTheExactLimit) {
  struct Case {
    QString text;
    qsizetype limit;
    bool exceeds;
  };
  // Neither direction can be judged by units alone: 200000 units still fit a limit of 100000,
  // whereas 90 letters and one pair are 92 units but 91 code points, one over the limit of 90.
  const Case cases[] = {
      {kGrin.repeated(100000), 100000, false},  // 200000 units, still within the limit
      {kGrin.repeated(100001), 100000, true},
      {QStringLiteral("a").repeated(100000), 100000, false},
      {QStringLiteral("a").repeated(100001), 100000, true},
      {QStringLiteral("a").repeated(90) + kGrin, 90, true},
      {kGrin.repeated(3), 2, true},
      {kGrin.repeated(2) + QStringLiteral("a"), 2, true},
      {kGrin.repeated(2), 2, false},
      {QString(), 0, false},
      {QStringLiteral("a"), 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exceedsCodePoints(c.text, c.limit), c.exceeds) << c.text.size() << " units / " << c.limit;
    EXPECT_EQ(exceedsCodePoints(c.text, c.limit), codePointCount(c.text) > c.limit);
  }
}
