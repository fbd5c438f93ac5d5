#include "chat/view/ChatBubbleFrameItem.h"

#include "core/views/KeptImage.h"

#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <cmath>

namespace nolu {

namespace {

// The border lines and fill pieces, then the four corners, always in this
// order under the item's node; a piece not shown has an empty rectangle.
enum Piece {
  kBorderTop,
  kBorderBottom,
  kBorderLeft,
  kBorderRight,
  kFillCentre,
  kFillLeft,
  kFillRight,
  kRectPieces,
};
constexpr int kCorners = 4;  // top left, top right, bottom left, bottom right

// Beside the corners, one pixel of each colour: the straight pieces are that
// pixel stretched. An image node draws aliased in the software renderer, as
// the rectangle item did, where a rectangle node is antialiased and blurs a
// line at a fractional position over two pixels.
constexpr int kBorderPixel = 0;
constexpr int kFillPixel = 1;

struct CornerKey {
  int radius;
  int scaleMilli;
  QRgb fill;
  QRgb border;
  bool operator==(const CornerKey&) const = default;
};
size_t qHash(const CornerKey& k, size_t seed = 0) { return qHashMulti(seed, k.radius, k.scaleMilli, k.fill, k.border); }

// A chat shows two or three colour pairs at one scale: a few pictures serve
// every bubble. Read from the scene graph's thread as well.
constexpr qsizetype kMaxCornerPictures = 32;
QMutex cornerMutex;
QHash<CornerKey, QImage>& cornerPictures() {
  static QHash<CornerKey, QImage> pictures;
  return pictures;
}

QImage drawFramePicture(int radius, double scale, const QColor& fill, const QColor& border) {
  const int side = int(std::lround(2 * radius * scale));
  QImage image(side + 1, std::max(side, 2), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  image.setPixelColor(side, kBorderPixel, border);
  image.setPixelColor(side, kFillPixel, fill);
  image.setDevicePixelRatio(scale);
  if (radius <= 0) return image;
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.setPen(Qt::NoPen);
  p.setBrush(border);
  p.drawRoundedRect(QRectF(0, 0, 2 * radius, 2 * radius), radius, radius);
  if (radius > 1) {
    // The fill replaces the border's disc 1 px inside its edge.
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(1, 1, 2 * radius - 2, 2 * radius - 2), radius, radius);
  }
  return image;
}

void place(QSGNode* root, int piece, const QRectF& rect, const QRectF& source) {
  auto* node = static_cast<QSGImageNode*>(root->childAtIndex(piece));
  const QRectF shown = rect.isValid() ? rect : QRectF();
  if (node->rect() != shown) node->setRect(shown);
  if (node->sourceRect() != source) node->setSourceRect(source);
}

}  // namespace

QImage ChatBubbleFrameItem::framePicture(int radius, double scale, const QColor& fill, const QColor& border) {
  const CornerKey key{radius, int(std::lround(scale * 1000)), fill.rgba(), border.rgba()};
  QMutexLocker lock(&cornerMutex);
  auto& pictures = cornerPictures();
  if (auto it = pictures.constFind(key); it != pictures.cend()) return *it;
  if (pictures.size() >= kMaxCornerPictures) pictures.clear();
  return *pictures.insert(key, keptImage(drawFramePicture(radius, scale, fill, border)));
}

ChatBubbleFrameItem::ChatBubbleFrameItem(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void ChatBubbleFrameItem::setColor(const QColor& colour) {
  if (colour == color_) return;
  color_ = colour;
  cornersDirty_ = true;
  Q_EMIT colorChanged();
  update();
}

void ChatBubbleFrameItem::setBorderColor(const QColor& colour) {
  if (colour == borderColor_) return;
  borderColor_ = colour;
  cornersDirty_ = true;
  Q_EMIT borderColorChanged();
  update();
}

void ChatBubbleFrameItem::setRadiusTopLeft(int radius) {
  if (radius == radiusTopLeft_) return;
  radiusTopLeft_ = radius;
  Q_EMIT radiusTopLeftChanged();
  update();
}

void ChatBubbleFrameItem::setRadiusTopRight(int radius) {
  if (radius == radiusTopRight_) return;
  radiusTopRight_ = radius;
  Q_EMIT radiusTopRightChanged();
  update();
}

double ChatBubbleFrameItem::pixelRatio() const {
  if (QQuickWindow* w = window()) return w->effectiveDevicePixelRatio();
  return qApp ? qApp->devicePixelRatio() : 1.0;
}

void ChatBubbleFrameItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) update();
}

void ChatBubbleFrameItem::itemChange(ItemChange change, const ItemChangeData& value) {
  if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) {
    cornersDirty_ = true;
    update();
  }
  QQuickItem::itemChange(change, value);
}

QSGNode* ChatBubbleFrameItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  // Laid out on whole pixels of the item, as a rectangle item aligns its own.
  const QRect box = QRectF(0, 0, width(), height()).toAlignedRect();
  if (box.isEmpty()) {
    delete old;
    return nullptr;
  }
  QSGNode* root = old;
  if (!root) {
    root = new QSGNode;
    for (int i = 0; i < kRectPieces + kCorners; ++i) {
      QSGImageNode* piece = window()->createImageNode();
      piece->setFiltering(QSGTexture::Nearest);
      root->appendChildNode(piece);
    }
    cornersDirty_ = true;
  }
  const int w = box.width();
  const int h = box.height();
  const int r = int(std::floor(std::min(std::min(w, h) * 0.5, double(kRadius))));
  // The sender's top corner, square; the left one if both ask.
  const bool squareLeft = radiusTopLeft_ == 0;
  const bool squareRight = !squareLeft && radiusTopRight_ == 0;

  const double scale = pixelRatio();
  const int scaled = int(std::lround(r * scale));
  const int side = 2 * scaled;
  if (cornersDirty_ || r != pictureRadius_) {
    cornersDirty_ = false;
    pictureRadius_ = r;
    QSGTexture* texture = window()->createTextureFromImage(framePicture(r, scale, color_, borderColor_));
    // The last piece owns the texture: it takes the new one (and lets the
    // old one go) after the others, and is deleted after them.
    for (int i = 0; i < kRectPieces + kCorners; ++i) {
      auto* piece = static_cast<QSGImageNode*>(root->childAtIndex(i));
      piece->setOwnsTexture(i == kRectPieces + kCorners - 1);
      piece->setTexture(texture);
    }
  }
  const QRectF border(side, kBorderPixel, 1, 1);
  const QRectF fill(side, kFillPixel, 1, 1);
  const int leftTop = squareLeft ? 0 : r;
  const int rightTop = squareRight ? 0 : r;
  place(root, kBorderTop, QRectF(QPointF(leftTop, 0), QPointF(w - rightTop, 1)), border);
  place(root, kBorderBottom, QRectF(QPointF(r, h - 1), QPointF(w - r, h)), border);
  place(root, kBorderLeft, QRectF(QPointF(0, leftTop), QPointF(1, h - r)), border);
  place(root, kBorderRight, QRectF(QPointF(w - 1, rightTop), QPointF(w, h - r)), border);
  place(root, kFillCentre, QRectF(QPointF(r, 1), QPointF(w - r, h - 1)), fill);
  place(root, kFillLeft, QRectF(QPointF(1, squareLeft ? 1 : r), QPointF(r, h - r)), fill);
  place(root, kFillRight, QRectF(QPointF(w - r, squareRight ? 1 : r), QPointF(w - 1, h - r)), fill);

  const QRectF corners[kCorners] = {
      squareLeft ? QRectF() : QRectF(0, 0, r, r),
      squareRight ? QRectF() : QRectF(w - r, 0, r, r),
      QRectF(0, h - r, r, r),
      QRectF(w - r, h - r, r, r),
  };
  const QPointF sources[kCorners] = {
      {0, 0}, {double(scaled), 0}, {0, double(scaled)}, {double(scaled), double(scaled)}};
  for (int i = 0; i < kCorners; ++i) {
    auto* corner = static_cast<QSGImageNode*>(root->childAtIndex(kRectPieces + i));
    const QRectF rect = r > 0 ? corners[i] : QRectF();
    if (corner->rect() != rect) corner->setRect(rect);
    const QRectF source(sources[i], QSizeF(scaled, scaled));
    if (corner->sourceRect() != source) corner->setSourceRect(source);
  }
  return root;
}

}  // namespace nolu
