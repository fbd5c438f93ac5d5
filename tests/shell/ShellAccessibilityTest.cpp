#include "QtPrinters.h"
#include "core/CommonViewsTestScene.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/home/HomeController.h"
#include "core/i18n/Translations.h"
#include "support/AccessibleTree.h"
#include "support/KeyboardButtons.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

using namespace nolu;
using namespace nolu::test;

namespace {

// The home shell and the connection banner as a screen reader and a
// keyboard user meet them.
class ShellAccessibility : public ::testing::Test {
 protected:
  void SetUp() override {
    enableAccessibility();
    texts.setTables(loadTranslations());
    texts.setLocale(fallbackLocale());
    Translations::setApp(&texts);
    Container::setApp(&container);
  }
  void TearDown() override {
    Container::setApp(nullptr);
    Translations::setApp(nullptr);
  }

  HomeController* putHome() {
    HomeControllerDeps c{
        .isLoggedIn = [] { return true; },
        .isImConnected = [] { return false; },
        .reconnectIm = [] {},
        .announceReconnect = [] {},
        .navigateToLogin = [] {},
        .totalUnread = [](bool) { return 3; },
        .pendingFriendRequests = [] { return 0; },
        .currentRoute = [] { return QString(); },
        .promptPhoneBind = [] {},
    };
    return container.put(std::make_unique<HomeController>(std::move(c), nullptr));
  }

  Translations texts;
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  Container container{frames};
};

TEST_F(ShellAccessibility, TheSixTabsAndThePageAreInTheTreeAndTabAndPressReachThem) {
  HomeController* home = putHome();
  const QStringList all = {i18n("nav_messages"), i18n("nav_ai"),       i18n("nav_pond"),
                           i18n("nav_contacts"), i18n("nav_settings"), i18n("nav_system")};
  struct Case {
    QSize size;
    QStringList tabs;
  } cases[] = {{{1280, 720}, all}, {{700, 720}, all}};  // the bottom bar keeps every tab
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.width());
    ViewScene scene("import Nolu.Shell\nItem { Material.accent: \"#E63946\"; HomeShell { anchors.fill: parent } }",
                    c.size, {}, &container);
    scene.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scene.window()));
    // The row of tabs is one Tab stop: the open tab.
    auditAccessiblePage(&scene.window(), {i18n("nav_messages")});

    const std::vector<AccessibleNode> nodes = accessibleTree(&scene.window());
    int tabs = 0;
    for (const AccessibleNode& node : nodes) tabs += node.role == QAccessible::PageTab;
    EXPECT_EQ(tabs, c.tabs.size());
    // The shown page is a named pane; the unread count is read with its tab.
    EXPECT_NE(findNode(nodes, QAccessible::Pane, i18n("nav_messages")), nullptr) << describeTree(nodes).toStdString();
    const AccessibleNode* messages = findNode(nodes, QAccessible::PageTab, i18n("nav_messages"));
    ASSERT_NE(messages, nullptr);
    EXPECT_TRUE(messages->state.selected);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(messages->object)->text(QAccessible::Description),
              i18n("a11y_tab_badge").arg("3"));

    // An assistive tool's press switches tabs as a tap does.
    const AccessibleNode* ai = findNode(nodes, QAccessible::PageTab, i18n("nav_ai"));
    ASSERT_NE(ai, nullptr);
    ASSERT_TRUE(doAccessibleAction(ai->object, QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(home->currentTab(), 1);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(ai->object)->state().selected);
    EXPECT_NE(findNode(accessibleTree(&scene.window()), QAccessible::Pane, i18n("nav_ai")), nullptr);
    home->selectTabByIndex(0);
  }
}

TEST_F(ShellAccessibility, TheConnectionBannerIsAnAlertWithANamedRetryAndNoGlyph) {
  ViewScene scene(
      "import Nolu.Shell\nItem { ConnectionBanner { objectName: \"banner\"; width: 600; textKey: "
      "\"chat_connection_lost\" } }",
      QSize(640, 80));
  const std::vector<AccessibleNode> nodes = accessibleTree(&scene.window());
  EXPECT_EQ(accessibilityFaults(&scene.window(), nodes), QStringList{}) << describeTree(nodes).toStdString();
  EXPECT_NE(findNode(nodes, QAccessible::AlertMessage, i18n("chat_connection_lost")), nullptr)
      << describeTree(nodes).toStdString();
  const AccessibleNode* retry = findNode(nodes, QAccessible::Button, i18n("common_retry"));
  ASSERT_NE(retry, nullptr);
  QSignalSpy retried(scene.find("banner"), SIGNAL(retry()));
  ASSERT_TRUE(doAccessibleAction(retry->object, QAccessibleActionInterface::pressAction()));
  EXPECT_EQ(retried.count(), 1);
}

// The banner's and the failed start's Retry run on Return and Enter as on
// Space, ringed while they hold the keyboard, and the key goes no further.
TEST_F(ShellAccessibility, TheBannersAndTheFailedStartsRetryRunOnReturn) {
  ViewScene scene(R"(
import Nolu.Shell
Item {
    property int pageReturns: 0
    Keys.onReturnPressed: pageReturns++
    Keys.onEnterPressed: pageReturns++
    ConnectionBanner { objectName: "banner"; width: 600; textKey: "chat_connection_lost" }
    StartupFailurePart { objectName: "failure"; y: 100; width: 400; errorText: "Offline"; retryEnabled: true }
})",
                  QSize(640, 400));
  ASSERT_NE(scene.root(), nullptr);
  QQuickItem* bannerRetry = nullptr;
  for (QQuickItem* child : scene.find("banner")->childItems())
    if (child->inherits("QQuickButton")) bannerRetry = child;
  struct Case {
    const char* owner;
    QQuickItem* button;
  } cases[] = {{"banner", bannerRetry}, {"failure", scene.find("startupRetryButton")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    ASSERT_NE(c.button, nullptr);
    QSignalSpy retried(scene.find(c.owner), SIGNAL(retry()));
    c.button->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(focusRingShown(c.button));
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    QTest::keyClick(&scene.window(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(retried.count(), 2);
  }
  EXPECT_EQ(scene.root()->property("pageReturns").toInt(), 0);
}

// The banner places its parts by hand; these are the places the row layout
// it had gave them (its text's right edge and the button snapped to whole
// pixels, the text not drawn once it has no width, the button running past
// the right edge then), so the bar looks as it did.
TEST_F(ShellAccessibility, TheConnectionBannerPlacesItsPartsWhereItsRowLayoutDid) {
  struct Case {
    double width;
    double textWidth;
    double buttonX;
  } cases[] = {{600, 486, 532}, {600.5, 487, 533}, {333.3, 219, 265}, {120, 6, 52}, {100, 0, 46}, {0, 0, 46}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ViewScene scene(QByteArray("import Nolu.Shell\nItem { ConnectionBanner { objectName: \"banner\"; width: ") +
                        QByteArray::number(c.width) + "; textKey: \"chat_connection_lost\" } }",
                    QSize(640, 80));
    QQuickItem* banner = scene.find("banner");
    QQuickItem* text = scene.find("connectionBannerText");
    ASSERT_NE(banner, nullptr);
    ASSERT_NE(text, nullptr);
    auto place = [banner](QQuickItem* item) {
      return item->mapRectToItem(banner, QRectF(0, 0, item->width(), item->height()));
    };
    QQuickItem* mark = nullptr;
    QQuickItem* button = nullptr;
    for (QQuickItem* child : banner->childItems()) {
      if (child->width() == 18) mark = child;
      if (child->inherits("QQuickButton")) button = child;
    }
    ASSERT_NE(mark, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(place(mark), QRectF(12, 15, 18, 18));
    EXPECT_EQ(place(text), QRectF(38, 14, c.textWidth, 20));
    EXPECT_EQ(place(button), QRectF(c.buttonX, 0, 64, 48));
    EXPECT_EQ(text->opacity() > 0, c.textWidth > 0);
  }
}

}  // namespace
