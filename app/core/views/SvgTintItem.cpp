#include "core/views/SvgTintItem.h"

#include "core/views/KeptImage.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <cmath>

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

QString pathOf(const QUrl& url) {
  // qrc:/x and :/x name the same resource; plain files stay as they are.
  if (url.scheme() == QLatin1String("qrc")) return QLatin1Char(':') + url.path();
  if (url.isLocalFile()) return url.toLocalFile();
  return url.toString();
}
}  // namespace

SvgTintItem::SvgTintItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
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

void SvgTintItem::paint(QPainter* painter) {
  const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  const QSize pixels(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
  const QString key = source_.toString() + QLatin1Char('|') + QString::number(color_.rgba()) + QLatin1Char('|') +
                      QString::number(pixels.width()) + QLatin1Char('x') + QString::number(pixels.height());
  if (key != cacheKey_) {
    QMutexLocker locked(&sharedTintedRendersLock());
    QHash<QString, QImage>& shared = sharedTintedRenders();
    const auto found = shared.constFind(key);
    if (found != shared.cend()) {
      cache_ = *found;
    } else {
      cache_ = renderTinted(source_, color_, pixels);
      cache_.setDevicePixelRatio(dpr);
      if (shared.size() >= kSharedTintedRenderLimit) shared.clear();
      shared.insert(key, cache_);
    }
    cacheKey_ = key;
  }
  if (cache_.isNull()) return;
  if (mirror_) {
    painter->translate(width(), 0);
    painter->scale(-1, 1);
  }
  painter->drawImage(QRectF(0, 0, width(), height()), cache_);
}

}  // namespace nolu
