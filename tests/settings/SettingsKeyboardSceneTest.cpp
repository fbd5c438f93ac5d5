// The settings pages' plain buttons by keyboard alone.
#include "core/CommonViewsTestScene.h"
#include "support/KeyboardButtons.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickScene.h"
#include "support/SceneWaits.h"

#include <gtest/gtest.h>
#include <QQuickItem>
#include <QSet>
#include <functional>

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

// A settings page's back button, holding the keyboard on a narrow window,
// shows its whole ring clear of the window's edge, as the other top bars'
// buttons do.
TEST(SettingsKeyboardScene, TheBackButtonsRingStaysClearOfTheWindowsEdge) {
  test::QmlWarningCapture warnings;
  test::ViewScene scene(R"(
import Nolu.Settings
SettingsPageFrame { title: "About" }
)",
                        QSize(700, 400));
  QQuickItem* back = scene.find(QStringLiteral("settingsBackButton"));
  ASSERT_NE(back, nullptr);
  back->setVisible(true);  // no navigator here to go back to
  back->forceActiveFocus(Qt::TabFocusReason);
  ASSERT_TRUE(test::waitForFrame(&scene.window()));
  const QRectF drawn = test::shownFocusRingInScene(back);
  ASSERT_FALSE(drawn.isEmpty()) << "no ring shown";
  EXPECT_GE(drawn.left(), 4) << "the ring touches the window's left edge";
  EXPECT_GE(drawn.top(), 2) << "the ring touches the window's top edge";
  test::saveSceneShot(&scene.window(), QStringLiteral("settings-back-ring-700"), 2);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// At the dialog's narrowest the picker shows six rows of seven days inside
// its width, the week's seven names and both buttons within it, the month
// of the offered day, and pages no month before the first selectable one.
TEST(SettingsKeyboardScene, TheExpiryPickerLaysOutItsMonthInsideItselfAndPagesOnlyWithinTheRange) {
  test::QmlWarningCapture warnings;
  test::ViewScene scene(R"(
import Nolu.Settings
WebhookExpiryPicker {
    objectName: "picker"
    firstDate: new Date(2030, 0, 30, 12)
    lastDate: new Date(2040, 0, 30, 12)
    initialDate: new Date(2030, 1, 6, 12)
})",
                        QSize(360, 600));
  QQuickItem* picker = scene.root();
  ASSERT_NE(picker, nullptr);
  QMetaObject::invokeMethod(picker, "reset");
  ASSERT_TRUE(test::waitForFrame(&scene.window()));
  QQuickItem* grid = scene.find(QStringLiteral("expiryMonthGrid"));
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->property("month").toInt(), 1) << "the offered day's month";
  const QRectF inside(0, 0, picker->width(), picker->height());
  const auto within = [&](QQuickItem* item) {
    return inside.contains(item->mapRectToItem(picker, QRectF(0, 0, item->width(), item->height())));
  };
  QSet<int> columns, rows;
  int days = 0;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
      if (child->property("selectable").isValid() && child->property("picked").isValid()) {
        ++days;
        EXPECT_GT(child->width(), 20);
        EXPECT_TRUE(within(child));
        const QPointF at = child->mapToItem(grid, QPointF(0, 0));
        columns.insert(qRound(at.x()));
        rows.insert(qRound(at.y()));
      }
      walk(child);
    }
  };
  walk(grid);
  EXPECT_EQ(days, 42);
  EXPECT_EQ(columns.size(), 7);
  EXPECT_EQ(rows.size(), 6);
  for (const char* name : {"expiryDone", "expiryCancel", "expiryNextMonth", "expiryPreviousMonth"}) {
    QQuickItem* item = scene.find(QString::fromLatin1(name));
    ASSERT_NE(item, nullptr) << name;
    EXPECT_TRUE(within(item)) << name;
  }
  // January 2030 holds the first day: no paging before it.
  QQuickItem* back = scene.find(QStringLiteral("expiryPreviousMonth"));
  back->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&scene.window(), Qt::Key_Return);
  EXPECT_EQ(grid->property("month").toInt(), 0);
  QTest::keyClick(&scene.window(), Qt::Key_Return);
  EXPECT_EQ(grid->property("month").toInt(), 0);
  EXPECT_FALSE(back->isEnabled());
  EXPECT_EQ(grid->property("year").toInt(), 2030);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
