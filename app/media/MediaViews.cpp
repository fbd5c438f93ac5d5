/*
 * Keeps one MediaViews as a direct child of each QML engine it is provided for, and opens the
 * viewers as full-window dialogs. provide() has to run before the engine first asks for the
 * singleton, because create() looks for that child and otherwise makes an instance without
 * players. The open methods check their input, start a coroutine and return at once, so true means
 * that opening has begun, not that the dialog has closed.
 */
#include "media/MediaViews.h"

#include "core/dialogs/DialogService.h"
#include "core/platform/MediaPlayer.h"
#include "media/player/MediaPlayback.h"

#include <QQmlEngine>
#include <QUrl>

namespace nolu {

namespace {

// The parameters are taken by value because the coroutine outlives the caller's temporaries;
// references would dangle after the first suspension.
QCoro::Task<> mediaViewsShow(QString file, QVariantMap properties) {
  AppDialogOptions options;
  options.barrierColor = QColor::fromRgba(0xEB000000);  // black at 92 %
  options.barrierDismissible = false;
  options.fullWindow = true;
  QUrl content(QStringLiteral("qrc:/Nolu/Media/qml/") + file);
  co_await DialogService::instance().showAppDialog(std::move(content), std::move(properties), options);
}

}  // namespace

MediaViews::MediaViews(MediaViewsDeps deps, QObject* parent) : QObject(parent), deps_(deps) {}

MediaViews::~MediaViews() = default;

MediaViewsDeps MediaViews::unprovided() {
  // No composition reaches such an engine: nothing plays, and its timers run
  // on a clock of its own.
  static SystemClock clock;
  return MediaViewsDeps{.players = std::nullopt, .clock = clock};
}

MediaViews& MediaViews::provide(QQmlEngine& engine, MediaViewsDeps deps) {
  // The empty name matches a child of any name. When one is found, the new deps are dropped.
  if (auto* made = engine.findChild<MediaViews*>(QString(), Qt::FindDirectChildrenOnly)) return *made;
  auto* views = new MediaViews(deps, &engine);
  // The engine deletes the instance as its QObject parent, so the JavaScript garbage collector
  // must not.
  QQmlEngine::setObjectOwnership(views, QQmlEngine::CppOwnership);
  return *views;
}

MediaViews* MediaViews::create(QQmlEngine* qmlEngine, QJSEngine*) {
  if (auto* made = qmlEngine ? qmlEngine->findChild<MediaViews*>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
    return made;
  return new MediaViews(unprovided());
}

MediaViews& MediaViews::of(const QObject* object) {
  // qmlEngine() gives null for an object that no QML engine made; such objects share the static
  // instance below.
  QQmlEngine* engine = object ? qmlEngine(object) : nullptr;
  if (engine) {
    if (auto* made = engine->findChild<MediaViews*>(QString(), Qt::FindDirectChildrenOnly)) return *made;
    return provide(*engine, unprovided());
  }
  static MediaViews* none = new MediaViews(unprovided());
  return *none;
}

MediaPlayback* MediaViews::createPlayback(QObject* parent) const {
  if (!deps_.players) return nullptr;
  // Null comes back both without a factory and when the factory yields no player, so callers need
  // one check only.
  std::unique_ptr<MediaPlayer> player = deps_.players->create();
  if (!player) return nullptr;
  return new MediaPlayback(std::move(player), parent);
}

bool MediaViews::isWebUrl(const QString& text) {
  const QUrl url(text.trimmed());
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool MediaViews::openMediaViewer(const QVariantList& items, int index) {
  if (items.isEmpty()) return false;
  // With three items, index 7 opens item 2 and -1 opens item 0. The empty check has to come first,
  // since an upper bound of -1 would break std::clamp's precondition.
  index = std::clamp(index, 0, int(items.size()) - 1);
  mediaViewsShow(QStringLiteral("MediaSwipeViewer.qml"),
                 {{QStringLiteral("items"), items}, {QStringLiteral("initialIndex"), index}});
  return true;
}

bool MediaViews::openImageViewer(const QString& url, const QString& alt) {
  // isWebUrl() trims its own copy, so the address is trimmed again when it is handed to the
  // viewer.
  if (!isWebUrl(url)) return false;
  mediaViewsShow(QStringLiteral("MarkdownImageViewer.qml"),
                 {{QStringLiteral("url"), url.trimmed()}, {QStringLiteral("alt"), alt}});
  return true;
}

bool MediaViews::openVideoPage(const QString& url, const QString& title) {
  if (!isWebUrl(url)) return false;
  mediaViewsShow(QStringLiteral("MediaVideoPage.qml"), {{QStringLiteral("url"), url.trimmed()},
                                                        {QStringLiteral("title"), title},
                                                        {QStringLiteral("autoplay"), true},
                                                        {QStringLiteral("standalone"), true}});
  return true;
}

}  // namespace nolu
