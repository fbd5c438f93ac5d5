/*
 * Draws a sender's initials face as one scene graph texture and hands the address of the sender's
 * picture to a cached image source. The face passes two stages, each with its own flag: the
 * setters set faceDirty_ and ask for a polish, updatePolish fetches the image and sets
 * textureDirty_, and updatePaintNode uploads the texture and places it. The picture itself is not
 * drawn here; QML lays it over the face and turns faceShown off.
 */
#include "chat/view/ChatSenderAvatarItem.h"

#include "core/media/MediaCaches.h"
#include "core/views/AvatarRules.h"
#include "core/views/InitialAvatarPainter.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGImageNode>
#include <cmath>

namespace nolu {

ChatSenderAvatarItem::ChatSenderAvatarItem(QQuickItem* parent)
    : QQuickItem(parent), picture_(new CachedImageSource(this)) {
  setFlag(ItemHasContents, true);
  connect(picture_, &CachedImageSource::stateChanged, this, &ChatSenderAvatarItem::pictureChanged);
}

void ChatSenderAvatarItem::setName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  Q_EMIT nameChanged();
  faceChanged();
}

void ChatSenderAvatarItem::setColourKey(const QString& key) {
  if (key == colourKey_) return;
  colourKey_ = key;
  Q_EMIT colourKeyChanged();
  faceChanged();
}

void ChatSenderAvatarItem::setTextColour(const QColor& colour) {
  if (colour == textColour_) return;
  textColour_ = colour;
  Q_EMIT textColourChanged();
  faceChanged();
}

void ChatSenderAvatarItem::setAvatarUrl(const QString& url) {
  if (url == avatarUrl_) return;
  avatarUrl_ = url;
  picture_->setUrl(url.trimmed());
  Q_EMIT avatarUrlChanged();
}

QUrl ChatSenderAvatarItem::pictureUrl() const { return picture_->localUrl(); }

QSize ChatSenderAvatarItem::pictureSize() const {
  // Without a cache dimension for this pixel ratio the picture is decoded at 32 by 32 pixels.
  const int side = imageCacheDimension(kSide, pixelRatio()).value_or(int(kSide));
  return {side, side};
}

void ChatSenderAvatarItem::setFaceShown(bool shown) {
  if (shown == faceShown_) return;
  faceShown_ = shown;
  Q_EMIT faceShownChanged();
  update();
}

double ChatSenderAvatarItem::pixelRatio() const {
  if (QQuickWindow* w = window()) return w->effectiveDevicePixelRatio();
  return qApp ? qApp->devicePixelRatio() : 1.0;
}

void ChatSenderAvatarItem::faceChanged() {
  faceDirty_ = true;
  // Drawn once its inputs have settled (a row sets them one after another).
  if (window()) polish();
}

void ChatSenderAvatarItem::itemChange(ItemChange change, const ItemChangeData& value) {
  if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) {
    // A new window or pixel ratio can call for a face of another pixel size. This is also where a
    // face made stale before the item had a window gets its polish.
    faceDirty_ = true;
    if (window()) polish();
    Q_EMIT pictureSizeChanged();
  }
  QQuickItem::itemChange(change, value);
}

void ChatSenderAvatarItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // The face is centred by width and sits at the top, so a change of height moves nothing.
  if (newGeometry.width() != oldGeometry.width()) update();
}

void ChatSenderAvatarItem::updatePolish() {
  if (!faceDirty_) return;
  faceDirty_ = false;
  const QImage face =
      cachedInitialAvatar(kSide, pixelRatio(), paletteColorFor(colourKey_), avatarInitial(name_), textColour_);
  // Equal cache keys mean the same shared image, so there is nothing to upload.
  if (face.cacheKey() != face_.cacheKey()) {
    face_ = face;
    textureDirty_ = true;
    update();
  }
}

QSGNode* ChatSenderAvatarItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  if (!faceShown_ || face_.isNull()) {
    delete old;
    // The texture goes with the node that owns it, so the next node has to upload again even if
    // the face is unchanged.
    textureDirty_ = true;
    return nullptr;
  }
  auto* node = static_cast<QSGImageNode*>(old);
  if (!node) {
    node = window()->createImageNode();
    node->setOwnsTexture(true);
    node->setFiltering(QSGTexture::Linear);
    textureDirty_ = true;
  }
  if (textureDirty_) {
    node->setTexture(window()->createTextureFromImage(face_));
    textureDirty_ = false;
  }
  // Rounding keeps the left edge on a whole unit: a width of 45 gives 6.5, placed at 7.
  node->setRect(QRectF(std::round((width() - kSide) / 2), 0, kSide, kSide));
  return node;
}

}  // namespace nolu
