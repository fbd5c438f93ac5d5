// The settings pages' plain buttons by keyboard alone.
#include "core/CommonViewsTestScene.h"
#include "support/KeyboardButtons.h"
#include "support/QmlWarningCapture.h"

#include <gtest/gtest.h>

namespace nolu {
namespace {

// The webhook expiry's month buttons turn the month on Return and Enter as
// on Space, ringed while they hold the keyboard; the key no longer goes on
// to the dialog around the picker, whose Return creates the webhook.
TEST(SettingsKeyboardScene, TheExpiryMonthButtonsTurnTheMonthOnReturnAndNotTheDialog) {
  test::QmlWarningCapture warnings;
  test::ViewScene scene(R"(
import Nolu.Settings
Item {
    property int dialogReturns: 0
    Keys.onReturnPressed: dialogReturns++
    Keys.onEnterPressed: dialogReturns++
    WebhookExpiryPicker {
        objectName: "picker"
        width: 360
        firstDate: new Date(2030, 0, 1)
        lastDate: new Date(2040, 0, 1)
        initialDate: new Date(2031, 5, 7)
    }
})",
                        QSize(500, 500));
  QQuickItem* root = scene.root();
  ASSERT_NE(root, nullptr);
  QQuickItem* grid = scene.find(QStringLiteral("expiryMonthGrid"));
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->property("month").toInt(), 5);
  struct Case {
    const char* button;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int month;
  } cases[] = {{"expiryNextMonth", Qt::Key_Return, Qt::NoModifier, 6},
               {"expiryNextMonth", Qt::Key_Enter, Qt::KeypadModifier, 7},
               {"expiryPreviousMonth", Qt::Key_Return, Qt::NoModifier, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    QQuickItem* button = scene.find(QString::fromLatin1(c.button));
    ASSERT_NE(button, nullptr);
    button->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(test::focusRingShown(button));
    QTest::keyClick(&scene.window(), c.key, c.modifiers);
    EXPECT_EQ(grid->property("month").toInt(), c.month);
  }
  EXPECT_EQ(root->property("dialogReturns").toInt(), 0);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
