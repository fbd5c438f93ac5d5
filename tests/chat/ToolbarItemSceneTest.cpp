// The agent toolbar's controls as a keyboard and a screen reader meet them.
#include "core/CommonViewsTestScene.h"
#include "support/AccessibleTree.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QQuickItem>
#include <QTest>

namespace nolu {
namespace {

// An item that cannot act (Stop while nothing runs) is read as disabled and
// is no Tab stop; one holding the keyboard as it becomes inactive keeps it,
// and acts again once active.
TEST(ToolbarItemScene, AnInactiveItemIsReadAsDisabledAndIsNoTabStop) {
  test::enableAccessibility();
  test::ViewScene scene(R"(
import Nolu.Chat
Row {
    AgentToolbarItemView { itemId: "model"; label: "Model"; accessibleName: "Model"; metrics: ({}) }
    AgentToolbarItemView { itemId: "stop"; label: "Stop"; accessibleName: "Stop"; inactive: true; metrics: ({}) }
})",
                        QSize(400, 80));
  QQuickItem* model = scene.find(QStringLiteral("chat_agent_toolbar_item_model"));
  QQuickItem* stop = scene.find(QStringLiteral("chat_agent_toolbar_item_stop"));
  ASSERT_NE(model, nullptr);
  ASSERT_NE(stop, nullptr);
  const auto disabled = [](QQuickItem* item) { return QAccessible::queryAccessibleInterface(item)->state().disabled; };
  EXPECT_TRUE(disabled(stop));
  EXPECT_FALSE(disabled(model));
  model->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&scene.window(), Qt::Key_Tab);
  EXPECT_FALSE(stop->hasActiveFocus()) << "Tab reached the inactive item";

  stop->setProperty("inactive", false);
  EXPECT_FALSE(disabled(stop));
  stop->forceActiveFocus(Qt::TabFocusReason);
  stop->setProperty("inactive", true);
  EXPECT_TRUE(stop->hasActiveFocus()) << "the keyboard was dropped";
  model->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_TRUE(disabled(stop));

  // Its tip still shows on hover.
  stop->setProperty("tooltipText", QStringLiteral("Nothing is running"));
  const auto tipShown = [&] {
    for (QObject* child : stop->children())
      if (child->inherits("QQuickToolTipAttached")) return child->property("visible").toBool();
    return false;
  };
  EXPECT_FALSE(tipShown());
  const QPoint over = stop->mapToScene({stop->width() / 2, stop->height() / 2}).toPoint();
  QTest::mouseMove(&scene.window(), over - QPoint(2, 0));
  QTest::mouseMove(&scene.window(), over);
  EXPECT_TRUE(QTest::qWaitFor(tipShown, 3000)) << "no tip over the inactive item";
}

}  // namespace
}  // namespace nolu
