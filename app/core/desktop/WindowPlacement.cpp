/*
 * Fits a window's size and corner to the screens present. placeWindow settles on one area, which
 * is the screen showing most of the stored rectangle, else the pointer's, else the first. It then
 * cuts the size to that area and moves the corner inside it.
 */
#include "core/desktop/WindowPlacement.h"

#include <QRectF>
#include <algorithm>

namespace nolu {

namespace {

// The screen area that shows the most of `rect`; empty when none shows any.
QRectF areaShowing(const QRectF& rect, const QList<ScreenDescription>& screens) {
  QRectF best;
  qreal shown = 0;
  for (const ScreenDescription& s : screens) {
    const QRectF overlap = rect.intersected(QRectF(s.availableGeometry));
    const qreal area = overlap.width() * overlap.height();
    // Without overlap the area is 0 and never wins; on a tie the earlier screen stays.
    if (area > shown) {
      shown = area;
      best = QRectF(s.availableGeometry);
    }
  }
  return best;
}

}  // namespace

WindowPlacement placeWindow(QSizeF wanted, QSizeF minimum, std::optional<QPointF> stored, bool centre,
                            const QList<ScreenDescription>& screens, const std::optional<ScreenDescription>& pointer) {
  WindowPlacement out{wanted, minimum, centre, stored};
  if (screens.isEmpty()) return out;
  QRectF area;
  if (stored) {
    area = areaShowing(QRectF(*stored, wanted), screens);
    if (area.isEmpty()) {
      out.position.reset();
      out.centre = true;
    }
  }
  if (area.isEmpty()) area = QRectF(pointer ? pointer->availableGeometry : screens.constFirst().availableGeometry);
  if (area.isEmpty()) return out;
  out.size = wanted.boundedTo(area.size());
  out.minimumSize = minimum.boundedTo(area.size());
  if (out.position) {
    // The size has to be cut first, or the upper bound could fall below the lower, which
    // std::clamp does not allow. On an area from 0 to 1920, a window 800 wide stored at x 1500
    // moves to 1120.
    const qreal x = std::clamp(out.position->x(), area.left(), area.right() - out.size.width());
    const qreal y = std::clamp(out.position->y(), area.top(), area.bottom() - out.size.height());
    out.position = QPointF(x, y);
  }
  return out;
}

}  // namespace nolu
