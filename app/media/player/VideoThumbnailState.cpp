#include "media/player/VideoThumbnailState.h"

#include "media/MediaViews.h"
#include "media/player/LocalMediaFile.h"
#include "media/player/MediaPlayback.h"

#include <QUrl>

namespace nolu {

VideoThumbnailState::VideoThumbnailState(QObject* parent) : QObject(parent) {}

VideoThumbnailState::~VideoThumbnailState() { cancel_.cancel(); }

void VideoThumbnailState::setUrl(const QString& url) {
  if (url == url_) return;
  url_ = url;
  Q_EMIT urlChanged();
  openOnce();
}

void VideoThumbnailState::componentComplete() {
  complete_ = true;
  openOnce();
}

// The tile's loader gives the address only once the tile is made: opened
// empty, the tile failed for good and never showed its frame.
void VideoThumbnailState::openOnce() {
  if (!complete_ || opened_ || url_.trimmed().isEmpty()) return;
  opened_ = true;
  open(url_);
}

QCoro::Task<> VideoThumbnailState::open(QString url) {
  QPointer<VideoThumbnailState> self(this);
  const CancelToken cancel = cancel_;
  const auto fail = [this] {
    hasFailed_ = true;
    Q_EMIT stateChanged();
  };
  if (!MediaViews::isWebUrl(url)) {
    fail();
    co_return;
  }
  const std::optional<QString> file = co_await localMediaFile(url, cancel);
  if (!self || cancel.isCancelled()) co_return;
  MediaPlayback* playback = file ? MediaViews::of(this).createPlayback(this) : nullptr;
  if (!playback) {
    fail();
    co_return;
  }
  playback_ = playback;
  const QUrl local = QUrl::fromLocalFile(*file);
  const bool ready = co_await playback->openAndInitialise(local);
  if (!self) co_return;
  if (!ready) {
    playback_ = nullptr;
    delete playback;
    fail();
    co_return;
  }
  playback->setVolume(0);
  playback->seek(0);
  // Paused at the start, the player shows the first frame without playing.
  playback->pause();
  isReady_ = true;
  Q_EMIT stateChanged();
}

}  // namespace nolu
