#pragma once

#include "media/player/MediaPlayback.h"

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickItem>

namespace nolu {

// The picture of a playback: each new frame drawn fitted inside the item
// (or covering it, cut to its box).
class VideoFrameItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(nolu::MediaPlayback* playback READ playback WRITE setPlayback NOTIFY playbackChanged)
  Q_PROPERTY(bool cover READ cover WRITE setCover NOTIFY coverChanged)
  // Whether a frame has been drawn.
  Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY hasFrameChanged)

 public:
  explicit VideoFrameItem(QQuickItem* parent = nullptr);

  MediaPlayback* playback() const { return playback_; }
  void setPlayback(MediaPlayback* playback);
  bool cover() const { return cover_; }
  void setCover(bool cover);
  bool hasFrame() const { return hasFrame_; }

 Q_SIGNALS:
  void playbackChanged();
  void coverChanged();
  void hasFrameChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

 private:
  QPointer<MediaPlayback> playback_;
  QMetaObject::Connection connection_;
  bool cover_ = false;
  bool hasFrame_ = false;
  bool frameDirty_ = false;
};

}  // namespace nolu
