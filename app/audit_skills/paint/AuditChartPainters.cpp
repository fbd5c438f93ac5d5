/*
 * Draws the token chart and the timeline rail as paths and text on a DiagramCanvas, keeping no
 * state between calls. The chart lays down the grid, then the labels, then the bars, so bars cover
 * the grid lines. It works in content coordinates, leaving it to the caller to shift the canvas by
 * the scroll offset.
 */
#include "audit_skills/paint/AuditChartPainters.h"

#include <algorithm>
#include <cmath>

namespace nolu {
namespace {

constexpr qreal kTop = 14;
constexpr qreal kBottomRoom = 30;
constexpr qreal kMargin = AuditTokenChartGeometry::kMargin;

QColor withAlpha(QColor color, qreal alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

QPainterPath line(QPointF a, QPointF b) {
  QPainterPath p(a);
  p.lineTo(b);
  return p;
}

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
  QPainterPath p;
  p.addRoundedRect(rect, radius, radius);
  return p;
}

QPainterPath circle(QPointF centre, qreal radius) {
  QPainterPath p;
  p.addEllipse(centre, radius, radius);
  return p;
}

}  // namespace

QString formatTokenAxisValue(qint64 v) {
  if (v >= 1'000'000'000) return QString::number(double(v) / 1e9, 'f', 1) + QLatin1Char('B');
  if (v >= 1'000'000) return QString::number(double(v) / 1e6, 'f', 1) + QLatin1Char('M');
  // Negative counts end here too and print in full.
  if (v < 1000) return QString::number(v);
  return QString::number(double(v) / 1e3, 'f', 1) + QLatin1Char('K');
}

void AuditTokenChartPainter::paint(DiagramCanvas& canvas, QSizeF size) const {
  if (!points || points->empty()) return;
  const int n = int(points->size());
  const qreal w = size.width();
  // Height between the top margin and the baseline `g`: a size of 200 gives 156 and a baseline at
  // 170. The minimum of 1 keeps it positive in a very low item.
  const qreal d = std::max<qreal>(size.height() - kTop - kBottomRoom, 1);
  const qreal g = d + kTop;

  for (int k = 0; k <= 3; ++k) {
    const qreal y = kTop + k * d / 3;
    canvas.strokePath(line({0, y}, {w, y}), withAlpha(gridColor, 0.65), 1.0);
  }
  canvas.strokePath(line({0, g}, {w, g}), gridColor, 1.2);

  DiagramTextStyle label;
  label.font.setPixelSize(std::max(1, int(std::lround(11 * textScale))));
  label.color = labelColor;
  label.align = rightToLeft ? Qt::AlignRight : Qt::AlignLeft;
  auto put = [&](const QString& text, qreal x, qreal y, bool endAligned) {
    const QSizeF s = measurer->measure(text, label.font, 0);
    canvas.text(QRectF(endAligned ? x - s.width() : x, y, s.width(), s.height()), text, label);
  };
  put(formatTokenAxisValue(std::max<qint64>(maxValue, 1)), 6, kTop, false);
  put(QStringLiteral("#1"), kMargin, g + 8, false);
  put(QStringLiteral("#") + QString::number(n), w - kMargin, g + 8, true);

  const qreal u = slotWidth;
  // Grid and labels need no slot width, but the bars divide by it.
  if (u <= 0) return;
  const int shown = int(showInput) + int(showOutput);
  const int a = std::max(shown, 1);
  // Bars fill 78% of a slot. With a slot of 34 that is 26.52: two series get a gap of 1 and bars
  // of 12.76, while a single one is capped at 14.
  const qreal v = std::max(0.78 * u, 0.8);
  const qreal b = shown == 2 ? std::min(0.15 * v, 1.0) : 0.0;
  const qreal e = std::clamp((v - b) / a, 0.4, 14.0);
  // Rounding outward keeps slots that are cut by the edge; the clamp keeps the indexes valid and
  // relies on `n` being at least 1.
  const int first = std::clamp(int(std::floor((scrollOffset - kMargin) / u)), 0, n - 1);
  const int last = std::clamp(int(std::ceil((scrollOffset + viewportWidth - kMargin) / u)), 0, n - 1);
  const qreal top = qreal(std::max<qint64>(maxValue, 1));
  for (int j = first; j <= last; ++j) {
    const AuditTokenPoint& p = (*points)[std::size_t(j)];
    qint64 values[2];
    QColor colors[2];
    int r = 0;
    if (showInput) {
      values[r] = p.input;
      colors[r++] = inputColor;
    }
    if (showOutput) {
      values[r] = p.output;
      colors[r++] = outputColor;
    }
    // Centres the bars in the slot: two of 12.76 with a gap of 1 start 13.26 left of its middle.
    qreal x = kMargin + j * u + u / 2 - (r * e + std::max(r - 1, 0) * b) / 2;
    for (int i = 0; i < r; ++i, x += e + b) {
      // Zero gets a faint stub, so an empty step still shows its place.
      if (values[i] == 0) {
        canvas.fillPath(roundedRect(QRectF(x, g - 2, e, 2), 1), withAlpha(colors[i], 0.35));
      } else {
        // With a height of 156 and a maximum of 1000, 500 becomes 78 high, while 5 would be 0.78
        // and is raised to 2.
        const qreal h = std::max(qreal(values[i]) * d / top, 2.0);
        canvas.fillPath(roundedRect(QRectF(x, g - h, e, h), 2), withAlpha(colors[i], 0.82));
      }
    }
  }
}

// Points are compared by pointer, so a change made inside the same vector goes unnoticed.
bool AuditTokenChartPainter::repaints(const AuditTokenChartPainter& old) const {
  return points != old.points || showInput != old.showInput || showOutput != old.showOutput ||
         inputColor != old.inputColor || outputColor != old.outputColor || gridColor != old.gridColor ||
         labelColor != old.labelColor || textScale != old.textScale || rightToLeft != old.rightToLeft ||
         slotWidth != old.slotWidth || maxValue != old.maxValue || viewportWidth != old.viewportWidth ||
         scrollOffset != old.scrollOffset;
}

// Each line runs from a row edge to the centre, so a row that is both first and last shows only
// the dot and halo.
void AuditTimelineRailPainter::paint(DiagramCanvas& canvas, QSizeF size) const {
  const QPointF c(size.width() / 2, size.height() / 2);
  const QColor lineColor = withAlpha(color, 0.55);
  if (!isFirst) canvas.strokePath(line({c.x(), 0}, c), lineColor, 1.5);
  if (!isLast) canvas.strokePath(line(c, {c.x(), size.height()}), lineColor, 1.5);
  canvas.fillPath(circle(c, 5), color);
  canvas.fillPath(circle(c, 8), withAlpha(color, 0.16));
}

}  // namespace nolu
