#include "markdown/views/SoftwareCanvasNode.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <QThread>
#include <utility>

namespace nolu {
namespace {

// Holds the canvas for as long as the scene graph keeps the node; the image
// node showing it is its only child.
class CanvasNode final : public QSGNode {
 public:
  QImage canvas;
  QSGImageNode* image = nullptr;
};

// What the image node shows while the canvas is painted: a texture of its
// own, so the canvas is not shared then and the painter writes in place.
const QImage& placeholderImage() {
  static const QImage image = [] {
    QImage made(1, 1, QImage::Format_ARGB32_Premultiplied);
    made.fill(Qt::transparent);
    return made;
  }();
  return image;
}

// The hints a painter begins with.
QPainter::RenderHints initialRenderHints() {
  static const QPainter::RenderHints hints = [] {
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    return painter.renderHints();
  }();
  return hints;
}

// The hints the canvas is painted with, added to a painter's initial ones.
void setCanvasHints(QPainter& painter, const QQuickPaintedItem& item) {
  if (item.antialiasing())
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
}

// The item's size as its canvas has it.
QSize canvasSize(const QQuickPaintedItem& item) { return QSize(qRound(item.width()), qRound(item.height())); }

// The window whose items were last shown again without changes (moved: a
// list scrolls), and when. While that goes on, an item that changed is also
// painted into its picture, which the frames after copy: painting it into
// the frame first would paint it twice, there and into the picture.
struct MovingScene {
  QPointer<QQuickWindow> window;  // a window made later at its address is another
  qint64 atNs = 0;
};
MovingScene& movingScene() {
  static MovingScene scene;
  return scene;
}
qint64 sceneClockNs() {
  static const QElapsedTimer clock = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  return clock.nsecsElapsed();
}
constexpr qint64 kMovingSceneNs = qint64(kMovingSceneMs) * 1'000'000;

// Paints the item when the renderer draws the frame (the GUI thread: see
// updateSoftwarePaintNode).
class DirectPaintNode final : public QSGRenderNode {
 public:
  QPointer<QQuickPaintedItem> item;
  ExposedPaint paint;
  CanvasAreas canvas;
  QRectF bounds;
  // Whether the item asked for a new picture since the last render. A
  // render without one only shows the same picture again elsewhere (the
  // body moved, scrolled under its clip, or something over it changed):
  // that copies the item's own picture, painted the first time that happens
  // after a change, as the canvas node copies its canvas.
  bool changed = true;
  QImage picture;
  qreal pictureRatio = 0;
  bool pictureFresh = false;

  StateFlags changedStates() const override { return {}; }
  RenderingFlags flags() const override { return BoundedRectRendering; }
  QRectF rect() const override { return bounds; }

  // The item's whole picture on a transparent canvas at `ratio` device
  // pixels per pixel, painted as the canvas node paints it.
  void paintPicture(qreal ratio) {
    const QSize size = bounds.size().toSize() * ratio;
    const QImage::Format format = item->opaquePainting() ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    if (picture.size() != size || picture.format() != format) picture = QImage(size, format);
    picture.fill(item->fillColor());
    {
      QPainter picturePainter(&picture);
      setCanvasHints(picturePainter, *item);
      picturePainter.scale(picture.width() / bounds.width(), picture.height() / bounds.height());
      paint(&picturePainter, QRectF(), false);
    }
    pictureRatio = ratio;
    pictureFresh = true;
  }

  void render(const RenderState* state) override {
    if (!item || !item->window() || bounds.isEmpty()) return;
    QQuickWindow* window = item->window();
    auto* painter =
        static_cast<QPainter*>(window->rendererInterface()->getResource(window, QSGRendererInterface::PainterResource));
    // What the frame draws of the node, in the window; nothing when the
    // node lies outside its clipping parents or the window.
    const QRegion* drawn = state->clipRegion();
    if (!painter || !drawn || drawn->isEmpty()) return;
    const qreal opacity = inheritedOpacity();
    if (opacity <= 0) return;
    // The renderer saved its painter's state and restores it after.
    painter->setClipRegion(*drawn, Qt::ReplaceClip);
    QTransform toWindow = matrix()->toTransform();
    if (toWindow.type() <= QTransform::TxTranslate) {
      // The canvas is copied to whole device pixels: its origin is put there.
      const qreal ratio = window->effectiveDevicePixelRatio();
      toWindow =
          QTransform::fromTranslate(qRound(toWindow.dx() * ratio) / ratio, qRound(toWindow.dy() * ratio) / ratio);
    }
    painter->setTransform(toWindow);
    painter->setClipRect(bounds, Qt::IntersectClip);
    painter->setRenderHints(~initialRenderHints(), false);
    painter->setRenderHints(initialRenderHints(), true);
    const bool changedNow = std::exchange(changed, false);
    if (changedNow) pictureFresh = false;
    const qint64 now = sceneClockNs();
    MovingScene& moving = movingScene();
    if (!changedNow) {
      moving.window = window;
      moving.atNs = now;
    }
    const bool sceneMoves = moving.window == window && now - moving.atNs < kMovingSceneNs;
    // Seen through as one picture, as the canvas is (the body's fills and
    // the text over them are not blended with what is behind one by one);
    // the same picture again where nothing in it changed; and a new one
    // while the scene moves.
    if (opacity < 1 || !changedNow || sceneMoves) {
      const qreal ratio = window->effectiveDevicePixelRatio();
      if (!pictureFresh || pictureRatio != ratio) paintPicture(ratio);
      // As an image node draws it.
      painter->setOpacity(opacity);
      painter->setRenderHint(QPainter::Antialiasing, false);
      painter->setRenderHint(QPainter::SmoothPixmapTransform, item->smooth());
      painter->drawImage(bounds, picture);
      return;
    }
    const QTransform fromWindow = toWindow.inverted();
    const QRectF exposed = fromWindow.mapRect(QRectF(drawn->boundingRect())).intersected(bounds);
    if (exposed.isEmpty()) return;
    // The parts painted as on the canvas: whole pixels of the window around
    // the areas that ask for it.
    std::vector<QRect> layers;
    if (canvas) {
      for (const QRectF& r : canvas(exposed)) {
        if (!r.intersects(exposed)) continue;
        QRect area = toWindow.mapRect(r & exposed).toAlignedRect() & drawn->boundingRect();
        // Areas that meet become one (no pixel is copied twice).
        for (auto other = layers.begin(); other != layers.end();) {
          if (!other->intersects(area)) {
            ++other;
            continue;
          }
          area |= *other;
          layers.erase(other);
          other = layers.begin();
        }
        if (!area.isEmpty()) layers.push_back(area);
      }
    }
    QRegion layered;
    for (const QRect& area : layers) layered += area;
    if (!layered.isEmpty()) {
      // The rest straight onto the frame (clip regions are in the window).
      painter->resetTransform();
      painter->setClipRegion(*drawn - layered, Qt::ReplaceClip);
      painter->setTransform(toWindow);
      painter->setClipRect(bounds, Qt::IntersectClip);
    }
    if (item->fillColor().alpha() > 0) painter->fillRect(bounds, item->fillColor());
    setCanvasHints(*painter, *item);
    paint(painter, exposed, !layers.empty());
    if (layered.isEmpty()) return;
    painter->resetTransform();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    const qreal ratio = window->effectiveDevicePixelRatio();
    painter->setClipRegion(*drawn);
    for (const QRect& area : layers) {
      QImage layer(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
      layer.fill(item->fillColor());
      {
        // The body's origin stays on a whole device pixel of the picture.
        QPainter layerPainter(&layer);
        setCanvasHints(layerPainter, *item);
        layerPainter.scale(layer.width() / qreal(area.width()), layer.height() / qreal(area.height()));
        layerPainter.translate(-QPointF(area.topLeft()));
        layerPainter.setTransform(toWindow, true);
        layerPainter.setClipRect(bounds);
        paint(&layerPainter, fromWindow.mapRect(QRectF(area)).intersected(bounds), false);
      }
      painter->drawImage(QRectF(area), layer);
    }
  }
};

}  // namespace

bool usesSoftwareScene(const QQuickItem* item) {
  const QQuickWindow* window = item->window();
  return window && window->rendererInterface() &&
         window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}

QSGNode* updateSoftwareCanvasNode(QQuickPaintedItem* item, QSGNode* old) {
  const QSize itemSize = canvasSize(*item);
  if (itemSize.width() <= 0 || itemSize.height() <= 0) {
    delete old;
    return nullptr;
  }
  QQuickWindow* window = item->window();
  auto* node = static_cast<CanvasNode*>(old);
  if (!node) {
    node = new CanvasNode;
    node->image = window->createImageNode();
    node->image->setOwnsTexture(true);
    node->image->setTexture(window->createTextureFromImage(placeholderImage(), QQuickWindow::TextureHasAlphaChannel));
    node->appendChildNode(node->image);
  } else {
    // Let go of the canvas before painting it again.
    node->image->setTexture(window->createTextureFromImage(placeholderImage(), QQuickWindow::TextureHasAlphaChannel));
  }
  const QSize textureSize =
      (item->textureSize().isValid() && !item->textureSize().isEmpty() ? item->textureSize() : itemSize) *
      window->effectiveDevicePixelRatio();
  const QImage::Format format = item->opaquePainting() ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
  if (node->canvas.size() != textureSize || node->canvas.format() != format) node->canvas = QImage(textureSize, format);
  node->canvas.fill(item->fillColor());
  {
    QPainter painter(&node->canvas);
    setCanvasHints(painter, *item);
    painter.scale(textureSize.width() / qreal(itemSize.width()), textureSize.height() / qreal(itemSize.height()));
    item->paint(&painter);
  }
  node->image->setRect(QRectF(QPointF(0, 0), itemSize));
  node->image->setSourceRect(QRectF(QPointF(0, 0), textureSize));
  node->image->setFiltering(item->smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
  // The texture shares the canvas (no copy), and is opaque as the canvas is.
  node->image->setTexture(window->createTextureFromImage(
      node->canvas, item->opaquePainting() ? QQuickWindow::CreateTextureOptions()
                                           : QQuickWindow::CreateTextureOptions(QQuickWindow::TextureHasAlphaChannel)));
  return node;
}

QSGNode* updateSoftwarePaintNode(QQuickPaintedItem* item, QSGNode* old, ExposedPaint paint, CanvasAreas canvas) {
  // Synchronised on the item's own thread: rendered there right after.
  if (QThread::currentThread() != item->thread()) {
    if (old && old->type() == QSGNode::RenderNodeType) {
      delete old;
      old = nullptr;
    }
    return updateSoftwareCanvasNode(item, old);
  }
  const QSize size = canvasSize(*item);
  if (size.width() <= 0 || size.height() <= 0) {
    delete old;
    return nullptr;
  }
  if (old && old->type() != QSGNode::RenderNodeType) {
    delete old;
    old = nullptr;
  }
  auto* node = static_cast<DirectPaintNode*>(old);
  if (!node) {
    node = new DirectPaintNode;
    node->item = item;
  }
  node->paint = std::move(paint);
  node->canvas = std::move(canvas);
  node->bounds = QRectF(QPointF(0, 0), QSizeF(size));
  node->changed = true;
  node->markDirty(QSGNode::DirtyMaterial);
  return node;
}

}  // namespace nolu
