// A table's title row ("Table" and its download button) sits on the bubble
// itself, not in a code frame: it stays readable on a light bubble and on a
// dark one (in the dark theme the download button was dark brown on a dark
// bubble, nearly invisible).
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownStyleSheet.h"
#include "markdown/views/MarkdownBodyLayout.h"

#include <gtest/gtest.h>
#include <QColor>
#include <algorithm>
#include <cmath>

namespace nolu {
namespace {

double luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The contrast ratio of `fg`, drawn with its alpha over `bg`, against `bg`.
double contrastOver(const QColor& fg, const QColor& bg) {
  const double a = fg.alphaF();
  const QColor shown =
      QColor::fromRgbF(float(fg.redF() * a + bg.redF() * (1 - a)), float(fg.greenF() * a + bg.greenF() * (1 - a)),
                       float(fg.blueF() * a + bg.blueF() * (1 - a)));
  const double l1 = luminance(shown), l2 = luminance(bg);
  return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

TEST(TableTitleColour, TheTitleRowIsReadableOnLightAndDarkBubbles) {
  const ChatMarkdownRenderResult r =
      ChatMarkdownPipeline::shared().render(QStringLiteral("| a | b |\n| --- | --- |\n| c | d |"));
  ASSERT_TRUE(r.document && r.shouldUseMarkdown);
  const struct {
    const char* name;
    QColor text, bubble;
  } looks[] = {
      {"light", QColor(0x1F2329), QColor(0xFFFFFF)},
      {"own, light", QColor(0x1F2329), QColor(0xFDECEE)},
      {"dark", QColor(0xE6E8EB), QColor(0x24262B)},
      {"own, dark", QColor(0xE6E8EB), QColor(0x3A2A2E)},
  };
  for (const auto& look : looks) {
    SCOPED_TRACE(look.name);
    MarkdownBodyLayout::Input in;
    in.document = &*r.document;
    in.text = r.normalizedText;
    in.mode = ChatMarkdownRenderMode::nativeAst;
    in.sheet = ChatMarkdownStyleSheet::make(look.text, QColor(0xE63946), QColor(0xF5F6F8), 1.0);
    in.width = 400;
    in.mathOffThread = false;
    in.eagerShapeUnits = 0;
    MarkdownBodyLayout layout;
    layout.build(in);
    ASSERT_EQ(layout.tableBlocks().size(), 1u);
    const MarkdownTableBlock& table = layout.tableBlocks().front();
    ASSERT_GE(table.piece, 0);
    ASSERT_GE(table.buttonDecoration, 0);
    const QColor title = layout.pieces()[std::size_t(table.piece)].color;
    const QColor button = layout.decorations()[std::size_t(table.buttonDecoration)].color;
    EXPECT_GE(contrastOver(title, look.bubble), 3.0) << title.name(QColor::HexArgb).toStdString();
    EXPECT_GE(contrastOver(button, look.bubble), 3.0) << button.name(QColor::HexArgb).toStdString();
  }
}

// A display formula is drawn on the light code card in either theme (in the
// dark theme its glyphs took the bubble's light text colour and all but
// vanished); the source shown while it lays out is readable there too.
TEST(TableTitleColour, ADisplayFormulaIsReadableOnItsCardInEitherTheme) {
  const ChatMarkdownRenderResult r = ChatMarkdownPipeline::shared().render(QStringLiteral("$$\\frac{a}{b}$$"));
  ASSERT_TRUE(r.document && r.shouldUseMarkdown);
  for (const QColor text : {QColor(0x1F2329), QColor(0xE6E8EB)}) {
    for (const bool typeset : {true, false}) {
      SCOPED_TRACE(text.name().toStdString() + (typeset ? " typeset" : " source"));
      MarkdownBodyLayout::Input in;
      in.document = &*r.document;
      in.text = r.normalizedText;
      in.mode = ChatMarkdownRenderMode::nativeAst;
      in.sheet = ChatMarkdownStyleSheet::make(text, QColor(0xE63946), QColor(0xF5F6F8), 1.0);
      in.width = 400;
      in.mathOffThread = !typeset;
      in.eagerShapeUnits = 0;
      MarkdownBodyLayout layout;
      layout.build(in);
      ASSERT_EQ(layout.mathBlocks().size(), 1u);
      const MarkdownMathBlock& block = layout.mathBlocks().front();
      if (typeset) {
        EXPECT_TRUE(block.typeset);
      }
      ASSERT_GE(block.piece, 0);
      const QColor ink = layout.pieces()[std::size_t(block.piece)].color;
      EXPECT_GE(contrastOver(ink, in.sheet.codeBackground), 4.5) << ink.name(QColor::HexArgb).toStdString();
    }
  }
}

}  // namespace
}  // namespace nolu
