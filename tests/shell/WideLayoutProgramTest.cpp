// The desktop's wide layout in the program's own assembly against the
// development back end: from a thousand pixels the conversation list stands
// beside the open chat, a chat opened from the list takes the place of the
// one beside it, the list's column is resized by its edge and kept, and a
// narrower window shows one page at a time again.
#include "DevMessaging.h"
#include "DevServer.h"
#include "SceneWaits.h"
#include "core/home/HomeLayout.h"
#include "core/platform/PreferenceStore.h"
#include "shell/ProgramAgainstDevServer.h"
#include "support/QuickItems.h"
#include "support/QuickScene.h"

#include <gtest/gtest.h>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace nolu {
namespace {

constexpr int kWideWaitMs = 20'000;

class WideLayoutProgram : public test::ProgramAgainstDevServer {
 protected:
  QRectF sceneRect(QQuickItem* item) const { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }
  QQuickItem* tileTitled(const QString& title) const {
    QList<QQuickItem*> tiles;
    collectVisible(window->contentItem(), QStringLiteral("conversationTile"), tiles);
    for (QQuickItem* t : tiles)
      if (t->property("title").toString() == title) return t;
    return nullptr;
  }
  QQuickItem* waitShown(const char* name) {
    QQuickItem* item = nullptr;
    if (!QTest::qWaitFor([&] { return (item = findVisible(window, QString::fromLatin1(name))) != nullptr; },
                         kWideWaitMs))
      ADD_FAILURE() << name << " never showed";
    return item;
  }
  void resize(QSize size) {
    window->resize(size);
    ASSERT_TRUE(test::waitForFrames(window, 2));
  }
  QQuickWindow* window = nullptr;
};

TEST_F(WideLayoutProgram, TheListStandsBesideTheChatAndAChatOpenedFromItTakesItsPlace) {
  server->messaging()->seedSessions(server->startUserId(), 4, 8);
  window = showProgram({1920, 1080});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Group 4"), kWideWaitMs));
  QQuickItem* chat = waitShown("chatPage");
  ASSERT_NE(chat, nullptr);
  ASSERT_TRUE(test::waitUntilAtRest(chat, kWideWaitMs));
  test::saveSceneShot(window, QStringLiteral("wide_home_chat_1920"), 3);
  QQuickItem* other = tileTitled(QStringLiteral("Peer 3"));
  ASSERT_NE(other, nullptr) << "the list went when the chat opened";
  const QRectF list = sceneRect(other);
  const QRectF page = sceneRect(chat);
  EXPECT_LE(list.right(), page.left()) << "the list and the chat overlap";
  EXPECT_EQ(page.right(), 1920);
  EXPECT_GE(page.width(), 1000);
  test::saveSceneShot(window, QStringLiteral("wide_home_chat_1920"), 3);

  // Another chat from the list: in place of the first, not over it.
  QTest::mouseClick(window, Qt::LeftButton, {}, list.center().toPoint());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* shown = findVisible(window, QStringLiteral("chatPage"));
        return shown && shown != chat && shell->navigator().depth() == 2;
      },
      kWideWaitMs))
      << "depth " << shell->navigator().depth();

  // Narrower than a thousand pixels: one page at a time, the chat on top.
  resize({900, 800});
  chat = waitShown("chatPage");
  ASSERT_NE(chat, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sceneRect(chat).left() == 0 && chat->width() == 900; }, kWideWaitMs))
      << sceneRect(chat).left() << " " << chat->width();
  QQuickItem* covered = tileTitled(QStringLiteral("Group 4"));
  EXPECT_TRUE(!covered || !covered->isEnabled()) << "the list under the chat takes input";
  resize({1280, 800});
  // Ctrl+F beside the open chat: the conversation search takes the keyboard.
  QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
  QQuickItem* search = waitShown("conversationSearchField");
  ASSERT_NE(search, nullptr);
  EXPECT_TRUE(search->hasActiveFocus());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* tile = tileTitled(QStringLiteral("Group 4"));
        return tile && tile->isEnabled();
      },
      kWideWaitMs));
  EXPECT_GE(sceneRect(chat).left(), sceneRect(tileTitled(QStringLiteral("Group 4"))).right());
  // Wide again after the narrow window: the chat ends at the window's edge,
  // not past it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return sceneRect(chat).right() == 1280; }, kWideWaitMs))
      << sceneRect(chat).left() << " + " << chat->width();
}

// The column's edge: dragged by the pointer, stepped by the arrows while it
// holds the keyboard; the width is kept in the profile's preferences.
TEST_F(WideLayoutProgram, TheListsEdgeResizesTheColumnAndItsWidthIsKept) {
  server->messaging()->seedSessions(server->startUserId(), 2, 2);
  window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Peer 2"), kWideWaitMs));
  QQuickItem* edge = waitShown("homeListSplitter");
  ASSERT_NE(edge, nullptr);
  QQuickItem* chat = waitShown("chatPage");
  ASSERT_TRUE(test::waitUntilAtRest(chat, kWideWaitMs));
  const double before = sceneRect(chat).left();
  const QPoint grab = sceneRect(edge).center().toPoint();
  QTest::mousePress(window, Qt::LeftButton, {}, grab);
  QTest::mouseMove(window, grab + QPoint(60, 0));
  QTest::mouseMove(window, grab + QPoint(120, 0));
  QTest::mouseRelease(window, Qt::LeftButton, {}, grab + QPoint(120, 0));
  EXPECT_NEAR(sceneRect(chat).left(), before + 120, 1) << "the chat beside did not follow the edge";
  auto* prefs = Platform::app().get<PreferenceStore>();
  ASSERT_NE(prefs, nullptr);
  EXPECT_EQ(prefs->getString(HomeLayout::kKey).value_or(QString()).toDouble(), 380 + 120);

  edge->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Left);
  QTest::keyClick(window, Qt::Key_Left);
  EXPECT_NEAR(sceneRect(chat).left(), before + 120 - 2 * HomeLayout::kStep, 1);
  EXPECT_EQ(prefs->getString(HomeLayout::kKey).value_or(QString()).toDouble(), 380 + 120 - 2 * HomeLayout::kStep);
}

// A paragraph at 1920 px runs about 75 characters a line, not the page's
// width: in a bubble of prose alone, and beside a code block that widens its
// bubble (there the paragraph, a link here so that its lines can be
// measured, keeps the measure while the code runs wider).
TEST_F(WideLayoutProgram, AParagraphRunsAboutSeventyFiveCharactersALineOnAWideWindow) {
  const QString demo = server->messaging()->demoSessionId();
  QString agent;
  for (const QString& member : server->messaging()->membersOf(demo))
    if (member != server->startUserId()) agent = member;
  ASSERT_FALSE(agent.isEmpty());
  QString paragraph;
  for (int i = 0; i < 12; ++i)
    paragraph += QStringLiteral("Every sentence of this reply is plain prose that should wrap at a readable measure. ");
  paragraph = paragraph.trimmed();
  server->messaging()->postMessage(demo, agent, 2, paragraph);
  const QString code =
      QStringLiteral("const auto rows = ") + QStringLiteral("window.rowsBetween(first, last) + ").repeated(8);
  server->messaging()->postMessage(
      demo, agent, 2, QStringLiteral("[%1](https://example.com/)\n\n```cpp\n%2\n```").arg(paragraph.left(400), code));
  window = showProgram({1920, 1080});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Demo Agent"), kWideWaitMs));
  // The two bubbles, and the body of the one with the code.
  QQuickItem* prose = nullptr;
  QQuickItem* wide = nullptr;
  QQuickItem* view = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QList<QQuickItem*> bubbles;
        collectVisible(window->contentItem(), QStringLiteral("chatRowBubble"), bubbles);
        for (QQuickItem* b : bubbles)
          for (QQuickItem* item : b->findChildren<QQuickItem*>()) {
            if (item->metaObject()->indexOfMethod("codeBlockCount()") < 0) continue;
            int blocks = 0;
            QMetaObject::invokeMethod(item, "codeBlockCount", Q_RETURN_ARG(int, blocks));
            if (blocks > 0) {
              wide = b;
              view = item;
            } else if (item->property("plainText").toString() == paragraph) {
              prose = b;
            }
          }
        return prose && wide;
      },
      kWideWaitMs));
  ASSERT_TRUE(test::waitUntilAtRest(prose, kWideWaitMs));
  ASSERT_TRUE(test::waitUntilAtRest(wide, kWideWaitMs));
  test::saveSceneShot(window, QStringLiteral("wide_prose_1920"), 3);
  QFont font = QGuiApplication::font();
  font.setPixelSize(14);
  const QString line = paragraph.left(200);
  const double perCharacter = QFontMetricsF(font).horizontalAdvance(line) / line.size();

  // Prose alone: the bubble less its padding of 12 on each side.
  const double characters = (prose->width() - 24) / perCharacter;
  EXPECT_GE(characters, 60);
  EXPECT_LE(characters, 78) << "a line runs " << characters << " characters";

  // Beside the code block: the link's widest line.
  QRectF link;
  QRectF copy;
  ASSERT_TRUE(QMetaObject::invokeMethod(view, "linkRect", Q_RETURN_ARG(QRectF, link), Q_ARG(int, 0)));
  ASSERT_TRUE(QMetaObject::invokeMethod(view, "codeCopyButtonRect", Q_RETURN_ARG(QRectF, copy), Q_ARG(int, 0)));
  const double linkCharacters = link.width() / perCharacter;
  EXPECT_GE(linkCharacters, 60);
  EXPECT_LE(linkCharacters, 78) << "beside code a line runs " << linkCharacters << " characters";
  EXPECT_GT(copy.right(), link.right() + 200) << "the code block did not widen its bubble";
}

}  // namespace
}  // namespace nolu
