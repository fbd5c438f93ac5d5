/*
 * Lays out and paints two Mermaid cards: an XY chart drawn as bars, and a block diagram with
 * frames and links. The constructors do the measuring: they fix sizes, rectangles, labels and link
 * detours once, and painting, tool tips and geometry later read those stored results. In the
 * chart, bars and their values share one index, which also picks the category and the colour.
 * During a transition the earlier chart's bars are mapped into the new plot and blended, then go
 * through the same drawing routine as a settled chart. In the block diagram, painter and geometry
 * must use the same detours and the same 12 px offset.
 */
#include "mermaid/views/MermaidXyBlockViews.h"

#include "mermaid/views/DiagramColors.h"
#include "mermaid/views/DiagramRouter.h"

#include <cmath>
#include <numbers>

namespace nolu {

// Multiplies 10 up in a loop and inverts the result for a negative exponent: -2 gives 1 / 100 =
// 0.01. An exponent of 0 skips the loop and gives 1.
double powerOfTen(int exponent) {
  double v = 1;
  for (int i = 0; i < std::abs(exponent); ++i) v *= 10;
  return exponent < 0 ? 1 / v : v;
}

// Aims at about five steps up to the maximum: a fifth of m is rounded up to one leading digit. For
// 230, r is 46 and u is 10, so ceil(4.6) * 10 gives 50. The negated test also sends NaN to 0.
double xyNiceStep(double m) {
  if (!(m > 0)) return 0;
  const double r = m / 5;
  // The divisor is the natural logarithm of 10. A fifth below 1 keeps exponent 0, so the smallest
  // step for a positive m is 1. If rounding puts the exponent of an exact power one too low, the
  // step still holds: 1000 comes out as 10 * 100.
  const int e = r >= 1 ? int(std::floor(std::log(r) / 2.302585092994046)) : 0;
  const double u = powerOfTen(e);
  return std::ceil(r / u) * u;
}

// Whole numbers lose their decimals and others keep one. From 10000 up the value is counted in
// units of ten thousand, so 12345 becomes 1.2345 and shows as "1.2万". Negative numbers stay below
// that test: -20000 is written out in full.
QString formatXyChartNumber(double x) {
  if (x == 0) return QStringLiteral("0");
  const auto plain = [](double v) {
    // The 9e15 limit keeps the cast to qint64 in range; larger values are formatted as doubles.
    return v == std::round(v) && std::abs(v) < 9e15 ? QString::number(qint64(v)) : QString::number(v, 'f', 1);
  };
  if (x >= 10000) return plain(x / 10000) + QStringLiteral("万");
  return plain(x);
}

namespace {

// Picked by the bar's position in the whole chart, not by its series, and repeated from the start
// after the last colour.
const std::array<QColor, 10> kBarPalette = {
    QColor(0x0F, 0x76, 0x6E), QColor(0x1D, 0x4E, 0xD8), QColor(0xB4, 0x53, 0x09), QColor(0x16, 0x65, 0x34),
    QColor(0x9A, 0x34, 0x12), QColor(0x7C, 0x3A, 0xED), QColor(0xDB, 0x27, 0x77), QColor(0x08, 0x91, 0xB2),
    QColor(0x65, 0xA3, 0x0D), QColor(0xDC, 0x26, 0x26)};

// Rounds the two top corners only, so the bar stands square on the baseline. The radius may take
// the full height but just half the width, because two corners share the width and none share the
// height: a bar 3 high gets radius 3 instead of 4.
QPainterPath topRounded(const QRectF& r, qreal radius) {
  const qreal k = std::min({radius, r.width() / 2, r.height()});
  QPainterPath p;
  p.moveTo(r.bottomLeft());
  p.lineTo(r.left(), r.top() + k);
  p.quadTo(r.topLeft(), QPointF(r.left() + k, r.top()));
  p.lineTo(r.right() - k, r.top());
  p.quadTo(r.topRight(), QPointF(r.right(), r.top() + k));
  p.lineTo(r.bottomRight());
  p.closeSubpath();
  return p;
}

}  // namespace

// Works down the card with y: title, chart box, axis title, then the final height. The parameter
// has been moved into model_, so the body must read model_ and not chart.
MermaidXyChartView::MermaidXyChartView(std::shared_ptr<const ChatMermaidXyChart> chart, const MermaidBlockLook& look,
                                       const DiagramTextMeasurer& measurer)
    : model_(std::move(chart)), look_(look) {
  // The bar series are joined end to end, so the second series' bars stand to the right of the
  // first's and their category is looked up by that running position.
  std::vector<double> values;
  for (const auto& series : model_->barSeries) values.insert(values.end(), series.begin(), series.end());
  bool lines = false;
  for (const auto& series : model_->lineSeries) lines = lines || !series.empty();
  const int n = int(values.size());
  // The early return leaves the card's geometry and styles unset; paintWith and transitionFrom
  // test empty_ before they use them.
  if (n == 0 && !lines) {
    empty_ = true;
    return;
  }
  const qreal s = look_.size();
  const bool dark = isDarkDiagramSurface(look.surfaceColor);
  look_.panel = withDiagramAlpha(Qt::white, dark ? 0.04 : 0.9);
  gridColor_ = dark ? withDiagramAlpha(Qt::white, 0.08) : withDiagramAlpha(Qt::black, 0.06);
  titleStyle_ = look_.style(s + 1, 700);
  labelStyle_ = {diagramFont(look.baseFont, s - 2),
                 look.baseColor ? withDiagramAlpha(*look.baseColor, 0.72) : QColor(0x66, 0x66, 0x66)};
  tipStyle_ = {diagramFont(look.baseFont, s - 1, 600), Qt::white};
  // 48 px a bar within 200 to 500: three bars would need 144 and get 200, six get 288, eleven
  // would need 528 and get 500. A horizontal chart swaps the two sides of the box.
  qreal boxW = std::clamp<qreal>(48.0 * n, 200, 500);
  qreal boxH = 200;
  if (model_->horizontal) std::swap(boxW, boxH);
  const qreal w = look_.width(boxW + 32);
  qreal y = 16;
  if (!model_->title.isEmpty()) {
    const QString t = elideDiagramLine(measurer, model_->title, titleStyle_.font, w - 32);
    const QSizeF ts = diagramLineSize(measurer, t, titleStyle_.font);
    title_ = QRectF(QPointF((w - ts.width()) / 2, y), ts);
    y = title_.bottom() + 12;
  }
  chart_ = QRectF((w - boxW) / 2, y, boxW, boxH);
  y = chart_.bottom();
  if (!model_->yAxisTitle.isEmpty()) {
    const QString t = elideDiagramLine(measurer, model_->yAxisTitle, labelStyle_.font, w - 32);
    const QSizeF ts = diagramLineSize(measurer, t, labelStyle_.font);
    yTitle_ = QRectF(QPointF((w - ts.width()) / 2, y + 6), ts);
    y = yTitle_.bottom();
  }
  size_ = QSizeF(w, y + 16);

  // The plot: 48 kept on the left and 36 below for the axis labels.
  const QRectF plot(chart_.left() + 48, chart_.top(), chart_.width() - 48, chart_.height() - 36);
  // Without a positive maximum the axis ends 15 % above the highest bar, so a highest value of 100
  // gives 115. With no positive value at all it ends at 1.
  double top = model_->yMax;
  const double bottom = model_->yMin;
  if (!(top > 0)) {
    double highest = 0;
    for (double v : values) highest = std::max(highest, v);
    top = highest > 0 ? highest * 1.15 : 1;
  }
  // yOf divides by top - bottom, so the range must stay positive even when the minimum lies at or
  // above the maximum.
  if (!(top > bottom)) top = bottom + 1;
  // Turns a value into a y position, with larger values higher up. Values outside the range are
  // clamped to it, so a bar of 150 on a 0 to 100 axis stops at the plot's top edge.
  const auto yOf = [&](double v) {
    return plot.bottom() - (std::clamp(v, bottom, top) - bottom) / (top - bottom) * plot.height();
  };
  const qreal slot = n > 0 ? plot.width() / n : plot.width();
  // Kept for transitions: transitionFrom compares the values and the range, and barsOf needs the
  // origin and the baseline.
  values_ = values;
  plotOrigin_ = plot.bottomLeft();
  baseline_ = yOf(bottom);
  top_ = top;
  bottom_ = bottom;
  // One 20 px bar in the middle of each slot. A value at or below the minimum is clamped onto the
  // baseline and gets height 0, which paintWith leaves out; it still holds its index, so bars_ and
  // values_ stay in step.
  for (int i = 0; i < n; ++i) {
    const qreal cx = plot.left() + slot * (i + 0.5);
    const qreal a = yOf(values[std::size_t(i)]);
    const qreal b = yOf(bottom);
    bars_.push_back(QRectF(cx - 10, std::min(a, b), 20, std::abs(b - a)));
  }
  // Grid lines every nice step (the chart picks one when there is no maximum).
  const double given = xyNiceStep(model_->yMax > 0 ? model_->yMax : 0);
  // A given maximum sets the step by itself, whatever the minimum; otherwise the step comes from
  // the visible range.
  const double step = given > 0 ? given : std::max(xyNiceStep(top - bottom), 1e-9);
  // The first multiple of the step inside the range. With a minimum of 50 and a maximum of 100 the
  // step is 20, 50 / 20 is 2.5, and the lines start at k = 3: 60, 80 and 100. The small tolerances
  // keep a line that rounding puts just outside either end.
  const int lines0 = int(std::ceil(bottom / step - 1e-9));
  // The bound on k stops a tiny step from producing an endless grid. The label loop below uses the
  // same bounds, so labels and lines match.
  for (int k = lines0; k <= lines0 + 1000 && k * step <= top + 1e-9; ++k) gridYs_.push_back(yOf(k * step));
  // The position is cut to a whole index; one outside the list gives an empty title, which the
  // label loops skip.
  const auto categoryTitle = [&](double p) -> QString {
    const int i = int(p);
    return i >= 0 && i < int(model_->categories.size()) ? model_->categories[std::size_t(i)] : QString();
  };
  const auto valueTitle = [&](double v) -> QString {
    // With a given maximum, positive values off the step's multiples stay unlabelled.
    // std::remainder measures to the nearest multiple, so a value slightly below one counts as
    // close, where a plain modulo would return almost a whole step.
    if (given > 0 && v > 0 && std::abs(std::remainder(v, given)) > 0.01) return {};
    return formatXyChartNumber(v);
  };
  // Below: categories per bar (values in a horizontal chart); left: values
  // per grid line (categories in a horizontal chart).
  for (int i = 0; i < n; ++i) {
    const QString text = model_->horizontal ? valueTitle(i) : categoryTitle(i);
    const QString shown = elideDiagramLine(measurer, text, labelStyle_.font, slot);
    if (shown.isEmpty()) continue;
    const QSizeF ts = diagramLineSize(measurer, shown, labelStyle_.font);
    labels_.push_back({QRectF(QPointF(plot.left() + slot * (i + 0.5) - ts.width() / 2, plot.bottom() + 6), ts), shown});
  }
  for (int k = lines0; k <= lines0 + 1000 && k * step <= top + 1e-9; ++k) {
    const double v = k * step;
    const QString text = model_->horizontal ? categoryTitle(v) : valueTitle(v);
    // 44 is the 48 px left of the plot less the 4 px gap, so a label cannot run out of the chart
    // box. Labels end at that gap and are centred on their grid line.
    const QString shown = elideDiagramLine(measurer, text, labelStyle_.font, 44);
    if (shown.isEmpty()) continue;
    const QSizeF ts = diagramLineSize(measurer, shown, labelStyle_.font);
    labels_.push_back({QRectF(QPointF(plot.left() - 4 - ts.width(), yOf(v) - ts.height() / 2), ts), shown});
  }
}

void MermaidXyChartView::paint(DiagramCanvas& canvas) const { paintWith(canvas, bars_); }

// Tests the settled bars in bars_, also while a transition draws them elsewhere. Where the
// enlarged areas overlap, the bar with the lower index wins.
std::optional<DiagramToolTip> MermaidXyChartView::toolTipAt(QPointF p) const {
  for (std::size_t i = 0; i < bars_.size(); ++i) {
    // A little around the bar, so that short bars can be hit too.
    if (!bars_[i].adjusted(-2, -4, 2, 4).contains(p)) continue;
    return DiagramToolTip{bars_[i], barText(i), tipStyle_};
  }
  return std::nullopt;
}

// The index must be below values_.size(). Categories may be fewer than the bars: the text then
// starts with the line break, which accessibilityLabel turns into a space and trims away.
QString MermaidXyChartView::barText(std::size_t i) const {
  const QString category = i < model_->categories.size() ? model_->categories[i] : QString();
  return category + QLatin1Char('\n') + formatXyChartNumber(values_[i]);
}

QString MermaidXyChartView::accessibilityLabel() const {
  QStringList parts;
  if (!model_->title.isEmpty()) parts << model_->title;
  for (std::size_t i = 0; i < bars_.size(); ++i)
    parts << barText(i).replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
  return parts.join(QStringLiteral(", "));
}

// Animates only between two different, non-empty charts. The range is compared as well as the
// values because the same values on another scale give bars of another height.
std::optional<DiagramTransition> MermaidXyChartView::transitionFrom(const MermaidDiagramScene& previous) const {
  const auto* before = dynamic_cast<const MermaidXyChartView*>(&previous);
  if (!before || before == this || empty_ || before->empty_) return std::nullopt;
  if (before->values_ == values_ && before->top_ == top_ && before->bottom_ == bottom_) return std::nullopt;
  return DiagramTransition{kTransitionMs, QEasingCurve::Linear};
}

// The result has one entry per bar of this chart, which paintTransition relies on when it indexes
// both lists; surplus bars of the earlier chart are dropped.
std::vector<QRectF> MermaidXyChartView::barsOf(const MermaidXyChartView& previous) const {
  std::vector<QRectF> out;
  // Lines up the bottom left corners of the two plots, so a title that appeared or vanished does
  // not make the bars jump.
  const QPointF shift = plotOrigin_ - previous.plotOrigin_;
  for (std::size_t i = 0; i < bars_.size(); ++i) {
    if (i < previous.bars_.size()) {
      QRectF r = previous.bars_[i].translated(shift);
      // Bars take their new column at once, so only their vertical extent is animated.
      r.moveLeft(bars_[i].left());
      out.push_back(r);
    } else {
      out.push_back(QRectF(bars_[i].left(), baseline_, bars_[i].width(), 0));
    }
  }
  return out;
}

void MermaidXyChartView::paintTransition(DiagramCanvas& canvas, const MermaidDiagramScene& previous,
                                         qreal progress) const {
  const auto* before = dynamic_cast<const MermaidXyChartView*>(&previous);
  // The negated test also catches NaN. In these cases the finished chart is drawn.
  if (!before || !(progress < 1)) {
    paint(canvas);
    return;
  }
  const qreal t = std::clamp<qreal>(progress, 0, 1);
  std::vector<QRectF> bars = barsOf(*before);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const QRectF& a = bars[i];
    const QRectF& b = bars_[i];
    // Linear blend from x to y: a top edge going from 100 to 40 is at 70 when t is 0.5. Left and
    // right edges come straight from the final bar.
    const auto mix = [t](qreal x, qreal y) { return x + (y - x) * t; };
    bars[i] = QRectF(QPointF(b.left(), mix(a.top(), b.top())), QPointF(b.right(), mix(a.bottom(), b.bottom())));
  }
  paintWith(canvas, bars);
}

// Shared by paint and paintTransition; only the bars differ, while grid, scale and labels are this
// chart's from the first frame. Bars go over the grid lines, and labels go last.
void MermaidXyChartView::paintWith(DiagramCanvas& canvas, const std::vector<QRectF>& bars) const {
  if (empty_) return;
  paintDiagramCard(canvas, QRectF(QPointF(), size_), look_.panel, look_.border);
  if (!title_.isEmpty()) canvas.text(title_, model_->title, titleStyle_);
  // Must match the 48 px that the constructor keeps to the left of the plot.
  const qreal left = chart_.left() + 48;
  for (qreal y : gridYs_) {
    QPainterPath line(QPointF(left, y));
    line.lineTo(chart_.right(), y);
    canvas.strokePath(line, gridColor_, 1);
  }
  for (std::size_t i = 0; i < bars.size(); ++i) {
    if (bars[i].height() > 0) canvas.fillPath(topRounded(bars[i], 4), kBarPalette[i % kBarPalette.size()]);
  }
  for (const Label& l : labels_) canvas.text(l.rect, l.text, labelStyle_);
  if (!yTitle_.isEmpty()) canvas.text(yTitle_, model_->yAxisTitle, labelStyle_);
}

// ---- block diagrams ----

namespace {

const QColor kBlue(0x1D, 0x4E, 0xD8);

// Text in a box: wrapped to its width in at most `lines` lines with "…",
// centred or at the left, optionally centred vertically, cut to the box.
void boxText(DiagramCanvas& canvas, const DiagramTextMeasurer& m, const QString& text, const QRectF& r,
             const DiagramTextStyle& style, bool centred, int lines, bool middle,
             std::optional<QColor> background = std::nullopt) {
  if (text.isEmpty() || !(r.width() > 0) || !(r.height() > 0)) return;
  // Cut to the box: as many lines as it holds, at least one.
  const QString shown = elideDiagramBoxText(m, text, style.font, r.size(), lines);
  if (shown.isEmpty()) return;
  // The measured width may exceed the box, so it is capped before centring; otherwise x would fall
  // left of the box.
  QSizeF ts = m.measure(shown, style.font, r.width());
  ts.setWidth(std::min(ts.width(), r.width()));
  const qreal x = centred ? r.left() + (r.width() - ts.width()) / 2 : r.left();
  // Text taller than the box starts at its top edge, so the beginning stays in view instead of
  // being pushed out above.
  const qreal y = middle ? std::max(r.top(), r.top() + (r.height() - ts.height()) / 2) : r.top();
  const QRectF at(QPointF(x, y), ts);
  // Covers only the text's own area, not the whole box.
  if (background) {
    QPainterPath back;
    back.addRect(at);
    canvas.fillPath(back, *background);
  }
  canvas.text(at, shown, style);
}

}  // namespace

// Builds a closed outline inside the rectangle, ready for both filling and stroking. Shapes
// without a case of their own get a box with slightly rounded corners.
QPainterPath mermaidBlockShapePath(ChatMermaidNodeShape shape, const QRectF& r) {
  using S = ChatMermaidNodeShape;
  QPainterPath p;
  const qreal l = r.left(), t = r.top(), rt = r.right(), b = r.bottom(), w = r.width(), h = r.height();
  const QPointF c = r.center();
  switch (shape) {
    case S::rounded:
      p.addRoundedRect(r, 10, 10);
      break;
    case S::diamond:
      p.moveTo(c.x(), t);
      p.lineTo(rt, c.y());
      p.lineTo(c.x(), b);
      p.lineTo(l, c.y());
      p.closeSubpath();
      break;
    case S::circle: {
      // The shorter side is the diameter, so in a wide rectangle the circle is centred with room
      // left on both sides.
      const qreal d = std::min(w, h);
      p.addEllipse(c, d / 2, d / 2);
      break;
    }
    case S::stadium:
      p.addRoundedRect(r, h / 2, h / 2);
      break;
    case S::subroutine:
      p.addRect(r);
      break;
    case S::cylindrical: {
      // Half the height of the end ellipses: 6.4 for a height of 40, while a height of 60 would
      // give 9.6 and is held at 8.
      const qreal g = std::min(0.16 * h, 8.0);
      p.moveTo(l, t + g);
      // Qt counts angles anticlockwise, so the negative sweep runs from the left over the top to
      // the right. The lower arc goes on from the right under the bottom to the left, and closing
      // the path adds the left side.
      p.arcTo(QRectF(l, t, w, 2 * g), 180, -180);
      p.lineTo(rt, b - g);
      p.arcTo(QRectF(l, b - 2 * g, w, 2 * g), 0, -180);
      p.closeSubpath();
      break;
    }
    case S::hexagon: {
      const qreal g = 0.16 * w;
      p.moveTo(l + g, t);
      p.lineTo(rt - g, t);
      p.lineTo(rt, c.y());
      p.lineTo(rt - g, b);
      p.lineTo(l + g, b);
      p.lineTo(l, c.y());
      p.closeSubpath();
      break;
    }
    default:
      p.addRoundedRect(r, 4, 4);
      break;
  }
  return p;
}

// Finds where the ray from the centre towards the target leaves the rectangle, by dividing the
// offset by the larger of its two ratios to the half sides. For a 100 by 40 box and an offset of
// (100, 10) the ratios are 2 and 0.5, so the point lies at (50, 5) from the centre, on the right
// edge. A target inside is pushed out to the border; one at the centre has no direction and
// returns the centre.
QPointF mermaidRectBorderPoint(const QRectF& rect, QPointF target) {
  const QPointF c = rect.center();
  const QPointF d = target - c;
  if (d.x() == 0 && d.y() == 0) return c;
  const qreal sx = std::max(std::abs(d.x()) / (rect.width() / 2), 0.000001);
  const qreal sy = std::max(std::abs(d.y()) / (rect.height() / 2), 0.000001);
  return c + d / std::max(sx, sy);
}

void MermaidBlockDiagramPainter::paint(DiagramCanvas& canvas) const {
  if (!diagram || !layout) return;
  const qreal s = fontSize.value_or(13);
  const DiagramTextStyle label{diagramFont(font, s - 2), textColor};
  const DiagramTextStyle group{diagramFont(font, s - 3, 700), kBlue};
  const DiagramTextStyle link{diagramFont(font, s - 4), kBlue};
  // A sorted copy, since the shared layout is const. Lower depths are painted first so that deeper
  // boxes lie on top, and the stable sort keeps placement order within a depth.
  auto placed = layout->placed;
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.depth < b.depth; });
  for (const auto& p : placed) {
    if (p.block->space) continue;
    if (p.block->composite) {
      QPainterPath frame;
      frame.addRoundedRect(p.rect, 8, 8);
      canvas.fillPath(frame, withDiagramAlpha(kBlue, 0.05));
      canvas.strokePath(frame, withDiagramAlpha(kBlue, 0.5), 1.2);
      // The group's label gets one line in a 16 px strip along the frame's top edge.
      boxText(canvas, *measurer, p.block->label,
              QRectF(QPointF(p.rect.left() + 6, p.rect.top() + 2), QPointF(p.rect.right() - 6, p.rect.top() + 18)),
              group, false, 1, false);
      continue;
    }
    const QRectF r = p.rect.adjusted(2, 2, -2, -2);
    const QPainterPath outline = mermaidBlockShapePath(p.block->shape, r);
    canvas.fillPath(outline, withDiagramAlpha(kBlue, 0.12));
    canvas.strokePath(outline, withDiagramAlpha(kBlue, 0.75), 1.2);
    boxText(canvas, *measurer, p.block->label, r.adjusted(4, 4, -4, -4), label, true, 4, true);
  }
  // Links come after all boxes and so lie over them. The index has to be the one in
  // diagram->links, because detours is keyed by it.
  for (int i = 0; i < int(diagram->links.size()); ++i) {
    const auto& l = diagram->links[std::size_t(i)];
    const auto from = layout->rectById.constFind(l.from);
    const auto to = layout->rectById.constFind(l.to);
    if (from == layout->rectById.cend() || to == layout->rectById.cend()) continue;
    // A detour needs two points or more, since the arrowhead below reads the last two; otherwise
    // the link is a straight line between the borders.
    const auto detour = detours.constFind(i);
    const std::vector<QPointF> points = detour != detours.cend() && detour->size() >= 2
                                            ? *detour
                                            : std::vector<QPointF>{mermaidRectBorderPoint(*from, to->center()),
                                                                   mermaidRectBorderPoint(*to, from->center())};
    QPainterPath line(points.front());
    for (std::size_t k = 1; k < points.size(); ++k) line.lineTo(points[k]);
    canvas.strokePath(line, withDiagramAlpha(kBlue, 0.8), 1.4);
    const QPointF end = points.back();
    const QPointF before = points[points.size() - 2];
    // The arrowhead follows the direction of the last leg, with sides 6 px long at 30 degrees to
    // it. For a line going right and ending at (100, 50) the back corners are near (94.8, 53) and
    // (94.8, 47).
    const qreal th = std::atan2(end.y() - before.y(), end.x() - before.x());
    const qreal a = std::numbers::pi / 6;
    QPainterPath head(end);
    head.lineTo(end - 6 * QPointF(std::cos(th - a), std::sin(th - a)));
    head.lineTo(end - 6 * QPointF(std::cos(th + a), std::sin(th + a)));
    head.closeSubpath();
    canvas.fillPath(head, kBlue);
    if (l.label && !l.label->isEmpty()) {
      const QPointF mid = diagramPolylineMiddle(points);
      boxText(canvas, *measurer, *l.label, QRectF(mid - QPointF(40, 7), QSizeF(80, 14)), link, true, 1, true,
              withDiagramAlpha(Qt::white, 0.85));
    }
  }
}

// Lays out the blocks, then looks for detours. The painter keeps a plain pointer to the measurer,
// which must therefore outlive this view.
MermaidBlockDiagramView::MermaidBlockDiagramView(std::shared_ptr<const ChatMermaidBlockDiagram> diagram,
                                                 const MermaidBlockLook& look, const DiagramTextMeasurer& measurer)
    : look_(look) {
  // The 24 px are the 12 px of padding on both sides, which paint and geometry apply as an offset
  // of (12, 12).
  const qreal width = blockDiagramViewWidth(look.availableWidth > 0 ? look.availableWidth - 24 : 0);
  // Has to come before the next line, which moves diagram away.
  painter_.layout = std::make_shared<const BlockDiagramLayout>(layoutBlockDiagram(*diagram, width));
  painter_.diagram = std::move(diagram);
  painter_.font = look.baseFont;
  painter_.fontSize = look.baseSize;
  painter_.textColor = look_.text;
  painter_.measurer = &measurer;
  size_ = QSizeF(look_.width(width + 24), painter_.layout->height + 24);
  // Links go round the blocks in their way, through the 6 px gaps between
  // them or round the grid (inside the card's padding).
  std::vector<QRectF> blocks;
  QHash<QString, int> blockOf;
  for (const auto& p : painter_.layout->placed) {
    // Only visible single blocks are obstacles. Groups are left out because their frames surround
    // their own blocks and would bar the links between them. A link that ends at a group finds no
    // entry in blockOf and passes -1.
    if (p.block->space || p.block->composite) continue;
    blockOf.insert(p.block->id, int(blocks.size()));
    blocks.push_back(p.rect);
  }
  DiagramRouter router(blocks, 3);
  const auto& rects = painter_.layout->rectById;
  for (int i = 0; i < int(painter_.diagram->links.size()); ++i) {
    const auto& l = painter_.diagram->links[std::size_t(i)];
    if (!rects.contains(l.from) || !rects.contains(l.to) || l.from == l.to) continue;
    const QRectF a = rects.value(l.from), b = rects.value(l.to);
    const DiagramRouteEnd from{a, blockOf.value(l.from, -1)}, to{b, blockOf.value(l.to, -1)};
    // A straight line that meets no other block is kept and gets no entry in detours.
    if (!router.crosses({mermaidRectBorderPoint(a, b.center()), mermaidRectBorderPoint(b, a.center())}, from.obstacle,
                        to.obstacle))
      continue;
    auto way = router.route(from, to);
    // Must come before the insert, which moves the points out of way. Links are handled in index
    // order, so each detour is reported to the router before the next one is sought.
    router.reserve(way);
    if (way.size() >= 2) painter_.detours.insert(i, std::move(way));
  }
}

// Reports boxes, frames and routes in card coordinates, with the same offset that paint applies.
// Space blocks are left out, as they are in the drawing.
DiagramGeometry MermaidBlockDiagramView::geometry() const {
  DiagramGeometry g;
  const QPointF at(12, 12);
  // A group holds the blocks placed inside it: those after it in placement
  // order are its neighbours, so its members are found by containment.
  for (const auto& p : painter_.layout->placed) {
    if (!p.block->space && !p.block->composite) g.boxes.push_back({p.block->id, p.rect.translated(at)});
  }
  for (const auto& p : painter_.layout->placed) {
    if (!p.block->composite) continue;
    QStringList members;
    // Walks nested groups with a stack and lists only the visible blocks in them: a group holding
    // block a and a subgroup with block b reports both a and b, but not the subgroup. The pointers
    // refer to children stored in the model, which the walk does not change.
    std::vector<const ChatMermaidBlock*> stack{p.block};
    while (!stack.empty()) {
      const ChatMermaidBlock* b = stack.back();
      stack.pop_back();
      for (const auto& c : b->children) {
        if (c.composite)
          stack.push_back(&c);
        else if (!c.space)
          members.push_back(c.id);
      }
    }
    g.frames.push_back({p.block->id, p.rect.translated(at), members});
  }
  const auto& rects = painter_.layout->rectById;
  for (int i = 0; i < int(painter_.diagram->links.size()); ++i) {
    const auto& l = painter_.diagram->links[std::size_t(i)];
    if (!rects.contains(l.from) || !rects.contains(l.to)) continue;
    const QRectF a = rects.value(l.from), b = rects.value(l.to);
    // value() returns a copy, so the shift below leaves the painter's own detours alone. The
    // fallback is the same straight line that the painter draws.
    auto points =
        painter_.detours.value(i, {mermaidRectBorderPoint(a, b.center()), mermaidRectBorderPoint(b, a.center())});
    for (QPointF& p : points) p += at;
    std::optional<QRectF> label;
    // Taken from the shifted points and before they are moved into the route. The size matches the
    // box that the painter gives the label.
    if (l.label && !l.label->isEmpty()) label = QRectF(diagramPolylineMiddle(points) - QPointF(40, 7), QSizeF(80, 14));
    g.routes.push_back({l.from, l.to, std::move(points), label});
  }
  return g;
}

void MermaidBlockDiagramView::paint(DiagramCanvas& canvas) const {
  paintDiagramCard(canvas, QRectF(QPointF(), size_), look_.panel, look_.border);
  // The painter works in layout coordinates starting at zero; the wrapper shifts its drawing
  // inside the card's padding.
  TranslatedDiagramCanvas at(canvas, QPointF(12, 12));
  painter_.paint(at);
}

}  // namespace nolu
