/*
 * Paints the pie wedges, the quadrant background and the radar plot in coordinates local to the
 * given size, so a caller places them by translating the canvas. The paint methods only read the
 * fields set on the painter, and work out angles and distances afresh on every call. The repaints
 * methods compare a painter with an earlier one and tell whether the drawing may differ. Colours
 * come from fixed palettes, picked by an item's order rather than by its place in the loop.
 */
#include "mermaid/views/MermaidChartPainters.h"

#include "mermaid/views/DiagramColors.h"
#include "mermaid/views/MermaidChartKit.h"

#include <cmath>
#include <numbers>

namespace nolu {

const std::array<QColor, 10> mermaidPiePalette = {
    QColor(0x0F, 0x76, 0x6E), QColor(0x1D, 0x4E, 0xD8), QColor(0xB4, 0x53, 0x09), QColor(0x16, 0x65, 0x34),
    QColor(0x9A, 0x34, 0x12), QColor(0x7C, 0x3A, 0xED), QColor(0xDB, 0x27, 0x77), QColor(0x08, 0x91, 0xB2),
    QColor(0x65, 0xA3, 0x0D), QColor(0xDC, 0x26, 0x26)};

const std::array<QColor, 8> mermaidRadarPalette = {
    QColor(0x25, 0x63, 0xEB), QColor(0xDC, 0x26, 0x26), QColor(0x16, 0xA3, 0x4A), QColor(0xD9, 0x77, 0x06),
    QColor(0x7C, 0x3A, 0xED), QColor(0x08, 0x91, 0xB2), QColor(0xDB, 0x27, 0x77), QColor(0x4D, 0x7C, 0x0F)};

namespace {

// Wraps any order into the palette. The remainder of a negative int is negative or zero in C++,
// hence the second step: with ten colours, 12 gives 2 and -1 gives 9.
template <std::size_t N>
QColor byOrder(const std::array<QColor, N>& palette, int order) {
  const int n = int(N);
  return palette[std::size_t(((order % n) + n) % n)];
}

}  // namespace

QColor mermaidPieColor(int order) { return byOrder(mermaidPiePalette, order); }
QColor mermaidRadarColor(int order) { return byOrder(mermaidRadarPalette, order); }

void MermaidPiePainter::paint(DiagramCanvas& canvas, QSizeF size) const {
  // Written as a negation so that a NaN total is turned away too; the division below needs a
  // positive one.
  if (!slices || !(total > 0)) return;
  const QPointF centre(size.width() / 2, size.height() / 2);
  const qreal side = std::min(size.width(), size.height());
  const QRectF square(centre.x() - side / 2, centre.y() - side / 2, side, side);
  const QColor outline = withDiagramAlpha(Qt::white, 0.5);
  // Angles on the screen, y down: -90 degrees is twelve o'clock; the path's
  // arcs count the other way round.
  qreal a = -90;
  for (const auto& slice : *slices) {
    // The share of the full turn: 25 of a total of 100 sweeps 90 degrees.
    const qreal sweep = slice.value / total * 360;
    QPainterPath wedge(centre);
    // arcTo first joins the centre to the arc's start. A first slice of a quarter is drawn from 90
    // by -90, that is from twelve to three o'clock, and the next begins at a = 0.
    wedge.arcTo(square, -a, -sweep);
    wedge.closeSubpath();
    canvas.fillPath(wedge, mermaidPieColor(slice.order));
    canvas.strokePath(wedge, outline, 1.5);
    a += sweep;
  }
}

bool MermaidPiePainter::repaints(const MermaidPiePainter& old) const {
  // Slices are compared by address, not by content. A NaN total counts as changed, even against
  // another NaN.
  return slices != old.slices || std::isnan(total) || total != old.total;
}

void MermaidQuadrantBackgroundPainter::paint(DiagramCanvas& canvas, QSizeF size) const {
  const qreal w = size.width();
  const qreal h = size.height();
  const struct {
    QRectF rect;
    QColor tint;
  } quarters[] = {{QRectF(0, 0, w / 2, h / 2), QColor(0xE3, 0xF2, 0xFD)},
                  {QRectF(w / 2, 0, w / 2, h / 2), QColor(0xE0, 0xF2, 0xF1)},
                  {QRectF(0, h / 2, w / 2, h / 2), QColor(0xFF, 0xF3, 0xE0)},
                  {QRectF(w / 2, h / 2, w / 2, h / 2), QColor(0xF3, 0xE5, 0xF5)}};
  for (const auto& q : quarters) {
    QPainterPath p;
    p.addRect(q.rect);
    canvas.fillPath(p, q.tint);
  }
  QPainterPath cross;
  cross.moveTo(w / 2, 0);
  cross.lineTo(w / 2, h);
  cross.moveTo(0, h / 2);
  cross.lineTo(w, h / 2);
  canvas.strokePath(cross, lineColor, 1.2);
  QPainterPath frame;
  frame.addRect(QRectF(0, 0, w, h));
  canvas.strokePath(frame, lineColor, 1.2);
}

// Axis 0 points straight up and the rest follow clockwise, as y grows downwards: of four axes,
// index 1 has angle 0 and points right.
qreal radarAxisAngle(int index, int count) { return 2 * std::numbers::pi * index / count - std::numbers::pi / 2; }

QPointF radarAxisPoint(QPointF centre, qreal angle, qreal distance) {
  return centre + QPointF(distance * std::cos(angle), distance * std::sin(angle));
}

void MermaidRadarPainter::paint(DiagramCanvas& canvas, QSizeF size) const {
  if (!model) return;
  const int n = int(model->axes.size());
  // Fewer than three axes enclose no area, so nothing is drawn. The code below relies on this for
  // its division by n and for vertices.front().
  if (n < 3) return;
  const QPointF c(size.width() / 2, size.height() / 2);
  // Leaves 34 on each side for the axis labels: a width of 260 gives a radius of 96.
  const qreal r = size.width() / 2 - 34;
  if (!(r > 0)) return;
  const auto point = [&](int i, qreal d) { return radarAxisPoint(c, radarAxisAngle(i, n), d); };

  const int rings = ringCount(model->ticks);
  for (int k = 1; k <= rings; ++k) {
    // Evenly spaced, the last one on the full radius: four rings in 96 lie at 24, 48, 72 and 96.
    // Without ticks the loop is not entered, so there is no division by zero.
    const qreal d = k * r / rings;
    QPainterPath ring;
    if (model->graticule == ChatMermaidRadarGraticule::circle) {
      ring.addEllipse(c, d, d);
    } else {
      ring.moveTo(point(0, d));
      for (int i = 1; i < n; ++i) ring.lineTo(point(i, d));
      ring.closeSubpath();
    }
    canvas.strokePath(ring, gridColor, 1.0);
  }
  for (int i = 0; i < n; ++i) {
    QPainterPath spoke(c);
    spoke.lineTo(point(i, r));
    canvas.strokePath(spoke, gridColor, 1.0);
  }
  for (int i = 0; i < n; ++i) {
    const qreal angle = radarAxisAngle(i, n);
    const QString label = elideDiagramLine(*measurer, model->axes[std::size_t(i)].label, labelStyle.font, 64);
    if (label.isEmpty()) continue;
    const QSizeF ts = diagramLineSize(*measurer, label, labelStyle.font);
    const QPointF anchor = point(i, r + 4);
    const qreal cs = std::cos(angle);
    const qreal sn = std::sin(angle);
    // Labels grow away from the plot: left of it they end at the anchor, right of it they start
    // there, and near the vertical they are centred. The next line does the same for the height,
    // so axis 0 has its label centred above its tip.
    const qreal x = cs < -0.3 ? anchor.x() - ts.width() : cs > 0.3 ? anchor.x() : anchor.x() - ts.width() / 2;
    const qreal y = sn < -0.3 ? anchor.y() - ts.height() : sn > 0.3 ? anchor.y() : anchor.y() - ts.height() / 2;
    canvas.text(QRectF(QPointF(x, y), ts), label, labelStyle);
  }
  qreal range = model->max - model->min;
  // A range that is almost zero or NaN becomes 1 to keep the division below usable.
  if (!(std::abs(range) >= 1e-9)) range = 1;
  for (const auto& curve : model->curves) {
    const QColor colour = mermaidRadarColor(curve.order);
    std::vector<QPointF> vertices;
    for (int i = 0; i < n; ++i) {
      // A curve with fewer values than axes gets the minimum for the rest, which puts those
      // vertices at the centre.
      const double v = std::size_t(i) < curve.values.size() ? curve.values[std::size_t(i)] : model->min;
      // Values outside the range are held to the centre or the outer ring, and NaN goes to the
      // outer ring. With a range of 0 to 5, a value of 4 lands at 0.8 of the radius.
      const double t = std::isnan(v) ? 1.0 : std::clamp((v - model->min) / range, 0.0, 1.0);
      vertices.push_back(point(i, t * r));
    }
    QPainterPath shape(vertices.front());
    for (std::size_t i = 1; i < vertices.size(); ++i) shape.lineTo(vertices[i]);
    shape.closeSubpath();
    // The fill is mostly transparent, so the grid and earlier curves stay visible under later
    // ones.
    canvas.fillPath(shape, withDiagramAlpha(colour, 0.18));
    canvas.strokePath(shape, colour, 2.0);
    for (const QPointF& v : vertices) {
      QPainterPath dot;
      dot.addEllipse(v, 2.5, 2.5);
      canvas.fillPath(dot, colour);
    }
  }
}

bool MermaidRadarPainter::repaints(const MermaidRadarPainter& old) const {
  // The model is compared by pointer, so a change is noticed when the chart is replaced by another
  // object.
  return model != old.model || labelStyle.font != old.labelStyle.font || labelStyle.color != old.labelStyle.color ||
         gridColor != old.gridColor;
}

}  // namespace nolu
