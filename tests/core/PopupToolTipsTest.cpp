// Tooltips give way to the menus and sheets their buttons open.
#include "CommonViewsTestScene.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"

#include <gtest/gtest.h>
#include <QTest>

namespace nolu {
namespace {

// A tool button's tip, shown or still waiting out its delay, goes when the
// button's menu or sheet opens under the pointer resting on the button, and
// stays away while it is open; a control in the sheet shows its own tip,
// and the button's comes back once the pointer leaves and returns.
TEST(PopupToolTipsScene, ATipGoesWhenItsButtonsMenuOrSheetOpens) {
  FrameScheduler frames;
  Container container{frames};  // as the program provides the views
  test::ViewScene scene(R"(
Item {
    readonly property string tipShown: ToolTip.toolTip.visible ? ToolTip.toolTip.text : ""
    readonly property bool menuOpen: menu.opened
    readonly property bool sheetOpen: sheet.opened
    // The buttons hover as on a desktop (the offscreen platform's hint
    // leaves controls' hover off).
    AppToolButton {
        id: menuButton
        objectName: "menuButton"
        x: 40; y: 40
        text: "More"
        hoverEnabled: true
        ToolTip.text: "Chat menu"
        ToolTip.visible: hovered || visualFocus
        onClicked: menu.popup(menuButton, 0, menuButton.height)
        AppMenu {
            id: menu
            MenuItem { text: "Pin" }
            MenuItem { text: "Mute" }
        }
    }
    AppToolButton {
        id: sheetButton
        objectName: "sheetButton"
        x: 300; y: 40
        text: "Pick"
        hoverEnabled: true
        ToolTip.text: "Choose a model"
        ToolTip.delay: 400
        ToolTip.visible: hovered
        onClicked: sheet.open()
    }
    AppPopup {
        id: sheet
        x: 250; y: 150
        width: 200; height: 120
        AppToolButton {
            objectName: "clear"
            text: "Clear"
            hoverEnabled: true
            ToolTip.text: "Clear the choice"
            ToolTip.visible: hovered
        }
    }
}
)",
                        QSize(640, 480), {}, &container);
  QQuickWindow& window = scene.window();
  QQuickItem* root = scene.root();
  ASSERT_NE(root, nullptr);
  auto tip = [&] { return root->property("tipShown").toString(); };
  auto hover = [&](QQuickItem* item) {
    const QPoint centre = test::ViewScene::centreOf(item);
    QTest::mouseMove(&window, centre - QPoint(1, 1));
    QTest::mouseMove(&window, centre);
  };
  QQuickItem* menuButton = scene.find("menuButton");
  QQuickItem* sheetButton = scene.find("sheetButton");
  ASSERT_TRUE(menuButton && sheetButton);

  hover(menuButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tip() == QLatin1String("Chat menu"); }));
  QTest::mouseClick(&window, Qt::LeftButton, {}, test::ViewScene::centreOf(menuButton));
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("menuOpen").toBool(); }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return tip().isEmpty(); }, 1000)) << "the tip stayed over the menu";
  QTest::mouseMove(&window, test::ViewScene::centreOf(menuButton) + QPoint(1, 0));
  QTest::qWait(300);
  EXPECT_EQ(tip(), QString());
  QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(5, 400));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !root->property("menuOpen").toBool(); }));
  hover(menuButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return tip() == QLatin1String("Chat menu"); })) << "it came back";

  // Pressed before its tip showed: the tip does not show over the sheet.
  QTest::mouseMove(&window, QPoint(5, 400));
  ASSERT_TRUE(QTest::qWaitFor([&] { return tip().isEmpty(); }));
  hover(sheetButton);
  QTest::mouseClick(&window, Qt::LeftButton, {}, test::ViewScene::centreOf(sheetButton));
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("sheetOpen").toBool(); }));
  QQuickItem* clear = scene.find("clear");
  ASSERT_NE(clear, nullptr);
  QTest::qWait(700);
  EXPECT_EQ(tip(), QString());
  hover(clear);
  EXPECT_TRUE(QTest::qWaitFor([&] { return tip() == QLatin1String("Clear the choice"); }))
      << "a control in the sheet shows its tip";
}

}  // namespace
}  // namespace nolu
