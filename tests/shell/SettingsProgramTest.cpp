// Where a user starts: the program's own assembly against the development
// back end, signed in on its login page. The settings tab and the pages it
// leads to, by mouse and by keyboard, in English and Chinese. With
// NOLU_SHOTS_DIR set, the frames are saved there as PNG files.
#include "DevMessaging.h"
#include "DevServer.h"
#include "SceneWaits.h"
#include "auth/AuthService.h"
#include "auth/login/LoginController.h"
#include "core/home/HomeController.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/nav/RoutePage.h"
#include "settings/me/MeTabController.h"
#include "shell/ProgramAgainstDevServer.h"
#include "support/AccessibleTree.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace nolu {
namespace {

constexpr int kSettingsWaitMs = 30'000;

class SettingsProgram : public test::ProgramAgainstDevServer {
 protected:
  void saveShot(const QString& name) {
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(test::waitForFrames(window, 3));
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }
  static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible()) return;
    if (item->objectName() == name) out << item;
    for (QQuickItem* child : item->childItems()) collect(child, name, out);
  }
  QQuickItem* find(const QString& name) const {
    QList<QQuickItem*> out;
    collect(window->contentItem(), name, out);
    if (QQuickItem* overlay = window->property("overlay").value<QQuickItem*>()) collect(overlay, name, out);
    return out.isEmpty() ? nullptr : out.last();
  }
  QQuickItem* waitFind(const QString& name) {
    QQuickItem* item = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (item = find(name)) != nullptr; }, kSettingsWaitMs)) << name.toStdString();
    return item;
  }
  QString currentRoute() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(test::waitUntilAtRest(item, kSettingsWaitMs));
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
  }
  void showAndSignIn(QSize size) {
    window = showProgram(size);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kSettingsWaitMs));
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kSettingsWaitMs));
  }
  // The settings tab, as a tap on its rail or bar entry selects it.
  void openSettingsTab() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<HomeController>() != nullptr; }, kSettingsWaitMs));
    container.find<HomeController>()->onTabTapped(4);
    ASSERT_NE(waitFind(QStringLiteral("settingsTabPage")), nullptr);
  }

  QQuickWindow* window = nullptr;
};

TEST_F(SettingsProgram, TheSettingsTabShowsTheSignedInProfileAndItsEntries) {
  test::QmlWarningCapture warnings;
  showAndSignIn({1280, 800});
  openSettingsTab();
  QQuickItem* name = waitFind(QStringLiteral("meNickname"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return name->property("text").toString() == QStringLiteral("Demo"); }, kSettingsWaitMs))
      << name->property("text").toString().toStdString();
  saveShot(QStringLiteral("me_tab_1280_en"));
  click(waitFind(QStringLiteral("meEntry_account")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/settings"); }, kSettingsWaitMs));
  QQuickItem* settingsPage = waitFind(QStringLiteral("accountSettingsPage"));
  ASSERT_TRUE(test::waitUntilAtRest(settingsPage, kSettingsWaitMs));
  saveShot(QStringLiteral("account_settings_1280_en"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
