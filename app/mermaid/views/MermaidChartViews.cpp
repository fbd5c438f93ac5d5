/*
 * Lays out and paints the pie, quadrant, radar and packet cards. Each constructor runs a cursor y
 * down the card, from the title to the plot and then to any legend or axis row, and stores the
 * resulting rectangles and the card size. Each paint draws the card first, then the title, then
 * the plot through a translated canvas, so that the shared painters can work from their own
 * origin. Legends and axis texts are stored in card coordinates and go to the untranslated canvas.
 * Texts are measured again when painted, so both passes must use the same style and measurer.
 */
#include "mermaid/views/MermaidChartViews.h"

#include "mermaid/views/DiagramColors.h"

namespace nolu {

namespace {

// A line of text centred in [0, width] at `y`, or started at `x` when not.
QRectF lineRect(const DiagramTextMeasurer& m, const QString& text, const QFont& font, qreal width, qreal y,
                std::optional<qreal> startX = std::nullopt) {
  const QSizeF s = diagramLineSize(m, text, font);
  // Only the rectangle is capped, the text is not shortened here. In a width of 200, a text 120
  // wide starts at 40, and one 300 wide gets the full 200 from 0.
  const qreal w = std::min(s.width(), width);
  return QRectF(startX ? *startX : (width - w) / 2, y, w, s.height());
}

void paintText(DiagramCanvas& canvas, const QRectF& rect, const QString& text, const DiagramTextStyle& style) {
  // A title that is missing leaves its rectangle null, so callers can pass it on without a check
  // of their own.
  if (!text.isEmpty() && !rect.isEmpty()) canvas.text(rect, text, style);
}

QPainterPath circle(QPointF centre, qreal r) {
  QPainterPath p;
  p.addEllipse(centre, r, r);
  return p;
}

}  // namespace

// ---- pie ----

MermaidPieView::MermaidPieView(std::shared_ptr<const ChatMermaidPieChart> chart, const MermaidBlockLook& look,
                               const DiagramTextMeasurer& measurer)
    : chart_(std::move(chart)), look_(look), measurer_(measurer) {
  // The constructor argument has been moved from, so the body reads chart_. The total must be
  // ready before legendTexts() is called further down, since that divides by it.
  for (const auto& s : chart_->slices) total_ += s.value;
  if (!(total_ > 0)) return;  // nothing to show, and no room taken
  const qreal pad = 16;
  const qreal w = look_.width(200 + 2 * pad);
  titleStyle_ = look_.style(look_.size() + 1, 700);
  legendStyle_ = look_.style(look_.size() - 1);
  qreal y = pad;
  if (!chart_->title.isEmpty()) {
    // Centred within the padded width and then moved by the padding, which comes to the middle of
    // the card.
    title_ = lineRect(measurer, chart_->title, titleStyle_.font, w - 2 * pad, y).translated(pad, 0);
    y = title_.bottom() + 12;
  }
  pie_ = QRectF((w - 200) / 2, y, 200, 200);
  y = pie_.bottom() + 14;
  std::vector<QSizeF> sizes;
  for (const QString& t : legendTexts()) {
    const QSizeF ts = diagramLineSize(measurer, t, legendStyle_.font);
    // Room for the dot of 10, a gap of 6 and the text. The height is at least that of the dot, and
    // paint() repeats the same rule to centre both.
    sizes.push_back(QSizeF(16 + ts.width(), std::max<qreal>(10, ts.height())));
  }
  qreal legendHeight = 0;
  legend_ = wrapDiagramRow(sizes, w - 2 * pad, 16, 8, true, &legendHeight);
  // The wrapped positions are relative to the legend's own corner; this brings them to card
  // coordinates below the pie.
  for (QPointF& p : legend_) p += QPointF(pad, y);
  size_ = QSizeF(w, y + legendHeight + pad);
}

std::vector<QString> MermaidPieView::legendTexts() const {
  std::vector<QString> out;
  for (const auto& s : chart_->slices) {
    // One decimal: a value of 1 in a total of 8 reads 12.5%. Each share is rounded on its own, so
    // three equal slices show 33.3% each and add up to 99.9.
    out.push_back(s.label + QStringLiteral(" (") + QString::number(s.value / total_ * 100, 'f', 1) +
                  QStringLiteral("%)"));
  }
  return out;
}

void MermaidPieView::paint(DiagramCanvas& canvas) const {
  // Matches the early return in the constructor, after which neither rectangles nor styles are
  // set.
  if (!(total_ > 0)) return;
  paintDiagramCard(canvas, QRectF(QPointF(), size_), look_.panel, look_.border);
  paintText(canvas, title_, chart_->title, titleStyle_);
  // The painter draws from (0, 0); this puts its origin at the pie's corner.
  TranslatedDiagramCanvas at(canvas, pie_.topLeft());
  MermaidPiePainter{&chart_->slices, total_}.paint(at, pie_.size());
  const auto texts = legendTexts();
  for (std::size_t i = 0; i < legend_.size(); ++i) {
    const QSizeF ts = diagramLineSize(measurer_, texts[i], legendStyle_.font);
    const qreal h = std::max<qreal>(10, ts.height());
    // A centre 5 in from the left with a radius of 5 fills the 10 kept for the dot. The colour
    // uses the slice's order, as the wedge does, so the two match.
    canvas.fillPath(circle(legend_[i] + QPointF(5, h / 2), 5), mermaidPieColor(chart_->slices[i].order));
    canvas.text(QRectF(legend_[i] + QPointF(16, (h - ts.height()) / 2), ts), texts[i], legendStyle_);
  }
}

// ---- quadrant ----

namespace {

// Side of the square plot. The 140 used for the quadrant labels is half of it, so the two must
// change together.
constexpr qreal kPlot = 280;
const QColor kQuadrantLabel(0x37, 0x41, 0x51);
const std::array<QColor, 8> kPointPalette = {
    QColor(0xDC, 0x26, 0x26), QColor(0x1D, 0x4E, 0xD8), QColor(0x16, 0x65, 0x34), QColor(0xB4, 0x53, 0x09),
    QColor(0x7C, 0x3A, 0xED), QColor(0xDB, 0x27, 0x77), QColor(0x08, 0x91, 0xB2), QColor(0x4D, 0x7C, 0x0F)};

// The arrow appears only when both ends are named; with one name that name stands alone, and with
// none the result is empty.
QString joinedAxis(const QString& low, const QString& high) {
  if (!low.isEmpty() && !high.isEmpty()) return low + QStringLiteral(" → ") + high;
  return low.isEmpty() ? high : low;
}

}  // namespace

MermaidQuadrantView::MermaidQuadrantView(std::shared_ptr<const ChatMermaidQuadrantChart> chart,
                                         const MermaidBlockLook& look, const DiagramTextMeasurer& measurer)
    : chart_(std::move(chart)), look_(look), measurer_(measurer) {
  const qreal pad = 16;
  // Padding on both sides, a strip of 22 for the y-axis label and the plot: 334 in all.
  const qreal w = look_.width(2 * pad + 22 + kPlot);
  titleStyle_ = look_.style(look_.size() + 1, 700);
  axisStyle_ = {diagramFont(look.baseFont, look_.size() - 2, 600), look_.textAt(0.7)};
  qreal y = pad;
  if (!chart_->title.isEmpty()) {
    title_ = lineRect(measurer, chart_->title, titleStyle_.font, w - 2 * pad, y, pad);
    y = title_.bottom() + 12;
  }
  if (!chart_->yAxisBottom.isEmpty() || !chart_->yAxisTop.isEmpty()) yLabel_ = QRectF(pad, y, 22, kPlot);
  // The strip of 22 on the left is kept even when there is no y-axis label, so the plot's left
  // edge does not depend on the texts.
  plot_ = QRectF(pad + 22, y, kPlot, kPlot);
  y = plot_.bottom();
  if (!chart_->xAxisLeft.isEmpty() || !chart_->xAxisRight.isEmpty()) {
    // Both ends share one row, as high as the taller of them.
    const qreal h = std::max(diagramLineSize(measurer, chart_->xAxisLeft, axisStyle_.font).height(),
                             diagramLineSize(measurer, chart_->xAxisRight, axisStyle_.font).height());
    xRow_ = QRectF(plot_.left(), y + 6, kPlot, h);
    y = xRow_.bottom();
  }
  size_ = QSizeF(w, y + pad);
}

void MermaidQuadrantView::paint(DiagramCanvas& canvas) const {
  const qreal s = look_.size();
  paintDiagramCard(canvas, QRectF(QPointF(), size_), look_.panel, look_.border);
  paintText(canvas, title_, chart_->title, titleStyle_);
  if (!yLabel_.isEmpty()) {
    // Shortened to the plot's side because, once turned, the text runs along the plot's height.
    const QString text =
        elideDiagramLine(measurer_, joinedAxis(chart_->yAxisBottom, chart_->yAxisTop), axisStyle_.font, kPlot);
    const QSizeF ts = diagramLineSize(measurer_, text, axisStyle_.font);
    // Read from bottom to top: three quarter turns clockwise.
    const QRectF flat(yLabel_.center() - QPointF(std::min(ts.width(), kPlot) / 2, ts.height() / 2),
                      QSizeF(std::min(ts.width(), kPlot), ts.height()));
    if (!text.isEmpty()) canvas.turnedText(flat, text, axisStyle_, 270);
  }
  TranslatedDiagramCanvas plot(canvas, plot_.topLeft());
  MermaidQuadrantBackgroundPainter{withDiagramAlpha(look_.ink, 0.35)}.paint(plot, plot_.size());
  const DiagramTextStyle quadrantStyle{diagramFont(look_.block.baseFont, s - 1, 600), kQuadrantLabel};
  // Quadrants count anticlockwise from the top right, so the top row holds 2 and 1, the bottom row
  // 3 and 4. The texts are references into the chart, which chart_ keeps alive.
  const struct {
    QPointF corner;
    const QString& text;
  } labels[] = {{{0, 0}, chart_->quadrant2},
                {{140, 0}, chart_->quadrant1},
                {{0, 140}, chart_->quadrant3},
                {{140, 140}, chart_->quadrant4}};
  for (const auto& l : labels) {
    if (l.text.isEmpty()) continue;
    const QString text = elideDiagramLines(measurer_, l.text, quadrantStyle.font, 140, 2);
    // Measured on the shortened text at the same width of 140, so the rectangle fits the one or
    // two lines left.
    const qreal h = measurer_.measure(text, quadrantStyle.font, 140).height();
    plot.text(QRectF(l.corner + QPointF(0, 8), QSizeF(140, h)), text, quadrantStyle);
  }
  const QFont nameFont = diagramFont(look_.block.baseFont, s - 3, 600);
  for (const auto& p : chart_->points) {
    // The same wrap as for the pie and radar colours: an order of -3 gives entry 5.
    const QColor c = kPointPalette[std::size_t(((p.order % 8) + 8) % 8)];
    // Coordinates are fractions of the plot with y pointing up, hence the 1 - y: (0.25, 0.75)
    // lands at (70, 70).
    const QPointF centre(kPlot * p.x, kPlot * (1 - p.y));
    plot.fillPath(circle(centre, 4.5), c);
    plot.strokePath(circle(centre, 4.5), Qt::white, 1.2);
    // The name runs to the plot's right edge at most, where the plot clips it.
    const qreal left = centre.x() + 6.5;
    // A point at x = 0.9 has its centre at 252, the name starts at 258.5 and has 21.5 left. At x =
    // 1 the room is negative and the name is dropped.
    const qreal room = std::min<qreal>(140, kPlot - left);
    const QString name = room > 0 ? elideDiagramLine(measurer_, p.label, nameFont, room) : QString();
    if (name.isEmpty()) continue;
    plot.text(QRectF(QPointF(left, centre.y() - 8), diagramLineSize(measurer_, name, nameFont)), name, {nameFont, c});
  }
  if (!xRow_.isEmpty()) {
    const qreal lowW = diagramLineSize(measurer_, chart_->xAxisLeft, axisStyle_.font).width();
    const qreal highW = diagramLineSize(measurer_, chart_->xAxisRight, axisStyle_.font).width();
    // Each end may use the full width as long as both fit side by side; otherwise each is held to
    // half. Widths of 200 and 120 exceed 280, so the first is cut to 140 and the second stays
    // whole.
    const qreal each = lowW + highW > kPlot ? kPlot / 2 : kPlot;
    const QString low = elideDiagramLine(measurer_, chart_->xAxisLeft, axisStyle_.font, each);
    const QString high = elideDiagramLine(measurer_, chart_->xAxisRight, axisStyle_.font, each);
    paintText(canvas, lineRect(measurer_, low, axisStyle_.font, each, xRow_.top(), xRow_.left()), low, axisStyle_);
    const QSizeF hs = diagramLineSize(measurer_, high, axisStyle_.font);
    // Placed by its right edge, using the width after shortening.
    paintText(canvas, QRectF(QPointF(xRow_.right() - hs.width(), xRow_.top()), hs), high, axisStyle_);
  }
}

// ---- radar ----

MermaidRadarView::MermaidRadarView(std::shared_ptr<const ChatMermaidRadarChart> chart, const MermaidBlockLook& look,
                                   const DiagramTextMeasurer& measurer)
    : chart_(std::move(chart)), look_(look), measurer_(measurer) {
  const qreal pad = 12;
  const qreal w = look_.width(260 + 2 * pad);
  titleStyle_ = look_.style(look_.size() + 1, 700);
  legendStyle_ = look_.style(look_.size() - 1);
  painter_.model = chart_;
  painter_.labelStyle = {diagramFont(look.baseFont, look_.size() - 3, 600), look_.textAt(0.8)};
  painter_.gridColor = withDiagramAlpha(look_.ink, 0.45);
  // The painter keeps a pointer, so the measurer has to outlive this view.
  painter_.measurer = &measurer;
  qreal y = pad;
  if (!chart_->title.isEmpty()) {
    title_ = lineRect(measurer, chart_->title, titleStyle_.font, w - 2 * pad, y).translated(pad, 0);
    y = title_.bottom() + 8;
  }
  plot_ = QRectF((w - 260) / 2, y, 260, 260);
  y = plot_.bottom();
  // With the legend off or no curves, legend_ stays empty; hasLegend() and the loop in paint() go
  // by that.
  if (chart_->showLegend && !chart_->curves.empty()) {
    std::vector<QSizeF> sizes;
    for (const auto& c : chart_->curves) {
      const QSizeF ts = diagramLineSize(measurer, c.label, legendStyle_.font);
      sizes.push_back(QSizeF(16 + ts.width(), std::max<qreal>(10, ts.height())));
    }
    qreal h = 0;
    legend_ = wrapDiagramRow(sizes, w - 2 * pad, 14, 6, true, &h);
    // The 10 is the gap under the plot. It is added to y only afterwards, together with the
    // legend's height, so it must not be counted here twice.
    for (QPointF& p : legend_) p += QPointF(pad, y + 10);
    y += 10 + h;
  }
  size_ = QSizeF(w, y + pad);
}

void MermaidRadarView::paint(DiagramCanvas& canvas) const {
  paintDiagramCard(canvas, QRectF(QPointF(), size_), look_.panel, look_.border);
  paintText(canvas, title_, chart_->title, titleStyle_);
  TranslatedDiagramCanvas at(canvas, plot_.topLeft());
  painter_.paint(at, plot_.size());
  for (std::size_t i = 0; i < legend_.size(); ++i) {
    const auto& curve = chart_->curves[i];
    const QSizeF ts = diagramLineSize(measurer_, curve.label, legendStyle_.font);
    const qreal h = std::max<qreal>(10, ts.height());
    QPainterPath square;
    // Centres the swatch of 10 on the entry's height: an entry 18 high has it 4 down.
    square.addRoundedRect(QRectF(legend_[i] + QPointF(0, (h - 10) / 2), QSizeF(10, 10)), 2, 2);
    // Takes the colour by the curve's order, as the plot does, which ties each entry to its curve.
    canvas.fillPath(square, mermaidRadarColor(curve.order));
    paintText(canvas, QRectF(legend_[i] + QPointF(16, (h - ts.height()) / 2), ts), curve.label, legendStyle_);
  }
}

// ---- packet ----

MermaidPacketView::MermaidPacketView(std::shared_ptr<const ChatMermaidPacketDiagram> diagram,
                                     const MermaidBlockLook& look, const DiagramTextMeasurer& measurer)
    : diagram_(std::move(diagram)), look_(look), measurer_(measurer) {
  const qreal pad = 12;
  // Asks for 8 per bit and the padding: 32 bits a row come to 280. A row length of zero or below
  // counts as one bit.
  const qreal w = look_.width(2 * pad + 8.0 * std::max(diagram_->bitsPerRow, 1));
  titleStyle_ = look_.style(look_.size() + 1, 700);
  painter_.model = diagram_;
  painter_.style = look_.style(look_.size());
  painter_.styleSize = look.baseSize;
  painter_.measurer = &measurer;
  qreal y = pad;
  if (!diagram_->title.isEmpty()) {
    title_ = lineRect(measurer, diagram_->title, titleStyle_.font, w - 2 * pad, y, pad);
    y = title_.bottom() + 10;
  }
  // The height follows from the number of rows alone; the width is whatever the card leaves
  // between its paddings.
  area_ = QRectF(pad, y, w - 2 * pad, qreal(mermaidPacketRows(*diagram_)) * kMermaidPacketRowHeight + 2);
  size_ = QSizeF(w, area_.bottom() + pad);
}

void MermaidPacketView::paint(DiagramCanvas& canvas) const {
  paintDiagramCard(canvas, QRectF(QPointF(), size_), look_.panel, look_.border);
  paintText(canvas, title_, diagram_->title, titleStyle_);
  TranslatedDiagramCanvas at(canvas, area_.topLeft());
  painter_.paint(at, area_.size());
}

}  // namespace nolu
