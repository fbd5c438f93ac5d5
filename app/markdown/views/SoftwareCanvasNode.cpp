#include "markdown/views/SoftwareCanvasNode.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGNode>
#include <QSGRendererInterface>
#include <QSGTexture>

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

}  // namespace

bool usesSoftwareScene(const QQuickItem* item) {
  const QQuickWindow* window = item->window();
  return window && window->rendererInterface() &&
         window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}

QSGNode* updateSoftwareCanvasNode(QQuickPaintedItem* item, QSGNode* old) {
  const QSize itemSize(qRound(item->width()), qRound(item->height()));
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
    if (item->antialiasing())
      painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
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

}  // namespace nolu
