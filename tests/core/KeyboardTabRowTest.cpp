// A row of tabs as one Tab stop, with tabs that come and go (the rows of
// the home shell are walked in tests/shell).
#include "CommonViewsTestScene.h"

#include <gtest/gtest.h>
#include <QTest>

namespace nolu {
namespace {

TEST(KeyboardTabRowScene, TabsMadeLaterJoinTheRowAndTheStopFollowsTheOpenTab) {
  // The tabCount alias lets the test change the model from C++ while the row stays the same
  // object. Tab 1 starts open rather than tab 0, so a stop that simply fell on the first tab would
  // fail the checks.
  test::ViewScene scene(R"(
Item {
    property alias tabCount: tabs.model
    property alias open: row.current
    AppButton { objectName: "before"; text: "Before" }
    Row {
        y: 60
        KeyboardTabRow { id: row; objectName: "row"; tabs: tabs; current: 1 }
        Repeater {
            id: tabs
            model: 2
            delegate: Rectangle {
                required property int index
                objectName: "tab" + index
                width: 40; height: 30
                color: Theme.surface
            }
        }
    }
    AppButton { objectName: "after"; y: 120; text: "After" }
}
)",
                        QSize(400, 300));
  QQuickWindow& window = scene.window();
  // Key clicks need an active window to move active focus, so the test ends here if activation
  // times out.
  window.requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto tab = [&](int i) { return scene.find("tab" + QString::number(i)); };
  // Looks the tabs up by name on each call, because a new model remakes the delegates and a kept
  // pointer would dangle. The scan runs to index 5, one past the largest row here; -1 means no tab
  // has focus.
  auto focusedTab = [&] {
    for (int i = 0; i < 6; ++i)
      if (tab(i) && tab(i)->hasActiveFocus()) return i;
    return -1;
  };
  QQuickItem* before = scene.find("before");
  ASSERT_NE(before, nullptr);

  before->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&window, Qt::Key_Tab);
  EXPECT_EQ(focusedTab(), 1) << "Tab reaches the open tab";
  QTest::keyClick(&window, Qt::Key_Tab);
  EXPECT_TRUE(scene.find("after")->hasActiveFocus()) << "and leaves the row from it";

  scene.root()->setProperty("tabCount", 5);
  ASSERT_NE(tab(4), nullptr);
  before->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&window, Qt::Key_Tab);
  EXPECT_EQ(focusedTab(), 1) << "the remade tabs keep one stop";
  QTest::keyClick(&window, Qt::Key_End);
  EXPECT_EQ(focusedTab(), 4);
  QTest::keyClick(&window, Qt::Key_Right);
  EXPECT_EQ(focusedTab(), 4) << "the keyboard stays at the end of the row";
  QTest::keyClick(&window, Qt::Key_Left);
  EXPECT_EQ(focusedTab(), 3);
  QTest::keyClick(&window, Qt::Key_Down);
  EXPECT_EQ(focusedTab(), 3) << "a horizontal row leaves Up and Down alone";
  QTest::keyClick(&window, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(focusedTab(), 3) << "Ctrl+Home is not the row's";

  // Once the keyboard left the row, Shift+Tab comes back to the open tab,
  // also to one opened meanwhile.
  QTest::keyClick(&window, Qt::Key_Tab);
  QTest::keyClick(&window, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focusedTab(), 1);
  // Focus is still on tab 1 when tab 2 opens, so Tab first leaves the row from there and Shift+Tab
  // then has to land on 2.
  scene.root()->setProperty("open", 2);
  QTest::keyClick(&window, Qt::Key_Tab);
  QTest::keyClick(&window, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focusedTab(), 2);
  // A sum of 1 over the five tabs means the other four are off the Tab chain.
  int onChain = 0;
  for (int i = 0; i < 5; ++i) onChain += tab(i)->activeFocusOnTab() ? 1 : 0;
  EXPECT_EQ(onChain, 1);
}

}  // namespace
}  // namespace nolu
