// The media player on Qt Multimedia: a QMediaPlayer with its own audio
// output and a video sink whose frames are kept and turned into an image
// only when a view asks for one.
#include "core/platform/MediaPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>
#include <algorithm>

namespace {

// open() moves the status to initialising; from there onStatus() makes it ready or fail() makes it
// failed. Until it is ready, play, pause and seek calls are dropped, not remembered. Changes reach
// the single listener through notify(), whose flag is true when nothing but the picture changed.
class QtMediaPlayer final : public QObject, public nolu::MediaPlayer {
  Q_OBJECT
 public:
  QtMediaPlayer() {
    player_.setAudioOutput(&audio_);
    player_.setVideoSink(&sink_);
    connect(&player_, &QMediaPlayer::mediaStatusChanged, this, &QtMediaPlayer::onStatus);
    connect(&player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
      if (error == QMediaPlayer::NoError) return;
      fail(text.isEmpty() ? QStringLiteral("playback failed") : text);
    });
    connect(&player_, &QMediaPlayer::playbackStateChanged, this, [this] { notify(false); });
    connect(&player_, &QMediaPlayer::positionChanged, this, [this] { notify(false); });
    connect(&player_, &QMediaPlayer::durationChanged, this, [this] { notify(false); });
    // Frames may come from the engine's streaming thread.
    connect(
        &sink_, &QVideoSink::videoFrameChanged, this,
        [this](const QVideoFrame& frame) {
          // An invalid frame is skipped, so the last picture stays.
          if (!frame.isValid()) return;
          frame_ = frame;
          // Emptied so that currentFrame() converts the new frame instead of returning the
          // previous picture.
          image_ = QImage();
          const bool sizeChanged = frame.size() != size_;
          size_ = frame.size();
          // A new size counts as a full change, because videoSize() must be read again. The first
          // frame is such a case, as size_ starts out invalid; later frames of the same size pass
          // true.
          notify(!sizeChanged);
        },
        Qt::QueuedConnection);
  }
  ~QtMediaPlayer() override {
    // Cleared first, since stop() can emit a state change whose handler would still call the
    // listener.
    listener_ = nullptr;
    player_.stop();
  }

  void open(const QUrl& source) override {
    // Set before setSource(), which may report a status or an error before it returns; setting it
    // afterwards would overwrite that result.
    status_ = Status::initialising;
    error_.clear();
    player_.setSource(source);
    notify(false);
  }
  Status status() const override { return status_; }
  void play() override {
    if (status_ == Status::ready) player_.play();
  }
  void pause() override {
    if (status_ == Status::ready) player_.pause();
  }
  void seek(qint64 positionMs) override {
    if (status_ == Status::ready) player_.setPosition(std::max<qint64>(0, positionMs));
  }
  void setVolume(double volume) override { audio_.setVolume(float(std::clamp(volume, 0.0, 1.0))); }
  bool isPlaying() const override { return player_.playbackState() == QMediaPlayer::PlayingState; }
  qint64 positionMs() const override { return player_.position(); }
  qint64 durationMs() const override { return std::max<qint64>(0, player_.duration()); }
  QSize videoSize() const override { return size_; }
  QString errorText() const override { return error_; }
  QImage currentFrame() const override {
    // Converted once per frame and kept; when the conversion gives a null image, the next call
    // tries again.
    if (image_.isNull() && frame_.isValid()) image_ = frame_.toImage();
    return image_;
  }
  void setListener(Listener listener) override { listener_ = std::move(listener); }

 private:
  void onStatus(QMediaPlayer::MediaStatus status) {
    switch (status) {
      case QMediaPlayer::LoadedMedia:
      case QMediaPlayer::BufferedMedia:
      case QMediaPlayer::BufferingMedia:
      case QMediaPlayer::EndOfMedia:
        // Only an initialising player becomes ready, so a late status does not revive a failed
        // one.
        if (status_ == Status::initialising) status_ = Status::ready;
        break;
      case QMediaPlayer::InvalidMedia:
        fail(player_.errorString().isEmpty() ? QStringLiteral("invalid media") : player_.errorString());
        // fail() has already notified the listener.
        return;
      default:
        break;
    }
    notify(false);
  }
  void fail(const QString& text) {
    // The same problem can arrive both as errorOccurred and as InvalidMedia. The first report
    // keeps its text, and the listener hears of the failure once, until open() starts over.
    if (status_ == Status::failed) return;
    status_ = Status::failed;
    error_ = text;
    notify(false);
  }
  void notify(bool frameOnly) {
    if (listener_) listener_(frameOnly);
  }

  QMediaPlayer player_;
  QAudioOutput audio_;
  QVideoSink sink_;
  Status status_ = Status::idle;
  QString error_;
  QVideoFrame frame_;
  mutable QImage image_;
  QSize size_;
  Listener listener_;
};

class QtMediaPlayerFactory final : public nolu::MediaPlayerFactory {
 public:
  std::unique_ptr<nolu::MediaPlayer> create() override { return std::make_unique<QtMediaPlayer>(); }
};

}  // namespace

// C linkage keeps the exported name unmangled, so that it can be looked up by name in a loaded
// library. Each call allocates a new factory, and the caller receives the only pointer to it.
extern "C" Q_DECL_EXPORT nolu::MediaPlayerFactory* nolu_media_player_factory() { return new QtMediaPlayerFactory(); }

#include "QtMediaPlayer.moc"
