// The program gives a closed chat's free heap back to the system once the
// user leaves it, not while it is open; the code highlighter's engine goes
// with it and comes back for the next chat, whose code is coloured.
#include "ProgramAgainstDevServer.h"
#include "markdown/views/ChatMarkdownView.h"
#include "markdown/views/CodeHighlighter.h"

namespace nolu::test {
namespace {

class HeapReleaseProgram : public ProgramAgainstDevServer {};

TEST_F(HeapReleaseProgram, LeavingAChatReleasesFreeHeapOnceAfterItsPageCloses) {
  dev::DevMessaging& m = *server->messaging();
  const QString bob = server->addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
  const QString team = m.createSession(QStringLiteral("group"), {server->startUserId(), bob}, QStringLiteral("Team"));
  ASSERT_FALSE(team.isEmpty());
  for (int i = 1; i <= 5; ++i)
    m.postMessage(team, bob, 1, QStringLiteral("| a | b |\n|---|---|\n| %1 | `code` |").arg(i));
  m.postMessage(team, bob, 1, QStringLiteral("```cpp\nint shown_first() { return 0; }\n```"));
  QQuickWindow* window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Team"), 30'000));
  EXPECT_FALSE(shell->heapRelease().pending());
  EXPECT_EQ(shell->heapRelease().releases(), 0);

  auto& highlighter = CodeHighlightService::shared();
  // The chat's code made the highlighter's engine.
  EXPECT_TRUE(QTest::qWaitFor([&] { return highlighter.engineLoaded(); }, 20'000));

  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, 10'000));
  EXPECT_TRUE(shell->heapRelease().pending());
  EXPECT_TRUE(QTest::qWaitFor([&] { return shell->heapRelease().releases() == 1; }, 10'000));
  EXPECT_FALSE(shell->heapRelease().pending());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !highlighter.engineLoaded(); }, 10'000));

  // Code the highlighter has not seen, in the chat opened again from Home.
  const auto teamTile = [&]() -> QQuickItem* {
    QList<QQuickItem*> tiles;
    collectVisible(window->contentItem(), QStringLiteral("conversationTile"), tiles);
    for (QQuickItem* t : tiles)
      if (t->property("title").toString() == QStringLiteral("Team")) return t;
    return nullptr;
  };
  ASSERT_NE(teamTile(), nullptr);
  const QString before = teamTile()->property("preview").toString();
  m.postMessage(team, bob, 1, QStringLiteral("```cpp\nint seen_after_release() { return 1; }\n```"));
  QQuickItem* tile = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        tile = teamTile();
        return tile && tile->property("preview").toString() != before;
      },
      20'000));
  ASSERT_TRUE(test::waitUntilAtRest(tile, 10'000));
  QTest::mouseClick(window, Qt::LeftButton, {}, tile->mapToScene({tile->width() / 2, tile->height() / 2}).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, 10'000));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        QList<QQuickItem*> bodies;
        collectVisible(window->contentItem(), QStringLiteral("chatMarkdownView"), bodies);
        for (QQuickItem* body : bodies) {
          auto* view = qobject_cast<ChatMarkdownView*>(body);
          if (view && view->plainText().contains(QStringLiteral("seen_after_release")))
            return view->codeBlockCount() == 1 && view->codeBlockHighlighted(0);
        }
        return false;
      },
      20'000));
}

}  // namespace
}  // namespace nolu::test
