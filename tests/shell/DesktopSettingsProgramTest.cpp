// The desktop settings from where a user starts: signed in on the login
// page, the system tab from the rail, its settings tab; the profile rows and
// both switches by mouse and by keyboard, named for a screen reader, in
// English and Chinese. With NOLU_SHOTS_DIR set, the frames are saved there.
#include "ProgramAgainstDevServer.h"
#include "SceneWaits.h"
#include "core/desktop/DesktopWindowService.h"
#include "core/desktop/LaunchAtStartupService.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "support/AccessibleTree.h"
#include "support/QmlWarningCapture.h"

#include <QDir>

using namespace nolu;
using namespace nolu::test;

namespace {

constexpr int kDesktopSettingsWaitMs = 30'000;

class DesktopSettingsProgram : public ProgramAgainstDevServer {
 protected:
  void SetUp() override {
    ProgramAgainstDevServer::SetUp();
    Translations::app().setLocale(fallbackLocale());
  }
  void TearDown() override {
    Translations::app().setLocale(fallbackLocale());
    ProgramAgainstDevServer::TearDown();
  }
  QQuickItem* waitFind(const QString& name) {
    QQuickItem* item = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (item = findVisible(window, name)) != nullptr; }, kDesktopSettingsWaitMs))
        << name.toStdString();
    return item;
  }
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(waitUntilAtRest(item, kDesktopSettingsWaitMs));
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
  }
  void saveShot(const QString& name) {
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(waitForFrames(window, 3));
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }
  // Signed in from the login page, then the rail's system entry and the
  // settings tab by mouse (the system tab is on the rail of wide windows).
  void openDesktopSettings(QSize size) {
    window = showProgram(size);
    ASSERT_NE(window, nullptr);
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kDesktopSettingsWaitMs));
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kDesktopSettingsWaitMs));
    click(waitFind(QStringLiteral("railItem5")));
    ASSERT_NE(waitFind(QStringLiteral("systemTabPage")), nullptr);
    click(waitFind(QStringLiteral("systemTab_1")));
    ASSERT_NE(waitFind(QStringLiteral("profileInstance_default")), nullptr);
  }

  QQuickWindow* window = nullptr;
};

}  // namespace

TEST_F(DesktopSettingsProgram, TheSystemTabsSettingsListTheProfileAndFlipBothSwitchesByMouseAndKeyboard) {
  QmlWarningCapture warnings;
  enableAccessibility();
  platform.startup->enabled = false;
  openDesktopSettings({1280, 800});
  auto* windowService = container.find<DesktopWindowService>();
  ASSERT_NE(windowService, nullptr);
  ASSERT_TRUE(windowService->closeToTray());

  // The current profile: not signed in elsewhere, "default · This window".
  QQuickItem* current = waitFind(QStringLiteral("profileInstance_default"));
  EXPECT_EQ(current->property("subtitle").toString(), QStringLiteral("default · ") + i18n("system_instance_current"));
  ASSERT_NE(waitFind(QStringLiteral("profileInstanceAdd")), nullptr);
  saveShot(QStringLiteral("desktop-settings-1280"));
  auditAccessiblePage(window, {i18n("system_close_to_tray"), i18n("system_auto_start")});

  // Keyboard: Space on the focused close-to-tray switch.
  QQuickItem* closeSwitch = waitFind(QStringLiteral("closeToTraySwitch"));
  closeSwitch->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !windowService->closeToTray(); }, kDesktopSettingsWaitMs));
  EXPECT_EQ(platform.prefs->getBool(QString::fromLatin1(DesktopWindowService::kCloseToTrayKey)), false);
  EXPECT_FALSE(closeSwitch->property("checked").toBool());

  // Mouse: the launch-at-login switch writes the start-up entry.
  click(waitFind(QStringLiteral("autoStartSwitch")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return platform.startup->enabled; }, kDesktopSettingsWaitMs));
  EXPECT_TRUE(container.find<LaunchAtStartupService>()->enabled());
  EXPECT_TRUE(waitFind(QStringLiteral("autoStartSwitch"))->property("checked").toBool());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The system tab is in the wide window's rail only; a window narrowed while
// it shows keeps the panel readable.
TEST_F(DesktopSettingsProgram, InChineseAndNarrowedTo700PixelsThePanelKeepsItsRows) {
  Translations::app().setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  openDesktopSettings({1280, 800});
  saveShot(QStringLiteral("desktop-settings-1280-zh"));
  window->resize(700, 800);
  EXPECT_EQ(waitFind(QStringLiteral("closeToTrayRow"))->property("title").toString(),
            QStringLiteral("关闭时最小化到托盘"));
  QQuickItem* add = waitFind(QStringLiteral("profileInstanceAdd"));
  EXPECT_EQ(add->property("title").toString(), QStringLiteral("新开账号窗口"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return add->mapToScene({add->width(), 0}).x() <= window->width();
      },
      kDesktopSettingsWaitMs));
  saveShot(QStringLiteral("desktop-settings-700-zh"));
}
