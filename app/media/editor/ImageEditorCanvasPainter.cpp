/*
 * Paints the editor canvas in layers from back to front: background, checkerboard, picture, marks,
 * then the crop overlay. Image-space inputs go through a single mapping onto the display
 * rectangle, so picture, marks and crop stay aligned at any zoom. Borders and handles are sized in
 * canvas pixels and therefore do not grow with the zoom.
 */
#include "media/editor/ImageEditorCanvasPainter.h"

#include "core/paint/ProgressPainters.h"

#include <QPainter>
#include <cmath>

namespace nolu {

// True when width, height, left and top all match within half a pixel: for a 100 x 80 image a crop
// at 0.3, 0 sized 99.6 x 80 still counts as whole.
bool ImageEditorCanvasPainter::cropIsWholeImage(const QRectF& crop, QSize image) {
  return std::abs(crop.width() - image.width()) <= 0.5 && std::abs(crop.height() - image.height()) <= 0.5 &&
         std::abs(crop.left()) <= 0.5 && std::abs(crop.top()) <= 0.5;
}

void ImageEditorCanvasPainter::paintCheckerboard(QPainter& painter, const QRectF& rect) {
  paintTransparencyCheckerboard(painter, rect);
}

// The top and bottom bands span the full width, while the side bands cover only the height of the
// crop. Bands that overlapped would darken the corners twice, since the fill is translucent. The
// comparisons skip bands with no extent.
void ImageEditorCanvasPainter::dimOutsideCrop(QPainter& painter, const QRectF& d, const QRectF& c) {
  const QColor dim = QColor::fromRgba(kDim);
  if (c.top() > d.top()) painter.fillRect(QRectF(QPointF(d.left(), d.top()), QPointF(d.right(), c.top())), dim);
  if (c.bottom() < d.bottom())
    painter.fillRect(QRectF(QPointF(d.left(), c.bottom()), QPointF(d.right(), d.bottom())), dim);
  if (c.left() > d.left()) painter.fillRect(QRectF(QPointF(d.left(), c.top()), QPointF(c.left(), c.bottom())), dim);
  if (c.right() < d.right()) painter.fillRect(QRectF(QPointF(c.right(), c.top()), QPointF(d.right(), c.bottom())), dim);
}

void ImageEditorCanvasPainter::paintCropBorder(QPainter& painter, const QRectF& c) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor::fromRgba(0xFFFFFFFF));
  pen.setWidthF(kBorderWidth);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(c);
  painter.restore();
}

void ImageEditorCanvasPainter::paintCropHandles(QPainter& painter, const QRectF& c) {
  // Written as a negated test so that NaN sizes are rejected along with empty ones.
  if (!(c.width() > 0) || !(c.height() > 0)) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(0xFFFFFFFF));
  for (const QPointF& corner : {c.topLeft(), c.topRight(), c.bottomRight(), c.bottomLeft()})
    painter.drawEllipse(corner, kHandleRadius, kHandleRadius);
  painter.setBrush(QColor::fromRgba(0xE6FFFFFF));  // white at 90 %
  const QPointF top((c.left() + c.right()) / 2, c.top());
  const QPointF bottom((c.left() + c.right()) / 2, c.bottom());
  const QPointF right(c.right(), (c.top() + c.bottom()) / 2);
  const QPointF left(c.left(), (c.top() + c.bottom()) / 2);
  // Edge grips are 20 x 6 bars centred on the middle of each side, turned upright for left and
  // right.
  for (const QPointF& p : {top, bottom}) painter.drawRoundedRect(QRectF(p.x() - 10, p.y() - 3, 20, 6), 2, 2);
  for (const QPointF& p : {right, left}) painter.drawRoundedRect(QRectF(p.x() - 3, p.y() - 10, 6, 20), 2, 2);
  painter.restore();
}

void ImageEditorCanvasPainter::paint(QPainter& painter, QSizeF size, const ImageEditorCanvasInputs& in) {
  painter.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(kBackground));
  const QRectF display = in.displayRect;
  // Without a picture only the background is drawn; the mapping below would also divide by a zero
  // size.
  if (in.imageSize.isEmpty()) return;
  paintCheckerboard(painter, display);
  // Either image is stretched over the same display rectangle, so the choice affects sharpness and
  // cost but not position.
  const QImage* drawn = in.displayImage && !in.displayImage->isNull() ? in.displayImage : in.image;
  if (drawn && !drawn->isNull()) {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(display, *drawn, QRectF(QPointF(0, 0), QSizeF(drawn->size())));
    painter.restore();
  }
  // Uses the full image size even when the smaller copy was drawn, because marks and crop are
  // stored in full-size pixels.
  const ImageEditorViewMapping m{QRectF(QPointF(0, 0), QSizeF(in.imageSize)), display};
  painter.save();
  // Marks are clipped to the picture. The clip is lifted before the crop overlay, or handles on
  // the picture's edge would be cut in half.
  painter.setClipRect(display, Qt::IntersectClip);
  if (in.annotations)
    for (const ImageEditorAnnotationPtr& a : *in.annotations) a->paint(painter, m);
  // A stroke needs two points here just as it does in finishToolDrag, so a preview never shows a
  // dot that would vanish on release.
  if (in.strokePoints && in.strokePoints->size() >= 2)
    StrokeAnnotation::paintPoints(painter, m, in.colour, *in.strokePoints, in.strokeWidth);
  if (in.preview) in.preview->paint(painter, m);
  painter.restore();
  const QRectF c = m.mapRect(in.crop);
  if (!cropIsWholeImage(in.crop, in.imageSize)) dimOutsideCrop(painter, display, c);
  paintCropBorder(painter, c);
  if (in.cropMode) paintCropHandles(painter, c);
}

}  // namespace nolu
