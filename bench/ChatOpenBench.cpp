// Opening a chat whose session holds 10,000 stored messages, from the
// controller's creation to the first presented frame that shows the newest
// rows (the route's 330 ms load delay skipped on a manual clock), against
// the same 120 rows shown as plain text by a bare Qt Quick ListView in the
// same window and run (target: at most 2 x). Then the time of one older
// page prepended while the list is scrolled near its top. Five runs each,
// every run printed, judged by the median.
//
// Then a restart's open of a chat of 1,000 stored markdown replies (agent
// texts of the golden corpus) with the chat's own message list and bodies,
// and reading it upwards through the loaded window: with the window's
// stored renders read back (the prewarm) against the same open whose table
// answers nothing (every body parses its text again). The UI thread's CPU
// time for the open and the reading, the open's first frame and the longest
// stall are printed per run. The first page of the open with stored renders
// is also measured against the bare list showing the same newest texts as
// plain rows, in the same run, 21 times after two warm-ups (target: at most
// 2 x, the median; the spread and where the UI thread's time went printed).
#include "BenchEventLoop.h"
#include "BenchStats.h"
#include "ChatBenchStore.h"
#include "chat/ChatCtrl.h"
#include "chat/ChatLifecycleCtrl.h"
#include "chat/QuickChatListSurface.h"
#include "chat/composer/ChatDraftIndex.h"
#include "chat/view/ChatMessageRows.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "core/media/MediaCaches.h"
#include "im/ImService.h"
#include "im/MessagingAssembly.h"
#include "im/PlainMessagingDeps.h"
#include "im/TestImSignIn.h"
#include "im/store/LocalDb.h"
#include "im/window/MessageWindow.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "shell/bootstrap/PictureStarts.h"
#include "shell/entry/FontPreload.h"
#include "shell/markdown/AppRendering.h"
#include "shell/markdown/LocalDbRenderCacheTable.h"
#include "support/paths/BuildPaths.h"

#include <benchmark/benchmark.h>
#include <QAbstractItemModel>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define NOLU_BENCH_HAS_CALLGRIND 1
#endif

using namespace nolu;

namespace chat_open_bench {

constexpr int kMessages = 10000;
constexpr int kRuns = 5;
const QString kSession = QStringLiteral("s-open-bench");
const QString kUser = QStringLiteral("u1");

const char* kListQml = R"(
import QtQuick
ListView {
  width: 800; height: 900
  delegate: Text {
    required property string content
    width: ListView.view.width
    text: content
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
  }
})";

const char* kBareQml = R"(
import QtQuick
ListView {
  width: 800; height: 900
  delegate: Text {
    required property string display
    width: ListView.view.width
    text: display
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
  }
})";

using bench::median;

// A window showing one list item made from QML; frames are counted.
struct Stage {
  QQmlEngine engine;
  QQuickWindow window;
  QQuickItem* list = nullptr;
  int frames = 0;

  explicit Stage(const char* qml) {
    window.resize(800, 900);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] { ++frames; });
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    list = qobject_cast<QQuickItem*>(component.create());
    list->setParentItem(window.contentItem());
    window.show();
    (void)bench::spinUntil([&] { return frames > 0; }, 5000);
  }
  ~Stage() { delete list; }
  void waitFrame() {
    const int before = frames;
    (void)bench::spinUntil([&] { return frames > before; }, 5000);
  }
};

// NOLU_BENCH_CALLGRIND=1 (under valgrind --tool=callgrind --collect-atstart=no):
// instructions are counted only from the tap to the first frame showing the
// newest rows, and each open's count is dumped on its own; so is the bare
// list's first page, from its model to its first frame (each dump names
// which it is).
bool callgrindSpans() {
  static const bool on = qEnvironmentVariableIsSet("NOLU_BENCH_CALLGRIND");
  return on;
}
void callgrindToggle() {
#ifdef NOLU_BENCH_HAS_CALLGRIND
  if (callgrindSpans()) CALLGRIND_TOGGLE_COLLECT;
#endif
}
void callgrindDump(const char* what) {
#ifdef NOLU_BENCH_HAS_CALLGRIND
  if (callgrindSpans()) CALLGRIND_DUMP_STATS_AT(what);
#else
  (void)what;
#endif
}

struct ChatRun {
  double openMs = 0;
  double bareMs = 0;
  double prependMs = 0;
};

// The bare list's first page of the same texts as plain rows: set the
// model, go to the end, the first frame after.
double bareFirstPageMs(const QStringList& texts) {
  Stage stage(kBareQml);
  QStringListModel model(texts);
  QElapsedTimer timer;
  callgrindToggle();
  timer.start();
  stage.list->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&model)));
  QMetaObject::invokeMethod(stage.list, "positionViewAtEnd");
  stage.waitFrame();
  const double ms = timer.nsecsElapsed() / 1e6;
  callgrindToggle();
  callgrindDump("bare list first page");
  return ms;
}

ChatRun runOnce(LocalDb& db, const QStringList& newestTexts) {
  ChatRun out;
  ManualClock clock;
  {
    Stage stage(kListQml);
    FrameScheduler frames;
    frames.attachWindow(&stage.window);
    auto signIn = std::make_shared<test::TestImSignIn>();
    ImServiceDeps options(signIn);
    signIn->userId = [] { return kUser; };
    auto im = assembleImService(std::move(options), plainMessagingDeps(db, clock, nullptr, &frames));
    QCoro::waitFor(im->reloadForUser());
    MessageWindow* window = &im->features().window;

    test::StandaloneChatNeighbours neighbours(clock);
    QElapsedTimer timer;
    timer.start();
    ChatServices services = bench::chatBenchServices(im->features(), frames, clock, kUser, neighbours);
    RouteArguments route;
    route.name = route.path = QStringLiteral("/chat");
    route.arguments = QVariantMap{{QStringLiteral("session_id"), kSession}};
    ChatCtrl chat(services, route);
    chat.onInit();
    QuickChatListSurface surface;
    surface.setListView(stage.list);
    surface.setChat(&chat);
    stage.list->setProperty("model", QVariant::fromValue(static_cast<QObject*>(window->model())));
    // The first presented frame that shows the newest rows ends the open.
    std::optional<double> shownAt;
    QObject::connect(&stage.window, &QQuickWindow::frameSwapped, &stage.window, [&] {
      if (!shownAt && !window->messageWindow().empty() && surface.maxExtent() > 0 &&
          surface.offset() >= surface.maxExtent() - 1)
        shownAt = timer.nsecsElapsed() / 1e6;
    });
    chat.onReady();
    (void)bench::spinUntil([&] { return window->isCurrentSession(kSession); }, 5000);
    (void)bench::spinUntil(
        [&] {
          clock.advance(ChatCtrl::kEnterDelayMs);
          return shownAt.has_value();
        },
        5000);
    out.openMs = shownAt.value_or(-1);

    // One older page while the list sits 100 px below its top.
    surface.jumpTo(100);
    stage.waitFrame();
    timer.restart();
    auto task = chat.lifecycle().loadOlderMessages();
    (void)bench::spinUntil([&] { return task.isReady(); }, 5000);
    out.prependMs = timer.nsecsElapsed() / 1e6;
    chat.onClose();
    stage.list->setProperty("model", QVariant());
  }
  out.bareMs = bareFirstPageMs(newestTexts);
  return out;
}

void BM_ChatOpen(benchmark::State& state) {
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  QCoro::waitFor(db.switchUserNamespace(kUser));
  bench::fillPlainChat(db, kSession, kMessages);
  QStringList newest;
  for (int i = kMessages - MessageWindow::kInitialRows; i < kMessages; ++i)
    newest.append(QStringLiteral("message %1 with some ordinary chat text in it").arg(i));
  for (auto _ : state) {
    std::vector<double> ratios, prepends;
    // The first open in a process also pays for loading QML types and
    // warming the store's caches: printed, not counted.
    const ChatRun warm = runOnce(db, newest);
    std::printf("chat-open warm-up: chat %.2f ms, bare list %.2f ms\n", warm.openMs, warm.bareMs);
    for (int run = 0; run < kRuns; ++run) {
      const ChatRun r = runOnce(db, newest);
      ratios.push_back(r.openMs / std::max(0.001, r.bareMs));
      prepends.push_back(r.prependMs);
      std::printf("chat-open run %d: chat %.2f ms, bare list %.2f ms, ratio %.2f; older page prepended %.2f ms\n",
                  run + 1, r.openMs, r.bareMs, ratios.back(), r.prependMs);
    }
    std::printf("chat-open median ratio %.2f (target <= 2.0); median older page %.2f ms\n", median(ratios),
                median(prepends));
    state.counters["ratio"] = median(ratios);
    state.counters["prepend_ms"] = median(prepends);
  }
}
BENCHMARK(BM_ChatOpen)->Iterations(1)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ markdown

const QString kMarkdownSession = QStringLiteral("s-open-markdown");
constexpr int kMarkdownMessages = 1000;
constexpr int kMarkdownWarmUps = 2;
constexpr int kFirstPageRuns = 21;

struct Spread {
  double min = 0, lowerQuartile = 0, upperQuartile = 0, max = 0;
};

Spread spreadOf(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size() - 1;
  return {v.front(), v[n / 4], v[n - n / 4], v.back()};
}

const char* kChatQml = R"(
import QtQuick
import Nolu.Chat
Item {
  width: 800; height: 900
  property alias ctrl: list.ctrl
  ChatMessageList { id: list; anchors.fill: parent }
})";

// Every markdown open makes its page in one QML engine, as the program does.
// NOLU_BENCH_OWN_ENGINE=1 gives each open an engine of its own, as earlier
// runs did: a fresh engine builds each QML type's meta object and resolves
// each binding's names again at its first object, work the program does once
// per process.
QQmlEngine* sharedEngine() {
  static QQmlEngine* engine = [] {
    if (qEnvironmentVariableIsSet("NOLU_BENCH_OWN_ENGINE")) return static_cast<QQmlEngine*>(nullptr);
    auto* made = new QQmlEngine(QCoreApplication::instance());
    made->addImportPath(QStringLiteral("qrc:/"));
    return made;
  }();
  return engine;
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// NOLU_BENCH_OPEN_SHAPE=1: each first page's open printed as a timeline from
// the tap (wall and UI CPU in ms): the window's update requests, each frame's
// polish, sync, render and swap, and the resets and inserts of the message
// window's and the list's models. Shows where the open waits and what each
// of its frames costs.
class OpenShape : public QObject {
 public:
  static bool wanted() {
    static const bool on = qEnvironmentVariableIsSet("NOLU_BENCH_OPEN_SHAPE");
    return on;
  }
  OpenShape(QQuickWindow& view, QAbstractItemModel* windowModel) : view_(view) {
    timer_.start();
    cpuStart_ = threadCpuMs();
    view.installEventFilter(this);
    const auto direct = Qt::DirectConnection;
    connect(
        &view, &QQuickWindow::afterAnimating, this, [this] { mark("frame: polish"); }, direct);
    connect(
        &view, &QQuickWindow::beforeSynchronizing, this, [this] { mark("frame: sync"); }, direct);
    connect(
        &view, &QQuickWindow::beforeRendering, this, [this] { mark("frame: render"); }, direct);
    connect(
        &view, &QQuickWindow::frameSwapped, this, [this] { mark("frame: swapped"); }, direct);
    watch(windowModel, "window");
  }
  void watchRows(QAbstractItemModel* rowsModel) {
    watch(rowsModel, "rows");
    if (auto* rows = qobject_cast<ChatMessageRows*>(rowsModel))
      connect(rows, &ChatMessageRows::windowReplaced, this, [this] { mark("rows: the list took the new window in"); });
  }
  void mark(const char* what) {
    marks_.push_back({what, timer_.nsecsElapsed() / 1e6, threadCpuMs() - cpuStart_});
#ifdef NOLU_BENCH_HAS_CALLGRIND
    // Under callgrind, each part of the open is dumped on its own.
    if (callgrindSpans()) CALLGRIND_DUMP_STATS_AT(what);
#endif
  }
  void print() const {
    std::printf("open shape (wall ms, UI CPU ms from the tap):\n");
    for (const Mark& m : marks_) std::printf("  %7.2f %7.2f  %s\n", m.wallMs, m.cpuMs, m.what);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &view_ && event->type() == QEvent::UpdateRequest) mark("update request delivered");
    return false;
  }

 private:
  struct Mark {
    const char* what;
    double wallMs;
    double cpuMs;
  };
  void watch(QAbstractItemModel* model, const char* name) {
    if (!model) return;
    const bool window = std::strcmp(name, "window") == 0;
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
            [this, window] { mark(window ? "window: reset begins" : "rows: reset begins"); });
    connect(model, &QAbstractItemModel::modelReset, this,
            [this, window] { mark(window ? "window: reset done" : "rows: reset done"); });
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this, window] { mark(window ? "window: rows inserted" : "rows: rows inserted"); });
  }
  QQuickWindow& view_;
  QElapsedTimer timer_;
  double cpuStart_ = 0;
  std::vector<Mark> marks_;
};

// Agent replies of a few hundred characters (three corpus texts), each
// different, that normalisation leaves as they are: they render on the UI
// thread and may take a stored render.
QStringList markdownReplies() {
  QStringList corpus;
  const QDir dir(test::sourceDir() + QStringLiteral("/tests/markdown/golden"));
  for (const QString& name : dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly)) corpus << QString::fromUtf8(file.readAll());
  }
  QStringList out;
  for (int i = 0; out.size() < kMarkdownMessages && i < 100 * kMarkdownMessages; ++i) {
    // Every other reply also carries a table, every third a formula: the
    // corpus texts that normalisation leaves alone hold code but few of them.
    QString rich;
    if (i % 2 == 0)
      rich +=
          QStringLiteral("| step | value | note |\n| --- | --- | --- |\n| a | %1 | first |\n| b | %2 | second |\n\n")
              .arg(i)
              .arg(i * 2);
    if (i % 3 == 0) rich += QStringLiteral("$$\\frac{a_%1}{b} = \\sum_{k=1}^{n} k^2$$\n\n").arg(i % 10);
    const QString text = corpus[i % corpus.size()].trimmed() + QStringLiteral("\n\n") + rich +
                         corpus[(i + 7) % corpus.size()].trimmed() + QStringLiteral("\n\n") +
                         corpus[(i + 19) % corpus.size()].trimmed() + QStringLiteral("\n\nReply %1").arg(i);
    if (ChatMarkdownPipeline::shared().render(text).normalizedText == text) out << text;
  }
  return out;
}

// The table of a store whose rows were lost: writes go through, reads find
// nothing.
class UnreadTable final : public MarkdownRenderCacheTable {
 public:
  explicit UnreadTable(MarkdownRenderCacheTable& inner) : inner_(inner) {}
  QCoro::Task<void> upsertRows(std::vector<MarkdownRenderCacheRow> rows) override {
    co_await inner_.upsertRows(std::move(rows));
  }
  QCoro::Task<std::vector<MarkdownRenderCacheRow>> loadRows(QStringList) override { co_return {}; }

 private:
  MarkdownRenderCacheTable& inner_;
};

struct MarkdownRun {
  double openMs = -1;     // to the first frame showing the newest rows
  double openCpuMs = 0;   // the UI thread's CPU until then
  double readCpuMs = 0;   // the UI thread's CPU reading up through the window
  double stallMs = 0;     // the longest stall of the whole run
  int pages = 0;          // Page Up steps to the window's 30th message
  double resetCpuMs = 0;  // the UI thread's CPU in the list model's resets' turns until the open's first frame
  // The UI thread's CPU until the open's first frame in the scene graph's
  // sync and in rendering (the software paint), and the frames until then.
  double syncCpuMs = 0;
  double renderCpuMs = 0;
  int framesToShown = 0;
};

// Only the first page (no reading up): the repeated runs of the ratio.
enum class ReadUp { yes, no };

MarkdownRun openMarkdownChat(LocalDb& db, MarkdownRenderCacheTable& table, ReadUp readUp = ReadUp::yes) {
  MarkdownRun out;
  ManualClock clock;
  // A restart: the memory level is empty, the store's table is what it is.
  MarkdownRenderCache::app().clearForTests();
  setAppMarkdownRenderCacheTable(&table);
  std::optional<QQmlEngine> ownEngine;
  QQmlEngine& engine = sharedEngine() ? *sharedEngine() : ownEngine.emplace();
  if (!sharedEngine()) engine.addImportPath(QStringLiteral("qrc:/"));
  QQuickWindow view;
  engine.setIncubationController(view.incubationController());
  // The view goes at the end of the open; a shared engine must not keep its
  // controller.
  const auto releaseController = qScopeGuard([&engine] { engine.setIncubationController(nullptr); });
  view.resize(800, 900);
  QQmlComponent component(&engine);
  component.setData(kChatQml, QUrl());
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
  if (!root) {
    std::printf("%s\n", qPrintable(component.errorString()));
    return out;
  }
  root->setParentItem(view.contentItem());
  int frames = 0;
  QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { ++frames; });
  view.show();
  (void)bench::spinUntil([&] { return frames > 0; }, 5000);
  FrameScheduler scheduler;
  scheduler.attachWindow(&view);
  // Pictures start as the program starts them.
  startShownPicturesAfterFrames(MediaCaches::app(), scheduler);
  auto signIn = std::make_shared<test::TestImSignIn>();
  ImServiceDeps options(signIn);
  signIn->userId = [] { return kUser; };
  MessagingDeps deps = plainMessagingDeps(db, clock, nullptr, &scheduler);
  deps.prewarmRenders = [](QStringList texts, int limit) -> QCoro::Task<> {
    if (MarkdownRenderCacheTable* t = appMarkdownRenderCacheTable())
      co_await prewarmMarkdownRenderCache(MarkdownRenderCache::app(), *t, std::move(texts), limit);
  };
  auto im = assembleImService(std::move(options), std::move(deps));
  QCoro::waitFor(im->reloadForUser());
  MessageWindow* window = &im->features().window;

  test::StandaloneChatNeighbours neighbours(clock);
  bench::StallProbe probe;
  probe.start();
  QElapsedTimer timer;
  std::optional<OpenShape> shape;
  if (readUp == ReadUp::no && OpenShape::wanted()) shape.emplace(view, window->model());
  callgrindToggle();
  timer.start();
  const double cpuStart = threadCpuMs();
  RouteArguments route;
  route.name = route.path = QStringLiteral("/chat");
  route.arguments = QVariantMap{{QStringLiteral("session_id"), kMarkdownSession}};
  auto chat =
      std::make_unique<ChatCtrl>(bench::chatBenchServices(im->features(), scheduler, clock, kUser, neighbours), route);
  chat->onInit();
  root->setProperty("ctrl", QVariant::fromValue(chat.get()));
  if (shape) shape->mark("controller made and set on the page");
  ChatScrollSurface* surface = chat->scrollSurface();
  std::optional<double> shownAt;
  // The first page's rows are made inside the list model's reset.
  QQuickItem* listItem = root->findChild<QQuickItem*>(QStringLiteral("chatMessageList"));
  auto* rowsModel =
      listItem ? qobject_cast<QAbstractItemModel*>(listItem->property("model").value<QObject*>()) : nullptr;
  double resetStartMs = -1;
  if (shape) shape->watchRows(rowsModel);
  if (rowsModel) {
    QObject::connect(rowsModel, &QAbstractItemModel::modelAboutToBeReset, &view, [&] { resetStartMs = threadCpuMs(); });
    // To the end of the list's taking in of the new window: the rows of a
    // window shown from its end are made right after the reset, in the same
    // call (connected after the list's own surface, so this runs after it).
    // A call queued from the reset ran either before or after the frame's
    // update request, so half the opens measured only the empty reset.
    if (auto* rows = qobject_cast<ChatMessageRows*>(rowsModel)) {
      QObject::connect(rows, &ChatMessageRows::windowReplaced, &view, [&] {
        if (resetStartMs >= 0 && !shownAt) out.resetCpuMs += threadCpuMs() - resetStartMs;
        resetStartMs = -1;
      });
    }
  }
  double phaseStart = 0;
  auto startPhase = [&] { phaseStart = threadCpuMs(); };
  auto endPhase = [&](double* into) {
    return [&, into] {
      if (!shownAt) *into += threadCpuMs() - phaseStart;
    };
  };
  QObject::connect(&view, &QQuickWindow::beforeSynchronizing, &view, startPhase, Qt::DirectConnection);
  QObject::connect(&view, &QQuickWindow::afterSynchronizing, &view, endPhase(&out.syncCpuMs), Qt::DirectConnection);
  QObject::connect(&view, &QQuickWindow::beforeRendering, &view, startPhase, Qt::DirectConnection);
  QObject::connect(&view, &QQuickWindow::afterRendering, &view, endPhase(&out.renderCpuMs), Qt::DirectConnection);
  QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
    if (shownAt) return;
    ++out.framesToShown;
    if (surface && !window->messageWindow().empty() && surface->maxExtent() > 0 &&
        surface->offset() >= surface->maxExtent() - 1) {
      shownAt = timer.nsecsElapsed() / 1e6;
      callgrindToggle();
      callgrindDump("rich first page");
    }
  });
  chat->onReady();
  if (shape) shape->mark("ready");
  // The route's load delay is skipped; once the window is loaded the chat's
  // clock runs as the wall clock does, so its timers (the render prewarm's
  // debounce) come when they would in the program, not in the next turn of
  // the loop (which parsed the next ten texts on the UI thread before the
  // first frame, work the program does after it).
  QElapsedTimer sinceLoad;
  qint64 advanced = 0;
  auto runClock = [&] {
    if (window->messageWindow().empty()) {
      clock.advance(ChatCtrl::kEnterDelayMs);
    } else if (!sinceLoad.isValid()) {
      sinceLoad.start();
    } else {
      const qint64 now = sinceLoad.elapsed();
      clock.advance(now - advanced);
      advanced = now;
    }
  };
  (void)bench::spinUntil(
      [&] {
        runClock();
        return shownAt.has_value();
      },
      10000);
  out.openMs = shownAt.value_or(-1);
  out.openCpuMs = threadCpuMs() - cpuStart;
  if (shape) {
    shape->print();
    shape.reset();
    // The row items the list holds at that frame, and of them those in view.
    int made = 0, inView = 0;
    if (auto* content = listItem ? listItem->property("contentItem").value<QQuickItem*>() : nullptr) {
      const double top = listItem->property("contentY").toDouble();
      for (QQuickItem* row : content->childItems()) {
        if (!row->property("index").isValid()) continue;
        ++made;
        inView += row->isVisible() && row->y() + row->height() > top && row->y() < top + listItem->height();
      }
    }
    std::printf("  row items made %d, in view %d\n", made, inView);
  }
  if (rowsModel) rowsModel->disconnect(&view);
  // With NOLU_BENCH_OPEN_SPANS set, the open's span on the monotonic clock
  // (perf record -k CLOCK_MONOTONIC stamps samples on it).
  if (qEnvironmentVariableIsSet("NOLU_BENCH_OPEN_SPANS")) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double end = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    std::printf("markdown open span %.6f,%.6f\n", end - timer.nsecsElapsed() / 1e9, end);
  }

  // Reading up a screen at a time, a frame each, to the window's 30th
  // message: the rows past it are the ones the prewarm read back. Each step
  // is a Page Up, as the user's: a bare move of the list is not the user's,
  // and the chat, still following its end, sent the list back there.
  const double readStart = threadCpuMs();
  const auto& messages = window->messageWindow();
  const QString stop = messages.size() > 30 ? messages[30].msg_id : QString();
  for (; readUp == ReadUp::yes && surface && out.pages < 1000; ++out.pages) {
    if (!stop.isEmpty() && surface->rowBox(stop)) break;
    if (surface->offset() - surface->minExtent() < 1) break;
    const int before = frames;
    chat->scrollByPages(-1);
    (void)bench::spinUntil(
        [&] {
          runClock();
          return frames > before;
        },
        1000);
  }
  out.readCpuMs = threadCpuMs() - readStart;
  out.stallMs = probe.stopMs();
  chat->onClose();
  root->setProperty("ctrl", QVariant());
  chat.reset();
  root.reset();
  setAppMarkdownRenderCacheTable(nullptr);
  return out;
}

// The replies as the markdown chat's messages, turn about the user's and the
// agent's, with the renders a first run of the program stored for them.
void storeMarkdownChat(LocalDb& db, LocalDbRenderCacheTable& table, const QStringList& replies) {
  std::vector<Json> rows;
  std::vector<MarkdownRenderCacheRow> renders;
  for (int i = 0; i < int(replies.size()); ++i) {
    rows.push_back(Json{{"msg_id", std::to_string(2000000 + i)},
                        {"session_id", kMarkdownSession.toStdString()},
                        {"sender_id", i % 2 ? "agent" : "u1"},
                        {"sender_type", i % 2 ? 2 : 1},
                        {"msg_type", 1},
                        {"content", replies[i].toStdString()},
                        {"created_at", 1700000000000LL + i * 1000LL}});
    renders.push_back(
        {markdownCacheKey(replies[i]), replies[i], ChatMarkdownPipeline::shared().render(replies[i]).toJson()});
  }
  QCoro::waitFor(db.batchInsertMessages(rows));
  QCoro::waitFor(table.upsertRows(std::move(renders)));
}

void BM_ChatOpenMarkdown(benchmark::State& state) {
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  QCoro::waitFor(db.switchUserNamespace(kUser));
  const QStringList replies = markdownReplies();
  LocalDbRenderCacheTable table(&db, &Clock::app());
  storeMarkdownChat(db, table, replies);
  UnreadTable unread(table);
  // The newest window's texts, for the bare list; and how rich they are.
  const QStringList newest = replies.mid(std::max<qsizetype>(0, replies.size() - MessageWindow::kInitialRows));
  int tables = 0, code = 0, formulas = 0;
  for (const QString& t : newest) {
    tables += t.contains(QStringLiteral("| --- |"));
    code += t.contains(QStringLiteral("```"));
    formulas +=
        t.contains(QStringLiteral("$$")) || t.contains(QStringLiteral("\\(")) || t.contains(QStringLiteral("\\["));
  }
  std::printf("markdown open: the newest %lld replies hold %d tables, %d code blocks, %d formulas\n",
              static_cast<long long>(newest.size()), tables, code, formulas);
  for (auto _ : state) {
    // The first opens in a process also load the QML types and warm the
    // store's and the fonts' caches: not counted.
    for (int warm = 0; warm < kMarkdownWarmUps; ++warm) {
      (void)openMarkdownChat(db, unread, ReadUp::no);
      (void)openMarkdownChat(db, table, ReadUp::no);
      (void)bareFirstPageMs(newest);
    }
    std::vector<double> parseOpen, parseRead, storedOpen, storedRead, parseStall, storedStall, firstPageRatio,
        storedReset;
    // NOLU_BENCH_FIRST_PAGE_ONLY=1 runs only the repeated first pages below
    // (for profiling them alone).
    const int fullRuns = qEnvironmentVariableIsSet("NOLU_BENCH_FIRST_PAGE_ONLY") ? 0 : kRuns;
    for (int run = 0; run < fullRuns; ++run) {
      const MarkdownRun p = openMarkdownChat(db, unread);
      const MarkdownRun s = openMarkdownChat(db, table);
      const double bare = bareFirstPageMs(newest);
      firstPageRatio.push_back(s.openMs / std::max(0.001, bare));
      storedReset.push_back(s.resetCpuMs);
      std::printf(
          "markdown open run %d: first page with stored renders %.1f ms, bare list %.1f ms, ratio %.2f; rows' model "
          "reset UI CPU %.1f ms\n",
          run + 1, s.openMs, bare, firstPageRatio.back(), s.resetCpuMs);
      parseOpen.push_back(p.openCpuMs);
      parseRead.push_back(p.readCpuMs);
      parseStall.push_back(p.stallMs);
      storedOpen.push_back(s.openCpuMs);
      storedRead.push_back(s.readCpuMs);
      storedStall.push_back(s.stallMs);
      std::printf(
          "markdown open run %d: parse again: open %.1f ms (UI CPU %.1f), reading up %d pages UI CPU %.1f ms, "
          "stall %.1f ms; stored renders: open %.1f ms (UI CPU %.1f), reading up %d pages UI CPU %.1f ms, stall "
          "%.1f ms\n",
          run + 1, p.openMs, p.openCpuMs, p.pages, p.readCpuMs, p.stallMs, s.openMs, s.openCpuMs, s.pages, s.readCpuMs,
          s.stallMs);
    }
    std::printf(
        "markdown open median UI CPU: parse again open %.1f + reading %.1f ms (stall %.1f); stored renders open "
        "%.1f + reading %.1f ms (stall %.1f)\n",
        median(parseOpen), median(parseRead), median(parseStall), median(storedOpen), median(storedRead),
        median(storedStall));
    // The first page alone, against the bare list, many times over (one
    // open is tens of milliseconds on a shared machine: its ratio spreads
    // widely), the two sides taking turns to go first.
    std::vector<double> pageRatio, pageOpen, pageBare, pageCpu, pageReset, pageSync, pageRender, pageFrames;
    // NOLU_BENCH_FIRST_PAGE_RUNS=N: fewer (or more) of them, e.g. under
    // valgrind's instruction count.
    const int pageRuns = qEnvironmentVariableIntValue("NOLU_BENCH_FIRST_PAGE_RUNS") > 0
                             ? qEnvironmentVariableIntValue("NOLU_BENCH_FIRST_PAGE_RUNS")
                             : kFirstPageRuns;
    for (int run = 0; run < pageRuns; ++run) {
      double bare = 0;
      if (run % 2) bare = bareFirstPageMs(newest);
      const MarkdownRun s = openMarkdownChat(db, table, ReadUp::no);
      if (run % 2 == 0) bare = bareFirstPageMs(newest);
      pageRatio.push_back(s.openMs / std::max(0.001, bare));
      pageOpen.push_back(s.openMs);
      pageBare.push_back(bare);
      pageCpu.push_back(s.openCpuMs);
      pageReset.push_back(s.resetCpuMs);
      pageSync.push_back(s.syncCpuMs);
      pageRender.push_back(s.renderCpuMs);
      pageFrames.push_back(s.framesToShown);
      std::printf(
          "markdown first page %d: stored renders %.1f ms (UI CPU %.1f: rows' reset %.1f, sync %.1f, render %.1f; "
          "%d frames), bare list %.1f ms, ratio %.2f\n",
          run + 1, s.openMs, s.openCpuMs, s.resetCpuMs, s.syncCpuMs, s.renderCpuMs, s.framesToShown, bare,
          pageRatio.back());
    }
    const Spread spread = spreadOf(pageRatio);
    std::printf(
        "markdown first page over %d runs: median ratio %.2f (target <= 2.0; spread %.2f-%.2f, middle half "
        "%.2f-%.2f); medians: stored renders %.1f ms, bare list %.1f ms (ratio of medians %.2f); UI CPU %.1f ms of "
        "which rows' reset %.1f, sync %.1f, render %.1f; frames %.0f\n",
        pageRuns, median(pageRatio), spread.min, spread.max, spread.lowerQuartile, spread.upperQuartile,
        median(pageOpen), median(pageBare), median(pageOpen) / std::max(0.001, median(pageBare)), median(pageCpu),
        median(pageReset), median(pageSync), median(pageRender), median(pageFrames));
    std::printf(
        "markdown open median first-page ratio with stored renders (the five runs above) %.2f; rows' model reset "
        "UI CPU %.1f ms\n",
        median(firstPageRatio), median(storedReset));
    state.counters["first_page_ratio"] = median(pageRatio);
    state.counters["first_page_ratio_min"] = spread.min;
    state.counters["first_page_ratio_max"] = spread.max;
    state.counters["parse_open_cpu_ms"] = median(parseOpen);
    state.counters["parse_read_cpu_ms"] = median(parseRead);
    state.counters["stored_open_cpu_ms"] = median(storedOpen);
    state.counters["stored_read_cpu_ms"] = median(storedRead);
  }
}
BENCHMARK(BM_ChatOpenMarkdown)->Iterations(1)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ after idle

// The same first page with stored renders, opened again after the program
// sat idle for a while with no chat open (Qt trims the font engines nothing
// holds on a timer, 10 s apart): the UI thread's CPU and the longest stall
// of the open after the pause against the open right before it, in the same
// run. The application font is set up as the program's (the UI font
// registered and named after the system family). NOLU_BENCH_IDLE_MS sets
// the pause (25 s by default).
constexpr int kIdleRuns = 5;

void BM_ChatOpenAfterIdle(benchmark::State& state) {
  if (preloadChineseFont()) useChineseFontForCjkText();
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  QCoro::waitFor(db.switchUserNamespace(kUser));
  QStringList replies = markdownReplies();
  // Every fourth reply also has a line of Chinese and an emoji, as chats do.
  for (int i = 0; i < int(replies.size()); i += 4) replies[i] += QStringLiteral("\n\n收到，我们明天再讨论这个问题 👍");
  LocalDbRenderCacheTable table(&db, &Clock::app());
  storeMarkdownChat(db, table, replies);
  const int idleMs = qEnvironmentVariableIntValue("NOLU_BENCH_IDLE_MS") > 0
                         ? qEnvironmentVariableIntValue("NOLU_BENCH_IDLE_MS")
                         : 25000;
  // The rest of the program's interface holds fonts of its own (the home
  // page's list, titles, buttons) while no chat is open: with them the font
  // cache passes the bound past which Qt trims the engines nothing holds.
  // NOLU_BENCH_IDLE_UI_FONTS=0 leaves them out.
  std::vector<std::pair<QFont, QTextLayout*>> uiFonts;
  const int uiSizes = qEnvironmentVariableIsSet("NOLU_BENCH_IDLE_UI_FONTS")
                          ? qEnvironmentVariableIntValue("NOLU_BENCH_IDLE_UI_FONTS")
                          : 24;
  for (int size = 11; size < 11 + uiSizes; ++size) {
    for (const int weight : {400, 600, 700}) {
      QFont font;
      font.setPixelSize(size);
      font.setWeight(QFont::Weight(weight));
      auto* layout = new QTextLayout(QStringLiteral("Messages Contacts Agents 消息"), font);
      layout->beginLayout();
      (void)layout->createLine();
      layout->endLayout();
      uiFonts.emplace_back(font, layout);
    }
  }
  for (auto _ : state) {
    for (int warm = 0; warm < kMarkdownWarmUps; ++warm) (void)openMarkdownChat(db, table, ReadUp::no);
    std::vector<double> warmCpu, idleCpu, warmStall, idleStall;
    for (int run = 0; run < kIdleRuns; ++run) {
      const MarkdownRun w = openMarkdownChat(db, table, ReadUp::no);
      (void)bench::spinUntil([] { return false; }, idleMs);
      const MarkdownRun i = openMarkdownChat(db, table, ReadUp::no);
      warmCpu.push_back(w.openCpuMs);
      idleCpu.push_back(i.openCpuMs);
      warmStall.push_back(w.stallMs);
      idleStall.push_back(i.stallMs);
      std::printf(
          "open after idle run %d: right after an open UI CPU %.1f ms (stall %.1f ms, shown %.1f ms); after %d ms "
          "idle UI CPU %.1f ms (stall %.1f ms, shown %.1f ms)\n",
          run + 1, w.openCpuMs, w.stallMs, w.openMs, idleMs, i.openCpuMs, i.stallMs, i.openMs);
    }
    std::printf("open after idle medians: UI CPU %.1f -> %.1f ms, stall %.1f -> %.1f ms\n", median(warmCpu),
                median(idleCpu), median(warmStall), median(idleStall));
    state.counters["warm_cpu_ms"] = median(warmCpu);
    state.counters["idle_cpu_ms"] = median(idleCpu);
    state.counters["warm_stall_ms"] = median(warmStall);
    state.counters["idle_stall_ms"] = median(idleStall);
  }
  for (auto& [font, layout] : uiFonts) delete layout;
}
BENCHMARK(BM_ChatOpenAfterIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace chat_open_bench
