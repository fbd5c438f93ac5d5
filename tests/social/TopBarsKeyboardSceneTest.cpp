// The top bars of the pages, the chat and the contacts by keyboard alone.
#include "conversations/view/ConversationViews.h"
#include "core/CommonViewsTestScene.h"
#include "support/KeyboardButtons.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickScene.h"
#include "support/SceneWaits.h"

#include <gtest/gtest.h>
#include <QQuickItem>

namespace nolu {
namespace {

// A bar's edge buttons, holding the keyboard on a narrow window with the bar
// at its top, show their whole ring clear of the window's edges: 4 px from
// the side, 2 px from the top (a 40 px button in a 44 px bar).
TEST(TopBarsKeyboardScene, TheEdgeButtonsRingsStayClearOfTheWindowsEdges) {
  // The bars of the contacts' pages come from the conversation list's module:
  // it loads with its library, as in the program.
  ASSERT_NE(ConversationViews::staticMetaObject.className(), nullptr);
  struct Case {
    const char* name;
    const char* module;
    QByteArray bar;
    const char* button;
  } cases[] = {
      {"pushed page's back", "Nolu.Conversations", "PageTopBar { title: \"Favourites\" }", "pageBackButton"},
      {"pushed page's action", "Nolu.Conversations",
       "PageTopBar { title: \"Favourites\"\n"
       "    TitleBarButton { objectName: \"action\"; iconAsset: \"assets/icons/refresh.svg\"; label: \"Refresh\" } }",
       "action"},
      {"overlay page's back", "Nolu.Social", "SocialPageBar { title: \"Group\" }", "socialPageBack"},
      {"profile's back", "Nolu.Social", "AccountInfoPage { anchors.fill: parent }", "pageBackButton"},
      {"chat's back", "Nolu.Chat", "ChatHeader { width: parent.width }", "chatBackButton"},
      {"chat's menu", "Nolu.Chat", "ChatHeader { width: parent.width; menuActions: ({}) }", "chatMenuButton"},
      {"contacts' add", "Nolu.Social", "ContactsPage { anchors.fill: parent }", "contactsAddFriendButton"},
      {"profile's more", "Nolu.Social", "AccountInfoPage { anchors.fill: parent }", "accountInfoMore"},
  };
  const QSize size(700, 400);
  int shot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::QmlWarningCapture warnings;
    test::ViewScene scene("import " + QByteArray(c.module) + "\nItem {\n" + c.bar + "\n}", size);
    QQuickItem* bar = scene.root() ? scene.root()->childItems().value(0) : nullptr;
    ASSERT_NE(bar, nullptr);
    if (bar->width() == 0) bar->setWidth(size.width());
    QQuickItem* button = scene.find(QString::fromLatin1(c.button));
    ASSERT_NE(button, nullptr);
    button->setVisible(true);  // no navigator to go back to, no menu entries
    button->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::waitForFrame(&scene.window()));
    const QRectF drawn = test::shownFocusRingInScene(button);
    ASSERT_FALSE(drawn.isEmpty()) << "no ring shown";
    EXPECT_GE(drawn.left(), 4) << "the ring touches the window's left edge";
    EXPECT_LE(drawn.right(), size.width() - 4) << "the ring touches the window's right edge";
    EXPECT_GE(drawn.top(), 2) << "the ring touches the window's top edge";
    test::saveSceneShot(&scene.window(), QStringLiteral("top-bar-ring-%1-700").arg(++shot), 2);
    EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
  }
}

}  // namespace
}  // namespace nolu
