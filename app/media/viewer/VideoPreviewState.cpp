/*
 * Plays one video for a QML page and saves a copy on request. When QML has set the properties,
 * initialise() picks the local file or the stream, opens a playback on it and starts it if the
 * page is the current one. Playing state, position and duration are read straight from the
 * playback, and stateChanged tells QML to read them again. Opening and downloading are coroutines
 * that can outlast this object, so each holds a QPointer to it and tests that after its wait.
 */
#include "media/viewer/VideoPreviewState.h"

#include "core/DiagnosticLog.h"
#include "core/media/MediaCaches.h"
#include "core/media/MediaSaves.h"
#include "core/toast/ToastService.h"
#include "media/MediaViews.h"
#include "media/player/AudioMessageCardState.h"
#include "media/player/LocalMediaFile.h"
#include "media/player/MediaPlayback.h"

#include <QFileInfo>
#include <QUrl>
#include <cmath>

namespace nolu {

VideoPreviewState::VideoPreviewState(QObject* parent) : QObject(parent) {}

VideoPreviewState::~VideoPreviewState() { close(); }

void VideoPreviewState::setSourceUrl(const QString& url) {
  if (url == sourceUrl_) return;
  sourceUrl_ = url;
  Q_EMIT inputsChanged();
}

void VideoPreviewState::setCachedPath(const QString& path) {
  if (path == cachedPath_) return;
  cachedPath_ = path;
  Q_EMIT inputsChanged();
}

void VideoPreviewState::setStreamUrl(const QString& url) {
  if (url == streamUrl_) return;
  streamUrl_ = url;
  Q_EMIT inputsChanged();
}

void VideoPreviewState::setAutoplay(bool on) {
  if (on == autoplay_) return;
  autoplay_ = on;
  Q_EMIT inputsChanged();
}

// The playback is missing until initialise() has made it, and the QPointer turns null if it is
// destroyed, so these getters fall back to false or 0.
bool VideoPreviewState::ready() const { return playback_ && playback_->ready(); }
bool VideoPreviewState::playing() const { return playback_ && playback_->playing(); }
double VideoPreviewState::position() const { return playback_ ? double(playback_->position()) : 0.0; }
double VideoPreviewState::duration() const { return playback_ ? double(playback_->duration()) : 0.0; }

QString VideoPreviewState::timeText() const {
  if (!ready()) return {};
  return AudioMessageCardState::formatDuration(playback_->position()) + QStringLiteral(" / ") +
         AudioMessageCardState::formatDuration(playback_->duration());
}

// QML calls this after the initial property values are set, so initialise() sees both addresses
// together. started_ keeps a second call from opening another playback.
void VideoPreviewState::componentComplete() {
  complete_ = true;
  if (started_) return;
  started_ = true;
  initialise();
}

QCoro::Task<> VideoPreviewState::initialise() {
  QPointer<VideoPreviewState> self(this);
  QUrl source;
  // A path whose file has gone is passed over here, so the stream still gets its chance.
  if (!cachedPath_.isEmpty() && QFileInfo(cachedPath_).isFile())
    source = QUrl::fromLocalFile(cachedPath_);
  else if (isStreamableMediaUrl(QUrl(streamUrl_)))
    source = QUrl(streamUrl_);
  MediaPlayback* playback = source.isEmpty() ? nullptr : MediaViews::of(this).createPlayback(this);
  if (!playback) {
    failed_ = true;
    Q_EMIT stateChanged();
    co_return;
  }
  playback_ = playback;
  // A failure during playback is latched in failed_, and nothing in this class clears it again.
  connect(playback, &MediaPlayback::changed, this, [this] {
    if (playback_ && playback_->failed()) failed_ = true;
    Q_EMIT stateChanged();
  });
  const bool ok = co_await playback->openAndInitialise(source);
  // The page may have closed during the wait; members must not be touched before this test.
  if (!self) co_return;
  if (!ok) {
    diagnosticLog(QStringLiteral("[VideoPreview][init] failed: ") + playback->errorText());
    failed_ = true;
    Q_EMIT stateChanged();
    co_return;
  }
  Q_EMIT stateChanged();
  // Both flags are read after the wait, so a page that was swiped away while opening stays silent,
  // and one that was swiped to starts.
  if ((autoplay_ || playWhenReady_) && active_) {
    playback->play();
    scheduleHide();
  }
}

// Cancelling the earlier timer restarts the full 3000 ms at each call. The callback tests
// playing() again, so a video that has paused or ended meanwhile keeps its controls.
void VideoPreviewState::scheduleHide() {
  cancelTimer(hideTimer_);
  QPointer<VideoPreviewState> self(this);
  hideTimer_ = MediaViews::of(this).clock().singleShot(kHideControlsMs, [self] {
    if (!self || !self->playing() || !self->controlsVisible_) return;
    self->controlsVisible_ = false;
    Q_EMIT self->stateChanged();
  });
}

void VideoPreviewState::showControls() {
  if (!controlsVisible_) {
    controlsVisible_ = true;
    Q_EMIT stateChanged();
  }
  scheduleHide();
}

void VideoPreviewState::togglePlay() {
  if (!ready()) return;
  if (playing()) {
    playback_->pause();
    cancelTimer(hideTimer_);
    if (!controlsVisible_) {
      controlsVisible_ = true;
      Q_EMIT stateChanged();
    }
    return;
  }
  // At the end, say 60000 of 60000 ms, playing starts over from 0. A duration of 0 gives no end to
  // compare with, so the seek is skipped.
  if (playback_->duration() > 0 && playback_->position() >= playback_->duration()) playback_->seek(0);
  playback_->play();
  showControls();
}

// With the controls hidden, the first tap just brings them back; the next one pauses or plays.
void VideoPreviewState::onAreaTap() {
  if (controlsVisible_)
    togglePlay();
  else
    showControls();
}

// The target is held between 0 and the duration: seekBy(10000) at 55000 of 60000 ms lands on
// 60000. While the duration is 0, just the lower bound applies.
void VideoPreviewState::seek(double positionMs) {
  if (!ready()) return;
  const double end = std::max(0.0, duration());
  playback_->seek(qint64(std::llround(end > 0 ? std::clamp(positionMs, 0.0, end) : std::max(0.0, positionMs))));
  showControls();
}

void VideoPreviewState::seekBy(double deltaMs) { seek(position() + deltaMs); }

void VideoPreviewState::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (!active) {
    if (playing()) playback_->pause();
    return;
  }
  // Paged to: it plays, as the page it was opened on does.
  playWhenReady_ = true;
  if (ready() && !playing()) {
    playback_->play();
    scheduleHide();
  }
}

void VideoPreviewState::download() {
  // downloadCancel_ doubles as the running flag: while it is set, a second request is ignored and
  // isDownloading() is true.
  if (downloadCancel_ || sourceUrl_.trimmed().isEmpty()) return;
  CancelToken cancel;
  downloadCancel_ = cancel;
  showControls();
  Q_EMIT stateChanged();
  runDownload(cancel);
}

QCoro::Task<> VideoPreviewState::runDownload(CancelToken cancel) {
  QPointer<VideoPreviewState> self(this);
  MediaCaches& caches = MediaCaches::app();
  const std::optional<QString> cached = cachedPath_.isEmpty() ? std::nullopt : std::optional<QString>(cachedPath_);
  const QString folder;  // Downloads, else Documents
  const QString source = sourceUrl_.trimmed();
  const qint64 now = MediaViews::of(this).clock().nowMs();
  const MediaSaveResult result =
      co_await downloadVideo(caches.chatMediaCache(), caches.downloadClient(), folder, source, cached, cancel, now);
  // The toast uses nothing of this object, so it comes before the test and can report the result
  // after the page has closed.
  if (const std::optional<MediaSaveToast> toast = videoSaveToast(result)) showToast(toast->text, toast->error);
  if (!self) co_return;
  downloadCancel_.reset();
  Q_EMIT stateChanged();
}

// Runs from QML and again from the destructor. downloadCancel_ stays set here; runDownload()
// resets it when it resumes, if the object still lives.
void VideoPreviewState::close() {
  cancelTimer(hideTimer_);
  if (downloadCancel_) downloadCancel_->cancel(QStringLiteral("dialog disposed"));
}

}  // namespace nolu
