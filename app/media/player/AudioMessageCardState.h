#pragma once

#include "core/http/HttpTypes.h"
#include "media/player/MediaPlayback.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

namespace nolu {

// The inline audio player of a message (AudioMessageCard.qml): what it
// shows for its source, and the play button. One player per card: the
// first press loads the clip (its cached copy, downloaded when missing) and
// plays it; later presses pause and resume that same player (from the start
// again once it ended), and after a failure the press tries once more.
class AudioMessageCardState : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString src READ src WRITE setSrc NOTIFY srcChanged)
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
  // "none" (empty source), "text" (not a web address: the source as text)
  // or "card".
  Q_PROPERTY(QString form READ form NOTIFY srcChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
  Q_PROPERTY(bool hasFailed READ hasFailed NOTIFY stateChanged)
  Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
  Q_PROPERTY(bool initialised READ initialised NOTIFY stateChanged)
  // The slider: 0 to `sliderMax` (the duration, 1 while unknown) at `sliderValue`.
  Q_PROPERTY(double sliderMax READ sliderMax NOTIFY stateChanged)
  Q_PROPERTY(double sliderValue READ sliderValue NOTIFY stateChanged)
  Q_PROPERTY(bool canSeek READ canSeek NOTIFY stateChanged)
  // The label under the slider: the failure, else the title, else the default.
  Q_PROPERTY(QString label READ label NOTIFY stateChanged)
  // "0:03 / 0:10" once the clip is loaded.
  Q_PROPERTY(QString timeText READ timeText NOTIFY stateChanged)

 public:
  explicit AudioMessageCardState(QObject* parent = nullptr);
  ~AudioMessageCardState() override;

  QString src() const { return src_; }
  void setSrc(const QString& src);
  QString title() const { return title_; }
  void setTitle(const QString& title);
  QString form() const;
  bool isLoading() const { return isLoading_; }
  bool hasFailed() const { return hasFailed_; }
  bool playing() const { return wasPlaying_; }
  bool initialised() const;
  double sliderMax() const;
  double sliderValue() const;
  bool canSeek() const;
  QString label() const;
  QString timeText() const;
  MediaPlayback* playback() const { return playback_; }

  Q_INVOKABLE void startPlayback();
  Q_INVOKABLE void seek(double positionMs);

  // "m:ss", or "h:mm:ss" from an hour on.
  static QString formatDuration(qint64 ms);

  void classBegin() override {}
  void componentComplete() override {}

 Q_SIGNALS:
  void srcChanged();
  void titleChanged();
  void stateChanged();

 private:
  QCoro::Task<> load(QString url);
  void onPlayerChanged();
  void release();

  QString src_;
  QString title_;
  bool isLoading_ = false;
  bool hasFailed_ = false;
  bool wasPlaying_ = false;
  QPointer<MediaPlayback> playback_;
  CancelToken cancel_;
};

}  // namespace nolu
