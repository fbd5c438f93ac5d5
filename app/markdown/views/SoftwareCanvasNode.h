#pragma once

#include <QQuickPaintedItem>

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

}  // namespace nolu
