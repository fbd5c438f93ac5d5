// Short texts stop watching the viewport, so that a move of the message list
// does not walk every item of every row it holds.
#include "chat/view/ChatViewportWatch.h"

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <memory>

namespace nolu {
namespace {

TEST(ChatViewportWatch, ShortTextsAtAnyDepthStopWatchingAndLongTextsAndOtherItemsKeepOn) {
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(R"(
import QtQuick
Item {
  Text { objectName: "empty" }
  Text { objectName: "emptied"; text: "" }
  Column {
    Item { Text { objectName: "nested"; text: "" } }
  }
  Text { objectName: "status"; text: "Sent" }
  Text { objectName: "long"; text: "x".repeat(10001) }
})",
                    QUrl());
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
  ASSERT_NE(root, nullptr) << component.errorString().toStdString();
  auto watches = [&](const char* name) {
    auto* item = root->findChild<QQuickItem*>(QString::fromLatin1(name));
    EXPECT_NE(item, nullptr) << name;
    return item && item->flags().testFlag(QQuickItem::ItemObservesViewport);
  };
  // What makes it matter: a text whose text never changed still watches.
  ASSERT_TRUE(watches("empty"));
  ASSERT_TRUE(watches("emptied"));
  auto* other = root->findChild<QQuickItem*>(QStringLiteral("nested"))->parentItem();
  other->setFlag(QQuickItem::ItemObservesViewport, true);

  EXPECT_EQ(stopShortTextsWatchingViewport(root.get()), 3);
  struct Case {
    const char* name;
    bool watching;
  } cases[] = {{"empty", false}, {"emptied", false}, {"nested", false}, {"status", false}, {"long", true}};
  for (const Case& c : cases) EXPECT_EQ(watches(c.name), c.watching) << c.name;
  // Not a text: whoever set it wants it.
  EXPECT_TRUE(other->flags().testFlag(QQuickItem::ItemObservesViewport));
  EXPECT_EQ(stopShortTextsWatchingViewport(nullptr), 0);
}

}  // namespace
}  // namespace nolu
