/*
 * Draws progress rings and a checkerboard, formats percentages, and wraps both drawings as Qt
 * Quick items. The free paint functions hold the drawing and bracket their painter changes with
 * save and restore. The ring item keeps its state in one PercentageRing: each setter stores a
 * value and calls apply(), which notifies and then lets the repaint gate compare paintInputs(). A
 * later paint() hands that same state to paintPercentageRing.
 */
#include "core/paint/ProgressPainters.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace nolu {
namespace {

// Twelve o'clock and the full turn, as the ring's drawings were made with.
constexpr double kStartRadians = -1.570796325;
constexpr double kPi = 3.14159265;
constexpr double kRadiansToDegrees = 180.0 / M_PI;

void strokeCircle(QPainter& painter, QPointF centre, double radius, const QColor& color, double width) {
  painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(centre, radius, radius);
}

void strokeArc(QPainter& painter, QPointF centre, double radius, double percent, const QColor& color, double width) {
  // The share becomes radians first: 25 percent gives about 1.57, a quarter turn.
  const double sweep = percent / 100.0 * 2 * kPi;
  QPainterPath path;
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  // Qt counts angles counter-clockwise from three o'clock; the ring runs
  // clockwise from twelve.
  path.arcMoveTo(box, -kStartRadians * kRadiansToDegrees);
  // The start works out at 90 degrees, the top in Qt's terms, and the negative sweep makes the arc
  // run clockwise: 25 percent sweeps by -90.
  path.arcTo(box, -kStartRadians * kRadiansToDegrees, -sweep * kRadiansToDegrees);
  painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
}

// An undefined, null or unconvertible value gives none rather than an invalid colour, which is
// what lets the ring painter skip its inner ring.
std::optional<QColor> colorOf(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return std::nullopt;
  const QColor color = value.value<QColor>();
  return color.isValid() ? std::optional<QColor>(color) : std::nullopt;
}

}  // namespace

double clampedProgressPercent(double percent) {
  // std::clamp would pass a NaN through, since its comparisons are all false.
  if (std::isnan(percent)) return 0;
  return std::clamp(percent, 0.0, 100.0);
}

QString progressPercentText(double percent) {
  const double shown = clampedProgressPercent(percent);
  // Wholeness is tested before rounding, so 41.96 is written "42.0" and not "42".
  if (shown == std::floor(shown)) return QString::number(int(shown));
  return QString::number(shown, 'f', 1);
}

void paintTransparencyCheckerboard(QPainter& painter, const QRectF& rect) {
  // Written as negations so that a NaN size is turned away too.
  if (!(rect.width() > 0) || !(rect.height() > 0)) return;
  painter.save();
  // Intersecting keeps a clip the caller has already set, and cuts off the squares that overhang
  // the right and bottom edges.
  painter.setClipRect(rect, Qt::IntersectClip);
  painter.fillRect(rect, QColor(0x8A, 0x8A, 0x8A));
  const QColor dark(0x5E, 0x5E, 0x5E);
  // Rounded up to cover the remainder: a width of 30 takes 3 columns, the last one half clipped.
  const int columns = int(std::ceil(rect.width() / kCheckerboardCell));
  const int rows = int(std::ceil(rect.height() / kCheckerboardCell));
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column)
      if ((row + column) % 2 == 1)
        painter.fillRect(QRectF(rect.left() + kCheckerboardCell * column, rect.top() + kCheckerboardCell * row,
                                kCheckerboardCell, kCheckerboardCell),
                         dark);
  painter.restore();
}

void paintPercentageRing(QPainter& painter, const QSizeF& size, const PercentageRing& ring) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(size.width() / 2, size.height() / 2);
  // The radius runs to the middle of the stroke. In a 40 by 40 item it is 17.5, so the stroke's
  // outer edge at 18.75 stays inside the item.
  const double r = std::min(size.width(), size.height()) / 2 - kRingStrokeWidth;
  strokeCircle(painter, centre, r, ring.trackColor, kRingStrokeWidth);
  if (ring.percent > 0) strokeArc(painter, centre, r, ring.percent, ring.progressColor, kRingStrokeWidth);
  if (ring.innerPercent && ring.innerProgressColor && ring.innerTrackColor) {
    // Leaves a gap of 1.5 between the strokes: from 17.5 this gives 13.75, whose outer edge is
    // 14.75 while the outer ring's inner edge is 16.25.
    const double r2 = r - kRingStrokeWidth / 2 - 1.5 - 1;
    // A ring whose smaller side is 12.5 or less has no room for the inner one.
    if (r2 > 0) {
      strokeCircle(painter, centre, r2, *ring.innerTrackColor, kInnerRingStrokeWidth);
      if (*ring.innerPercent > 0)
        strokeArc(painter, centre, r2, *ring.innerPercent, *ring.innerProgressColor, kInnerRingStrokeWidth);
    }
  }
  painter.restore();
}

PercentageRingPainter::PercentageRingPainter(QQuickItem* parent) : GatedPaintedItem(parent) { setAntialiasing(true); }

// The signal goes out on every setter call, even for an unchanged value; only the repaint depends
// on a difference.
void PercentageRingPainter::apply() {
  Q_EMIT changed();
  inputsChanged();
}

void PercentageRingPainter::setPercent(double percent) {
  ring_.percent = percent;
  apply();
}
void PercentageRingPainter::setProgressColor(const QColor& color) {
  ring_.progressColor = color;
  apply();
}
void PercentageRingPainter::setTrackColor(const QColor& color) {
  ring_.trackColor = color;
  apply();
}

QVariant PercentageRingPainter::innerPercent() const {
  return ring_.innerPercent ? QVariant(*ring_.innerPercent) : QVariant();
}
void PercentageRingPainter::setInnerPercent(const QVariant& value) {
  bool ok = false;
  // ok stays false for undefined or null and turns false for text that is no number, so each
  // clears the inner value, while a real 0 is kept.
  const double number = value.isValid() && !value.isNull() ? value.toDouble(&ok) : 0;
  ring_.innerPercent = ok ? std::optional<double>(number) : std::nullopt;
  apply();
}
QVariant PercentageRingPainter::innerProgressColor() const {
  return ring_.innerProgressColor ? QVariant(*ring_.innerProgressColor) : QVariant();
}
void PercentageRingPainter::setInnerProgressColor(const QVariant& value) {
  ring_.innerProgressColor = colorOf(value);
  apply();
}
QVariant PercentageRingPainter::innerTrackColor() const {
  return ring_.innerTrackColor ? QVariant(*ring_.innerTrackColor) : QVariant();
}
void PercentageRingPainter::setInnerTrackColor(const QVariant& value) {
  ring_.innerTrackColor = colorOf(value);
  apply();
}

RepaintInputs PercentageRingPainter::paintInputs() const {
  // The stroke width is not compared: painting does not read it.
  RepaintInputs inputs;
  // Each call adds one entry, absent optionals included, so positions line up between comparisons.
  // A new field that painting reads must be added here, or changing it will not schedule a
  // repaint.
  inputs.value(ring_.percent).value(ring_.progressColor).value(ring_.trackColor).value(ring_.innerPercent);
  inputs.value(ring_.innerProgressColor).value(ring_.innerTrackColor);
  return inputs;
}

void PercentageRingPainter::paint(QPainter* painter) { paintPercentageRing(*painter, size(), ring_); }

void CheckerboardPainter::paint(QPainter* painter) {
  paintTransparencyCheckerboard(*painter, QRectF(QPointF(0, 0), size()));
}

}  // namespace nolu
