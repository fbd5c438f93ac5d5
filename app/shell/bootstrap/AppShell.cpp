#include "shell/bootstrap/AppShell.h"

#include "shell/calls/CallAssembly.h"

#include "core/desktop/DesktopWindowService.h"
#include "core/platform/WindowControl.h"
#include "shell/social/SocialSetup.h"
#include "social/SocialViews.h"

#include "agents/view/AgentViews.h"
#include "auth/AuthService.h"
#include "auth/login/SignInViews.h"
#include "conversations/view/ConversationViews.h"
#include "core/Container.h"
#include "core/DiagnosticLog.h"
#include "core/FrameScheduler.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/media/MediaCaches.h"
#include "core/platform/Clipboard.h"
#include "core/platform/MediaPlayer.h"
#include "core/platform/NativeChannels.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"
#include "core/platform/ScreenInfo.h"
#include "core/routes/PageLocator.h"
#include "core/toast/ToastService.h"
#include "core/views/CoreViews.h"
#include "im/ImService.h"
#include "media/MediaViews.h"
#include "settings/language/AppLanguage.h"
#include "settings/view/SettingsViews.h"
#include "shell/audit/AuditSkillsBindings.h"
#include "shell/bootstrap/ClosedPageRelease.h"
#include "shell/bootstrap/PictureStarts.h"
#include "shell/bootstrap/RootViewPreload.h"
#include "shell/bootstrap/StartupProbe.h"
#include "shell/entry/FontPreload.h"
#include "shell/entry/StartupHints.h"
#include "shell/routes/AppRoutes.h"
#include "shell/routes/OpenChatPage.h"
#include "shell/routes/TextDocumentRoute.h"
#include "shell/settings/SettingsServices.h"
#include "shell/system/SystemSetup.h"

#include <QAbstractEventDispatcher>
#include <QFont>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickWindow>
#include <cstdio>
#include <utility>

namespace nolu {
namespace {
SettingsViewsDeps settingsViewsDeps() {
  SettingsViewsDeps deps{
      .copyText =
          [](const QString& text) {
            if (Clipboard* clipboard = Platform::app().get<Clipboard>()) clipboard->setText(text);
          },
      .toast = [](const QString& text, bool error) { showToast(text, error); },
  };
  return deps;
}
}  // namespace
namespace {

QPointer<AppShell>& currentShell() {
  static QPointer<AppShell> shell;
  return shell;
}

// The shaping families go ahead of the UI family in an interface written in
// their scripts; the window's controls take the families again.
void placeShapingFamiliesFor(QQmlEngine* engine) {
  const auto& locale = Translations::app().locale();
  const bool ahead =
      locale && (locale->languageCode == QLatin1String("hi") || locale->languageCode == QLatin1String("ar"));
  auto* qml = qobject_cast<QQmlApplicationEngine*>(engine);
  if (!placeShapingFamilies(ahead) || !qml || qml->rootObjects().isEmpty()) return;
  QFont families;
  families.setFamilies(QGuiApplication::font().families());
  qml->rootObjects().constFirst()->setProperty("font", families);
}

template <class T>
QObject* handOut(T* object) {
  // The shell owns these; the engine must never delete them.
  if (object) QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
  return object;
}

}  // namespace

AppShell::AppShell(AppShellDeps options, QObject* parent)
    : QObject(parent), options_(std::move(options)), deferred_(Clock::app()) {
  toasts_ = std::make_unique<ToastService>(Clock::app(), frames());
  ToastService::setApp(toasts_.get());
  Container& container = options_.plan.container;
  // Unsaved work is on the page shown (a text document, a chat's or the
  // document page's): every way out asks the navigator's guard, the
  // program's end as well.
  root_ = std::make_unique<AppRootState>(
      options_.plan, [this] { quitProgram(); },
      [](std::function<void()> proceed) { return holdLeaveOfShownPage(std::move(proceed)); });
  navigator_ = std::make_unique<RootRouteNavigator>(AppRoutes::all(), container, [](std::function<void()> proceed) {
    return holdLeaveOfShownWork(std::move(proceed));
  });
  overlay_ = std::make_unique<RootOverlayState>(Clock::app());

  QPointer<RootRouteNavigator> nav(navigator_.get());
  documents_ = std::make_unique<OpenDocumentHook>(OpenDocumentHookDeps{
      .channels = options_.channels ? options_.channels : Platform::app().get<NativeChannels>(),
      .frames = frames(),
      .navigatorReady = [nav] { return nav && nav->depth() > 0; },
      .openPage = &openTextDocumentPage,
  });

  // A closed page's free heap goes back to the system (a chat of rich rows
  // leaves MB of it resident otherwise).
  heapRelease_ = std::make_unique<FreeHeapRelease>(options_.releaseFreeHeap);
  connect(navigator_.get(), &RootRouteNavigator::popped, heapRelease_.get(), &FreeHeapRelease::schedule);
  connect(navigator_.get(), &RootRouteNavigator::pushed, heapRelease_.get(), &FreeHeapRelease::pageOpened);
  addClosedPageRelease({heapRelease_.get(), navigator_.get(), [this] { return rootEngine_.data(); }});

  RootRouteNavigator::setRoot(navigator_.get());
  connect(root_.get(), &AppRootState::finished, this, &AppShell::onBootstrapFinished);
  connect(navigator_.get(), &RootRouteNavigator::stackChanged, this, &AppShell::compileChatPageAfterHome);
}

AppShell::~AppShell() {
  // The warm-up's thread ends before the object it reports to.
  if (warmUp_.valid()) warmUp_.wait();
  if (loadAfter_.valid()) loadAfter_.wait();
  if (RootRouteNavigator::root() == navigator_.get()) RootRouteNavigator::setRoot(nullptr);
  // Routes close before the services they use go away.
  navigator_.reset();
}

AppShell* AppShell::current() { return currentShell().data(); }

// The sign-in pages' language chip switches through the app's one language
// switch, as the settings page does.
void AppShell::provideSignInViews(QQmlEngine& engine) {
  SignInViews::provide(engine, Translations::app(), Platform::app(),
                       [container = &options_.plan.container.get()](const SupportedLocale& locale) {
                         appLocaleSwitcher(*container).applyAppLocale(locale);
                       });
}

void AppShell::exposeToQml() {
  currentShell() = this;
  RootRouteNavigator::exposeToQml(navigator_.get());
}

AppRootState* AppRootState::create(QQmlEngine*, QJSEngine*) {
  AppShell* shell = AppShell::current();
  return shell ? static_cast<AppRootState*>(handOut(&shell->root())) : nullptr;
}

RootOverlayState* RootOverlayState::create(QQmlEngine*, QJSEngine*) {
  AppShell* shell = AppShell::current();
  return shell ? static_cast<RootOverlayState*>(handOut(&shell->overlay())) : nullptr;
}

void AppShell::afterFirstRoute(std::function<void()> run) {
  AppShell* shell = current();
  if (!shell || shell->firstRouteFramed_) {
    run();
    return;
  }
  shell->afterFirstRoute_.push_back(std::move(run));
}

FrameScheduler& AppShell::frames() const { return options_.frames ? *options_.frames : FrameScheduler::app(); }

QQuickWindow* AppShell::attachRootWindow(QQmlApplicationEngine& engine) {
  if (engine.rootObjects().isEmpty()) return nullptr;
  viewCreated_ = true;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
  if (window) {
    frames().attachWindow(window);
    // The controls take the application font's families: the style made its
    // fonts from a copy of it taken before the UI font's families were
    // complete, and a control would otherwise find no face for some scripts
    // the program shows (the language menus' Hindi) but through the UI font.
    QFont families;
    families.setFamilies(QGuiApplication::font().families());
    window->setProperty("font", families);
    connect(&Translations::app(), &Translations::changed, this, [this] { placeShapingFamiliesFor(rootEngine_); });
  }
  startShownPicturesAfterFrames(MediaCaches::app(), frames());
  rootEngine_ = &engine;
  return window;
}

// Ctrl+Q (the root view's shortcut) ends the program as the tray's "quit"
// does, whatever closing the window would do; before the window service
// exists (a start still running, or one that failed) it ends the loop.
void AppShell::quitProgram() {
  if (DesktopWindowService* service = options_.plan.container->find<DesktopWindowService>()) {
    service->quit();
  } else {
    QCoreApplication::quit();
  }
}

void AppShell::preloadLikelyRoute(QQmlApplicationEngine& engine) {
  const QString likelyRoute = storedSessionLikely() ? QStringLiteral("/home") : QStringLiteral("/login");
  if (const RouteEntry* entry = AppRoutes::find(AppRoutes::all(), likelyRoute)) {
    QList<QUrl> files{PageLocator::urlFor(entry->page)};
    // The home shell loads its first tab's page and its navigation by file
    // name while it is created: compiled here, they are not loaded on the
    // main thread then.
    if (likelyRoute == QLatin1String("/home")) {
      files << CoreViews::homeTabPageUrl(0) << QUrl(QStringLiteral("qrc:/Nolu/Shell/qml/HomeSideRail.qml"))
            << QUrl(QStringLiteral("qrc:/Nolu/Shell/qml/HomeBottomBar.qml"));
    }
    preloadQmlFiles(engine, files);
    preloadEngine_ = &engine;
  }
}

void AppShell::compileChatPageAfterHome() {
  if (chatPageCompileArmed_ || !preloadEngine_ || !navigator_->currentRoute().startsWith(QLatin1String("/home")))
    return;
  chatPageCompileArmed_ = true;
  QPointer<AppShell> self(this);
  frames().afterNextFrame([self] {
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (!self || !dispatcher) return;
    // The first time the event loop has nothing left to do: the compile's
    // own start (a component per file) then takes no frame's time.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, self.data(), [self, once] {
      disconnect(*once);
      if (self->preloadEngine_) compileQmlFilesAhead(*self->preloadEngine_, chatPageFiles());
    });
  });
}

bool AppShell::loadRootView(QQmlApplicationEngine& engine) {
  prepareRootView(engine);
  CoreViews::provide(engine, options_.plan.container.get());
  ConversationViews::provide(engine, options_.plan.container.get(), Translations::app())
      .setAddMenuAction([container = &options_.plan.container.get()](const QString& action) {
        return runSocialAddMenuAction(*container, action);
      });
  SettingsViews::provide(engine, options_.plan.container.get(), settingsViewsDeps());
  // Before the agent views: the system tab's assembly joins the container
  // before anything follows the container's changes.
  provideSystemViews(engine, options_.plan.container.get());
  AgentViews::provide(engine, options_.plan.container.get());
  provideAuditSkillsViews(engine, options_.plan.container.get());
  provideSignInViews(engine);
  SocialViews::provide(engine, options_.plan.container.get());
  MediaViews::provide(engine,
                      MediaViewsDeps{
                          .players = Maybe<MediaPlayerFactory>::fromPointer(Platform::app().get<MediaPlayerFactory>()),
                          .clock = Clock::app(),
                      });
  exposeToQml();
  engine.load(rootViewUrl());
  if (engine.rootObjects().isEmpty()) return false;
  attachRootWindow(engine);
  // The page compiles while the bootstrap runs and the start-up screen shows.
  preloadLikelyRoute(engine);
  start();
  return true;
}

void AppShell::loadRootViewAsync(QQmlApplicationEngine& engine, std::function<void(QQuickWindow*)> loaded,
                                 std::function<void()> beforeView) {
  prepareRootView(engine);
  CoreViews::provide(engine, options_.plan.container.get());
  ConversationViews::provide(engine, options_.plan.container.get(), Translations::app())
      .setAddMenuAction([container = &options_.plan.container.get()](const QString& action) {
        return runSocialAddMenuAction(*container, action);
      });
  SettingsViews::provide(engine, options_.plan.container.get(), settingsViewsDeps());
  // Before the agent views: the system tab's assembly joins the container
  // before anything follows the container's changes.
  provideSystemViews(engine, options_.plan.container.get());
  AgentViews::provide(engine, options_.plan.container.get());
  provideAuditSkillsViews(engine, options_.plan.container.get());
  provideSignInViews(engine);
  SocialViews::provide(engine, options_.plan.container.get());
  MediaViews::provide(engine,
                      MediaViewsDeps{
                          .players = Maybe<MediaPlayerFactory>::fromPointer(Platform::app().get<MediaPlayerFactory>()),
                          .clock = Clock::app(),
                      });
  exposeToQml();
  markStartupPhase("prepared");
  frames().holdUntilWindow();
  // The root view's file is compiled (and held) by the engine's loader
  // thread, then the likely page; the bootstrap's own waits (secret store,
  // database, translations) overlap with both.
  auto* view = new QQmlComponent(&engine, rootViewUrl(), QQmlComponent::Asynchronous, this);
  preloadLikelyRoute(engine);
  markStartupPhase("compiles-started");
  start();
  markStartupPhase("bootstrap-started");
  // Watched as the base class: an engine being destroyed is no longer an
  // application engine by the time the check below runs.
  QPointer<QQmlEngine> alive(&engine);
  QQmlApplicationEngine* target = &engine;
  auto finish = [this, view, alive, target, loaded = std::move(loaded), beforeView = std::move(beforeView)] {
    // An engine being destroyed while the file still compiles (the process
    // ended before its first frame) completes the compile from its
    // destructor, after it has dropped its root context and before the
    // pointer to it is cleared: nothing may be loaded into it then, and
    // nobody is waiting for the window any more.
    if (!alive || !alive->rootContext()) {
      view->deleteLater();
      return;
    }
    markStartupPhase("compiled");
    if (beforeView) beforeView();
    markStartupPhase("font");
    QQuickWindow* window = nullptr;
    // The compiled file is in the engine's type cache: this load only
    // creates the objects.
    if (view->isError()) {
      // Why the program cannot start (a QML module that is not installed, a
      // damaged file): the caller ends it.
      for (const QQmlError& error : view->errors()) std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
      std::fflush(stderr);
    } else {
      target->load(rootViewUrl());
      window = attachRootWindow(*target);
      // A bootstrap that ended first has chosen the route the view just made.
      if (firstRouteChosen_) feedOverlayOnce();
    }
    markStartupPhase("view-created");
    view->deleteLater();
    loaded(window);
    markStartupPhase("window-shown");
  };
  if (view->isLoading()) {
    connect(view, &QQmlComponent::statusChanged, this, [view, finish](QQmlComponent::Status status) {
      if (status == QQmlComponent::Loading) return;
      disconnect(view, &QQmlComponent::statusChanged, nullptr, nullptr);
      finish();
    });
  } else {
    QMetaObject::invokeMethod(this, finish, Qt::QueuedConnection);
  }
}

void AppShell::feedOverlayOnce() {
  // The overlay follows the services once the first route's page exists: that
  // page decides whether the link starts (the home announces it), and until
  // then the link's stage reads "disconnected", which would make the banner
  // for nothing.
  if (overlayFed_) return;
  overlayFed_ = true;
  feedOverlay(options_.plan.container.get());
}

void AppShell::feedOverlay(Container& container) {
  RootOverlayState* overlay = overlay_.get();
  // Each input recomputes the layer, and the view makes a banner the moment
  // it is wanted: the link's state goes in before the sign-in that lets the
  // banner show, so no passing combination makes one for nothing.
  AuthService* auth = container.find<AuthService>();
  ImService* im = container.find<ImService>();
  if (im) {
    // The link's stage and notice windows, as the banner's rule reads them;
    // its action resumes the link.
    const auto follow = [overlay, im] { overlay->setLink(im->stage(), im->notices().windows()); };
    follow();
    connect(im, &ImService::stageChanged, overlay, follow);
    connect(&im->notices(), &LinkNotices::changed, overlay, follow);
    QPointer<ImService> link(im);
    overlay->setRetryAction([link] {
      if (link) link->resumeLink();
    });
    // Coming back to the foreground (or leaving it) holds the banner back for
    // a moment while the link catches up.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      connect(app, &QGuiApplication::applicationStateChanged, &im->notices(),
              [notices = &im->notices()] { notices->armLifecycleNotice(); });
    }
  }
  // The call layer follows the call.
  if (CallAssembly* calls = container.find<CallAssembly>()) {
    CallController* controller = &calls->controller();
    const auto followCall = [overlay, controller] {
      overlay->setCall(controller->isCallVisible(), controller->isMinimized());
    };
    followCall();
    connect(controller, &CallController::currentCallChanged, overlay, followCall);
    connect(controller, &CallController::minimizedChanged, overlay, followCall);
    overlay->setCallView(&calls->view());
  }
  overlay->setServicesRegistered(auth && im);
  // No banner shows without a sign-in; the layer follows the auth service.
  if (auth) {
    overlay->setSignedIn(auth->isLoggedIn());
    connect(auth, &AuthService::isLoggedInChanged, overlay,
            [overlay, auth] { overlay->setSignedIn(auth->isLoggedIn()); });
  }
}

void AppShell::showWindowWithoutService(WindowControl& window) {
  const ScreenInfo* screens = Platform::app().get<ScreenInfo>();
  if (windowPlaced_ || !screens) {
    if (!window.isVisible()) window.show();
    return;
  }
  windowPlaced_ = true;
  [](QCoro::Task<PlatformResult<>> placing) -> QCoro::Task<> {
    const PlatformResult<> placed = co_await std::move(placing);
    if (!placed) diagnosticLog(QStringLiteral("⚠️ Window placement failed: ") + placed.error().message);
  }(showPlacedWindow(window, *screens, Platform::app().get<PreferenceStore>()));
}

void AppShell::onBootstrapFinished(bool ok) {
  // The window service shows the window where it was left; a start that
  // ended without it (a failure before it, or its own) places and shows it
  // here as the service would, once, so the start-up screen is never behind
  // a window nobody showed nor off a small screen.
  if (WindowControl* window = Platform::app().get<WindowControl>()) {
    DesktopWindowService* service = options_.plan.container->find<DesktopWindowService>();
    if (!service || !service->hasShownWindow()) showWindowWithoutService(*window);
  }
  // The application's locale: one chosen at run time wins, else the saved
  // one; none means en_US. A failed start shows its screen in that language
  // too, so the saved choice is read here when the bootstrap never got to it.
  Translations& texts = Translations::app();
  if (!texts.locale()) {
    QString saved = root_->savedLocale();
    if (saved.isEmpty()) {
      if (auto stored = loadSavedLocale(Platform::app().get<PreferenceStore>())) saved = stored->tag();
    }
    if (!saved.isEmpty()) texts.setLocale(parseSupportedLocale(saved));
  }
  placeShapingFamiliesFor(rootEngine_);
  if (!ok) return;
  markStartupPhase("bootstrap-done");

  firstRouteChosen_ = true;
  navigator_->resetTo(root_->initialRoute());
  markStartupPhase("route-reset");
  // With the view up, the first route's page now exists.
  if (viewCreated_) feedOverlayOnce();
  if (firstRouteShown_) return;
  firstRouteShown_ = true;
  QPointer<AppShell> self(this);
  frames().afterNextFrame([self] {
    if (!self) return;
    markStartupPhase("first-frame");
    Q_EMIT self->firstRoutePresented(self->navigator_->currentRoute());
    if (!self) return;
    // After the application's first frame: the resume refresh, the deferred
    // services, the open-document hook, in this order, none awaited; then
    // (after the warm-up, when there is one) what waits for the first route.
    if (self->options_.notifyAppResumed) self->options_.notifyAppResumed();
    self->deferred_.run(self->options_.deferred);
    self->documents_->arm();
    if (self->preloadEngine_) releasePreloadedFiles(*self->preloadEngine_);
    if (auto load = std::exchange(self->options_.loadAfterFirstFrame, {}))
      self->loadAfter_ = std::async(std::launch::async, std::move(load));
    if (auto warmUp = std::exchange(self->options_.warmUpAfterFirstFrame, {})) {
      AppShell* shell = self.data();
      // Reports back through the event loop; the destructor waits for it.
      self->warmUp_ = std::async(std::launch::async, [shell, warmUp = std::move(warmUp)] {
        warmUp();
        QMetaObject::invokeMethod(
            shell, [shell] { shell->finishFirstRoute(); }, Qt::QueuedConnection);
      });
      return;
    }
    self->finishFirstRoute();
  });
}

void AppShell::finishFirstRoute() {
  QPointer<AppShell> self(this);
  firstRouteFramed_ = true;
  for (auto& run : std::exchange(afterFirstRoute_, {})) run();
  if (!self) return;
  Q_EMIT firstRouteShown(navigator_->currentRoute());
}

}  // namespace nolu
