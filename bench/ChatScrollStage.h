#pragma once

// The window, frame timing and scroll passes the chat scrolling benchmarks
// share: a QML scene in an 800 x 900 window, one presented frame per step,
// each frame's wall time and the main thread's CPU time in it.
#include "BenchEventLoop.h"
#include "ChatBenchStore.h"
#include "chat/ChatCtrl.h"
#include "chat/ChatLifecycleCtrl.h"
#include "chat/ChatScrollSurface.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "im/ImService.h"
#include "im/MessagingAssembly.h"
#include "im/PlainMessagingDeps.h"
#include "im/TestImSignIn.h"
#include "im/store/LocalDb.h"
#include "im/window/MessageWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringListModel>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace chat_scroll_bench {

// The chat's message list alone, filling the window.
inline const char* kChatQml = R"(
import QtQuick
import Nolu.Chat
Item {
  width: 800; height: 900
  property alias list: list
  property alias ctrl: list.ctrl
  ChatMessageList { id: list; anchors.fill: parent }
})";

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

inline bool incubatesLikeTheProgram() {
  return !qEnvironmentVariableIsSet("NOLU_BENCH_INCUBATE") || qEnvironmentVariableIntValue("NOLU_BENCH_INCUBATE") != 0;
}

struct Stage {
  QQmlEngine engine;
  QQuickWindow window;
  QQuickItem* root = nullptr;
  QQuickItem* list = nullptr;
  int frames = 0;

  explicit Stage(const QByteArray& qml) {
    engine.addImportPath(QStringLiteral("qrc:/"));
    // The program's root window is a QML window loaded by a
    // QQmlApplicationEngine, which hands the engine that window's incubation
    // controller, so its lists make the rows of their cache buffer between
    // frames. This hand-made window does the same, unless
    // NOLU_BENCH_INCUBATE=0 asks for rows made inside the frame (the figures
    // of earlier rounds).
    if (incubatesLikeTheProgram()) engine.setIncubationController(window.incubationController());
    // NOLU_BENCH_WINDOW_WIDTH: another width, to look at the rows (shots).
    const int width = qEnvironmentVariableIntValue("NOLU_BENCH_WINDOW_WIDTH") > 0
                          ? qEnvironmentVariableIntValue("NOLU_BENCH_WINDOW_WIDTH")
                          : 800;
    window.resize(width, 900);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] { ++frames; });
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    root = qobject_cast<QQuickItem*>(component.create());
    if (!root) std::printf("%s\n", qPrintable(component.errorString()));
    root->setParentItem(window.contentItem());
    root->setWidth(width);
    list = root->property("list").value<QQuickItem*>();
    window.show();
    (void)bench::spinUntil([&] { return frames > 0; }, 5000);
  }
  ~Stage() { delete root; }
  // A wheel event on the list tells the chat's viewport rules that the user
  // is scrolling (so it stops following the end); the step itself is an
  // exact jump, the same for the chat and the bare list.
  void wheelOverList() {
    QWheelEvent event(QPointF(list->width() / 2, list->height() / 2), list->mapToGlobal(QPointF(0, 0)), QPoint(),
                      QPoint(0, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list, &event);
  }
  // A few frames between passes, for what the last step left to do.
  void settle() {
    for (int i = 0; i < 5; ++i) frame();
  }
  // Milliseconds until the next presented frame; `cpuMs` gets the main
  // thread's CPU time in them.
  double frame(double* cpuMs = nullptr) {
    QElapsedTimer t;
    t.start();
    const double cpuBefore = threadCpuMs();
    const double startedAt = monotonicMs();
    const int before = frames;
    window.update();
    (void)bench::spinUntil([&] { return frames > before; }, 5000);
    const double cpu = threadCpuMs() - cpuBefore;
    if (cpuMs) *cpuMs = cpu;
    // For a profile of the slow frames: their span on the monotonic clock
    // (perf record -k CLOCK_MONOTONIC stamps samples on it).
    static const double slowMs = qEnvironmentVariableIntValue("NOLU_BENCH_SLOW_FRAME_MS");
    if (slowMs > 0 && cpu >= slowMs)
      std::printf("slow-frame %.3f %.3f cpu %.1f\n", startedAt / 1e3, monotonicMs() / 1e3, cpu);
    return t.nsecsElapsed() / 1e6;
  }
  static double monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
  }
  static double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
  }
};

struct Pass {
  std::vector<double> frames;
  std::vector<double> cpu;  // the main thread's CPU time of each frame
  double totalMs = 0;
};

// Moves the list by one step a frame until `done` holds.
template <typename Step, typename Done>
Pass scrollUntil(Stage& stage, Step step, Done done) {
  Pass pass;
  QElapsedTimer total;
  total.start();
  // With slow frames printed, where each pass starts (a profile is cut to one pass).
  if (qEnvironmentVariableIntValue("NOLU_BENCH_SLOW_FRAME_MS") > 0)
    std::printf("pass-start %.3f\n", Stage::monotonicMs() / 1e3);
  // NOLU_SHOTS_DIR: every 40th frame of each pass saved there, to look at.
  static const QString shots = qEnvironmentVariable("NOLU_SHOTS_DIR");
  static int passes = 0;
  ++passes;
  for (int guard = 0; guard < 3000 && !done(); ++guard) {
    step();
    double cpu = 0;
    pass.frames.push_back(stage.frame(&cpu));
    pass.cpu.push_back(cpu);
    if (!shots.isEmpty() && guard % 40 == 20)
      stage.window.grabWindow().save(QStringLiteral("%1/pass%2-frame%3.png").arg(shots).arg(passes).arg(guard));
  }
  pass.totalMs = total.nsecsElapsed() / 1e6;
  return pass;
}

inline double slowest(const Pass& pass) {
  return pass.frames.empty() ? 0 : *std::max_element(pass.frames.begin(), pass.frames.end());
}

inline double slowestCpu(const Pass& pass) {
  return pass.cpu.empty() ? 0 : *std::max_element(pass.cpu.begin(), pass.cpu.end());
}

// The two legs of the second pass as one.
inline Pass joined(const Pass& a, const Pass& b) {
  Pass out = a;
  out.frames.insert(out.frames.end(), b.frames.begin(), b.frames.end());
  out.cpu.insert(out.cpu.end(), b.cpu.begin(), b.cpu.end());
  out.totalMs += b.totalMs;
  return out;
}

// Frames whose main-thread CPU time alone was over `ms` (steadier than the
// wall time on a shared machine).
inline int framesOverCpu(const Pass& pass, double ms) {
  return int(std::count_if(pass.cpu.begin(), pass.cpu.end(), [ms](double cpu) { return cpu > ms; }));
}

inline void reportPass(const char* name, int run, const char* pass, const Pass& p) {
  const double fps = p.frames.size() / std::max(0.001, p.totalMs / 1000.0);
  double cpu = 0;
  for (double c : p.cpu) cpu += c;
  std::printf(
      "%s run %d %s: %zu frames, %.1f fps, median %.2f ms, slowest %.2f ms (most CPU in one frame %.2f ms; CPU %.0f "
      "ms in all, %d frames over 33 ms of CPU)\n",
      name, run, pass, p.frames.size(), fps, median(p.frames), slowest(p), slowestCpu(p), cpu, framesOverCpu(p, 33));
}

// Which way a leg of a scroll pass runs.
enum class Toward { start, end };

// Scrolls leg after leg, each one step a frame until it reaches its end, with
// the stage settling between legs unless told not to; one pass a leg.
// `scroll` moves with up() and down() and tells atStart() and atEnd().
template <typename Scroll>
std::vector<Pass> scrollLegs(Stage& stage, Scroll& scroll, std::initializer_list<Toward> legs, bool settle = true) {
  std::vector<Pass> out;
  for (const Toward leg : legs) {
    if (!out.empty() && settle) stage.settle();
    out.push_back(leg == Toward::start ? scrollUntil(
                                             stage, [&] { scroll.up(); }, [&] { return scroll.atStart(); })
                                       : scrollUntil(
                                             stage, [&] { scroll.down(); }, [&] { return scroll.atEnd(); }));
  }
  return out;
}

// A ListView moved by its content position, `stepPx` a step, within its
// origin and its end.
struct ListScroll {
  QQuickItem* list;
  double stepPx;

  double y() const { return list->property("contentY").toDouble(); }
  double start() const { return list->property("originY").toDouble(); }
  double end() const { return start() + list->property("contentHeight").toDouble() - list->height(); }
  void up() { list->setProperty("contentY", std::max(start(), y() - stepPx)); }
  void down() { list->setProperty("contentY", std::min(end(), y() + stepPx)); }
  bool atStart() const { return y() <= start() + 0.5; }
  bool atEnd() const { return y() >= end() - 0.5; }
  void toEnd() { QMetaObject::invokeMethod(list, "positionViewAtEnd"); }
};

// The baseline of the scroll benchmarks: the same texts as plain rows of a
// bare ListView in the same window, `rowHeight` high (0: as high as the
// wrapped text), at the start or at the end.
struct BareList {
  Stage stage;
  QStringListModel model;
  ListScroll scroll;

  BareList(const QStringList& texts, int rowHeight, double stepPx, Toward from)
      : stage(qml(rowHeight)), model(texts), scroll{stage.list, stepPx} {
    stage.list->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&model)));
    if (from == Toward::end) scroll.toEnd();
    stage.settle();
  }
  std::vector<Pass> legs(std::initializer_list<Toward> legs) { return scrollLegs(stage, scroll, legs); }

  static QByteArray qml(int rowHeight) {
    // Fixed rows hold their text; free rows are the wrapped text.
    const QByteArray fixedRow = R"(
    delegate: Item {
      required property string display
      width: ListView.view.width
      height: @HEIGHT@
      Text { text: parent.display; textFormat: Text.PlainText }
    })";
    const QByteArray freeRow = R"(
    delegate: Text {
      required property string display
      width: ListView.view.width
      text: display
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
    })";
    QByteArray scene = R"(
import QtQuick
Item {
  width: 800; height: 900
  property alias list: list
  ListView {
    id: list
    anchors.fill: parent
    @ROW@
  }
})";
    QByteArray row = rowHeight > 0 ? fixedRow : freeRow;
    return scene.replace("@ROW@", row.replace("@HEIGHT@", QByteArray::number(rowHeight)));
  }
};

// The chat page of `session` on a filled store, opened in a stage of `qml`
// (a ChatMessageList under "list" with its "ctrl"), its first page shown.
struct StoreChat {
  nolu::ManualClock clock;
  Stage stage;
  nolu::FrameScheduler frames;
  std::unique_ptr<nolu::ImService> im;
  nolu::test::StandaloneChatNeighbours neighbours{clock};
  std::unique_ptr<nolu::ChatCtrl> chat;

  StoreChat(nolu::LocalDb& db, const QString& session, const QString& user, const char* qml) : stage(qml) {
    using namespace nolu;
    frames.attachWindow(&stage.window);
    auto signIn = std::make_shared<test::TestImSignIn>();
    ImServiceDeps options(signIn);
    signIn->userId = [user] { return user; };
    im = assembleImService(std::move(options), plainMessagingDeps(db, clock, nullptr, &frames));
    QCoro::waitFor(im->reloadForUser());
    RouteArguments route;
    route.name = route.path = QStringLiteral("/chat");
    route.arguments = QVariantMap{{QStringLiteral("session_id"), session}};
    chat = std::make_unique<ChatCtrl>(bench::chatBenchServices(im->features(), frames, clock, user, neighbours), route);
    chat->onInit();
    stage.root->setProperty("ctrl", QVariant::fromValue(chat.get()));
    chat->onReady();
    (void)bench::spinUntil(
        [&] {
          clock.advance(ChatCtrl::kEnterDelayMs);
          return !window().messageWindow().empty();
        },
        5000);
    for (int i = 0; i < 10; ++i) stage.frame();
  }
  ~StoreChat() {
    chat->onClose();
    stage.root->setProperty("ctrl", QVariant());
  }
  nolu::MessageWindow& window() { return im->features().window; }
  nolu::ChatScrollSurface* surface() { return chat->scrollSurface(); }
  // One step of `px` (negative: up) as the user's wheel would, 40 ms later.
  void scrollBy(double px) {
    clock.advance(40);
    stage.wheelOverList();
    nolu::ChatScrollSurface* s = surface();
    s->jumpTo(std::clamp(s->offset() + px, 0.0, s->maxExtent()));
  }
};

// The chat's message list moved as by the wheel, `stepPx` a step; at its
// start or end once there and no page is loading that way (and, when given,
// what else the bench waits for there).
struct ChatScroll {
  StoreChat& open;
  double stepPx;
  std::function<bool()> alsoAtStart = [] { return true; };
  std::function<bool()> alsoAtEnd = [] { return true; };

  void up() { open.scrollBy(-stepPx); }
  void down() { open.scrollBy(stepPx); }
  bool atStart() const {
    return open.surface()->offset() <= 0.5 && !open.window().windowLoadingOlder() && alsoAtStart();
  }
  bool atEnd() const {
    nolu::ChatScrollSurface* s = open.surface();
    return s->offset() >= s->maxExtent() - 0.5 && !open.window().windowLoadingNewer() && alsoAtEnd();
  }
  std::vector<Pass> legs(std::initializer_list<Toward> legs, bool settle = true) {
    return scrollLegs(open.stage, *this, legs, settle);
  }
};

}  // namespace chat_scroll_bench
