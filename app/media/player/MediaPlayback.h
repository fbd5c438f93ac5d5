#pragma once

#include "core/platform/MediaPlayer.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QSize>
#include <coroutine>
#include <memory>
#include <vector>

namespace nolu {

// One player as the views see it: its state as properties (changed() after
// each change), frameChanged() for every new picture. Owns the player;
// deleting it releases the player.
class MediaPlayback : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the media views")
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  Q_PROPERTY(bool playing READ playing NOTIFY changed)
  Q_PROPERTY(qint64 position READ position NOTIFY changed)
  Q_PROPERTY(qint64 duration READ duration NOTIFY changed)
  Q_PROPERTY(QSize videoSize READ videoSize NOTIFY changed)
  // Width over height of the picture; 0 without one.
  Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

 public:
  MediaPlayback(std::unique_ptr<MediaPlayer> player, QObject* parent = nullptr);
  ~MediaPlayback() override;

  MediaPlayer& player() const { return *player_; }
  bool ready() const { return player_->status() == MediaPlayer::Status::ready; }
  bool failed() const { return player_->status() == MediaPlayer::Status::failed; }
  bool playing() const { return player_->isPlaying(); }
  qint64 position() const { return player_->positionMs(); }
  qint64 duration() const { return player_->durationMs(); }
  QSize videoSize() const { return player_->videoSize(); }
  double aspectRatio() const;
  QString errorText() const { return player_->errorText(); }
  QImage currentFrame() const { return player_->currentFrame(); }

  // Opens the file or URL and completes once the player is ready (true) or
  // failed (false); false at once when the playback is deleted meanwhile.
  QCoro::Task<bool> openAndInitialise(QUrl source);
  Q_INVOKABLE void play() { player_->play(); }
  Q_INVOKABLE void pause() { player_->pause(); }
  Q_INVOKABLE void seek(qint64 positionMs) { player_->seek(positionMs); }
  Q_INVOKABLE void setVolume(double volume) { player_->setVolume(volume); }

 Q_SIGNALS:
  void changed();
  void frameChanged();

 private:
  struct Settled;
  void resumeWaiters();
  std::unique_ptr<MediaPlayer> player_;
  std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace nolu
