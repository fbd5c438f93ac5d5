// A code card at a fractional width, painted on a dark bubble: its fill is
// whole across, with no line of the bubble showing through where its pieces
// meet (in the dark theme a formula's card showed one near its right edge).
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownStyleSheet.h"
#include "markdown/views/MarkdownBodyLayout.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <cmath>

namespace nolu {
namespace {

TEST(CodeCardPaint, ACardsFillHasNoSeamAtAFractionalWidth) {
  const ChatMarkdownRenderResult r = ChatMarkdownPipeline::shared().render(QStringLiteral("```\nx\n```"));
  ASSERT_TRUE(r.document && r.shouldUseMarkdown);
  const QColor bubble(0x3A2A2E);
  for (const qreal width : {300.0, 300.3, 300.5, 300.7}) {
    SCOPED_TRACE(width);
    MarkdownBodyLayout::Input in;
    in.document = &*r.document;
    in.text = r.normalizedText;
    in.mode = ChatMarkdownRenderMode::nativeAst;
    in.sheet = ChatMarkdownStyleSheet::make(QColor(0xE6E8EB), QColor(0xE63946), QColor(0xF5F6F8), 1.0);
    in.width = width;
    in.mathOffThread = false;
    in.eagerShapeUnits = 0;
    MarkdownBodyLayout layout;
    layout.build(in);
    const MarkdownDecoration* card = nullptr;
    for (const MarkdownDecoration& d : layout.decorations())
      if (d.kind == MarkdownDecoration::Kind::frame && d.color == in.sheet.codeBackground) card = &d;
    ASSERT_NE(card, nullptr);
    QImage image(int(std::ceil(width)) + 4, int(std::ceil(layout.height())) + 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(bubble);
    QPainter painter(&image);
    layout.paint(&painter, -1, -1, QColor(), QRectF(), QRectF(), false);
    painter.end();
    // Along a line just under the top corners, left of nothing but the card.
    const int y = int(card->rect.top() + card->radius) + 1;
    const QColor fill = in.sheet.codeBackground;
    int worst = 0;
    for (int x = int(std::ceil(card->rect.left())) + 2; x <= int(std::floor(card->rect.right())) - 2; ++x) {
      const QColor seen = image.pixelColor(x, y);
      worst = std::max({worst, std::abs(seen.red() - fill.red()), std::abs(seen.green() - fill.green()),
                        std::abs(seen.blue() - fill.blue())});
    }
    EXPECT_LE(worst, 2) << "the bubble shows through the card";
  }
}

}  // namespace
}  // namespace nolu
