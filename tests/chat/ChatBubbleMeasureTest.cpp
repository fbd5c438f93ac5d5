// The bubble's shortcut past its measure: a line of the source "surely
// reaches" a width only where a real Text item, set as the bubble's hidden
// measure is, is at least that wide; and it does recognise a line that fills
// the width.
#include "chat/view/ChatBubbleMeasure.h"

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <memory>

namespace nolu {
namespace {

// As the bubble's measure: plain text, unwrapped, 14 px.
qreal measuredWidth(QQmlEngine& engine, const QString& text) {
  QQmlComponent component(&engine);
  component.setData(R"(
import QtQuick
Text { font.pixelSize: 14; textFormat: Text.PlainText }
)",
                    QUrl());
  std::unique_ptr<QObject> item(component.createWithInitialProperties({{QStringLiteral("text"), text}}));
  EXPECT_TRUE(item) << qPrintable(component.errorString());
  return item ? item->property("implicitWidth").toReal() : 0;
}

TEST(ChatBubbleMeasureTest, ALineReachesAWidthOnlyWhereTheTextItemIsThatWide) {
  QQmlEngine engine;
  // Lines many times a bubble's width: the start of one already passes a
  // bubble, that of the other does not, and only the whole line does.
  const QString paragraph =
      QStringLiteral(
          "A paragraph written as one long line, as replies often are: it goes on past the width of any "
          "bubble, with words of every length, figures like 12,345 and punctuation; ")
          .repeated(3);
  const QString narrowStart = QStringLiteral("i l ").repeated(60) + QStringLiteral("WIDE MMMM WWWW ").repeated(20);
  const struct {
    const char* name;
    QString text;
    bool recognised;  // a width just below the item's is recognised as reached
  } cases[] = {
      {"a long Latin line",
       QStringLiteral("The quick brown fox jumps over the lazy dog, again and again, until the "
                      "bubble can hold no more of it on one line of text."),
       true},
      {"the longest of several lines, not the first",
       QStringLiteral("short\nThis middle line is the longest one by far, so it sets the width of the text.\nend"),
       true},
      {"Chinese with Latin and figures",
       QStringLiteral("这是一段很长的中文消息，包含一些 English words 和数字 12345，"
                      "用来检查宽度的计算是否与文本项一致。"),
       true},
      {"trailing blanks, which the item counts",
       QStringLiteral("a line that ends in blanks, which the item counts too   "), true},
      {"a line with a tab never counts", QStringLiteral("tab\tseparated\tcolumns of a fairly long line of text here"),
       false},
      {"a paragraph on one line", paragraph, true},
      {"a long line whose start is narrow", narrowStart, true},
  };
  for (const auto& c : cases) {
    const qreal width = measuredWidth(engine, c.text);
    ASSERT_GT(width, 40) << c.name;
    EXPECT_FALSE(plainLineSurelyReaches(c.text, 14, width)) << c.name << ": claims more than the item's " << width;
    EXPECT_EQ(plainLineSurelyReaches(c.text, 14, width - 4), c.recognised) << c.name;
  }
  // At a bubble's width, far below theirs.
  for (const QString& line : {paragraph, narrowStart}) {
    ASSERT_GT(measuredWidth(engine, line), 1000);
    EXPECT_TRUE(plainLineSurelyReaches(line, 14, 560));
  }
  // What is not known is never guessed: a fractional size, no width, no text.
  const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog");
  EXPECT_FALSE(plainLineSurelyReaches(line, 15.4, 10));
  EXPECT_FALSE(plainLineSurelyReaches(line, 14, 0));
  EXPECT_FALSE(plainLineSurelyReaches(QString(), 14, 10));
}

// Lines in body type set at the edge add nothing to the bubble's plain
// measure, nor do fenced code and display formulas (their boxes take the
// width they are given); a heading is measured in its own larger type, at
// the chat's scale.
TEST(ChatBubbleMeasureTest, OnlyLinesInLargerOrSetInTypeAddToThePlainMeasure) {
  for (const char* text :
       {"plain words, and more of them", "a *slanted* word and a [link](https://example.com)",
        "```\n# not a heading\n**nor bold**\n```", "$$\n\\mathbf{x} | y\n$$", "~~~\n> no quote\n~~~"})
    EXPECT_EQ(styledLinesReach(QString::fromUtf8(text), 1.0), 0) << text;
  QQmlEngine engine;
  const qreal plain = measuredWidth(engine, QStringLiteral("# A heading"));
  const qreal heading = styledLinesReach(QStringLiteral("# A heading"), 1.0);
  EXPECT_GT(heading, plain);
  EXPECT_GT(styledLinesReach(QStringLiteral("# A heading"), 1.5), 1.4 * heading);
  EXPECT_EQ(styledLinesReach(QStringLiteral("short\n# A heading\nshort"), 1.0), heading) << "its widest line";
}

}  // namespace
}  // namespace nolu
