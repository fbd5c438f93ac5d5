#pragma once

#include "core/Clock.h"
#include "core/wiring/Maybe.h"
#include "core/wiring/Ref.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>
#include <memory>

class QJSEngine;
class QQmlEngine;

namespace nolu {

class MediaPlayerFactory;
class MediaPlayback;

// What the media views of one engine use: the players (a system may have
// none: the views show their failure states) and the clock of their timers.
struct MediaViewsDeps {
  Maybe<MediaPlayerFactory> players;
  Ref<Clock> clock;
};

// The media views' way into C++ (import Nolu.Media; MediaViews.openMediaViewer(...)):
// one per engine, given its services by the composition before the engine
// first uses it. It opens the full-window viewers as app dialogs.
class MediaViews : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit MediaViews(MediaViewsDeps deps, QObject* parent = nullptr);
  ~MediaViews() override;

  // Makes the engine's instance (a second call keeps the first); the engine owns it.
  static MediaViews& provide(QQmlEngine& engine, MediaViewsDeps deps);
  static MediaViews* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);
  // The instance of the engine that made `object`; for an engine the
  // composition gave none (a test's), one without players.
  static MediaViews& of(const QObject* object);

  Clock& clock() const { return deps_.clock; }
  // A new playback, or null when this system has no player.
  MediaPlayback* createPlayback(QObject* parent) const;

  // The swipe viewer over a message's media: [{url, name, kind}] ("image"
  // or "video") and the item shown first. Answers false (nothing opened)
  // without an item to show.
  Q_INVOKABLE bool openMediaViewer(const QVariantList& items, int index);
  // The picture of a message's text in the zoomable preview.
  Q_INVOKABLE bool openImageViewer(const QString& url, const QString& alt);
  // The video of a message's text in the video page.
  Q_INVOKABLE bool openVideoPage(const QString& url, const QString& title = QString());
  // The web address rule of media: http or https, any case.
  Q_INVOKABLE static bool isWebUrl(const QString& text);

 private:
  // Neither players nor a clock were handed in.
  static MediaViewsDeps unprovided();

  MediaViewsDeps deps_;
};

}  // namespace nolu
