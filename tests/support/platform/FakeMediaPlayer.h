#pragma once

#include "core/platform/MediaPlayer.h"

#include <QPointer>
#include <algorithm>
#include <memory>
#include <vector>

namespace nolu::test {

// A player without a media engine: it opens at once into the state its
// factory says (ready with a duration, or failed), plays, pauses and seeks
// by the book, and shows a frame of a plain colour when it has a picture.
// Tests drive time with advance().
class FakeMediaPlayer final : public MediaPlayer {
 public:
  struct Script {
    bool fails = false;
    bool settlesAtOnce = true;  // else settle() does it
    qint64 durationMs = 10'000;
    QSize videoSize{320, 180};  // empty: audio
  };
  explicit FakeMediaPlayer(Script script) : script_(script) {}
  ~FakeMediaPlayer() override { *alive_ = false; }

  void open(const QUrl& source) override {
    source_ = source;
    ++opens;
    status_ = Status::initialising;
    notify(false);
    if (script_.settlesAtOnce) settle();
  }
  // Ends the initialisation as scripted.
  void settle() {
    if (status_ != Status::initialising) return;
    status_ = script_.fails ? Status::failed : Status::ready;
    if (script_.fails) error_ = QStringLiteral("no codec");
    notify(false);
    if (!script_.fails && !script_.videoSize.isEmpty()) notify(true);
  }
  // A failure later on, as an engine reports it.
  void failNow(const QString& error) {
    status_ = Status::failed;
    playing_ = false;
    error_ = error;
    notify(false);
  }
  // Playback moves on; it stops at the end.
  void advance(qint64 ms) {
    if (!playing_) return;
    position_ = std::min(script_.durationMs, position_ + ms);
    if (position_ >= script_.durationMs) playing_ = false;
    notify(false);
  }
  Status status() const override { return status_; }
  void play() override {
    if (status_ != Status::ready) return;
    if (position_ >= script_.durationMs) position_ = 0;
    playing_ = true;
    ++plays;
    notify(false);
  }
  void pause() override {
    if (status_ != Status::ready) return;
    playing_ = false;
    ++pauses;
    notify(false);
  }
  void seek(qint64 positionMs) override {
    if (status_ != Status::ready) return;
    position_ = std::clamp<qint64>(positionMs, 0, script_.durationMs);
    seeks.push_back(position_);
    notify(false);
  }
  void setVolume(double v) override { volume = v; }
  bool isPlaying() const override { return playing_; }
  qint64 positionMs() const override { return position_; }
  qint64 durationMs() const override { return status_ == Status::ready ? script_.durationMs : 0; }
  QSize videoSize() const override { return status_ == Status::ready ? script_.videoSize : QSize(); }
  QString errorText() const override { return error_; }
  QImage currentFrame() const override {
    if (status_ != Status::ready || script_.videoSize.isEmpty()) return {};
    QImage frame(script_.videoSize, QImage::Format_RGB32);
    frame.fill(QColor(20, 120, 220));
    return frame;
  }
  void setListener(Listener listener) override { listener_ = std::move(listener); }

  QUrl source() const { return source_; }
  bool alive() const { return *alive_; }
  std::shared_ptr<bool> aliveFlag() const { return alive_; }

  int opens = 0;
  int plays = 0;
  int pauses = 0;
  std::vector<qint64> seeks;
  double volume = 1;

 private:
  void notify(bool frameOnly) {
    if (listener_) listener_(frameOnly);
  }
  Script script_;
  Status status_ = Status::idle;
  QUrl source_;
  bool playing_ = false;
  qint64 position_ = 0;
  QString error_;
  Listener listener_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Makes fake players and keeps a handle on each (valid while it lives).
class FakeMediaPlayerFactory final : public MediaPlayerFactory {
 public:
  std::unique_ptr<MediaPlayer> create() override {
    if (!available) return nullptr;
    auto player = std::make_unique<FakeMediaPlayer>(script);
    made.push_back({player.get(), player->aliveFlag()});
    return player;
  }
  // The players still alive, oldest first.
  std::vector<FakeMediaPlayer*> live() const {
    std::vector<FakeMediaPlayer*> out;
    for (const auto& [player, alive] : made)
      if (*alive) out.push_back(player);
    return out;
  }
  FakeMediaPlayer* last() const {
    const auto players = live();
    return players.empty() ? nullptr : players.back();
  }
  int createdCount() const { return int(made.size()); }

  bool available = true;
  FakeMediaPlayer::Script script;

 private:
  std::vector<std::pair<FakeMediaPlayer*, std::shared_ptr<bool>>> made;
};

}  // namespace nolu::test
