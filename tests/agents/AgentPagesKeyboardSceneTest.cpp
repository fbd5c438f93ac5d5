// The agents tab's plain buttons by keyboard alone.
#include "core/CommonViewsTestScene.h"
#include "support/KeyboardButtons.h"
#include "support/QmlWarningCapture.h"

#include <gtest/gtest.h>

namespace nolu {
namespace {

// The empty tab's "Quick setup" runs on Return and Enter as on Space (the
// key went on to the tab), ringed while it holds the keyboard.
TEST(AgentsKeyboardScene, TheEmptyTabsQuickSetupRunsOnReturnAndEnter) {
  test::QmlWarningCapture warnings;
  test::ViewScene scene(R"(
import Nolu.Agents
Item {
    property int tabReturns: 0
    property int quickSetups: 0
    Keys.onReturnPressed: tabReturns++
    Keys.onEnterPressed: tabReturns++
    AgentsEmptyState {
        anchors.fill: parent
        controller: QtObject {
            function openQuickSetup() { quickSetups++ }
            function refresh() {}
        }
    }
})",
                        QSize(700, 600));
  QQuickItem* root = scene.root();
  ASSERT_NE(root, nullptr);
  QQuickItem* quick = scene.find(QStringLiteral("agent-quick-access-button"));
  ASSERT_NE(quick, nullptr);
  quick->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_TRUE(quick->property("visualFocus").toBool());
  QTest::keyClick(&scene.window(), Qt::Key_Return);
  QTest::keyClick(&scene.window(), Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClick(&scene.window(), Qt::Key_Space);
  EXPECT_EQ(root->property("quickSetups").toInt(), 3);
  EXPECT_EQ(root->property("tabReturns").toInt(), 0);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
