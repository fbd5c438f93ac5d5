/*
 * Paints one or two progress arcs over faint full circles and holds the size and time rules that
 * go with them. A property change emits changed, which schedules the repaint.
 */
#include "chat/view/ProgressRingItem.h"

#include <QPainter>
#include <algorithm>

namespace nolu {

double progressRingLabelSize(const QString& label, double size) {
  const bool cjk = std::any_of(label.cbegin(), label.cend(), [](QChar c) {
    const ushort u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF);
  });
  // A ring of 40 gives a CJK label 11.2 and another label 12.8.
  return cjk ? std::clamp(size * 0.28, 9.0, 13.0) : std::clamp(size * 0.32, 9.0, 14.0);
}

double timedRingElapsedPercent(qint64 windowMs, qint64 resetAtMs, qint64 nowMs) {
  if (windowMs <= 0) return 0;
  const qint64 left = resetAtMs - nowMs;
  if (left < 1) return 100;
  // With a window of 1000 ms and 250 ms left, 75 % has elapsed.
  if (left < windowMs) return (1.0 - double(left) / double(windowMs)) * 100.0;
  return 0;
}

ProgressRingItem::ProgressRingItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  // Stroke and second colour have no setter here, so their repaint depends on this connection.
  connect(this, &ProgressRingItem::changed, this, [this] { update(); });
}

void ProgressRingItem::setPercent(double v) {
  if (v == percent_) return;
  percent_ = v;
  Q_EMIT changed();
}

void ProgressRingItem::setColor(const QColor& c) {
  if (c == color_) return;
  color_ = c;
  Q_EMIT changed();
}

void ProgressRingItem::setSecondPercent(double v) {
  if (v == secondPercent_) return;
  secondPercent_ = v;
  Q_EMIT changed();
}

void ProgressRingItem::paint(QPainter* p) {
  p->setRenderHint(QPainter::Antialiasing);
  auto arc = [p](QRectF box, QColor colour, double stroke, double percent) {
    QPen pen(colour, stroke, Qt::SolidLine, Qt::RoundCap);
    p->setPen(pen);
    const double clamped = std::clamp(percent, 0.0, 100.0);
    if (clamped >= 100.0)
      p->drawEllipse(box);
    else if (clamped > 0)
      p->drawArc(box, 90 * 16, -int(clamped / 100.0 * 360 * 16));
  };
  const double side = std::min(width(), height());
  // Inset by half a stroke, since the pen straddles the outline and would be cut off at the item's
  // edge.
  QRectF outer(stroke_ / 2, stroke_ / 2, side - stroke_, side - stroke_);
  QColor track = color_;
  track.setAlphaF(0.12f);
  arc(outer, track, stroke_, 100);
  arc(outer, color_, stroke_, percent_);
  if (secondPercent_ >= 0) {
    // At a stroke of 2.5 the inner ring lies 4 further in, which leaves a gap of 1.5 between the
    // two.
    const QRectF inner = outer.adjusted(stroke_ * 1.6, stroke_ * 1.6, -stroke_ * 1.6, -stroke_ * 1.6);
    QColor secondTrack = secondColor_;
    secondTrack.setAlphaF(0.12f);
    arc(inner, secondTrack, stroke_, 100);
    arc(inner, secondColor_, stroke_, secondPercent_);
  }
}

}  // namespace nolu
