#include "core/views/SvgTintItem.h"

#include "core/views/KeptImage.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QSvgRenderer>
#include <cmath>
#include <memory>

namespace nolu {

namespace {
// Tinted renders shared by every icon item of the process: a page with many
// icons of the same kind parses each SVG once. Small (icons are small and
// few), and emptied when it grows past its bound. Painting may run on the
// render threads of several windows, hence the lock.
QHash<QString, QImage>& sharedTintedRenders() {
  static QHash<QString, QImage> renders;
  return renders;
}
QMutex& sharedTintedRendersLock() {
  static QMutex lock;
  return lock;
}
constexpr qsizetype kSharedTintedRenderLimit = 256;

// The textures the icons of each window draw, one per asset, colour, pixel
// size and mirroring, alive while a node shows it. Nodes are made and
// destroyed on the window's render thread, while the window's other thread
// waits; the lock is for several windows rendering at once. A window's table
// goes with the window (its nodes and textures went before).
using TextureTable = QHash<QString, std::weak_ptr<QSGTexture>>;
QHash<const QQuickWindow*, TextureTable>& sharedTextures() {
  static QHash<const QQuickWindow*, TextureTable> textures;
  return textures;
}
QMutex& sharedTexturesLock() {
  static QMutex lock;
  return lock;
}

// The icon's node: the image of a shared texture, which it keeps alive.
struct TintedIconNode : QSGNode {
  QSGImageNode* image = nullptr;  // child, deleted with this node
  std::shared_ptr<QSGTexture> texture;
  QString key;
};

QString pathOf(const QUrl& url) {
  // qrc:/x and :/x name the same resource; plain files stay as they are.
  if (url.scheme() == QLatin1String("qrc")) return QLatin1Char(':') + url.path();
  if (url.isLocalFile()) return url.toLocalFile();
  return url.toString();
}
// The tinted render of `key`, from the process's renders or made now.
QImage tintedRender(const QString& key, const QUrl& source, const QColor& color, QSize pixels, bool mirror) {
  QMutexLocker locked(&sharedTintedRendersLock());
  QHash<QString, QImage>& shared = sharedTintedRenders();
  const auto found = shared.constFind(key);
  if (found != shared.cend()) return *found;
  QImage image = SvgTintItem::renderTinted(source, color, pixels);
  if (mirror && !image.isNull()) image = image.mirrored(true, false);
  if (shared.size() >= kSharedTintedRenderLimit) shared.clear();
  shared.insert(key, image);
  return image;
}

std::shared_ptr<QSGTexture> sharedTexture(QQuickWindow* window, const QString& key, const QUrl& source,
                                          const QColor& color, QSize pixels, bool mirror) {
  if (window == nullptr) return {};
  QMutexLocker locked(&sharedTexturesLock());
  auto tables = sharedTextures().find(window);
  if (tables == sharedTextures().end()) {
    tables = sharedTextures().insert(window, {});
    // Emitted on the window's own thread as it is destroyed.
    QObject::connect(window, &QObject::destroyed, window, [window] {
      QMutexLocker lockedToo(&sharedTexturesLock());
      sharedTextures().remove(window);
    });
  }
  TextureTable& table = *tables;
  if (std::shared_ptr<QSGTexture> live = table.value(key).lock()) return live;
  const QImage image = tintedRender(key, source, color, pixels, mirror);
  if (image.isNull()) return {};
  // Entries whose textures are gone go before the table grows.
  for (auto it = table.begin(); it != table.end();) it = it->expired() ? table.erase(it) : std::next(it);
  std::shared_ptr<QSGTexture> texture(window->createTextureFromImage(image, QQuickWindow::TextureHasAlphaChannel));
  if (texture) table.insert(key, texture);
  return texture;
}

}  // namespace

int SvgTintItem::windowsWithSharedTextures() {
  QMutexLocker locked(&sharedTexturesLock());
  return int(sharedTextures().size());
}

SvgTintItem::SvgTintItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
  setAntialiasing(true);
  setImplicitSize(24, 24);
}

void SvgTintItem::setSource(const QUrl& source) {
  if (source_ == source) return;
  source_ = source;
  Q_EMIT sourceChanged();
  update();
}

void SvgTintItem::setColor(const QColor& color) {
  const QColor c = color.isValid() ? color : QColor::fromRgba(kDefaultTint);
  if (color_ == c) return;
  color_ = c;
  Q_EMIT colorChanged();
  update();
}

void SvgTintItem::setMirror(bool mirror) {
  if (mirror_ == mirror) return;
  mirror_ = mirror;
  Q_EMIT mirrorChanged();
  update();
}

QImage SvgTintItem::renderTinted(const QUrl& source, const QColor& color, QSize pixelSize) {
  // No asset (yet): nothing to draw, and no file to look for.
  if (pixelSize.isEmpty() || source.isEmpty()) return {};
  QSvgRenderer renderer(pathOf(source));
  if (!renderer.isValid()) return {};
  QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Contained: the asset keeps its aspect ratio and is centred.
  QSizeF box = renderer.defaultSize().isEmpty() ? QSizeF(pixelSize) : QSizeF(renderer.defaultSize());
  box.scale(QSizeF(pixelSize), Qt::KeepAspectRatio);
  const QRectF target((pixelSize.width() - box.width()) / 2, (pixelSize.height() - box.height()) / 2, box.width(),
                      box.height());
  renderer.render(&p, target);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(image.rect(), color);
  p.end();
  // Kept by the icons' shared renders for the process's life.
  return keptImage(image);
}

void SvgTintItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) update();
}

void SvgTintItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemDevicePixelRatioHasChanged) update();
}

QSGNode* SvgTintItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<TintedIconNode*>(old);
  QQuickWindow* win = window();
  const qreal dpr = win ? win->effectiveDevicePixelRatio() : 1.0;
  const QSize pixels(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
  const QString key = source_.toString() + QLatin1Char('|') + QString::number(color_.rgba()) + QLatin1Char('|') +
                      QString::number(pixels.width()) + QLatin1Char('x') + QString::number(pixels.height()) +
                      (mirror_ ? QStringLiteral("|m") : QString());
  std::shared_ptr<QSGTexture> texture =
      node != nullptr && node->key == key ? node->texture : sharedTexture(win, key, source_, color_, pixels, mirror_);
  if (!texture) {
    delete node;
    return nullptr;
  }
  if (node == nullptr) {
    node = new TintedIconNode;
    node->image = win->createImageNode();
    node->image->setOwnsTexture(false);
    node->image->setFiltering(QSGTexture::Linear);
    node->appendChildNode(node->image);
  }
  if (node->texture != texture) {
    node->image->setTexture(texture.get());
    node->image->setSourceRect(QRectF(QPointF(), texture->textureSize()));
    node->texture = std::move(texture);
    node->key = key;
  }
  node->image->setRect(QRectF(0, 0, width(), height()));
  return node;
}

}  // namespace nolu
