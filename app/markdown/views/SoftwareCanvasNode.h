#pragma once

#include <QQuickPaintedItem>
#include <QRectF>
#include <functional>
#include <vector>

class QPainter;
class QSGNode;

namespace nolu {

// Whether `item` is shown by the software scene graph.
bool usesSoftwareScene(const QQuickItem* item);

// The picture of a painted item under the software scene graph: painted in
// place into one image the node's texture shares, then shown as an image
// node. QQuickPaintedItem's own node there gives each new size a pixmap that
// its texture shares too, so the first paint copies the whole pixmap and the
// texture keeps the unpainted copy for as long as the size holds. Painted as
// that node paints (the item's antialiasing, its device pixel ratio, a
// transparent fill), and drawn with the item's smoothing.
// Call it from updatePaintNode on the render thread (the GUI thread waits);
// `old` is what it returned last time, or null.
QSGNode* updateSoftwareCanvasNode(QQuickPaintedItem* item, QSGNode* old);

// Paints the part of an item inside `exposed` (item coordinates; empty: all);
// `apart`: the canvas areas asked for before are painted apart (what only
// they show may be left out).
using ExposedPaint = std::function<void(QPainter* painter, const QRectF& exposed, bool apart)>;
// The areas of `exposed` whose look depends on being painted onto the
// transparent picture (text the raster engine blends with gamma correction
// onto opaque pixels, see MarkdownBodyLayout::gammaBlendedAreas).
using CanvasAreas = std::function<std::vector<QRectF>(const QRectF& exposed)>;

// The same picture, painted when the frame is drawn straight through the
// software renderer's painter where the scene graph renders on the GUI
// thread (its default loop synchronises and renders there, one right after
// the other, so the item is read while nothing else runs): no image to fill,
// paint and copy again, and only what the frame draws of the item (the
// renderer's clip: the part inside its clipping parents and the window, the
// part that changed) is painted. Pixels as the canvas node's: the `canvas`
// areas shown (and an item drawn with an opacity below one) are painted into
// a transparent picture first and copied, as the canvas is. Elsewhere (a
// render thread) it is the canvas node. The functions are kept by the node
// and called on the GUI thread while the item lives; call this from
// updatePaintNode with what it returned last time.
// A frame that shows the item again without a new picture asked for (it
// moved, its clip changed, something over it changed) copies its picture,
// painted as the canvas is; so does a frame that shows a changed item while
// the window's items move (within kMovingSceneMs of one shown again), so
// that a scrolled list paints each new picture once, as the canvas node did.
inline constexpr int kMovingSceneMs = 100;
QSGNode* updateSoftwarePaintNode(QQuickPaintedItem* item, QSGNode* old, ExposedPaint paint, CanvasAreas canvas);

}  // namespace nolu
