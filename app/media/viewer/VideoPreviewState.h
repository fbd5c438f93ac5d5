#pragma once

#include "core/Clock.h"
#include "core/http/HttpTypes.h"
#include "media/player/MediaPlayback.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <memory>

namespace nolu {

// The video player over the whole window (VideoPreviewDialog.qml): plays the
// video's local copy, else the media proxy's stream of it, with controls that hide 3 s after the last touch while
// it plays, a seek bar, and the download button that saves the video into
// Downloads under a name not taken yet. Closing it cancels a running download.
class VideoPreviewState : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString sourceUrl READ sourceUrl WRITE setSourceUrl NOTIFY inputsChanged)
  // The local copy to play; empty: there is none (the player fails).
  Q_PROPERTY(QString cachedPath READ cachedPath WRITE setCachedPath NOTIFY inputsChanged)
  // Without a local copy: the loopback media proxy's address to stream
  // from (any other address is not opened).
  Q_PROPERTY(QString streamUrl READ streamUrl WRITE setStreamUrl NOTIFY inputsChanged)
  Q_PROPERTY(bool autoplay READ autoplay WRITE setAutoplay NOTIFY inputsChanged)
  Q_PROPERTY(bool initialising READ initialising NOTIFY stateChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
  Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
  Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
  Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY stateChanged)
  Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY stateChanged)
  Q_PROPERTY(double position READ position NOTIFY stateChanged)
  Q_PROPERTY(double duration READ duration NOTIFY stateChanged)
  Q_PROPERTY(QString timeText READ timeText NOTIFY stateChanged)
  Q_PROPERTY(nolu::MediaPlayback* playback READ playback NOTIFY stateChanged)

 public:
  static constexpr qint64 kHideControlsMs = 3000;

  explicit VideoPreviewState(QObject* parent = nullptr);
  ~VideoPreviewState() override;

  QString sourceUrl() const { return sourceUrl_; }
  void setSourceUrl(const QString& url);
  QString cachedPath() const { return cachedPath_; }
  void setCachedPath(const QString& path);
  QString streamUrl() const { return streamUrl_; }
  void setStreamUrl(const QString& url);
  bool autoplay() const { return autoplay_; }
  void setAutoplay(bool on);
  bool initialising() const { return !ready() && !failed(); }
  bool failed() const { return failed_; }
  bool ready() const;
  bool playing() const;
  bool controlsVisible() const { return controlsVisible_; }
  bool isDownloading() const { return bool(downloadCancel_); }
  double position() const;
  double duration() const;
  QString timeText() const;
  MediaPlayback* playback() const { return playback_; }

  Q_INVOKABLE void togglePlay();
  Q_INVOKABLE void onAreaTap();
  Q_INVOKABLE void showControls();
  Q_INVOKABLE void seek(double positionMs);
  Q_INVOKABLE void seekBy(double deltaMs);
  // Pauses while the page is not the one shown (the swipe viewer).
  Q_INVOKABLE void setActive(bool active);
  Q_INVOKABLE void download();
  // The dialog is going: a running download stops.
  Q_INVOKABLE void close();

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void inputsChanged();
  void stateChanged();

 private:
  QCoro::Task<> initialise();
  QCoro::Task<> runDownload(CancelToken cancel);
  void scheduleHide();

  QString sourceUrl_;
  QString cachedPath_;
  QString streamUrl_;
  bool autoplay_ = false;
  bool complete_ = false;
  bool started_ = false;
  bool failed_ = false;
  bool controlsVisible_ = true;
  // Shown as the current page (the swipe viewer's other pages are not).
  bool active_ = true;
  // Paged to before it was ready: it plays once it is.
  bool playWhenReady_ = false;
  QPointer<MediaPlayback> playback_;
  std::optional<CancelToken> downloadCancel_;
  std::unique_ptr<Timer> hideTimer_;
};

}  // namespace nolu
