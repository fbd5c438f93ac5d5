#pragma once

#include "core/bootstrap/BootstrapPlan.h"
#include "core/bootstrap/OpenDocumentHook.h"
#include "core/memory/FreeHeapRelease.h"
#include "core/nav/RootRouteNavigator.h"
#include "shell/banner/RootOverlayState.h"
#include "shell/bootstrap/AppRootState.h"
#include "shell/bootstrap/DeferredStart.h"

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <functional>
#include <future>
#include <memory>
#include <vector>

class QQuickWindow;

namespace nolu {

class Container;
class FrameScheduler;
class NativeChannels;
class ToastService;
class WindowControl;

struct AppShellDeps {
  // Both over Container::app(), where the services register.
  BootstrapPlan plan = defaultBootstrapPlan();
  DeferredPlan deferred = defaultDeferredPlan();
  FrameScheduler* frames = nullptr;  // null: FrameScheduler::app()
  NativeChannels* channels = nullptr;
  // The resume refresh of the IM link, run once after the first frame.
  std::function<void()> notifyAppResumed;
  // Work for a thread of its own, started right after the first route's
  // first frame; what waits for that route (afterFirstRoute: the held
  // requests, the flags' fetch, the home's link) runs once it is done, so
  // it never waits for this work on the main thread. Empty: none.
  std::function<void()> warmUpAfterFirstFrame;
  // Work for another thread of its own, started right after the first
  // route's first frame, that nothing waits for. Empty: none.
  std::function<void()> loadAfterFirstFrame;
  // Gives free heap back to the system, on a pool thread, a moment after a
  // page closes (FreeHeapRelease).
  std::function<void()> releaseFreeHeap = FreeHeapRelease::trimCHeap;
};

// The composition of the root view: the bootstrap state, the root navigator,
// the layer over the pages and the work after the first frame. QML reaches
// them as the singletons AppRoot, Navigator and RootOverlay of module Nolu.
class AppShell : public QObject {
  Q_OBJECT
 public:
  explicit AppShell(AppShellDeps options, QObject* parent = nullptr);
  ~AppShell() override;

  // The shell whose objects the QML singletons hand out.
  static AppShell* current();

  AppRootState& root() { return *root_; }
  RootRouteNavigator& navigator() { return *navigator_; }
  FreeHeapRelease& heapRelease() { return *heapRelease_; }
  RootOverlayState& overlay() { return *overlay_; }
  OpenDocumentHook& documents() { return *documents_; }
  ToastService& toasts() { return *toasts_; }
  DeferredStart& deferredStart() { return deferred_; }

  // Makes this shell the one whose objects the QML singletons AppRoot,
  // Navigator and RootOverlay hand out.
  void exposeToQml();
  void provideSignInViews(QQmlEngine& engine);

  // The root view's init hook: runs the bootstrap.
  void start() { root_->start(); }

  // Runs `run` once the current shell's first route has been on screen for
  // one frame (right after the deferred services start, and after the
  // warm-up when there is one); at once when that happened already or when
  // no shell exists.
  static void afterFirstRoute(std::function<void()> run);
  bool firstRouteFramed() const { return firstRouteFramed_; }
  // The bootstrap has chosen the first route, and that route has not been on
  // screen for a frame yet: what runs now is the route being built.
  bool buildingFirstRoute() const { return firstRouteChosen_ && !firstRouteFramed_; }

  // Loads the root view (Main.qml) into the engine with this shell's
  // singletons, lets the frame scheduler follow its window, and starts the
  // bootstrap. False when the view could not be loaded.
  bool loadRootView(QQmlApplicationEngine& engine);

  // The same without blocking: the bootstrap starts at once and runs while
  // the root view compiles on the engine's loader thread; `loaded` gets the
  // view's window once it exists (null when the view could not be loaded),
  // always from the event loop. The frame scheduler holds its callbacks for
  // that window's first frame. When the bootstrap ends first, the view
  // starts on its outcome (the application, or the failure screen).
  // `beforeView` runs on the event loop once the file is compiled, right
  // before the view's objects are created (work that only has to be done
  // before the first item, such as registering a font). An engine destroyed
  // before the view exists (the process ending early) gets no view, and
  // neither callback runs.
  void loadRootViewAsync(QQmlApplicationEngine& engine, std::function<void(QQuickWindow*)> loaded,
                         std::function<void()> beforeView = {});

 Q_SIGNALS:
  // The first route's first frame has been presented; nothing of the work
  // after that frame has run yet (the start-up probe's moment).
  void firstRoutePresented(const QString& route);
  // The first route has been on screen for one frame.
  void firstRouteShown(const QString& route);

 private:
  void onBootstrapFinished(bool ok);
  // A start that ended before the window service showed the window: placed
  // as the service places it (once; a retry leaves it where the user put
  // it) and shown.
  void showWindowWithoutService(WindowControl& window);
  // The end of the work after the first frame: what waits for the first route.
  void finishFirstRoute();
  // Connects the overlay layer to the services that drive it.
  void feedOverlay(Container& container);
  void feedOverlayOnce();
  FrameScheduler& frames() const;
  // Lets the frame scheduler follow the root view's window (and notes that
  // the view exists).
  QQuickWindow* attachRootWindow(QQmlApplicationEngine& engine);
  void quitProgram();
  // The page the bootstrap will most likely lead to compiles meanwhile.
  void preloadLikelyRoute(QQmlApplicationEngine& engine);
  // Once the home has shown its first frame and the UI thread is idle, the
  // chat page's files compile on the engine's loader thread (chatPageFiles).
  void compileChatPageAfterHome();

  AppShellDeps options_;
  // The program's toast layer, behind showToast() while this shell lives.
  std::unique_ptr<ToastService> toasts_;
  std::unique_ptr<AppRootState> root_;
  std::unique_ptr<RootRouteNavigator> navigator_;
  std::unique_ptr<RootOverlayState> overlay_;
  std::unique_ptr<OpenDocumentHook> documents_;
  std::unique_ptr<FreeHeapRelease> heapRelease_;
  DeferredStart deferred_;
  bool firstRouteShown_ = false;
  bool overlayFed_ = false;
  bool viewCreated_ = false;
  bool firstRouteFramed_ = false;
  bool firstRouteChosen_ = false;
  bool windowPlaced_ = false;
  QPointer<QQmlEngine> preloadEngine_;
  bool chatPageCompileArmed_ = false;
  // The root view's, for the release after a page closes.
  QPointer<QQmlEngine> rootEngine_;
  std::vector<std::function<void()>> afterFirstRoute_;
  std::future<void> warmUp_;
  std::future<void> loadAfter_;
};

}  // namespace nolu
