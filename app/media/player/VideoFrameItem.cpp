/*
 * Draws the newest frame of a playback as a textured scene graph node. A new frame only sets
 * frameDirty_ and requests an update; updatePaintNode() then fetches the image and replaces the
 * texture. When only the size or the cover mode changed, it keeps the texture and recomputes the
 * rectangles.
 */
#include "media/player/VideoFrameItem.h"

#include <QQuickWindow>
#include <QSGImageNode>

namespace nolu {

VideoFrameItem::VideoFrameItem(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void VideoFrameItem::setPlayback(MediaPlayback* playback) {
  if (playback == playback_) return;
  disconnect(connection_);
  playback_ = playback;
  if (playback_)
    connection_ = connect(playback_, &MediaPlayback::frameChanged, this, [this] {
      frameDirty_ = true;
      update();
    });
  // Makes the next paint take the new playback's current frame, or remove the old picture, without
  // waiting for a frameChanged().
  frameDirty_ = true;
  Q_EMIT playbackChanged();
  update();
}

void VideoFrameItem::setCover(bool cover) {
  if (cover == cover_) return;
  cover_ = cover;
  Q_EMIT coverChanged();
  update();
}

QSGNode* VideoFrameItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGImageNode*>(old);
  if (frameDirty_) {
    frameDirty_ = false;
    const QImage frame = playback_ ? playback_->currentFrame() : QImage();
    if (frame.isNull()) {
      delete node;
      if (hasFrame_) {
        hasFrame_ = false;
        // Queued because updatePaintNode() may run on the render thread, while the signal belongs
        // on the item's own thread.
        QMetaObject::invokeMethod(this, &VideoFrameItem::hasFrameChanged, Qt::QueuedConnection);
      }
      return nullptr;
    }
    if (!node) {
      node = window()->createImageNode();
      // A new texture is made for each frame; owning it lets the node delete the one it replaces.
      node->setOwnsTexture(true);
      node->setFiltering(QSGTexture::Linear);
    }
    node->setTexture(window()->createTextureFromImage(frame));
    if (!hasFrame_) {
      hasFrame_ = true;
      QMetaObject::invokeMethod(this, &VideoFrameItem::hasFrameChanged, Qt::QueuedConnection);
    }
  }
  if (!node || !node->texture()) return node;
  const QSizeF texture(node->texture()->textureSize());
  const QRectF box(0, 0, width(), height());
  if (cover_) {
    // The part of the texture to show, in texture pixels: a 1920x1080 frame in a 100x100 box gives
    // 1080x1080, cut from x = 420.
    const QSizeF visible = box.size().scaled(texture, Qt::KeepAspectRatio);
    node->setSourceRect(QRectF((texture.width() - visible.width()) / 2, (texture.height() - visible.height()) / 2,
                               visible.width(), visible.height()));
    node->setRect(box);
  } else {
    // The same frame fitted into that box becomes 100x56.25, placed at y = 21.875.
    const QSizeF fitted = texture.scaled(box.size(), Qt::KeepAspectRatio);
    node->setSourceRect(QRectF(QPointF(0, 0), texture));
    node->setRect(QRectF((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2, fitted.width(),
                         fitted.height()));
  }
  return node;
}

}  // namespace nolu
