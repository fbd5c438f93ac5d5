/*
 * Gives the card-shaped views their shared measuring, shortening and painting helpers. Texts are
 * shortened by measuring candidate prefixes with the caller's measurer, so a result suits only the
 * font and width it was made for. The single-line and multi-line cutters are combined by the box
 * variant, which picks one by the lines that fit. Tooltip painting asks the box function for its
 * place, so hit tests and drawing can agree.
 */
#include "mermaid/views/MermaidChartKit.h"

#include "mermaid/views/DiagramColors.h"

#include <QTextBoundaryFinder>

namespace nolu {

namespace {

// One line: a width no text reaches (the measurer lays out nothing at 0).
constexpr qreal kOneLine = 1e6;

}  // namespace

QFont diagramFont(QFont base, qreal pixelSize, int weight, bool italic) {
  // Qt takes whole pixel sizes above 0. The floor matters because callers subtract from a base
  // size: a result of -1 or 0.4 becomes 1.
  base.setPixelSize(std::max(1, qRound(pixelSize)));
  base.setWeight(QFont::Weight(weight));
  base.setItalic(italic);
  return base;
}

QSizeF diagramLineSize(const DiagramTextMeasurer& measurer, const QString& text, const QFont& font) {
  QString line = text;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return measurer.measure(line, font, kOneLine);
}

QString elideDiagramLine(const DiagramTextMeasurer& measurer, const QString& text, const QFont& font, qreal width) {
  QString line = text;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  if (measurer.measure(line, font, kOneLine).width() <= width) return line;
  const QString ellipsis = QStringLiteral("…");
  // The longest prefix that fits with the ellipsis.
  qsizetype lo = 0;
  qsizetype hi = line.size();
  while (lo < hi) {
    // The midpoint rounds up because lo = mid must make progress. With lo 2 and hi 3 it tries 3;
    // rounding down would try 2 again and never end. The search relies on longer prefixes not
    // being narrower.
    const qsizetype mid = (lo + hi + 1) / 2;
    if (measurer.measure(line.left(mid) + ellipsis, font, kOneLine).width() <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  // When not even the ellipsis fits, the result is empty, so callers must expect an empty string
  // from a text that had content.
  return lo == 0 && measurer.measure(ellipsis, font, kOneLine).width() > width ? QString() : line.left(lo) + ellipsis;
}

QString keepDiagramWordsWhole(const DiagramTextMeasurer& measurer, const QString& text, const QFont& font,
                              qreal width) {
  // Most texts fit line by line: then no word is too wide either.
  if (measurer.measure(text, font, kOneLine).width() <= width) return text;
  QString out;
  // Pieces run between the places where a line may break, so a piece is a word plus the white
  // space after it. The finder returns -1 when it has no further boundary, and the rest of the
  // text is then the last piece.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
  qsizetype from = 0;
  while (from < text.size()) {
    qsizetype to = finder.toNextBoundary();
    if (to < 0) to = text.size();
    const QString piece = text.mid(from, to - from);
    // What follows the word (spaces, a line break) stays as it is.
    qsizetype end = piece.size();
    while (end > 0 && piece[end - 1].isSpace()) --end;
    const QString word = piece.left(end);
    if (!word.isEmpty() && measurer.measure(word, font, kOneLine).width() > width)
      out += elideDiagramLine(measurer, word, font, width);
    else
      out += word;
    out += piece.mid(end);
    from = to;
  }
  return out;
}

QString elideDiagramLines(const DiagramTextMeasurer& measurer, const QString& text, const QFont& font, qreal width,
                          int maxLines, const QString& ellipsis) {
  // The height of one line stands for all, and the half pixel absorbs rounding. With lines of 18
  // px and a maximum of 2 the limit is 36.5, which a third line exceeds.
  const qreal limit = measurer.measure(QStringLiteral("X"), font, kOneLine).height() * maxLines + 0.5;
  if (measurer.measure(text, font, width).height() <= limit) return text;
  qsizetype lo = 0;
  qsizetype hi = text.size();
  while (lo < hi) {
    const qsizetype mid = (lo + hi + 1) / 2;
    if (measurer.measure(text.left(mid) + ellipsis, font, width).height() <= limit)
      lo = mid;
    else
      hi = mid - 1;
  }
  // If no prefix fits, lo is 0 and the ellipsis is returned alone, even where it is itself too
  // large.
  return text.left(lo) + ellipsis;
}

QString elideDiagramBoxText(const DiagramTextMeasurer& measurer, const QString& text, const QFont& font,
                            const QSizeF& box, int maxLines) {
  const qreal line = measurer.measure(QStringLiteral("X"), font, kOneLine).height();
  // A box 40 high with lines of 18 holds int(40.5 / 18) = 2 lines. A measured line height of 0
  // would divide by zero, so the caller's maximum is used instead.
  const int fit = line > 0 ? std::max(1, int((box.height() + 0.5) / line)) : maxLines;
  const int lines = std::min(maxLines, fit);
  // Text with a line break takes the second branch even for a single line, because the first would
  // turn the break into a space. Wide words are cut before wrapping, so that the line count is
  // taken from the text as it will be drawn.
  return lines <= 1 && !text.contains(QLatin1Char('\n'))
             ? elideDiagramLine(measurer, text, font, box.width())
             : elideDiagramLines(measurer, keepDiagramWordsWhole(measurer, text, font, box.width()), font, box.width(),
                                 lines);
}

void paintDiagramCard(DiagramCanvas& canvas, const QRectF& rect, const QColor& fill, const QColor& border,
                      qreal radius) {
  QPainterPath path;
  // A 1 px stroke reaches half a pixel to each side of its path, so the inset keeps the border
  // inside the rectangle.
  path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  canvas.fillPath(path, fill);
  canvas.strokePath(path, border, 1);
}

void paintDiagramLine(DiagramCanvas& canvas, const DiagramTextMeasurer& measurer, QPointF topLeft, const QString& text,
                      const DiagramTextStyle& style) {
  if (text.isEmpty()) return;
  canvas.text(QRectF(topLeft, diagramLineSize(measurer, text, style.font)), text, style);
}

std::vector<QPointF> wrapDiagramRow(const std::vector<QSizeF>& sizes, qreal width, qreal gap, qreal lineGap,
                                    bool centred, qreal* height) {
  std::vector<QPointF> at(sizes.size());
  qreal y = 0;
  std::size_t i = 0;
  while (i < sizes.size()) {
    // One row: as many items as fit, at least one.
    std::size_t end = i + 1;
    qreal rowWidth = sizes[i].width();
    qreal rowHeight = sizes[i].height();
    // With a width of 140 and a gap of 4, items of 60 and 50 take 114. A third of 40 would make
    // 158 and starts the next row.
    while (end < sizes.size() && rowWidth + gap + sizes[end].width() <= width) {
      rowWidth += gap + sizes[end].width();
      rowHeight = std::max(rowHeight, sizes[end].height());
      ++end;
    }
    // An item wider than the row starts at 0 instead of at a negative x.
    qreal x = centred ? std::max<qreal>(0, (width - rowWidth) / 2) : 0;
    for (std::size_t k = i; k < end; ++k) {
      at[k] = QPointF(x, y + (rowHeight - sizes[k].height()) / 2);
      x += sizes[k].width() + gap;
    }
    y += rowHeight;
    i = end;
    // Only added when another row follows, so the total height has no trailing gap. No items give
    // a height of 0.
    if (i < sizes.size()) y += lineGap;
  }
  if (height) *height = y;
  return at;
}

namespace {

constexpr qreal kTipPadX = 8;
constexpr qreal kTipPadY = 6;
constexpr qreal kTipGap = 6;

}  // namespace

QRectF diagramToolTipBox(const DiagramToolTip& tip, const QSizeF& content, const DiagramTextMeasurer& measurer) {
  const QSizeF text = measurer.measure(tip.text, tip.style.font, kOneLine);
  const QSizeF size(text.width() + 2 * kTipPadX, text.height() + 2 * kTipPadY);
  qreal x = tip.anchor.center().x() - size.width() / 2;
  // The right edge is limited first and the left edge last, so a tip wider than the content starts
  // at 0 and runs over on the right.
  x = std::max<qreal>(0, std::min(x, content.width() - size.width()));
  qreal y = tip.anchor.top() - kTipGap - size.height();
  // For a box 28 high and an anchor at 20, the place above would be -14, so the box goes to 26. It
  // is moved up if it would pass the content's bottom, but not above 0.
  if (y < 0) y = std::min(tip.anchor.top() + kTipGap, std::max<qreal>(0, content.height() - size.height()));
  return QRectF(QPointF(x, y), size);
}

void paintDiagramToolTip(DiagramCanvas& canvas, const DiagramToolTip& tip, const QSizeF& content,
                         const DiagramTextMeasurer& measurer) {
  if (tip.text.isEmpty()) return;
  const QRectF box = diagramToolTipBox(tip, content, measurer);
  // The charts' own tip look: a dark slate box whatever the theme.
  QPainterPath back;
  back.addRoundedRect(box, 4, 4);
  canvas.fillPath(back, QColor(0x37, 0x47, 0x4F, 0xE6));
  canvas.text(box.adjusted(kTipPadX, kTipPadY, -kTipPadX, -kTipPadY), tip.text, tip.style);
}

DiagramCardLook::DiagramCardLook(const MermaidBlockLook& look, qreal inkAlpha)
    : block(look),
      ink(diagramInkColor(look.baseColor, inkAlpha)),
      panel(diagramPanelColor(look.surfaceColor)),
      border(diagramInkColor(look.baseColor, 0.18)),
      text(diagramInkColor(look.baseColor, 1)) {}

DiagramTextStyle DiagramCardLook::style(qreal pixelSize, int weight, bool italic) const {
  return {diagramFont(block.baseFont, pixelSize, weight, italic), text};
}

QColor DiagramCardLook::textAt(qreal alpha) const { return withDiagramAlpha(text, alpha); }

qreal DiagramCardLook::width(qreal minimum) const {
  // An available width of 0 or less means none was given. With a minimum of 240, widths of 0 and
  // 200 both give 240, and 400 stays 400.
  return std::max(block.availableWidth > 0 ? block.availableWidth : minimum, minimum);
}

}  // namespace nolu
