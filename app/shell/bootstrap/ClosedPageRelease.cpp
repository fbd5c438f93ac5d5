#include "shell/bootstrap/ClosedPageRelease.h"

#include "chat/body/HeldRenders.h"
#include "core/memory/FreeHeapRelease.h"
#include "core/memory/RenderWorkers.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/nav/RoutePage.h"
#include "im/store/LocalDb.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/preview/MarkdownPlainPreview.h"
#include "markdown/views/CodeHighlighter.h"

#include <QPointer>
#include <QQmlEngine>
#include <QThreadPool>

namespace nolu {

void addClosedPageRelease(const ClosedPageReleaseDeps& deps) {
  FreeHeapRelease& release = *deps.release;
  QPointer<RootRouteNavigator> navigator(deps.navigator);
  // Back at Home no chat reads the store: its cached pages go on the store's
  // thread (the next chat reads them from the file, in the system's cache).
  // First, so the worker has freed them by the time the heap is trimmed.
  release.addStep([navigator] {
    if (navigator && navigator->depth() <= 1) static_cast<void>(LocalDb::app().releaseCacheMemory());
  });
  // The closed page's items (and what they hold) go at the next collection;
  // one now lets the trim give their memory back. ~5-10 ms, once per burst
  // of closes, 1.5 s after the last.
  release.addStep([engine = deps.engine] {
    if (QQmlEngine* e = engine ? engine() : nullptr) e->collectGarbage();
  });
  // Back at Home no body shows a render: the memory's results go, and the
  // plain previews the chat's rows made for their spoken text. Both were
  // made during the chat among its blocks, and held its freed heap's pages
  // resident. A chat opened next reads its stored renders, as a first open
  // does; a preview is made again when a tile or row asks for it.
  release.addStep([navigator] {
    if (!navigator || navigator->depth() > 1) return;
    MarkdownRenderCache::app().clear();
    releaseMarkdownPlainPreviews();
  });
  // A closed chat's texts, kept as keys of renders its bodies held.
  release.addStep([] { dropExpiredHeldRenders(); });
  // Back at Home no code is shown: the highlighter's engine goes, and comes
  // back when a chat page opens (its load overlaps the page's own).
  release.addStep([navigator] {
    if (navigator && navigator->depth() <= 1) CodeHighlightService::shared().releaseEngine();
  });
  // Back at Home the idle threads of the shared pool and of the render
  // workers end, as they would after their idle time: each keeps glibc's
  // cache of blocks it freed, spread over its heap's pages, so the trim could
  // not give those pages back (~0.5 MB after 20 rich chats, with their
  // stacks). While a task runs its pool's threads stay and nothing is waited
  // for; the next chat's first renders start threads.
  release.addStep([navigator] {
    if (!navigator || navigator->depth() > 1) return;
    static_cast<void>(QThreadPool::globalInstance()->waitForDone(0));
    static_cast<void>(renderWorkers().waitForDone(0));
  });
  // Its worker ends after dropping the engine, and the thread's end frees
  // what the worker's allocator cache kept: the trim waits for it (~1 MB of
  // that heap was otherwise left resident).
  release.addWaitBeforeRelease([] { CodeHighlightService::shared().awaitRelease(); });
  QObject::connect(navigator, &RootRouteNavigator::pushed, &release, [](RoutePage* page) {
    if (page && page->path() == QLatin1String("/chat")) CodeHighlightService::shared().warmUp();
  });
}

}  // namespace nolu
