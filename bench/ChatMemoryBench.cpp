// Resident memory of opening and closing chats where a user does: the
// program's own assembly signed in against the development back end, which
// holds 20 conversations of 1,000 rich messages each (tables, code,
// formulas, diagrams of every kind, pictures as attachments and in the
// text, plain lines and lists between them). Each conversation is opened by
// a click on its tile, scrolled up through its rich rows a frame a step
// (the chat pages older messages in as it goes) and left again; then all 20
// once more, to tell memory that grows with every chat (a leak) from a
// cache that fills once and stays. Resident memory (VmRSS) is printed at
// the empty Home route (as first shown and settled), after the first chat,
// with the 20th chat open and back at Home after each round (then again with
// the Messages list scrolled back to its top, where the empty home showed
// it: what is left is the chats' share); at each point also after
// malloc_trim, which gives free heap back to the system and so tells freed
// memory from memory still held, the heap in use (all arenas) and resident
// memory by kind of mapping. Target: back at Home after the chats are
// closed, within 10 MB of the empty Home. A chat is left by its key (Escape), as a user leaves it:
// the page's rows are then given to deleteLater inside an event, as in the
// program; a pop called outside any event left them alive until the next
// open, and the figures with them.
// The development back end runs in a process of its own, so that its memory
// (the seeded messages, the replies it builds, its socket buffers) is not
// counted as the program's; NOLU_BENCH_MEMORY_BACK_END=thread runs it on a
// thread of the bench's process instead, as the other program benches do.
// The application font is set up as the program's: the UI font registered
// and named after the system family, so that text the system family lacks
// (the "万" of a chart's values) is drawn from it, not from a system
// fallback face (a bold Chinese one for a bar's tip, 1.5 MB of file pages
// and more held by the font cache); NOLU_BENCH_MEMORY_UI_FONT=0 leaves the
// system family alone (the bench before it had the program's fonts).
// NOLU_BENCH_MEMORY_STEPS sets the scroll steps per chat (default 60);
// NOLU_BENCH_MEMORY_RELEASE=0 runs the program without giving free heap back
// after a page closes (the baseline of that measure). For finding where the
// memory goes: NOLU_BENCH_MEMORY_QUIT_AT (below), NOLU_BENCH_MEMORY_SMAPS=<dir>
// (a copy of /proc/self/smaps at each point), NOLU_BENCH_MEMORY_MALLOC_INFO=<dir>
// (the allocator's arenas at each point), NOLU_BENCH_MEMORY_GC=1 (a
// JavaScript collection after each close), NOLU_BENCH_MEMORY_TRACE=1
// (whether each left chat's list and controller are gone, and at each point
// how many left lists live, how many pictures the window's items hold and
// which live picture items are outside the window, with their owners),
// NOLU_BENCH_MEMORY_PINNED=1 (at each point, how much free space the main
// heap's partly used pages hold: resident, since a page with one live block
// cannot be given back; =<dir> also writes, per kind of live block (a
// class by its vtable, string and array data, blocks by size), the free
// space on the pages its blocks keep, to <dir>/<point>.pinned).
#include "BenchEventLoop.h"
#include "BenchStats.h"
#include "DevDemoDiagramKinds.h"
#include "DevMessaging.h"
#include "SignedInProgram.h"
#include "chat/ChatCtrl.h"
#include "chat/ChatScrollSurface.h"
#include "im/window/PackedMessages.h"
#include "markdown/views/CodeHighlighter.h"
#include "shell/entry/FontPreload.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSet>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace nolu;

namespace chat_memory_bench {

constexpr int kChats = 20;
constexpr int kMessages = 1000;
constexpr double kStepPx = 240;
// How long the empty home is left before it is measured as settled.
constexpr int kSettleMs = 3000;

int scrollSteps() {
  const int steps = qEnvironmentVariableIntValue("NOLU_BENCH_MEMORY_STEPS");
  return steps > 0 ? steps : 60;
}

// Resident memory in MB (VmRSS of /proc/self/status).
double residentMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024.0;
  return -1;
}

// The `i`th message of a conversation: one of ten kinds in turn.
QString richText(int i, const QString& media, const QStringList& diagrams) {
  switch (i % 10) {
    case 0:
      return QStringLiteral("message %1 with some ordinary chat text in it").arg(i);
    case 1:
      return QStringLiteral(
                 "## Step %1\n\n- **first** point\n- second point with `code`\n\nA [link](https://example.com).")
          .arg(i);
    case 2:
      return QStringLiteral(
                 "| name | value | note |\n|---|---:|---|\n| a | %1 | first |\n| b | %2 | second |\n"
                 "| c | %3 | third |\n")
          .arg(i)
          .arg(i * 2)
          .arg(i * 3);
    case 3:
      return QStringLiteral("```cpp\nint f%1(int x) {\n  // twice and one\n  return x * %1 + 1;\n}\n```").arg(i);
    case 4:
      return QStringLiteral(
                 "The integral evaluates to\n$$\n\\int_0^{%1} x^2 \\, dx = \\frac{%1^3}{3}\n$$\n"
                 "and inline $a_%1 + b^2$ too.")
          .arg(i);
    case 5:
      return QStringLiteral("```mermaid\n%1```").arg(diagrams[(i / 10) % diagrams.size()]);
    case 6:
      return QStringLiteral("Picture %1\n![image](<%2>)").arg(i).arg(media);
    case 7:
      return QStringLiteral("Noted %1: the plan holds, the next step is tomorrow.").arg(i);
    case 8:
      return QStringLiteral("1. read the log\n2. find the fault in `step %1`\n3. mend it\n\n> quoted reply").arg(i);
    default:
      return QStringLiteral("Here is the file.\n![image](<%1>)").arg(media);
  }
}

// A diagram message's source without its fence: the demo's sources end
// with a line break.
QStringList diagramSources() {
  QStringList out;
  for (QString text : dev::DevDemoDiagramKinds::messages()) {
    const qsizetype open = text.indexOf(QStringLiteral("```mermaid\n"));
    const qsizetype close = text.lastIndexOf(QStringLiteral("```"));
    if (open < 0 || close <= open) continue;
    out << text.mid(open + 11, close - open - 11);
  }
  if (out.isEmpty()) out << QStringLiteral("flowchart TD\n  A --> B\n");
  return out;
}

// 20 private conversations with a peer each, 1,000 messages apiece, the
// peer and the user taking turns; each picture a URL of its own (the same
// small PNG of the back end).
void seedRichChats(dev::DevServer& server) {
  dev::DevMessaging& m = *server.messaging();
  const QString self = server.startUserId();
  const QStringList diagrams = diagramSources();
  for (int c = 0; c < kChats; ++c) {
    const QString peer = QString::number(800000 + c);
    m.registerUser(peer, QStringLiteral("Rich peer %1").arg(c + 1));
    const QString session = m.createSession(QStringLiteral("private"), {self, peer});
    for (int i = 0; i < kMessages; ++i) {
      const QString media = server.baseUrl() + QStringLiteral("/_dev/media/demo.png?chat=%1&n=%2").arg(c).arg(i);
      Json extra;
      if (i % 10 == 6 || i % 10 == 9)
        extra = Json{{"attachments", Json::array({Json{{"media_url", media.toStdString()},
                                                       {"attachment_type", "image"},
                                                       {"file_name", "picture.png"},
                                                       {"content_type", "image/png"}}})}};
      const bool fromPeer = i % 2 == 1;
      m.postMessage(session, fromPeer ? peer : self, 1, richText(i, media, diagrams), 1, extra);
    }
  }
}

// The message lists of left chats, for NOLU_BENCH_MEMORY_TRACE at each point.
std::vector<QPointer<QQuickItem>>& leftLists() {
  static std::vector<QPointer<QQuickItem>> lists;
  return lists;
}

// Every live QObject, through QtCore's object hooks (NOLU_BENCH_MEMORY_TRACE):
// finds pictures held outside the window's item tree.
extern "C" Q_CORE_EXPORT quintptr qtHookData[];
QSet<QObject*>& liveObjects() {
  static QSet<QObject*> objects;
  return objects;
}
QMutex& liveObjectsLock() {
  static QMutex lock;
  return lock;
}
void traceObjects() {
  static quintptr previousAdd = qtHookData[3];
  static quintptr previousRemove = qtHookData[4];
  qtHookData[3] = reinterpret_cast<quintptr>(+[](QObject* o) {
    {
      const QMutexLocker locked(&liveObjectsLock());
      liveObjects().insert(o);
    }
    if (previousAdd) reinterpret_cast<void (*)(QObject*)>(previousAdd)(o);
  });
  qtHookData[4] = reinterpret_cast<quintptr>(+[](QObject* o) {
    {
      const QMutexLocker locked(&liveObjectsLock());
      liveObjects().remove(o);
    }
    if (previousRemove) reinterpret_cast<void (*)(QObject*)>(previousRemove)(o);
  });
}
void printHeldPictures(QQuickWindow* window) {
  int images = 0, outside = 0, ready = 0, factories = 0;
  QHash<QByteArray, int> kinds;
  QSet<QObject*> objects;
  {
    const QMutexLocker locked(&liveObjectsLock());
    objects = liveObjects();
  }
  for (QObject* o : objects) {
    const QMetaObject* mo = o->metaObject();
    if (o->inherits("QQuickTextureFactory")) ++factories;
    if (!o->inherits("QQuickImageBase")) continue;
    ++images;
    auto* item = static_cast<QQuickItem*>(o);
    if (item->window() != window) {
      ++outside;
      QObject* top = o;
      int depth = 0;
      QStringList chain;
      while (top->parent()) {
        top = top->parent(), ++depth;
        chain << QLatin1String(top->metaObject()->className()) + u':' + top->objectName() +
                     (QQmlEngine::objectOwnership(top) == QQmlEngine::JavaScriptOwnership ? QStringLiteral("(js)")
                                                                                          : QString());
      }
      QQuickItem* topItem = item;
      while (topItem->parentItem()) topItem = topItem->parentItem();
      const QQmlContext* context = qmlContext(o);
      const QQmlContext* topContext = qmlContext(topItem);
      kinds[QStringLiteral("outside: %1 in %2; top item %3 %4 of %5; top object %6 (depth %7) [%8]")
                .arg(QLatin1String(mo->className()), context ? context->baseUrl().fileName() : QStringLiteral("-"),
                     QLatin1String(topItem->metaObject()->className()), topItem->objectName(),
                     topContext ? topContext->baseUrl().fileName() : QStringLiteral("-"),
                     QLatin1String(top->metaObject()->className()))
                .arg(depth)
                .arg(chain.join(QStringLiteral(" < ")))
                .toUtf8()]++;
    }
    if (o->property("status").toInt() == 1) ++ready;
    kinds[mo->className()]++;
  }
  QStringList k;
  for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
    k << QStringLiteral("%1 %2").arg(QLatin1String(it.key())).arg(it.value());
  std::printf(
      "chat-memory live picture items %d (%d outside the window, %d ready; %s), texture factories %d, objects %lld\n",
      images, outside, ready, qPrintable(k.join(QStringLiteral(", "))), factories, qint64(objects.size()));
}

int imagesUnder(QQuickItem* item) {
  int n = item->inherits("QQuickImage") ? 1 : 0;
  for (QQuickItem* child : item->childItems()) n += imagesUnder(child);
  return n;
}

class MemoryRun {
 public:
  explicit MemoryRun(bench::SignedInProgram& program) : program_(program) {
    QObject::connect(program_.window(), &QQuickWindow::frameSwapped, program_.window(), [this] { ++frames_; });
  }

  // Leaves the open page as a user does, by its key: the pop runs inside
  // the key's delivery, as in the program.
  void leavePage() { QTest::keyClick(program_.window(), Qt::Key_Escape); }

  // One presented frame. A run under a profiler draws a frame in seconds,
  // so the wait is for the frame itself, not for a fixed time.
  void frame() {
    const int before = frames_;
    program_.window()->update();
    if (!bench::spinUntil([&] { return frames_ > before; }, bench::SignedInProgram::kWaitMs)) ++missedFrames_;
  }

  // The tile of a rich conversation not opened yet this round, wholly in
  // view and uncovered at its centre; the Messages list is scrolled down
  // until one shows (null once the list's end shows none).
  QQuickItem* nextTile() {
    int atEnd = 0;
    for (int tries = 0; tries < 200; ++tries) {
      QQuickItem* flick = nullptr;
      // How far up the view must go to show a wanted tile above it (a
      // re-sort after a chat was left can move tiles not opened yet there).
      qreal upBy = 0;
      bool wantedBelow = false;
      for (QQuickItem* tile : program_.tiles()) {
        if (!tile->property("title").toString().startsWith(QStringLiteral("Rich peer")) ||
            opened_.contains(tile->property("sessionId").toString()))
          continue;
        for (QQuickItem* p = tile->parentItem(); p && !flick; p = p->parentItem())
          if (p->inherits("QQuickFlickable")) flick = p;
        if (!flick) return tile;
        const QRectF view = flick->mapRectToScene(QRectF(0, 0, flick->width(), flick->height()));
        const QRectF at = tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()));
        if (view.contains(at) && covers(tile, at.center())) return tile;
        if (at.top() < view.top())
          upBy = std::max(upBy, view.top() - at.top());
        else
          wantedBelow = true;
      }
      if (flick && upBy > 0 && !wantedBelow) {
        flick->setProperty("contentY", std::max(flick->property("originY").toDouble(),
                                                flick->property("contentY").toDouble() - upBy - flick->height() / 4));
        for (int i = 0; i < 3; ++i) frame();
        continue;
      }
      if (!flick) {
        // No such tile made by the list yet: it is further down.
        const QList<QQuickItem*> tiles = program_.tiles();
        for (QQuickItem* p = tiles.isEmpty() ? nullptr : tiles.constLast()->parentItem(); p && !flick;
             p = p->parentItem())
          if (p->inherits("QQuickFlickable")) flick = p;
      }
      if (!flick) return nullptr;
      if (flick->property("atYEnd").toBool()) {
        // The list's height is an estimate until its rows are laid out (under
        // load a few frames late): at its end, give the rows frames to settle.
        if (++atEnd > 20) return nullptr;
        for (int i = 0; i < 3; ++i) frame();
        continue;
      }
      // A quarter of the view at a time: a tile found below the view's middle
      // is then wholly shown at a later try.
      flick->setProperty("contentY", flick->property("contentY").toDouble() + flick->height() / 4);
      flick->setProperty("contentY", std::min(flick->property("contentY").toDouble(),
                                              flick->property("originY").toDouble() +
                                                  flick->property("contentHeight").toDouble() - flick->height()));
      for (int i = 0; i < 3; ++i) frame();
    }
    return nullptr;
  }

  // What the Messages list shows, when no tile to open was found.
  void describeList() {
    const QList<QQuickItem*> tiles = program_.tiles();
    QQuickItem* flick = nullptr;
    for (QQuickItem* p = tiles.isEmpty() ? nullptr : tiles.constFirst()->parentItem(); p && !flick; p = p->parentItem())
      if (p->inherits("QQuickFlickable")) flick = p;
    std::printf("chat-memory: route %s, %lld tiles shown, %d opened, %d frames not presented in time\n",
                qPrintable(program_.route()), qint64(tiles.size()), int(opened_.size()), missedFrames_);
    if (flick)
      std::printf("chat-memory: list contentY %.0f originY %.0f contentHeight %.0f height %.0f atYEnd %d count %d\n",
                  flick->property("contentY").toDouble(), flick->property("originY").toDouble(),
                  flick->property("contentHeight").toDouble(), flick->height(), flick->property("atYEnd").toBool(),
                  flick->property("count").toInt());
    const QRectF view = flick ? flick->mapRectToScene(QRectF(0, 0, flick->width(), flick->height())) : QRectF();
    for (QQuickItem* tile : tiles) {
      const QRectF at = tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()));
      std::printf("chat-memory: tile \"%s\" at %.0f,%.0f %.0fx%.0f%s%s%s\n",
                  qPrintable(tile->property("title").toString()), at.x(), at.y(), at.width(), at.height(),
                  opened_.contains(tile->property("sessionId").toString()) ? ", opened" : "",
                  view.contains(at) ? ", in view" : "", covers(tile, at.center()) ? ", uncovered" : ", covered");
    }
  }

  // Whether a click at `scenePos` lands on `tile` (nothing drawn over it).
  bool covers(QQuickItem* tile, QPointF scenePos) const {
    QQuickItem* hit = topmostAt(program_.window()->contentItem(), scenePos);
    for (QQuickItem* i = hit; i; i = i->parentItem())
      if (i == tile) return true;
    return false;
  }
  static QQuickItem* topmostAt(QQuickItem* item, QPointF scenePos) {
    if (!item->isVisible() || !item->isEnabled()) return nullptr;
    const QPointF local = item->mapFromScene(scenePos);
    if (item->clip() && !item->contains(local)) return nullptr;
    QList<QQuickItem*> children = item->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend(); ++it)
      if (QQuickItem* hit = topmostAt(*it, scenePos)) return hit;
    return item->contains(local) && takesClicks(item) ? item : nullptr;
  }
  // An item a click goes to: it takes mouse buttons or has a handler of
  // presses (a hover handler takes none).
  static bool takesClicks(QQuickItem* item) {
    // The popups' layer takes clicks only through the popups it holds.
    if (item->inherits("QQuickOverlay")) return false;
    if (item->acceptedMouseButtons() & Qt::LeftButton) return true;
    for (QObject* child : item->children())
      if (child->inherits("QQuickPointerHandler") && !child->inherits("QQuickHoverHandler") &&
          child->property("enabled").toBool())
        return true;
    return false;
  }

  // The tile shows where it will stay: the same place over three presented
  // frames, with nothing above it scrolling or sliding.
  bool atRest(QQuickItem* tile) {
    const QPointer<QQuickItem> item(tile);
    QRectF last;
    int still = 0;
    for (int i = 0; i < 600 && still < 3; ++i) {
      frame();
      if (!item) return false;
      bool moving = false;
      for (QQuickItem* up = item->parentItem(); up; up = up->parentItem())
        moving = moving || up->property("moving").toBool() || up->property("displacement").toDouble() != 0;
      const QRectF now = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
      still = !moving && now == last ? still + 1 : 0;
      last = now;
    }
    return still >= 3;
  }

  // The Messages list back at its top, for a new round.
  void newRound() {
    opened_.clear();
    const QList<QQuickItem*> tiles = program_.tiles();
    for (QQuickItem* p = tiles.isEmpty() ? nullptr : tiles.constFirst()->parentItem(); p; p = p->parentItem()) {
      if (!p->inherits("QQuickFlickable")) continue;
      p->setProperty("contentY", p->property("originY"));
      break;
    }
    for (int i = 0; i < 3; ++i) frame();
  }

  // Clicks the tile of a rich conversation not opened yet this round,
  // scrolls the chat up through its rows and goes back to Home. `leave`
  // false keeps the chat open. False when the chat did not open.
  bool openScrollAndLeave(bool leave) {
    program_.settle();
    const QPointer<QQuickItem> tile = nextTile();
    if (!tile) {
      describeList();
      return fail("no tile of a conversation not opened yet came into view");
    }
    if (!atRest(tile)) return fail("its tile did not come to rest");
    const QString title = tile->property("title").toString();
    const QString session = tile->property("sessionId").toString();
    const QPointF at = tile->mapToScene({tile->width() / 2, tile->height() / 2});
    if (!covers(tile, at)) return fail("its tile is covered where it is clicked");
    opened_.insert(session);
    QTest::mouseClick(program_.window(), Qt::LeftButton, {}, at.toPoint());
    ChatCtrl* chat = nullptr;
    if (!bench::spinUntil(
            [&] {
              if (program_.route() != QStringLiteral("/chat")) return false;
              chat = qobject_cast<ChatCtrl*>(program_.shell().navigator().top()->object(QStringLiteral("chatCtrl")));
              return chat && !chat->windowMessages().empty() && chat->scrollSurface();
            },
            bench::SignedInProgram::kWaitMs)) {
      std::printf("chat-memory: clicked \"%s\" at %.0f,%.0f; route now %s, tile %s\n", qPrintable(title), at.x(),
                  at.y(), qPrintable(program_.route()), tile ? "alive" : "gone");
      return fail(program_.route() == QStringLiteral("/chat") ? "the chat's messages did not show"
                                                              : "the click on its tile opened no chat");
    }
    if (chat->sessionId() != session) return fail("the click opened another chat than its tile's");
    program_.settle();
    const QList<QQuickItem*> lists = program_.visible(QStringLiteral("chatMessageList"));
    QQuickItem* listItem = lists.isEmpty() ? nullptr : lists.constFirst();
    for (int step = 0; step < scrollSteps(); ++step) {
      ChatScrollSurface* surface = chat->scrollSurface();
      if (!surface) break;
      // A wheel event tells the chat's viewport rules that the user scrolls
      // (so it stops following the end); the step itself is an exact jump.
      if (listItem) {
        const QPointF at(listItem->width() / 2, listItem->height() / 2);
        QWheelEvent wheel(at, listItem->mapToGlobal(at), QPoint(), QPoint(0, 0), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(listItem, &wheel);
      }
      surface->jumpTo(std::max(0.0, surface->offset() - kStepPx));
      frame();
    }
    program_.settle();
    const auto& rows = chat->windowMessages();
    std::printf("chat-memory chat %d: scrolled %d steps to offset %.0f, window of %zu messages from %s\n",
                int(opened_.size()), scrollSteps(), chat->scrollSurface() ? chat->scrollSurface()->offset() : -1,
                rows.size(), rows.empty() ? "-" : qPrintable(rows.front().content.left(24).replace(u'\n', u' ')));
    if (!leave) return true;
    const QPointer<QQuickItem> leftList(listItem);
    const QPointer<ChatCtrl> leftChat(chat);
    leavePage();
    const bool home =
        bench::spinUntil([&] { return program_.route() == QStringLiteral("/home"); }, bench::SignedInProgram::kWaitMs);
    if (!home) return fail("the chat did not close");
    program_.settle();
    leftLists().push_back(leftList);
    if (qEnvironmentVariableIsSet("NOLU_BENCH_MEMORY_GC")) {
      program_.engine().collectGarbage();
      program_.settle();
    }
    if (qEnvironmentVariableIsSet("NOLU_BENCH_MEMORY_TRACE")) {
      int alive = 0;
      for (const auto& l : leftLists()) alive += l ? 1 : 0;
      std::printf("chat-memory left chat: list %s, controller %s; lists of left chats alive %d of %zu\n",
                  leftList ? "alive" : "gone", leftChat ? "alive" : "gone", alive, leftLists().size());
    }
    return home;
  }

 private:
  static bool fail(const char* why) {
    std::printf("chat-memory: a chat did not open or close: %s\n", why);
    return false;
  }

  bench::SignedInProgram& program_;
  int frames_ = 0;
  int missedFrames_ = 0;
  QSet<QString> opened_;
};

// Resident memory by the kind of mapping that holds it (/proc/self/smaps),
// in MB: what grows between two points. Thread heaps are told by glibc's
// 64 MB alignment, thread stacks by the guard page just below them; the
// script engine names its own mappings.
enum ResidentKind {
  kMainHeap,
  kThreadHeaps,
  kThreadStacks,
  kScriptHeap,
  kScriptStackAndCode,
  kOtherAnonymous,
  kLibraryFiles,
  kFontFiles,
  kOtherFiles,
  kResidentKinds
};
constexpr const char* kResidentKindNames[kResidentKinds] = {
    "main heap",       "thread heaps",  "thread stacks", "script heap", "script stack and code",
    "other anonymous", "library files", "font files",    "other files"};
struct ResidentByKind {
  double mb[kResidentKinds] = {};
  bool read = false;
};
ResidentByKind residentByKind() {
  ResidentByKind out;
  QFile smaps(QStringLiteral("/proc/self/smaps"));
  if (!smaps.open(QIODevice::ReadOnly)) return out;
  const QByteArray all = smaps.readAll();
  out.read = true;
  struct Mapping {
    quint64 lo = 0, hi = 0;
    bool guard = false;
    QByteArray path;
  };
  Mapping previous, current;
  int kind = -1;
  for (const QByteArray& line : all.split('\n')) {
    if (line.isEmpty()) continue;
    const int space = line.indexOf(' ');
    const int dash = line.indexOf('-');
    if (dash > 0 && dash < space && line.at(space - 1) != ':') {
      previous = current;
      current = {};
      current.lo = line.left(dash).toULongLong(nullptr, 16);
      current.hi = line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
      const QList<QByteArray> fields = line.simplified().split(' ');
      current.guard = fields.size() > 1 && fields[1] == "---p";
      current.path = fields.size() > 5 ? fields.mid(5).join(' ') : QByteArray();
      const QByteArray& path = current.path;
      const QByteArray lower = path.toLower();
      if (path == "[heap]")
        kind = kMainHeap;
      else if (path == "[stack]")
        kind = kThreadStacks;
      else if (path.contains("memfd:JSGCHeap"))
        kind = kScriptHeap;
      else if (path.contains("QtQml"))
        kind = kScriptStackAndCode;
      else if (lower.endsWith(".ttf") || lower.endsWith(".otf") || lower.endsWith(".ttc") || lower.endsWith(".pfb"))
        kind = kFontFiles;
      else if (path.contains(".so"))
        kind = kLibraryFiles;
      else if (path.startsWith('/'))
        kind = kOtherFiles;
      else if (!path.isEmpty())
        kind = kOtherAnonymous;  // [vdso], [vvar]
      else if (current.lo % (quint64(64) << 20) == 0)
        kind = kThreadHeaps;
      else if (previous.guard && previous.path.isEmpty() && previous.hi == current.lo &&
               previous.hi - previous.lo <= 65536)
        kind = kThreadStacks;
      else
        kind = kOtherAnonymous;
      continue;
    }
    if (kind >= 0 && line.startsWith("Rss:"))
      out.mb[kind] += line.mid(4).trimmed().split(' ').first().toLongLong() / 1024.0;
  }
  return out;
}
void printResidentByKind(const char* point, const ResidentByKind& now, const ResidentByKind& home) {
  if (!now.read) return;
  QStringList parts;
  for (int k = 0; k < kResidentKinds; ++k)
    parts << QStringLiteral("%1 %2 (%3)")
                 .arg(QLatin1String(kResidentKindNames[k]))
                 .arg(now.mb[k], 0, 'f', 1)
                 .arg(now.mb[k] - home.mb[k], 0, 'f', 1);
  std::printf("chat-memory resident by kind at %-8s MB (over home): %s\n", point, qPrintable(parts.join(u", ")));
}

// Resident memory now and after malloc_trim, in MB.
struct Point {
  double rss = -1;
  double trimmed = -1;
  double trimMs = 0;         // how long malloc_trim took
  double liveMb = 0;         // heap in use (all arenas)
  double stepMs = 0;         // the longest UI-thread step of the last release
  bool highlighter = false;  // the code highlighter's engine held
  double backEndMb = -1;     // the back end's process (not counted above)
  ResidentByKind kinds;      // read just after `rss`
};

// Main-heap pages held resident by a few live blocks among free space, and
// what those live blocks are (NOLU_BENCH_MEMORY_PINNED). It walks glibc's
// chunks of the main heap in place: a diagnostic read while the program is
// settled (other threads rarely touch the main heap then), never a figure.
struct PinnedKind {
  qint64 count = 0, bytes = 0;
  double pinnedFree = 0;  // free bytes on the pages these blocks keep
};
void printPinnedBlocks(const char* point) {
  quintptr lo = 0, hi = 0;
  {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return;
    for (const QByteArray& line : maps.readAll().split('\n'))
      if (line.endsWith("[heap]")) {
        const QByteArray range = line.split(' ').first();
        lo = range.split('-')[0].toULongLong(nullptr, 16);
        hi = range.split('-')[1].toULongLong(nullptr, 16);
      }
  }
  if (!lo) return;
  struct Chunk {
    quintptr at;
    size_t size;
    bool used;
  };
  std::vector<Chunk> chunks;
  quintptr p = (lo + 15) & ~quintptr(15);
  while (p + 16 <= hi) {
    const size_t size = *reinterpret_cast<size_t*>(p + 8) & ~size_t(7);
    if (size < 32 || p + size > hi) break;
    const quintptr next = p + size;
    const bool used = next + 16 <= hi ? (*reinterpret_cast<size_t*>(next + 8) & 1) : false;
    chunks.push_back({p, size, used});
    p = next;
  }
  const auto kindOf = [](const Chunk& c) -> QByteArray {
    const quintptr user = c.at + 16;
    const size_t usable = c.size - 8;
    const quintptr w0 = *reinterpret_cast<quintptr*>(user);
    Dl_info info;
    if (w0 > 0x10000 && dladdr(reinterpret_cast<void*>(w0), &info) && info.dli_sname &&
        !strncmp(info.dli_sname, "_ZTV", 4))
      return QByteArray(info.dli_sname + 4);
    const quint32 ref = quint32(w0), flags = quint32(w0 >> 32);
    if (usable >= 24 && ref >= 1 && ref < 100000 && flags < 64) {
      const qint64 alloc = *reinterpret_cast<qint64*>(user + 8);
      for (int s : {2, 1, 8, 16, 24, 4, 32, 40, 48, 56, 64, 72, 80, 96, 112, 128})
        if (alloc > 0 && 16 + alloc * s <= qint64(usable) && 16 + alloc * s + 40 >= qint64(usable))
          return s == 2   ? QByteArray("QString data")
                 : s == 1 ? QByteArray("QByteArray data")
                          : "array data of " + QByteArray::number(s);
    }
    int b = 16;
    while (b < int(usable)) b *= 2;
    if (w0 > 0x10000 && dladdr(reinterpret_cast<void*>(w0), &info) && info.dli_fname)
      return "block " + QByteArray::number(b) + " starting with a pointer into " +
             QByteArray(info.dli_fname).split('/').last() +
             (info.dli_sname ? QByteArray(" ") + info.dli_sname : QByteArray());
    return "block of <=" + QByteArray::number(b);
  };
  // Blocks live at the settled home, by place and size: a later point tells
  // the pages its free space is kept on by blocks made since (during the
  // chats) from those kept by older ones.
  static QSet<QPair<quintptr, size_t>> homeBlocks;
  const bool atHome = !strcmp(point, "home");
  if (atHome) homeBlocks.clear();
  for (const Chunk& c : chunks)
    if (c.used && atHome) homeBlocks.insert({c.at, c.size});
  double freeByBirth[3] = {};  // pages holding only older blocks, only newer, both
  qint64 pagesByBirth[3] = {};
  constexpr quintptr kPage = 4096;
  QHash<QByteArray, PinnedKind> kinds;
  size_t ci = 0;
  double totalPinned = 0;
  qint64 liveBytes = 0, pinnedPages = 0;
  for (quintptr page = lo & ~(kPage - 1); page < hi; page += kPage) {
    while (ci < chunks.size() && chunks[ci].at + chunks[ci].size <= page) ++ci;
    size_t live = 0;
    std::vector<size_t> users;
    for (size_t j = ci; j < chunks.size() && chunks[j].at < page + kPage; ++j) {
      if (!chunks[j].used) continue;
      const quintptr a = std::max(chunks[j].at, page), b = std::min(chunks[j].at + chunks[j].size, page + kPage);
      live += b - a;
      users.push_back(j);
    }
    if (users.empty() || live >= kPage) continue;
    const double freeBytes = double(kPage - live);
    ++pinnedPages;
    totalPinned += freeBytes;
    bool older = false, newer = false;
    for (size_t j : users) (homeBlocks.contains({chunks[j].at, chunks[j].size}) ? older : newer) = true;
    const int birth = older && newer ? 2 : newer ? 1 : 0;
    freeByBirth[birth] += freeBytes;
    ++pagesByBirth[birth];
    for (size_t j : users) kinds[kindOf(chunks[j])].pinnedFree += freeBytes / double(users.size());
  }
  for (const Chunk& c : chunks)
    if (c.used) {
      PinnedKind& k = kinds[kindOf(c)];
      ++k.count;
      k.bytes += qint64(c.size);
      liveBytes += qint64(c.size);
    }
  std::printf(
      "chat-memory pinned at %s: main heap %.1f MB, %zu blocks, live %.1f MB, %lld partly free pages hold %.1f MB "
      "free\n",
      point, (hi - lo) / 1048576.0, chunks.size(), liveBytes / 1048576.0, pinnedPages, totalPinned / 1048576.0);
  if (!homeBlocks.isEmpty() && !atHome)
    std::printf(
        "chat-memory pinned at %s by blocks made before the settled home %.1f MB (%lld pages), only by blocks made "
        "since %.1f MB (%lld pages), by both %.1f MB (%lld pages)\n",
        point, freeByBirth[0] / 1048576.0, pagesByBirth[0], freeByBirth[1] / 1048576.0, pagesByBirth[1],
        freeByBirth[2] / 1048576.0, pagesByBirth[2]);
  if (const QString dir = qEnvironmentVariable("NOLU_BENCH_MEMORY_PINNED"); dir.size() > 1) {
    QFile out(dir + u'/' + QLatin1String(point) + QStringLiteral(".pinned"));
    if (out.open(QIODevice::WriteOnly))
      for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        out.write(QByteArray::number(it->pinnedFree / 1024.0, 'f', 1) + '\t' + QByteArray::number(it->count) + '\t' +
                  QByteArray::number(it->bytes) + '\t' + it.key() + '\n');
  }
}

// NOLU_BENCH_MEMORY_QUIT_AT=<point> ends the process at once at that
// point (no teardown), for a heap profiler's "still allocated" view.
// NOLU_BENCH_MEMORY_STOP_AT=<point>[,<point>...] stops it there (SIGSTOP)
// before the figures are read, for a debugger to look at every thread's
// allocator state; it goes on at SIGCONT.
Point measure(bench::SignedInProgram& program, const char* point) {
  // A closed page's free heap is given back a moment after it closes: the
  // figures are read after that (or its time, in the baseline).
  bench::spinUntil([&] { return !program.shell().heapRelease().pending(); }, 10000);
  bench::spinUntil([] { return false; }, 300);
  program.settle();
  // The program's event loop (exec) deletes what was given to deleteLater
  // outside any event or from another thread; processEvents alone never
  // does, and the bench runs no exec.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  program.settle();
  if (qgetenv("NOLU_BENCH_MEMORY_QUIT_AT") == point) _exit(0);
  if (qgetenv("NOLU_BENCH_MEMORY_STOP_AT").split(',').contains(point)) {
    std::printf("chat-memory stopped at %s (pid %d)\n", point, int(getpid()));
    std::raise(SIGSTOP);
  }
  if (qEnvironmentVariableIsSet("NOLU_BENCH_MEMORY_TRACE")) {
    int alive = 0;
    for (const auto& l : leftLists()) alive += l ? 1 : 0;
    std::printf("chat-memory at %s: lists of left chats alive %d of %zu, pictures in the window's items %d\n", point,
                alive, leftLists().size(), imagesUnder(program.window()->contentItem()));
    printHeldPictures(program.window());
  }
  if (const QString dir = qEnvironmentVariable("NOLU_BENCH_MEMORY_SMAPS"); !dir.isEmpty()) {
    QFile in(QStringLiteral("/proc/self/smaps"));
    QFile out(dir + u'/' + QLatin1String(point) + QStringLiteral(".smaps"));
    if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly)) out.write(in.readAll());
  }
  if (const QString dir = qEnvironmentVariable("NOLU_BENCH_MEMORY_MALLOC_INFO"); !dir.isEmpty()) {
    if (FILE* f = std::fopen(qPrintable(dir + u'/' + QLatin1String(point) + QStringLiteral(".xml")), "w")) {
      malloc_info(0, f);
      std::fclose(f);
    }
  }
  if (qEnvironmentVariableIsSet("NOLU_BENCH_MEMORY_PINNED")) printPinnedBlocks(point);
  Point out;
  out.stepMs = program.shell().heapRelease().longestStepMs();
  out.highlighter = CodeHighlightService::shared().engineLoaded();
  if (const bench::BackEndProcess* backEnd = program.backEndProcess()) out.backEndMb = backEnd->residentMb();
  out.rss = residentMb();
  out.kinds = residentByKind();
  const struct mallinfo2 heap = mallinfo2();
  out.liveMb = (heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
  QElapsedTimer trim;
  trim.start();
  malloc_trim(0);
  out.trimMs = trim.nsecsElapsed() / 1e6;
  out.trimmed = residentMb();
  return out;
}

void print(const char* what, const Point& p, const Point& home) {
  std::printf(
      "chat-memory %-28s rss %7.1f MB (%+6.1f over home), after malloc_trim %7.1f MB (%+6.1f, %.1f ms), "
      "heap in use %6.1f MB (%+5.1f); release's longest UI step %.1f ms, highlighter engine %s; "
      "back end's process %.1f MB\n",
      what, p.rss, p.rss - home.rss, p.trimmed, p.trimmed - home.trimmed, p.trimMs, p.liveMb, p.liveMb - home.liveMb,
      p.stepMs, p.highlighter ? "held" : "released", p.backEndMb);
}

const bench::BackEndRole richChatsBackEnd("chat-memory-rich-chats", seedRichChats);

void BM_ChatMemoryTwentyRichChats(benchmark::State& state) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (qEnvironmentVariableIsSet("NOLU_BENCH_MEMORY_TRACE")) traceObjects();
  for (auto _ : state) {
    const bool release = qEnvironmentVariableIntValue("NOLU_BENCH_MEMORY_RELEASE") != 0 ||
                         !qEnvironmentVariableIsSet("NOLU_BENCH_MEMORY_RELEASE");
    std::printf("chat-memory free heap released after a page closes: %s\n",
                release ? "yes, as in the program" : "no (NOLU_BENCH_MEMORY_RELEASE=0, the baseline)");
    const bool uiFont = qEnvironmentVariableIntValue("NOLU_BENCH_MEMORY_UI_FONT") != 0 ||
                        !qEnvironmentVariableIsSet("NOLU_BENCH_MEMORY_UI_FONT");
    if (uiFont) {
      // In the program's order: the load starts on its thread, the family is
      // named, and the load is finished before the root view's first item.
      startChineseFontPreload();
      useChineseFontForCjkText();
      if (!finishChineseFontPreload()) dropChineseFontFromCjkText();
    }
    std::printf("chat-memory UI font: %s\n",
                uiFont ? "set up as in the program" : "none, the system family alone (NOLU_BENCH_MEMORY_UI_FONT=0)");
    const bool ownProcess = qgetenv("NOLU_BENCH_MEMORY_BACK_END") != "thread";
    std::printf("chat-memory development back end: %s\n",
                ownProcess ? "a process of its own" : "a thread of this process (NOLU_BENCH_MEMORY_BACK_END=thread)");
    bench::SignedInProgram program(
        seedRichChats, 8,
        [release](AppShellDeps& options) {
          if (!release) options.releaseFreeHeap = {};
        },
        ownProcess ? "chat-memory-rich-chats" : nullptr);
    if (!program.started()) {
      state.SkipWithError("the program did not sign in and list the conversations");
      return;
    }
    MemoryRun run(program);
    // The home as first shown, then settled: what the program loads ahead
    // after its first frame (the chat page's types) is part of the empty home.
    const Point shown = measure(program, "shown");
    bench::spinUntil([] { return false; }, kSettleMs);
    const Point home = measure(program, "home");
    print("home as first shown", shown, shown);
    print("empty home, settled", home, shown);
    printResidentByKind("home", home.kinds, home.kinds);
    Point first;
    std::vector<Point> open, closed;
    for (int round = 1; round <= 2; ++round) {
      run.newRound();
      for (int c = 0; c < kChats; ++c) {
        if (!run.openScrollAndLeave(c + 1 < kChats)) {
          state.SkipWithError("a chat did not open or close");
          return;
        }
        if (round == 1 && c == 0) {
          first = measure(program, "first");
          print("first chat closed", first, home);
          printResidentByKind("first", first.kinds, home.kinds);
        }
      }
      open.push_back(measure(program, round == 1 ? "open1" : "open2"));
      run.leavePage();
      bench::spinUntil([&] { return program.route() == QStringLiteral("/home"); }, bench::SignedInProgram::kWaitMs);
      closed.push_back(measure(program, round == 1 ? "closed1" : "closed2"));
      char label[64];
      std::snprintf(label, sizeof label, "round %d, 20th chat open", round);
      print(label, open.back(), home);
      std::snprintf(label, sizeof label, "round %d, all closed", round);
      print(label, closed.back(), home);
      printResidentByKind(round == 1 ? "open1" : "open2", open.back().kinds, home.kinds);
      printResidentByKind(round == 1 ? "closed1" : "closed2", closed.back().kinds, home.kinds);
      // The Messages list was scrolled down to the last chats' tiles: the
      // same figure with the list back at its top, as the empty home showed
      // it (its tiles made again), tells the chats' share from the list's.
      run.newRound();
      const Point top = measure(program, round == 1 ? "top1" : "top2");
      std::snprintf(label, sizeof label, "round %d, list at its top", round);
      print(label, top, home);
      printResidentByKind(round == 1 ? "top1" : "top2", top.kinds, home.kinds);
    }
    std::printf("chat-memory: closed after the first chat %+.1f MB, ", first.rss - home.rss);
    std::printf(
        "closed after round 1 %+.1f MB, after round 2 %+.1f MB over the empty home "
        "(target <= 10); round 2 over round 1 %+.1f MB; round 1 closed over the home as first shown %+.1f MB\n",
        closed[0].rss - home.rss, closed[1].rss - home.rss, closed[1].rss - closed[0].rss, closed[0].rss - shown.rss);
    state.counters["home_mb"] = home.rss;
    state.counters["shown_mb"] = shown.rss;
    state.counters["first_mb"] = first.rss - home.rss;
    state.counters["open_mb"] = open[0].rss - home.rss;
    state.counters["closed1_mb"] = closed[0].rss - home.rss;
    state.counters["closed2_mb"] = closed[1].rss - home.rss;
    state.counters["closed2_trim_mb"] = closed[1].trimmed - home.trimmed;
    state.counters["closed1_heap_mb"] = closed[0].liveMb - home.liveMb;
  }
}
BENCHMARK(BM_ChatMemoryTwentyRichChats)->Iterations(1)->Unit(benchmark::kMillisecond);

// A left chat's window as the cache keeps it, against what it cost before
// it was packed: leaving copied the window's messages (`copy`), returning
// moved them back (nothing to time). `pack` is the leave's work now,
// `unpack` the return's, for a full window of the rich chats' messages.
void BM_ChatMemoryLeftWindowPacking(benchmark::State& state) {
  const QStringList diagrams = diagramSources();
  std::vector<MessageModel> window;
  for (int i = 0; i < 200; ++i) {
    const QString media = QStringLiteral("http://127.0.0.1:8080/_dev/media/demo.png?chat=3&n=%1").arg(i);
    MessageModel m;
    m.msg_id = QString::number(7340032000000000 + i);
    m.session_id = QStringLiteral("7340031999999999");
    m.sender_id = i % 2 ? QStringLiteral("800003") : QStringLiteral("10001");
    m.content = richText(i, media, diagrams);
    m.created_at = 1700000000000 + i * 1000;
    if (i % 10 == 6 || i % 10 == 9)
      m.extra = Json{{"attachments", Json::array({Json{{"media_url", media.toStdString()},
                                                       {"attachment_type", "image"},
                                                       {"file_name", "picture.png"},
                                                       {"content_type", "image/png"}}})}};
    window.push_back(std::move(m));
  }
  constexpr int kRuns = 201;
  std::vector<double> copyUs, packUs, unpackUs;
  qsizetype packedBytes = 0;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      QElapsedTimer t;
      t.start();
      std::vector<MessageModel> copy = window;
      copyUs.push_back(t.nsecsElapsed() / 1e3);
      benchmark::DoNotOptimize(copy.data());
      t.restart();
      const QByteArray packed = packMessages(window);
      packUs.push_back(t.nsecsElapsed() / 1e3);
      t.restart();
      std::optional<std::vector<MessageModel>> back = unpackMessages(packed);
      unpackUs.push_back(t.nsecsElapsed() / 1e3);
      benchmark::DoNotOptimize(back->data());
      packedBytes = packed.size();
    }
  }
  std::printf(
      "chat-memory left window of %zu messages (%lld bytes packed): leave before (copy) %.1f us, "
      "leave now (pack) %.1f us, return now (unpack) %.1f us (medians of %d)\n",
      window.size(), qint64(packedBytes), bench::median(copyUs), bench::median(packUs), bench::median(unpackUs), kRuns);
  state.counters["copy_us"] = bench::median(copyUs);
  state.counters["pack_us"] = bench::median(packUs);
  state.counters["unpack_us"] = bench::median(unpackUs);
}
BENCHMARK(BM_ChatMemoryLeftWindowPacking)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace chat_memory_bench
