/*
 * Bridges a callback-driven player to Qt signals and coroutines. openAndInitialise() parks its
 * coroutine in waiters_ while the player initialises, and the first state notification after that
 * wakes it. The destructor wakes it as well, so that no caller is left waiting.
 */
#include "media/player/MediaPlayback.h"

#include <QCoreApplication>
#include <QPointer>

namespace nolu {

// Waits until the player left its initialisation.
struct MediaPlayback::Settled {
  MediaPlayback* playback;
  bool await_ready() const noexcept { return playback->player_->status() != MediaPlayer::Status::initialising; }
  void await_suspend(std::coroutine_handle<> h) { playback->waiters_.push_back(h); }
  void await_resume() const noexcept {}
};

MediaPlayback::MediaPlayback(std::unique_ptr<MediaPlayer> player, QObject* parent)
    : QObject(parent), player_(std::move(player)) {
  player_->setListener([this](bool frameOnly) {
    if (!frameOnly) {
      if (!waiters_.empty() && player_->status() != MediaPlayer::Status::initialising) resumeWaiters();
      Q_EMIT changed();
    }
    Q_EMIT frameChanged();
  });
}

MediaPlayback::~MediaPlayback() {
  player_->setListener(nullptr);
  resumeWaiters();
}

void MediaPlayback::resumeWaiters() {
  // Resumed from the event loop, never inside the player's own callback.
  for (std::coroutine_handle<> h : std::exchange(waiters_, {}))
    QMetaObject::invokeMethod(
        qApp, [h] { h.resume(); }, Qt::QueuedConnection);
}

double MediaPlayback::aspectRatio() const {
  const QSize size = player_->videoSize();
  return size.width() > 0 && size.height() > 0 ? double(size.width()) / size.height() : 0.0;
}

QCoro::Task<bool> MediaPlayback::openAndInitialise(QUrl source) {
  QPointer<MediaPlayback> self(this);
  player_->open(source);
  Settled settled{this};
  co_await settled;
  // self is tested first, because player_ is gone when the destructor caused the wake-up.
  co_return self && player_->status() == MediaPlayer::Status::ready;
}

}  // namespace nolu
