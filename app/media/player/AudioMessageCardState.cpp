/*
 * Drives the audio card from its source string: a press fetches a local copy of the clip, creates
 * a player for it and starts it. load() runs on its own after the press, so after each wait it
 * checks that the card still exists and that its token or its player is still the current one.
 * Changing the source cancels the token and releases the player, which makes a load still under
 * way end without touching the new state.
 */
#include "media/player/AudioMessageCardState.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "media/MediaViews.h"
#include "media/player/LocalMediaFile.h"
#include "media/player/MediaPlayback.h"

#include <QUrl>
#include <algorithm>
#include <cmath>

namespace nolu {

AudioMessageCardState::AudioMessageCardState(QObject* parent) : QObject(parent) {}

AudioMessageCardState::~AudioMessageCardState() {
  cancel_.cancel();
  release();
}

void AudioMessageCardState::setSrc(const QString& src) {
  if (src == src_) return;
  src_ = src;
  cancel_.cancel();
  // A load() still waiting holds a copy of the old token; a new one keeps that cancellation from
  // stopping the next load().
  cancel_ = CancelToken();
  release();
  isLoading_ = false;
  hasFailed_ = false;
  Q_EMIT srcChanged();
  Q_EMIT stateChanged();
}

void AudioMessageCardState::setTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  Q_EMIT titleChanged();
  Q_EMIT stateChanged();
}

QString AudioMessageCardState::form() const {
  if (src_.isEmpty()) return QStringLiteral("none");
  return MediaViews::isWebUrl(src_) ? QStringLiteral("card") : QStringLiteral("text");
}

bool AudioMessageCardState::initialised() const { return playback_ && playback_->ready(); }

double AudioMessageCardState::sliderMax() const {
  const qint64 duration = playback_ ? playback_->duration() : 0;
  return duration > 0 ? double(duration) : 1.0;
}

double AudioMessageCardState::sliderValue() const {
  if (!initialised()) return 0;
  return std::clamp(double(playback_->position()), 0.0, sliderMax());
}

bool AudioMessageCardState::canSeek() const { return initialised() && playback_->duration() > 0; }

QString AudioMessageCardState::label() const {
  if (hasFailed_) return i18n("media_audio_failed");
  const QString title = title_.trimmed();
  return title.isEmpty() ? i18n("media_audio_title") : title;
}

QString AudioMessageCardState::formatDuration(qint64 ms) {
  // Fractions of a second are dropped and negative times count as zero. For example, 3725000 ms
  // gives 3725 s, so h is 1, m is 62 % 60 = 2 and s is 5, shown as 1:02:05; 65900 ms shows as
  // 1:05.
  const qint64 total = std::max<qint64>(0, ms) / 1000;
  const qint64 h = total / 3600;
  const qint64 m = (total / 60) % 60;
  const qint64 s = total % 60;
  const QString ss = QString::number(s).rightJustified(2, u'0');
  if (h > 0) return QStringLiteral("%1:%2:%3").arg(h).arg(QString::number(m).rightJustified(2, u'0'), ss);
  return QStringLiteral("%1:%2").arg(m).arg(ss);
}

QString AudioMessageCardState::timeText() const {
  if (!initialised()) return {};
  return formatDuration(playback_->position()) + QStringLiteral(" / ") + formatDuration(playback_->duration());
}

void AudioMessageCardState::startPlayback() {
  if (isLoading_ || form() != QLatin1String("card")) return;
  if (playback_ && !hasFailed_ && playback_->ready()) {
    // The same player pauses and resumes; an ended clip starts again.
    if (playback_->playing()) {
      playback_->pause();
    } else {
      if (playback_->duration() > 0 && playback_->position() >= playback_->duration()) playback_->seek(0);
      playback_->play();
    }
    return;
  }
  // Reached with no usable player, for instance after a failure, so a failed one is deleted before
  // the retry creates another.
  release();
  isLoading_ = true;
  hasFailed_ = false;
  Q_EMIT stateChanged();
  load(src_.trimmed());
}

QCoro::Task<> AudioMessageCardState::load(QString url) {
  QPointer<AudioMessageCardState> self(this);
  // Copied because setSrc() replaces cancel_ while this coroutine waits; the member would then be
  // the token of another load.
  const CancelToken cancel = cancel_;
  const std::optional<QString> file = co_await localMediaFile(url, cancel);
  if (!self || cancel.isCancelled()) co_return;
  MediaPlayback* playback = file ? MediaViews::of(this).createPlayback(this) : nullptr;
  if (!playback) {
    if (!file) diagnosticLog(QStringLiteral("[AudioMessageCard][load] no local copy of ") + url);
    isLoading_ = false;
    hasFailed_ = true;
    Q_EMIT stateChanged();
    co_return;
  }
  playback_ = playback;
  connect(playback, &MediaPlayback::changed, this, &AudioMessageCardState::onPlayerChanged);
  const QUrl local = QUrl::fromLocalFile(*file);
  const bool ready = co_await playback->openAndInitialise(local);
  // release() may have deleted the player during the wait, so the raw pointer is only compared
  // here, not followed. setSrc() has already reset isLoading_ in that case.
  if (!self || playback_ != playback) co_return;
  isLoading_ = false;
  if (!ready) {
    release();
    hasFailed_ = true;
    Q_EMIT stateChanged();
    co_return;
  }
  Q_EMIT stateChanged();
  playback->play();
}

void AudioMessageCardState::onPlayerChanged() {
  wasPlaying_ = playback_ && playback_->playing();
  // Covers failures after the load. While isLoading_ is set, load() gets the failure as the result
  // of its wait and reports it itself.
  if (playback_ && playback_->failed() && !hasFailed_ && !isLoading_) {
    isLoading_ = false;
    hasFailed_ = true;
  }
  Q_EMIT stateChanged();
}

void AudioMessageCardState::seek(double positionMs) {
  if (canSeek()) playback_->seek(qint64(std::llround(positionMs)));
}

void AudioMessageCardState::release() {
  if (!playback_) return;
  MediaPlayback* playback = playback_;
  // Cleared before the delete, which wakes a load() waiting in openAndInitialise(); that load then
  // finds another value in playback_ and stops.
  playback_ = nullptr;
  wasPlaying_ = false;
  disconnect(playback, nullptr, this, nullptr);
  delete playback;
}

}  // namespace nolu
