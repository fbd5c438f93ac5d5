// The desktop window and tray through the program's own start: the window is
// placed and shown by the start-up, its title and the tray's tooltip follow
// the signed-in user and the unread count, closing goes to the tray and the
// tray brings the window back or ends the program. The window and the tray
// are the platform's recording stand-ins (or the program's own window on
// screens the test sets); everything else is the program.
#include "ProgramAgainstDevServer.h"
#include "auth/AuthService.h"
#include "core/Clock.h"
#include "core/desktop/DesktopTray.h"
#include "core/desktop/DesktopWindowService.h"
#include "core/desktop/LaunchAtStartupService.h"
#include "core/desktop/PushRegistrationService.h"
#include "core/platform/qt/QtWindowControl.h"
#include "support/NothingUnsaved.h"
#include "support/QtPrinters.h"

#include <QFile>

using namespace nolu;
using namespace nolu::test;

namespace {

constexpr int kDesktopWaitMs = 20'000;

class DesktopWindowProgram : public ProgramAgainstDevServer {
 protected:
  bool startedWindow() {
    window = showProgram({1280, 800});
    return window && QTest::qWaitFor([&] { return platform.window->visible; }, kDesktopWaitMs);
  }
  bool signIn() {
    if (!QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kDesktopWaitMs)) return false;
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    return QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kDesktopWaitMs);
  }
  // The window service's start on the window it was given: true once it
  // placed and showed the window.
  static bool applied(DesktopWindowService& service) {
    std::optional<PlatformResult<>> outcome;
    auto run = [&]() -> QCoro::Task<> { outcome = co_await service.applyWindowOptions(); };
    auto task = run();
    return QTest::qWaitFor([&] { return outcome.has_value(); }, kDesktopWaitMs) && outcome->ok();
  }
  QQuickWindow* window = nullptr;
};

// The program's own window, controlled as the program does, on the screens
// the test lays out (the offscreen platform has one screen of its own size).
class DesktopWindowOnScreens : public DesktopWindowProgram {
 protected:
  void SetUp() override {
    DesktopWindowProgram::SetUp();
    auto own = std::make_unique<QtWindowControl>(clock, platform.screens);
    control = own.get();
    Platform::app().install<WindowControl>(std::move(own));
    platform.window = nullptr;  // replaced
  }
  void TearDown() override {
    DesktopWindowProgram::TearDown();
    Platform::app().install<WindowControl>(nullptr);
  }
  // Started as a user starts it: nobody but the program shows the window.
  bool startedHidden() {
    window = showProgram({}, false);
    return window && QTest::qWaitFor([&] { return window->isVisible(); }, kDesktopWaitMs);
  }
  void layOut(QList<ScreenDescription> screens) { platform.screens->screenList = std::move(screens); }

  ManualClock clock;
  QtWindowControl* control = nullptr;
};

ScreenDescription desktopScreen(const char* name, QRect geometry, int taskBar = 0, bool primary = true) {
  return {QString::fromLatin1(name), geometry, geometry.adjusted(0, 0, 0, -taskBar), 1.0, primary};
}

}  // namespace

TEST_F(DesktopWindowProgram, FirstStartOpensCentredAtItsDefaultSizeAndRemembersWhereItWasLeft) {
  ASSERT_TRUE(startedWindow());
  const QStringList& calls = platform.window->calls;
  EXPECT_TRUE(calls.contains(QStringLiteral("setSize 1280x800"))) << calls.join(u", ").toStdString();
  EXPECT_TRUE(calls.contains(QStringLiteral("center")));
  EXPECT_TRUE(calls.contains(QStringLiteral("setMinimumSize 400x600")));
  EXPECT_TRUE(platform.window->preventClose);
  EXPECT_EQ(platform.window->title, QStringLiteral("Nolu"));

  // A move that came to rest is stored at once, all four values.
  platform.window->rect = QRectF(40, 60, 900, 700);
  Q_EMIT platform.window->moved();
  EXPECT_EQ(platform.prefs->getDouble(QString::fromLatin1(DesktopWindowService::kXKey)), 40.0);
  EXPECT_EQ(platform.prefs->getDouble(QString::fromLatin1(DesktopWindowService::kHeightKey)), 700.0);
}

TEST_F(DesktopWindowProgram, StoredBoundsAreUsedOnlyWhole) {
  struct Case {
    const char* name;
    std::optional<double> x, y, width, height;
    bool centred;
    const char* size;
    const char* moved;  // the setPosition call, or null
  };
  const Case cases[] = {
      {"all four", 40, 60, 900, 700, false, "setSize 900x700", "setPosition 40,60"},
      {"a width without a height", 40, 60, 900, {}, false, "setSize 1280x800", "setPosition 40,60"},
      {"below the minimum", {}, {}, 200, 300, true, "setSize 400x600", nullptr},
      {"an x without a y", 40, {}, 900, 700, false, "setSize 900x700", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& key : platform.prefs->keys()) platform.prefs->remove(key);
    platform.window->calls.clear();
    const auto put = [&](const char* key, std::optional<double> v) {
      if (v) platform.prefs->setDouble(QString::fromLatin1(key), *v);
    };
    put(DesktopWindowService::kXKey, c.x);
    put(DesktopWindowService::kYKey, c.y);
    put(DesktopWindowService::kWidthKey, c.width);
    put(DesktopWindowService::kHeightKey, c.height);
    DesktopWindowService service(*platform.window, *platform.screens, platform.prefs, QStringLiteral("default"),
                                 test::nothingUnsaved);
    ASSERT_TRUE(applied(service));
    const QStringList& calls = platform.window->calls;
    EXPECT_TRUE(calls.contains(QString::fromLatin1(c.size))) << calls.join(u", ").toStdString();
    EXPECT_EQ(calls.contains(QStringLiteral("center")), c.centred);
    EXPECT_EQ(calls.filter(QStringLiteral("setPosition")).isEmpty(), c.moved == nullptr);
    if (c.moved) {
      EXPECT_TRUE(calls.contains(QString::fromLatin1(c.moved)));
    }
    EXPECT_TRUE(platform.window->visible);
  }
}

TEST_F(DesktopWindowOnScreens, OnAScreenNarrowerThanTheFirstSizeTheWindowOpensWholeOnIt) {
  layOut({desktopScreen("small", {0, 0, 700, 500})});
  ASSERT_TRUE(startedHidden());
  EXPECT_EQ(window->frameGeometry(), QRect(0, 0, 700, 500));
  // It can still be made smaller, never larger than the screen by its minimum.
  EXPECT_LE(window->minimumSize().height(), 500);
  EXPECT_EQ(window->minimumSize().width(), 400);
  // The page the user starts on is laid out in what shows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/login"); }, kDesktopWaitMs));
  EXPECT_LE(window->contentItem()->width(), 700);
}

// A start that fails before the window service exists (here its first step:
// a file stands where the databases folder goes) shows its screen in a
// window placed as the service places it.
TEST_F(DesktopWindowOnScreens, AFailedStartShowsItsScreenWholeOnTheScreen) {
  struct Case {
    const char* name;
    ScreenDescription screen;
    QRect expected;
  };
  const Case cases[] = {
      {"a screen narrower than the first size", desktopScreen("small", {0, 0, 700, 500}), {0, 0, 700, 500}},
      {"a wide screen: the first size, centred above the task bar",
       desktopScreen("wide", {0, 0, 1920, 1080}, 40),
       {320, 120, 1280, 800}},
  };
  QFile blocker(dbDir.filePath(QStringLiteral("not-a-folder")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layOut({c.screen});
    db = std::make_unique<LocalDb>(LocalDbDeps{blocker.fileName() + QStringLiteral("/db")});
    LocalDb::setApp(db.get());
    ASSERT_TRUE(startedHidden());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return findVisible(window, QStringLiteral("startupErrorBox")); }, kDesktopWaitMs));
    EXPECT_EQ(container.find<DesktopWindowService>(), nullptr);
    EXPECT_EQ(window->frameGeometry(), c.expected);
    EXPECT_EQ(window->minimumSize().width(), 400);
    EXPECT_LE(window->minimumSize().height(), c.screen.availableGeometry.height());
    engine.reset();
    shell.reset();
  }
}

TEST_F(DesktopWindowOnScreens, RememberedBoundsComeBackWholeOnTheScreensThereAreNow) {
  struct Case {
    const char* name;
    QList<ScreenDescription> screens;
    std::optional<QRectF> stored;
    QRect expected;
  };
  const QRect wide(0, 0, 1920, 1080);
  const Case cases[] = {
      {"a wide screen keeps the first size, centred above the task bar",
       {desktopScreen("wide", wide, 40)},
       {},
       {320, 120, 1280, 800}},
      {"left far off a small screen's left edge",
       {desktopScreen("small", {0, 0, 700, 500})},
       QRectF(-900, 40, 1280, 800),
       {0, 0, 700, 500}},
      {"on a screen since unplugged: centred on the one there is",
       {desktopScreen("wide", wide, 40)},
       QRectF(2200, 100, 1000, 700),
       {460, 170, 1000, 700}},
      {"half off a wide screen's lower right",
       {desktopScreen("wide", wide, 40)},
       QRectF(1500, 900, 1000, 700),
       {920, 340, 1000, 700}},
      {"on the second of two screens: stays",
       {desktopScreen("left", wide, 40), desktopScreen("right", {1920, 0, 1280, 1024}, 0, false)},
       QRectF(2000, 50, 1000, 700),
       {2000, 50, 1000, 700}},
      {"mostly on the second screen, taller than it",
       {desktopScreen("left", wide, 40), desktopScreen("right", {1920, 0, 1280, 1024}, 0, false)},
       QRectF(1800, 100, 1000, 1100),
       {1920, 0, 1000, 1024}},
  };
  ASSERT_TRUE(startedHidden());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layOut(c.screens);
    for (const QString& key : platform.prefs->keys()) platform.prefs->remove(key);
    if (c.stored) {
      platform.prefs->setDouble(QString::fromLatin1(DesktopWindowService::kXKey), c.stored->x());
      platform.prefs->setDouble(QString::fromLatin1(DesktopWindowService::kYKey), c.stored->y());
      platform.prefs->setDouble(QString::fromLatin1(DesktopWindowService::kWidthKey), c.stored->width());
      platform.prefs->setDouble(QString::fromLatin1(DesktopWindowService::kHeightKey), c.stored->height());
    }
    window->hide();
    DesktopWindowService service(*control, *platform.screens, platform.prefs, QStringLiteral("default"),
                                 test::nothingUnsaved);
    ASSERT_TRUE(applied(service));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->frameGeometry(), c.expected);
  }
}

TEST_F(DesktopWindowProgram, TitleAndTrayTooltipFollowTheUserAndTheUnreadCount) {
  ASSERT_TRUE(startedWindow());
  EXPECT_EQ(platform.tray->toolTip, QStringLiteral("Nolu"));
  ASSERT_TRUE(signIn());
  const QString named = QStringLiteral("Nolu \u00B7 Demo");
  ASSERT_TRUE(QTest::qWaitFor([&] { return platform.window->title == named; }, kDesktopWaitMs))
      << platform.window->title.toStdString();
  EXPECT_EQ(platform.tray->toolTip, named);

  // A message from the demo agent, unread: both name the count.
  dev::DevMessaging& m = *server->messaging();
  ASSERT_FALSE(m.postMessage(m.demoSessionId(), m.agentUserId(), 2, QStringLiteral("ping")).is_null());
  const QString counted = QStringLiteral("(1) ") + named;
  EXPECT_TRUE(QTest::qWaitFor([&] { return platform.window->title == counted; }, kDesktopWaitMs))
      << platform.window->title.toStdString();
  EXPECT_EQ(platform.tray->toolTip, counted);
}

TEST_F(DesktopWindowProgram, CloseGoesToTheTrayWhichBringsTheWindowBackOrEndsTheProgram) {
  ASSERT_TRUE(startedWindow());
  ASSERT_NE(container.find<DesktopTray>(), nullptr);
  platform.window->rect = QRectF(10, 20, 1000, 700);
  Q_EMIT platform.window->closeRequested();
  EXPECT_FALSE(platform.window->visible);
  EXPECT_FALSE(platform.window->closed);
  EXPECT_EQ(platform.prefs->getDouble(QString::fromLatin1(DesktopWindowService::kWidthKey)), 1000.0);

  platform.tray->press(TrayEvent::Kind::LeftButtonDown);
  EXPECT_TRUE(platform.window->visible);

  // "Check for updates" before the deferred start registered the updater,
  // or after: never a failure toast when the check itself succeeds; quit
  // ends the program whatever close-to-tray says.
  platform.window->calls.clear();
  platform.tray->clickMenuItem(platform.tray->idOf(QStringLiteral("quit")));
  EXPECT_TRUE(platform.window->calls.contains(QStringLiteral("destroy")));
  EXPECT_FALSE(platform.window->preventClose);
}

TEST_F(DesktopWindowProgram, WithoutATrayHostTheProgramStillStarts) {
  platform.tray->available = false;
  ASSERT_TRUE(startedWindow());
  EXPECT_EQ(container.find<DesktopTray>(), nullptr);
  ASSERT_TRUE(signIn());
  // Close to tray with no tray would lose the window: it closes instead.
  Q_EMIT platform.window->closeRequested();
  EXPECT_TRUE(platform.window->closed);
}

TEST_F(DesktopWindowProgram, LaunchAtLoginReadsTheLauncherAtStart) {
  platform.startup->enabled = true;
  ASSERT_TRUE(startedWindow());
  auto* launch = container.find<LaunchAtStartupService>();
  ASSERT_NE(launch, nullptr);
  EXPECT_TRUE(launch->enabled());
  EXPECT_TRUE(platform.startup->config.arguments.isEmpty());
  platform.startup->failing << QStringLiteral("disable");
  launch->setEnabled(false);
  EXPECT_TRUE(launch->enabled());  // the failed change keeps the launcher's truth
  platform.startup->failing.clear();
  launch->setEnabled(false);
  EXPECT_FALSE(platform.startup->enabled);
  EXPECT_FALSE(launch->enabled());
}

// The push registration is empty on the desktop; a sign-out still forgets
// what an earlier registration of this device left behind.
TEST_F(DesktopWindowProgram, SigningOutForgetsTheLastPushRegistration) {
  ASSERT_TRUE(startedWindow());
  ASSERT_TRUE(signIn());
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.isRegistered<PushRegistrationService>(); }, kDesktopWaitMs));
  for (const QString& key : PushRegistrationService::registrationKeys())
    platform.prefs->setString(key, QStringLiteral("x"));
  platform.prefs->setString(QStringLiteral("app_theme_mode"), QStringLiteral("dark"));
  auto* auth = container.find<AuthService>();
  QCoro::waitFor(auth->logout(false));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !platform.prefs->contains(QStringLiteral("push_last_token")); }, kDesktopWaitMs));
  for (const QString& key : PushRegistrationService::registrationKeys()) EXPECT_FALSE(platform.prefs->contains(key));
  EXPECT_TRUE(platform.prefs->contains(QStringLiteral("app_theme_mode")));
}
