#include "SceneWaits.h"
#include "auth/AuthService.h"
#include "auth/AuthStorage.h"
#include "auth/AuthTestNeighbours.h"
#include "auth/ProfileLocalStore.h"
#include "auth/Regions.h"
#include "auth/SecretStore.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/bootstrap/EnsureRegistered.h"
#include "core/dialogs/DialogService.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/media/MediaCaches.h"
#include "im/ImService.h"
#include "im/TestImSignIn.h"
#include "im/store/LocalDb.h"
#include "shell/banner/RootOverlayState.h"
#include "shell/bootstrap/AppShell.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"
#include "support/platform/FakePlatform.h"

#include <QtQml/qqml.h>
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>

using namespace nolu;

namespace {

using nolu::test::findItem;

bool shown(QQuickItem* item) { return item && item->isVisible(); }

// The whole root view in an offscreen window: Main.qml with a bootstrap
// whose auth step waits on the manual clock.
class StartupSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::setApp(&clock);
    Container::setApp(&container);
  }
  void TearDown() override {
    engine.reset();
    shell.reset();
    container.reset();
    MediaCaches::app().reset();  // made on this test's clock
    Container::setApp(nullptr);
    Clock::setApp(nullptr);
    LocalDb::setApp(nullptr);
    db.reset();
    BuiltInEndpoints::setApp(nullptr);
  }

  // The profile's stored sign-in: a session valid for a day, or nothing.
  // Its API is a loopback port of the test's own that accepts and never
  // answers, so whatever runs on the built-in development port (a back end
  // started by hand) cannot answer the session and sign it out.
  void prepareProfile(bool withSession) {
    const QString path = profileDir.filePath(QStringLiteral("auth_session.json"));
    // The program's own plan runs around the auth step either way: the first
    // page's bindings find every service they need.
    ASSERT_TRUE(silentApi.listen(QHostAddress::LocalHost, 0));
    if (withSession) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(QStringLiteral(R"({"access_token":"a1","refresh_token":"r1","access_expires_at_ms":%1,)"
                                R"("user_id":"u1","nickname":"Mia","app_api_endpoint":"http://127.0.0.1:%2/v1"})")
                     .arg(clock.nowMs() + 86'400'000)
                     .arg(silentApi.serverPort())
                     .toUtf8());
    }
    profileStore = ProfileLocalStore::load(path);
    ASSERT_NE(profileStore, nullptr);
  }

  // The real AuthService over the profile store, registered after its init.
  QCoro::Task<StepOutcome> realAuthStep() {
    ProfileLocalStore* store = profileStore.get();
    return ensureRegistered<AuthService>(
        container, {[store] {
                      return std::make_unique<AuthService>(
                          Clock::app(), Translations::app(),
                          std::make_unique<AuthStorage>(ProfileKeyValueStore(store), std::make_unique<NoSecretStore>()),
                          test::quietAuthServiceDeps());
                    },
                    [](AuthService& auth) -> QCoro::Task<StepOutcome> {
                      co_await auth.init();
                      co_return StepOutcome::success();
                    }});
  }

  // A shell whose bootstrap has only the given auth step, and its engine.
  // With a stored session the program's own plan runs around that auth
  // step, so the home it reaches has every service its pages need; its
  // requests and link go to the silent port.
  void makeShell(std::function<QCoro::Task<StepOutcome>()> auth, std::function<void()> warmUp = {}) {
    AppShellDeps options;
    options.warmUpAfterFirstFrame = std::move(warmUp);
    options.loadAfterFirstFrame = std::move(loadAfter);
    if (silentApi.isListening()) {
      platform.emplace();
      const QString silent = QStringLiteral("http://127.0.0.1:%1").arg(silentApi.serverPort());
      const QString silentWs = QStringLiteral("ws://127.0.0.1:%1/ws").arg(silentApi.serverPort());
      endpoints = BuiltInEndpoints{silent, silent, silentWs, silentWs};
      BuiltInEndpoints::setApp(&endpoints);
      db = std::make_unique<LocalDb>(LocalDbDeps{profileDir.path()});
      LocalDb::setApp(db.get());
    } else {
      // No other step: no call controller, window title or saved locale.
      const StepFactory done = []() -> QCoro::Task<StepOutcome> { co_return StepOutcome::success(); };
      options.plan = BootstrapPlan{
          .container = container,
          .clock = clock,
          .localDb = {QStringLiteral("LocalDb.initDatabaseFactory"), done},
          .auth = {QStringLiteral("AuthService"), done},
          .parallel = {},
          .registerCallController = [](Container&) {},
          .desktop = {},
          .followSignedInUser = [](Container&) -> QCoro::Task<> { co_return; },
          .isLoggedIn = [](Container&) { return false; },
          .loadLocale = []() -> QCoro::Task<LocaleLoad> { co_return LocaleLoad{}; },
      };
    }
    options.plan.clock = clock;
    options.plan.auth = {QStringLiteral("AuthService"), std::move(auth)};
    options.plan.isLoggedIn = [](Container& c) {
      AuthService* a = c.find<AuthService>();
      return a && a->isLoggedIn();
    };
    options.frames = &frames;
    shell = std::make_unique<AppShell>(std::move(options));
    engine = std::make_unique<QQmlApplicationEngine>();
  }

  void load(std::function<QCoro::Task<StepOutcome>()> auth) {
    makeShell(std::move(auth));
    ASSERT_TRUE(shell->loadRootView(*engine));
    window = qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
    ASSERT_NE(window, nullptr);
    window->show();
  }

  // The program's way: the bootstrap starts while the view compiles; the
  // window arrives from the event loop.
  void loadAsync(std::function<QCoro::Task<StepOutcome>()> auth, std::function<void()> warmUp = {}) {
    makeShell(std::move(auth), std::move(warmUp));
    bool loaded = false;
    shell->loadRootViewAsync(*engine, [&](QQuickWindow* w) {
      loaded = true;
      window = w;
      // What the view starts with, before any event runs.
      if (window) {
        firstView = item("startupScreen") ? QStringLiteral("startupScreen")
                                          : (item("rootApp") ? QStringLiteral("rootApp") : QString());
      }
    });
    ASSERT_FALSE(loaded);  // never from inside the call
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10'000));
    ASSERT_NE(window, nullptr);
  }

  QQuickItem* item(const char* name) { return findItem(window->contentItem(), QString::fromLatin1(name)); }

  // The route of the page on top of the view: a placeholder knows its route,
  // the home shell is recognised by its type.
  QString currentPath() {
    auto* stack = item("rootStack");
    if (!stack) return {};
    auto* page = stack->property("currentItem").value<QQuickItem*>();
    if (!page) return {};
    if (QString::fromLatin1(page->metaObject()->className()).startsWith(QLatin1String("HomeShell"))) {
      return QStringLiteral("/home");
    }
    auto* route = page->property("route").value<QObject*>();
    return route ? route->property("path").toString() : QString();
  }

  void saveShot(const QString& name, int width) {
    if (qEnvironmentVariableIsEmpty("NOLU_SAVE_SCREENSHOTS")) return;
    window->resize(width, 720);
    EXPECT_TRUE(test::waitForFrame(window));
    window->grabWindow().save(QDir::temp().filePath(name));
  }

  std::function<void()> loadAfter;             // the shell's load after the first frame
  std::optional<test::FakePlatform> platform;  // the program plan's; outlives the container
  BuiltInEndpoints endpoints;
  std::unique_ptr<LocalDb> db;
  ManualClock clock;
  QTemporaryDir profileDir;
  QTcpServer silentApi;
  std::unique_ptr<ProfileLocalStore> profileStore;
  FrameScheduler frames;
  Container container{FrameScheduler::app()};
  std::unique_ptr<AppShell> shell;
  std::unique_ptr<QQmlApplicationEngine> engine;
  QQuickWindow* window = nullptr;
  QString firstView;
  test::LogCapture log;
};

}  // namespace

TEST_F(StartupSceneTest, ShowsTheStartupScreenThenLoginWithoutAStoredSession) {
  prepareProfile(false);
  load([this]() -> QCoro::Task<StepOutcome> {
    co_await sleepFor(clock, 300);
    co_return co_await realAuthStep();
  });
  ASSERT_NE(item("startupScreen"), nullptr);
  EXPECT_TRUE(shown(item("startupSpinner")));
  // The failure's text, box and button are made only with a failure.
  EXPECT_EQ(item("startupRetryButton"), nullptr);
  EXPECT_EQ(item("startupErrorBox"), nullptr);

  QSignalSpy firstRoute(shell.get(), &AppShell::firstRouteShown);
  clock.advance(300);
  ASSERT_NE(item("rootApp"), nullptr);
  EXPECT_EQ(item("startupScreen"), nullptr);
  EXPECT_EQ(currentPath(), QStringLiteral("/login"));
  EXPECT_TRUE(shown(item("loginPage")));
  // The work after the first frame runs once the route has been drawn.
  ASSERT_TRUE(firstRoute.wait(5000));
  EXPECT_EQ(firstRoute.first().first().toString(), QStringLiteral("/login"));
  EXPECT_TRUE(log.contains(QStringLiteral("🔄 Deferred init started")));
  EXPECT_FALSE(shown(item("connectionBanner")));
  saveShot(QStringLiteral("nolu-login-1280.png"), 1280);
  saveShot(QStringLiteral("nolu-login-700.png"), 700);
}

TEST_F(StartupSceneTest, StoredSessionStartsOnHomeAndTheViewFollowsTheNavigator) {
  prepareProfile(true);
  load([this]() { return realAuthStep(); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return item("rootApp") != nullptr; }));
  EXPECT_EQ(shell->navigator().currentRoute(), QStringLiteral("/home"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentPath() == QStringLiteral("/home"); }));
  saveShot(QStringLiteral("nolu-home-1280.png"), 1280);
  saveShot(QStringLiteral("nolu-home-700.png"), 700);

  shell->navigator().navigateToRoute(QStringLiteral("/settings/about"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentPath() == QStringLiteral("/settings/about"); }));
  shell->navigator().pop();
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentPath() == QStringLiteral("/home"); }));
  EXPECT_EQ(shell->navigator().depth(), 1);
}

TEST_F(StartupSceneTest, FailedBootstrapShowsRetryAndRetryReachesHome) {
  prepareProfile(true);
  int attempts = 0;
  load([this, &attempts]() -> QCoro::Task<StepOutcome> {
    if (++attempts == 1) co_return StepOutcome::failure(QStringLiteral("profile store locked"));
    co_return co_await realAuthStep();
  });
  EXPECT_TRUE(shown(item("startupErrorBox")));
  EXPECT_TRUE(shown(item("startupFailureText")));
  auto* retry = item("startupRetryButton");
  ASSERT_TRUE(shown(retry));
  EXPECT_TRUE(retry->isEnabled());
  EXPECT_FALSE(shown(item("startupSpinner")));
  saveShot(QStringLiteral("nolu-startup-failed.png"), 1280);

  QMetaObject::invokeMethod(retry, "clicked");
  EXPECT_EQ(attempts, 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return item("rootApp") != nullptr; }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentPath() == QStringLiteral("/home"); }));
}

// The failure screen speaks the saved language, though the bootstrap that
// would have applied it never finished; the retry button keeps it.
TEST_F(StartupSceneTest, AFailedStartShowsItsScreenInTheSavedLanguage) {
  test::FakePlatform platform;
  ASSERT_TRUE(saveLocale(platform.prefs, *parseSupportedLocale(QStringLiteral("zh_CN"))));
  Translations texts;
  Translations::setApp(&texts);
  texts.setTables(loadTranslations());
  load([]() -> QCoro::Task<StepOutcome> { co_return StepOutcome::failure(QStringLiteral("profile store locked")); });
  auto* failure = item("startupFailureText");
  ASSERT_TRUE(shown(failure));
  EXPECT_EQ(failure->property("text").toString(), texts.text(QStringLiteral("startup_failed")));
  EXPECT_EQ(failure->property("text").toString(), QStringLiteral("启动失败，请重试"));
  engine.reset();
  shell.reset();
  Translations::setApp(nullptr);
}

TEST_F(StartupSceneTest, ABootstrapDoneBeforeTheViewExistsStartsTheViewOnTheRoute) {
  prepareProfile(false);
  loadAsync([this]() { return realAuthStep(); });
  QSignalSpy shown(shell.get(), &AppShell::firstRouteShown);
  // No start-up screen in between; the work after the first frame waits for
  // the window's first frame.
  EXPECT_EQ(firstView, QStringLiteral("rootApp"));
  EXPECT_EQ(currentPath(), QStringLiteral("/login"));
  EXPECT_FALSE(log.contains(QStringLiteral("🔄 Deferred init started")));
  window->show();
  ASSERT_TRUE(shown.wait(5000));
  EXPECT_EQ(shown.first().first().toString(), QStringLiteral("/login"));
  EXPECT_TRUE(log.contains(QStringLiteral("🔄 Deferred init started")));
}

// The warm-up after the first frame (the TLS backend's set-up on a signed-in
// start) runs on a thread of its own, and what waits for the first route
// (held requests, the link) waits for it too: none of it ever blocks the
// main thread on that set-up.
TEST_F(StartupSceneTest, WhatWaitsForTheFirstRouteWaitsForTheWarmUpOffTheMainThread) {
  prepareProfile(true);
  // Shared with the warm-up's thread, which may outlive a failed check.
  struct WarmUp {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> onMainThread{true}, done{false}, ranAfterRoute{false};
  };
  auto warmUp = std::make_shared<WarmUp>();
  QThread* mainThread = QThread::currentThread();
  loadAsync([this]() { return realAuthStep(); },
            [warmUp, mainThread] {
              warmUp->onMainThread = QThread::currentThread() == mainThread;
              // Never hangs the test: a warm-up on the main thread times out.
              warmUp->released.wait_for(std::chrono::seconds(5));
              warmUp->done = true;
            });
  QSignalSpy presented(shell.get(), &AppShell::firstRoutePresented);
  QSignalSpy shown(shell.get(), &AppShell::firstRouteShown);
  AppShell::afterFirstRoute([warmUp] { warmUp->ranAfterRoute = warmUp->done.load(); });
  window->show();
  ASSERT_TRUE(presented.wait(5000));
  // The deferred services start at the first frame; the route's waiting
  // work does not, while the warm-up runs.
  EXPECT_TRUE(log.contains(QStringLiteral("🔄 Deferred init started")));
  ASSERT_TRUE(test::waitForFrames(window, 2));
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_FALSE(shell->firstRouteFramed());
  warmUp->release.set_value();
  ASSERT_TRUE(shown.wait(5000));
  EXPECT_EQ(shown.first().first().toString(), QStringLiteral("/home"));
  EXPECT_TRUE(warmUp->ranAfterRoute);
  EXPECT_FALSE(warmUp->onMainThread);
  EXPECT_TRUE(shell->firstRouteFramed());
}

// A load after the first frame runs on a thread of its own, started by the
// frame, and nothing waits for it: the first route's work runs meanwhile.
TEST_F(StartupSceneTest, TheLoadAfterTheFirstFrameStartsWithItOffTheMainThreadAndHoldsNothingBack) {
  prepareProfile(true);
  struct Load {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started{false}, onMainThread{true};
  };
  auto load = std::make_shared<Load>();
  QThread* mainThread = QThread::currentThread();
  loadAfter = [load, mainThread] {
    // Which thread first: the test reads it once it sees the start.
    load->onMainThread = QThread::currentThread() == mainThread;
    load->started = true;
    load->released.wait_for(std::chrono::seconds(5));  // never hangs the test
  };
  loadAsync([this]() { return realAuthStep(); });
  QSignalSpy presented(shell.get(), &AppShell::firstRoutePresented);
  QSignalSpy shown(shell.get(), &AppShell::firstRouteShown);
  EXPECT_FALSE(load->started);
  window->show();
  ASSERT_TRUE(presented.wait(5000));
  ASSERT_TRUE(shown.count() == 1 || shown.wait(5000));  // while the load still runs
  EXPECT_TRUE(QTest::qWaitFor([&] { return load->started.load(); }, 5000));
  EXPECT_FALSE(load->onMainThread);
  load->release.set_value();
}

// The program registers its UI font there while the view compiles: it must
// run from the event loop, before the view's first object exists.
TEST_F(StartupSceneTest, TheStepBeforeTheViewRunsAfterTheCallAndBeforeTheViewIsCreated) {
  prepareProfile(false);
  makeShell([this]() { return realAuthStep(); });
  bool returned = false, loaded = false, ranAfterReturn = false;
  int objectsWhenRun = -1;
  shell->loadRootViewAsync(
      *engine,
      [&](QQuickWindow* w) {
        loaded = true;
        window = w;
      },
      [&] {
        ranAfterReturn = returned && !loaded;
        objectsWhenRun = int(engine->rootObjects().size());
      });
  returned = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10'000));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(ranAfterReturn);
  EXPECT_EQ(objectsWhenRun, 0);
}

// A process that ends while its root view still compiles (a start-up probe
// exiting on a failed start): the engine's destructor completes the compile,
// and the shell it owns must neither load into it nor report a view.
TEST_F(StartupSceneTest, AnEngineDestroyedWhileTheViewCompilesGetsNoView) {
  prepareProfile(false);
  makeShell([this]() { return realAuthStep(); });
  // As the program owns it: the shell goes with its engine.
  AppShell* owned = shell.release();
  owned->setParent(engine.get());
  bool loaded = false, beforeView = false;
  owned->loadRootViewAsync(
      *engine, [&](QQuickWindow*) { loaded = true; }, [&] { beforeView = true; });
  engine.reset();
  // The compile's completion, had it anything left to hand on, is queued.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(beforeView);
  EXPECT_FALSE(loaded);
}

TEST_F(StartupSceneTest, ABootstrapStillRunningWhenTheViewExistsShowsTheStartupScreenFirst) {
  prepareProfile(true);
  loadAsync([this]() -> QCoro::Task<StepOutcome> {
    co_await sleepFor(clock, 300);
    co_return co_await realAuthStep();
  });
  EXPECT_EQ(firstView, QStringLiteral("startupScreen"));
  window->show();
  EXPECT_TRUE(shown(item("startupSpinner")));
  clock.advance(300);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentPath() == QStringLiteral("/home"); }));
  EXPECT_EQ(item("startupScreen"), nullptr);
}

TEST_F(StartupSceneTest, ABootstrapThatFailedBeforeTheViewExistsShowsRetry) {
  prepareProfile(true);
  int attempts = 0;
  loadAsync([this, &attempts]() -> QCoro::Task<StepOutcome> {
    if (++attempts == 1) co_return StepOutcome::failure(QStringLiteral("profile store locked"));
    co_return co_await realAuthStep();
  });
  window->show();
  EXPECT_TRUE(shown(item("startupErrorBox")));
  auto* retry = item("startupRetryButton");
  ASSERT_TRUE(shown(retry));
  QMetaObject::invokeMethod(retry, "clicked");
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentPath() == QStringLiteral("/home"); }));
}

TEST_F(StartupSceneTest, TheConnectionBannerIsMadeWhileItShowsAndRetriesThroughTheOverlay) {
  prepareProfile(true);
  load([this]() { return realAuthStep(); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentPath() == QStringLiteral("/home"); }));
  EXPECT_FALSE(shown(item("connectionBanner")));
  EXPECT_EQ(item("connectionBannerText"), nullptr);

  // The view reads the shell's own overlay, which the services feed.
  RootOverlayState* overlay = &shell->overlay();
  ASSERT_EQ(engine->singletonInstance<RootOverlayState*>(qmlTypeId("Nolu.Shell", 1, 0, "RootOverlay")), overlay);
  int retries = 0;
  overlay->setRetryAction([&retries] { ++retries; });
  overlay->setServicesRegistered(true);
  overlay->setSignedIn(true);
  overlay->setLink(ImConnectionStage::disconnected, {});
  ASSERT_TRUE(overlay->showConnectionBanner());
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("connectionBannerText")); }));
  EXPECT_TRUE(shown(item("connectionBanner")));
  EXPECT_EQ(item("connectionBannerText")->property("text").toString(),
            Translations::app().text(overlay->connectionTextKey()));
  QObject* banner = item("connectionBanner")->property("item").value<QObject*>();
  ASSERT_NE(banner, nullptr);
  QMetaObject::invokeMethod(banner, "retry");
  EXPECT_EQ(retries, 1);

  // It lies right of the rail on a wide window, so every tab stays visible
  // and can be clicked; on a narrow one the bar is at the bottom.
  auto sceneRect = [](QQuickItem* i) { return QRectF(i->mapToScene(QPointF(0, 0)), i->size()); };
  window->resize(1280, 720);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("homeSideRail")); }));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return !sceneRect(item("connectionBanner")).intersects(sceneRect(item("homeSideRail"))); }));
  EXPECT_GE(sceneRect(item("connectionBanner")).left(), item("homeSideRail")->width());
  EXPECT_LE(sceneRect(item("connectionBanner")).right(), window->width());
  saveShot("home-banner-1280x720.png", 1280);
  window->resize(700, 720);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("homeBottomBar")); }));
  // Below the Messages tab's 44 px title bar.
  EXPECT_TRUE(QTest::qWaitFor([&] { return sceneRect(item("connectionBanner")) == QRectF(12, 52, 676, 44); }));
  saveShot("home-banner-700x720.png", 700);

  overlay->setLink(ImConnectionStage::connected, {});
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(item("connectionBanner")); }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return item("connectionBannerText") == nullptr; }));
}

TEST_F(StartupSceneTest, TheConnectionBannerFollowsTheLinkAndItsNoticeWindows) {
  prepareProfile(true);
  ImService* im = container.put(std::make_unique<ImService>(clock, test::signedOutLink(), test::quietFollowUps()));
  load([this]() { return realAuthStep(); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentPath() == QStringLiteral("/home"); }));

  // Signed in, the link down and no notice window: the banner tells so.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("connectionBannerText")); }));
  EXPECT_EQ(shell->overlay().connectionTextKey(), QStringLiteral("connection_disconnected"));

  // Coming back to the foreground holds it back for the window's length.
  im->notices().armLifecycleNotice();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(item("connectionBanner")); }));
  clock.advance(LinkNotices::kLifecycleWindowMs);
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown(item("connectionBannerText")); }));

  // Its action resumes the link: a first connect, quiet for its own window.
  QObject* banner = item("connectionBanner")->property("item").value<QObject*>();
  ASSERT_NE(banner, nullptr);
  QMetaObject::invokeMethod(banner, "retry");
  EXPECT_EQ(im->stage(), ImConnectionStage::reconnecting);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(item("connectionBanner")); }));
  clock.advance(LinkNotices::kOfflineWindowMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("connectionBannerText")); }));
  EXPECT_EQ(shell->overlay().connectionTextKey(), QStringLiteral("chat_connection_lost"));
}

TEST_F(StartupSceneTest, TheDialogLayerIsMadeWhileADialogIsOpenAndAnswersTheCaller) {
  prepareProfile(true);
  load([this]() { return realAuthStep(); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentPath() == QStringLiteral("/home"); }));
  EXPECT_EQ(item("appDialog"), nullptr);

  std::optional<bool> answer;
  auto asking = [](std::optional<bool>& out) -> QCoro::Task<> {
    out = co_await showConfirmDialog(QStringLiteral("Leave the group?"), QStringLiteral("Leave"));
  };
  QCoro::Task<> waiting = asking(answer);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("dialogConfirm")); }));
  EXPECT_EQ(item("dialogMessage")->property("text").toString(), QStringLiteral("Leave the group?"));
  QMetaObject::invokeMethod(item("dialogConfirm"), "clicked");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
  EXPECT_TRUE(*answer);
  EXPECT_TRUE(QTest::qWaitFor([&] { return item("appDialog") == nullptr; }));
}
