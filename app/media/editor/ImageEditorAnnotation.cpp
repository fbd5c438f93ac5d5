/*
 * Draws finished marks and strokes in progress by mapping their image-space geometry onto a
 * destination rectangle at paint time. One mapping supplies both positions and a mean scale, and
 * the scale turns stored widths and font sizes into destination sizes. Each paint saves and
 * restores the painter, so marks can be drawn one after another without leaking pens or hints.
 */
#include "media/editor/ImageEditorAnnotation.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

namespace nolu {

QPointF ImageEditorViewMapping::mapPoint(QPointF p) const {
  return {dst.left() + (p.x() - src.left()) / (src.right() - src.left()) * (dst.right() - dst.left()),
          dst.top() + (p.y() - src.top()) / (src.bottom() - src.top()) * (dst.bottom() - dst.top())};
}

QRectF ImageEditorViewMapping::mapRect(const QRectF& r) const {
  const QPointF a = mapPoint(r.topLeft());
  const QPointF b = mapPoint(r.bottomRight());
  return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

// Averages the horizontal and vertical scale, so scales of 2 and 1 give 1.5 and a line keeps one
// width in both directions.
double ImageEditorViewMapping::meanScale() const {
  return ((dst.right() - dst.left()) / (src.right() - src.left()) +
          (dst.bottom() - dst.top()) / (src.bottom() - src.top())) /
         2;
}

double imageEditorStrokeWidth(double width, const ImageEditorViewMapping& m) {
  return std::max(1.0, width * m.meanScale());
}

namespace {

// Round caps and joins suit freehand lines and arrows; the flat, mitred variant keeps the corners
// of a rectangle sharp.
QPen imageEditorPen(QRgb colour, double width, bool round) {
  QPen pen{QColor::fromRgba(colour)};
  pen.setWidthF(width);
  pen.setCapStyle(round ? Qt::RoundCap : Qt::FlatCap);
  pen.setJoinStyle(round ? Qt::RoundJoin : Qt::MiterJoin);
  return pen;
}

}  // namespace

void StrokeAnnotation::paintPoints(QPainter& painter, const ImageEditorViewMapping& m, QRgb colour,
                                   const std::vector<QPointF>& points, double width) {
  if (points.empty()) return;
  const double w = imageEditorStrokeWidth(width, m);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // A path with one point has no segment to stroke, so a lone point is drawn as a filled dot as
  // wide as the line.
  if (points.size() == 1) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(colour));
    painter.drawEllipse(m.mapPoint(points.front()), w / 2, w / 2);
  } else {
    // One path for the whole stroke means a translucent colour is blended once, not again at every
    // joint.
    QPainterPath path(m.mapPoint(points.front()));
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(m.mapPoint(points[i]));
    painter.setPen(imageEditorPen(colour, w, true));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
  painter.restore();
}

void StrokeAnnotation::paint(QPainter& painter, const ImageEditorViewMapping& m) const {
  paintPoints(painter, m, colour(), points_, width_);
}

void ArrowAnnotation::paint(QPainter& painter, const ImageEditorViewMapping& m) const {
  const double w = imageEditorStrokeWidth(width_, m);
  const QPointF s = m.mapPoint(start_);
  const QPointF e = m.mapPoint(end_);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(imageEditorPen(colour(), w, true));
  painter.drawLine(s, e);
  // Under two destination pixels the direction means little, so the head is left out.
  if (std::hypot(e.x() - s.x(), e.y() - s.y()) >= 2) {
    // Three stroke widths, at least 10: w = 2 gives 10 and w = 5 gives 15.
    const double length = std::max(3 * w, 10.0);
    const double theta = std::atan2(e.y() - s.y(), e.x() - s.x());
    // Each barb runs back from the tip, turned by kHeadAngle to one side of the shaft.
    painter.drawLine(e, e - length * QPointF(std::cos(theta - kHeadAngle), std::sin(theta - kHeadAngle)));
    painter.drawLine(e, e - length * QPointF(std::cos(theta + kHeadAngle), std::sin(theta + kHeadAngle)));
  }
  painter.restore();
}

void EllipseAnnotation::paint(QPainter& painter, const ImageEditorViewMapping& m) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(imageEditorPen(colour(), imageEditorStrokeWidth(width_, m), false));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(m.mapRect(rect_));
  painter.restore();
}

void RectangleAnnotation::paint(QPainter& painter, const ImageEditorViewMapping& m) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(imageEditorPen(colour(), imageEditorStrokeWidth(width_, m), false));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(m.mapRect(rect_));
  painter.restore();
}

void TextAnnotation::paint(QPainter& painter, const ImageEditorViewMapping& m) const {
  const double size = std::max(10.0, fontSize_ * m.meanScale());
  QFont font = QGuiApplication::font();
  // The size is rounded to whole pixels and kept at 1 or more, as QFont requires.
  font.setPixelSize(std::max(1, int(std::lround(size))));
  font.setWeight(QFont::DemiBold);
  // Wrapped at the whole picture's width on this destination, up to 10 lines.
  const double maxWidth = std::max(1.0, m.dst.right() - m.dst.left());
  QTextLayout layout(text_, font);
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  double y = 0;
  for (int i = 0; i < kMaxLines; ++i) {
    QTextLine line = layout.createLine();
    // createLine turns invalid once the text is used up. Text beyond kMaxLines lines is not drawn.
    if (!line.isValid()) break;
    line.setLineWidth(maxWidth);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(QColor::fromRgba(colour()));
  // The first line sits at (0, 0) in the layout, so position_ is the top left corner of the text
  // block.
  layout.draw(&painter, m.mapPoint(position_));
  painter.restore();
}

}  // namespace nolu
