/*
 * Paints a two-colour diagonal ramp as one scene graph node per item. Colour and size changes only
 * call update(); the next updatePaintNode() copies the current size and colours into the node,
 * which holds all it needs to draw. With the software backend that node replays a stored path and
 * brush through QPainter, and with the others it is a four-vertex strip whose corner colours are
 * blended across the surface.
 */
#include "core/views/DiagonalGradientItem.h"

#include <QBrush>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGVertexColorMaterial>
#include <algorithm>
#include <cmath>

namespace nolu {

namespace {

// The software scene graph's node: the closed square path and the gradient
// brush, painted as a Shape's software renderer paints its path.
class DiagonalGradientPainterNode : public QSGRenderNode {
 public:
  explicit DiagonalGradientPainterNode(QQuickWindow* window) : window_(window) {}

  void set(const QSizeF& size, const QColor& start, const QColor& end) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.moveTo(0, 0);
    path.lineTo(size.width(), 0);
    path.lineTo(size.width(), size.height());
    path.lineTo(0, size.height());
    path.lineTo(0, 0);
    path_ = path;
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setStops({{0.0, start}, {1.0, end}});
    gradient.setSpread(QGradient::PadSpread);
    brush_ = QBrush(gradient);
    markDirty(DirtyMaterial);
  }

  void render(const RenderState* state) override {
    auto* painter = static_cast<QPainter*>(
        window_->rendererInterface()->getResource(window_, QSGRendererInterface::PainterResource));
    if (painter == nullptr) return;
    const QRegion* clip = state->clipRegion();
    // Set before the item's transform, because QPainter reads a clip region in the coordinates
    // current at the call.
    if (clip != nullptr && !clip->isEmpty()) painter->setClipRegion(*clip, Qt::ReplaceClip);
    painter->setTransform(matrix()->toTransform());
    painter->setOpacity(inheritedOpacity());
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush_);
    painter->drawPath(path_);
  }
  StateFlags changedStates() const override { return {}; }
  // Nothing is drawn outside rect(), so a frame repaints only that.
  RenderingFlags flags() const override { return BoundedRectRendering; }
  // Has to cover all that render() paints, as flags() promises. Rounded out to whole units plus
  // one on each side for soft edges: 10.5 x 20.2 becomes 13 x 23 from (-1, -1).
  QRectF rect() const override { return path_.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1); }

 private:
  QQuickWindow* window_;
  QPainterPath path_;
  QBrush brush_;
};

// A corner of the quad with the ramp's colour where (x, y) projects onto
// the diagonal, interpolated premultiplied (as the vertex colour material
// takes its colours).
QSGGeometry::ColoredPoint2D gradientCorner(qreal x, qreal y, QSizeF size, const QColor& start, const QColor& end) {
  // The diagonal's squared length, so the division below gives the projection as a fraction of it.
  // For 30 x 40 it is 2500: the top-right corner gets 900 / 2500 = 0.36, the bottom-left 0.64. It
  // must not be zero; updatePaintNode() returns early for empty sizes.
  const qreal length = size.width() * size.width() + size.height() * size.height();
  const qreal t = std::clamp((x * size.width() + y * size.height()) / length, 0.0, 1.0);
  const QRgb a = qPremultiply(start.rgba());
  const QRgb b = qPremultiply(end.rgba());
  // Signed ints let a channel fall as well as rise; 0 to 255 at 0.36 is 91.8, rounded to 92.
  auto mix = [t](int u, int v) { return uchar(std::lround(u + (v - u) * t)); };
  QSGGeometry::ColoredPoint2D v{};
  v.set(float(x), float(y), mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)),
        mix(qAlpha(a), qAlpha(b)));
  return v;
}

}  // namespace

// Without this flag the scene graph does not call updatePaintNode().
DiagonalGradientItem::DiagonalGradientItem(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void DiagonalGradientItem::setStartColor(const QColor& color) {
  if (startColor_ == color) return;
  startColor_ = color;
  Q_EMIT startColorChanged();
  update();
}

void DiagonalGradientItem::setEndColor(const QColor& color) {
  if (endColor_ == color) return;
  endColor_ = color;
  Q_EMIT endColorChanged();
  update();
}

void DiagonalGradientItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // A move alone needs no new node content, since the item's transform carries it.
  if (newGeometry.size() != oldGeometry.size()) update();
}

QSGNode* DiagonalGradientItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  const qreal w = width();
  const qreal h = height();
  if (w <= 0 || h <= 0) {
    // Returning null does not free the old node, so it is deleted here.
    delete old;
    return nullptr;
  }
  if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
    // Each branch casts to the type it creates itself, as a window keeps its graphics API while
    // its nodes live.
    auto* node = static_cast<DiagonalGradientPainterNode*>(old);
    if (node == nullptr) node = new DiagonalGradientPainterNode(window());
    node->set(size(), startColor_, endColor_);
    return node;
  }

  auto* node = static_cast<QSGGeometryNode*>(old);
  if (node == nullptr) {
    node = new QSGGeometryNode;
    auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 4);
    geometry->setDrawingMode(QSGGeometry::DrawTriangleStrip);
    node->setGeometry(geometry);
    // With both ownership flags, deleting the node also frees its geometry and material.
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(new QSGVertexColorMaterial);
    node->setFlag(QSGNode::OwnsMaterial);
  }
  // The ramp is linear in x and y, so a colour per corner gives it exactly.
  QSGGeometry::ColoredPoint2D* v = node->geometry()->vertexDataAsColoredPoint2D();
  // Strip order: the two triangles share the edge from top-right to bottom-left.
  v[0] = gradientCorner(0, 0, size(), startColor_, endColor_);
  v[1] = gradientCorner(w, 0, size(), startColor_, endColor_);
  v[2] = gradientCorner(0, h, size(), startColor_, endColor_);
  v[3] = gradientCorner(w, h, size(), startColor_, endColor_);
  // The vertices were overwritten in place, which the renderer notices only through this mark.
  node->markDirty(QSGNode::DirtyGeometry);
  return node;
}

}  // namespace nolu
