// The program gives a closed chat's free heap back to the system once the
// user leaves it, not while it is open; the code highlighter's engine goes
// with it and comes back for the next chat, whose code is coloured. A left
// chat keeps none of its rows or pictures. Back at Home the store's page
// cache goes too, the renders and plain previews the chat made are let go,
// and the idle threads of the shared pool and of the render workers end,
// each pool's unless a task runs on it.
#include "ProgramAgainstDevServer.h"
#include "core/memory/RenderWorkers.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/preview/MarkdownPlainPreview.h"
#include "markdown/views/ChatMarkdownView.h"
#include "markdown/views/CodeHighlighter.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <memory>

namespace nolu::test {
namespace {

class HeapReleaseProgram : public ProgramAgainstDevServer {};

// Pool threads that ran `markPoolThread` and have ended since.
std::atomic<int> markedThreadsEnded{0};
struct ThreadEndMark {
  bool marked = false;
  ~ThreadEndMark() {
    if (marked) markedThreadsEnded.fetch_add(1);
  }
};
thread_local ThreadEndMark threadEndMark;

// Marks the thread of a task on `pool`; true once it ran.
bool markPoolThread(QThreadPool& pool) {
  std::atomic<bool> ran{false};
  pool.start([&ran] {
    threadEndMark.marked = true;
    ran = true;
  });
  return QTest::qWaitFor([&] { return ran.load(); }, 10'000);
}

TEST_F(HeapReleaseProgram, LeavingAChatReleasesFreeHeapOnceAfterItsPageCloses) {
  dev::DevMessaging& m = *server->messaging();
  const QString bob = server->addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
  const QString team = m.createSession(QStringLiteral("group"), {server->startUserId(), bob}, QStringLiteral("Team"));
  ASSERT_FALSE(team.isEmpty());
  for (int i = 1; i <= 5; ++i)
    m.postMessage(team, bob, 1, QStringLiteral("| a | b |\n|---|---|\n| %1 | `code` |").arg(i));
  m.postMessage(team, bob, 1, QStringLiteral("```cpp\nint shown_first() { return 0; }\n```"));
  // Idle pool threads would otherwise end on their own after 30 s.
  QThreadPool* const pools[] = {QThreadPool::globalInstance(), &renderWorkers()};
  const int expiry = pools[0]->expiryTimeout();
  for (QThreadPool* pool : pools) pool->setExpiryTimeout(-1);
  // The task held below takes one of the shared pool's threads. The release
  // runs on that pool, and so do the raster fills of the window's software
  // frames, which the UI thread waits for: with the pool sized to one CPU
  // (a process kept on one core) the frame after leaving the chat waited for
  // the held task, and no release came. The held task gets a thread of its own.
  const int sharedThreads = pools[0]->maxThreadCount();
  pools[0]->setMaxThreadCount(sharedThreads + 1);
  const auto restorePools = qScopeGuard([&pools, expiry, sharedThreads] {
    for (QThreadPool* pool : pools) pool->setExpiryTimeout(expiry);
    pools[0]->setMaxThreadCount(sharedThreads);
  });
  markedThreadsEnded = 0;
  QQuickWindow* window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Team"), 30'000));
  EXPECT_FALSE(shell->heapRelease().pending());
  EXPECT_EQ(shell->heapRelease().releases(), 0);
  // A task on each pool still running when the chat is left.
  auto gate = std::make_shared<QSemaphore>();
  auto tasksDone = std::make_shared<std::atomic<int>>(0);
  for (QThreadPool* pool : pools) {
    ASSERT_TRUE(markPoolThread(*pool));
    pool->start([gate, tasksDone] {
      gate->tryAcquire(1, 20'000);
      tasksDone->fetch_add(1);
    });
  }

  auto& highlighter = CodeHighlightService::shared();
  // The chat's code made the highlighter's engine.
  EXPECT_TRUE(QTest::qWaitFor([&] { return highlighter.engineLoaded(); }, 20'000));
  // The store's page cache, which the chat's reads filled.
  const auto storeCache = [&] {
    return QCoro::waitFor(db->withDatabase<qint64>([](SqliteDatabase& d) { return d.cacheBytes(); })).valueOr(-1);
  };
  const qint64 cachedInChat = storeCache();
  EXPECT_GT(cachedInChat, 0);
  // The rows' renders, and their spoken texts' previews beside the tiles'.
  EXPECT_TRUE(QTest::qWaitFor([] { return MarkdownRenderCache::app().size() > 0; }, 10'000));
  EXPECT_TRUE(QTest::qWaitFor([] { return markdownPlainPreviewEntries() > 2; }, 10'000));

  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, 10'000));
  EXPECT_TRUE(shell->heapRelease().pending());
  EXPECT_TRUE(QTest::qWaitFor([&] { return shell->heapRelease().releases() == 1; }, 10'000));
  EXPECT_FALSE(shell->heapRelease().pending());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !highlighter.engineLoaded(); }, 10'000));
  EXPECT_LT(storeCache(), cachedInChat / 2);  // given back at Home
  EXPECT_EQ(MarkdownRenderCache::app().size(), 0u);
  // At most the Home tile's title and preview, asked for again since.
  EXPECT_LE(markdownPlainPreviewEntries(), 2u);
  // The running tasks were not waited for and kept their pools' threads.
  EXPECT_EQ(tasksDone->load(), 0);
  EXPECT_EQ(markedThreadsEnded.load(), 0);
  gate->release(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tasksDone->load() == 2; }, 10'000));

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

  // Left with no task running: both pools' idle threads end at the release.
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, 10'000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shell->heapRelease().releases() == 2; }, 10'000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return markedThreadsEnded.load() == 2; }, 5'000));
}

// Items of `item`'s subtree whose type's name starts with `typePrefix`.
void collectItems(QQuickItem* item, const char* typePrefix, QList<QPointer<QQuickItem>>& out) {
  if (!item) return;
  if (QByteArray(item->metaObject()->className()).startsWith(typePrefix)) out << item;
  for (QQuickItem* child : item->childItems()) collectItems(child, typePrefix, out);
}

TEST_F(HeapReleaseProgram, ALeftChatKeepsNoneOfItsRowsOrPictures) {
  dev::DevMessaging& m = *server->messaging();
  const QString bob = server->addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
  const QString team = m.createSession(QStringLiteral("group"), {server->startUserId(), bob}, QStringLiteral("Team"));
  ASSERT_FALSE(team.isEmpty());
  for (int i = 1; i <= 12; ++i) {
    const QString media = m.mediaBaseUrl() + QStringLiteral("/_dev/media/demo.png?n=%1").arg(i);
    const Json picture{{"attachments", Json::array({Json{{"media_url", media.toStdString()},
                                                         {"attachment_type", "image"},
                                                         {"file_name", "picture.png"},
                                                         {"content_type", "image/png"}}})}};
    m.postMessage(team, bob, 1, QStringLiteral("Picture %1").arg(i), 1, picture);
    m.postMessage(team, bob, 1, QStringLiteral("| a | b |\n|---|---|\n| %1 | `code` |").arg(i));
  }
  QQuickWindow* window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Team"), 30'000));
  // The rows and their pictures while the chat shows them.
  QList<QPointer<QQuickItem>> rows, pictures;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        rows.clear();
        pictures.clear();
        collectItems(window->contentItem(), "ChatMessageRow", rows);
        QList<QQuickItem*> grids;
        collectVisible(window->contentItem(), QStringLiteral("chat_message_attachment_grid"), grids);
        for (QQuickItem* grid : grids) collectItems(grid, "nolu::MediaImageView", pictures);
        return rows.size() >= 3 && std::any_of(pictures.cbegin(), pictures.cend(), [](const QPointer<QQuickItem>& p) {
                 return p && p->property("status").toInt() == 2;  // MediaImageView.Ready
               });
      },
      30'000));

  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, 10'000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shell->heapRelease().releases() == 1; }, 10'000));
  const auto gone = [](const QList<QPointer<QQuickItem>>& items) {
    return std::none_of(items.cbegin(), items.cend(), [](const QPointer<QQuickItem>& i) { return !i.isNull(); });
  };
  EXPECT_TRUE(gone(rows)) << "rows of the left chat still alive";
  EXPECT_TRUE(gone(pictures)) << "pictures of the left chat still alive";
}

}  // namespace
}  // namespace nolu::test
