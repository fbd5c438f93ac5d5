#pragma once

#include "core/http/HttpTypes.h"
#include "media/player/MediaPlayback.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

namespace nolu {

// The first frame of a message's video in its tile (VideoThumbnailTile.qml):
// a silent player opened on the video's local copy, held at its start.
// Opened once, when the tile is made and has its address; any failure
// leaves the fallback tile.
class VideoThumbnailState : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
  Q_PROPERTY(bool isReady READ isReady NOTIFY stateChanged)
  Q_PROPERTY(bool hasFailed READ hasFailed NOTIFY stateChanged)
  Q_PROPERTY(nolu::MediaPlayback* playback READ playback NOTIFY stateChanged)

 public:
  explicit VideoThumbnailState(QObject* parent = nullptr);
  ~VideoThumbnailState() override;

  QString url() const { return url_; }
  void setUrl(const QString& url);
  bool isReady() const { return isReady_; }
  bool hasFailed() const { return hasFailed_; }
  MediaPlayback* playback() const { return playback_; }

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void urlChanged();
  void stateChanged();

 private:
  void openOnce();
  QCoro::Task<> open(QString url);
  QString url_;
  bool complete_ = false;
  bool opened_ = false;
  bool isReady_ = false;
  bool hasFailed_ = false;
  QPointer<MediaPlayback> playback_;
  CancelToken cancel_;
};

}  // namespace nolu
