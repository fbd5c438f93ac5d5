#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace nolu {

// One player of a video or audio file. It opens a local file or a URL,
// initialises on its own (status() goes from initialising to ready or
// failed), plays, pauses, seeks and reports what it is doing; destroying it
// releases everything it holds. All calls and the listener run on the thread
// that made it.
//
// The interface is header-only and carries no QObject, so the engine's
// implementation can live in a library of its own that is loaded only when
// the first player is made (the program does not map the media engine at
// start).
class MediaPlayer {
 public:
  enum class Status { idle, initialising, ready, failed };

  virtual ~MediaPlayer() = default;

  virtual void open(const QUrl& source) = 0;
  virtual Status status() const = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void seek(qint64 positionMs) = 0;
  // 0 (silent) to 1.
  virtual void setVolume(double volume) = 0;
  virtual bool isPlaying() const = 0;
  virtual qint64 positionMs() const = 0;
  // 0 while unknown.
  virtual qint64 durationMs() const = 0;
  // The picture's size; empty for audio and before the first frame.
  virtual QSize videoSize() const = 0;
  // Why the player failed; empty otherwise.
  virtual QString errorText() const = 0;
  // The frame on screen now; null for audio and before the first frame.
  virtual QImage currentFrame() const = 0;
  // Called after any change of the above: `frameOnly` when only a new frame
  // arrived (views repaint; nothing else moved but the position).
  using Listener = std::function<void(bool frameOnly)>;
  virtual void setListener(Listener listener) = 0;
};

// Makes players. None when this system has no media engine: the views then
// show their failure states.
class MediaPlayerFactory {
 public:
  virtual ~MediaPlayerFactory() = default;
  virtual std::unique_ptr<MediaPlayer> create() = 0;
};

}  // namespace nolu

// The entry of a player library (see core/platform/qt/PluginMediaPlayers.h):
// a new factory, owned by the caller.
extern "C" {
using NoluMediaPlayerFactoryEntry = nolu::MediaPlayerFactory* (*)();
}
