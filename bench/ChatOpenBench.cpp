// Opening a chat whose session holds 10,000 stored messages, from the
// controller's creation to the first presented frame that shows the newest
// rows (the route's 330 ms load delay skipped on a manual clock), against
// the same 120 rows shown as plain text by a bare Qt Quick ListView in the
// same window and run (target: at most 2 x). Then the time of one older
// page prepended while the list is scrolled near its top. Five runs each,
// every run printed, judged by the median.
#include "BenchEventLoop.h"
#include "ChatBenchStore.h"
#include "chat/ChatCtrl.h"
#include "chat/ChatLifecycleCtrl.h"
#include "chat/QuickChatListSurface.h"
#include "chat/composer/ChatDraftIndex.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "im/ImService.h"
#include "im/MessagingAssembly.h"
#include "im/PlainMessagingDeps.h"
#include "im/store/LocalDb.h"
#include "im/window/MessageWindow.h"
#include "shell/markdown/AppRendering.h"

#include <benchmark/benchmark.h>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringListModel>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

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

struct ChatRun {
  double openMs = 0;
  double bareMs = 0;
  double prependMs = 0;
};

ChatRun runOnce(LocalDb& db, const QStringList& newestTexts) {
  ChatRun out;
  ManualClock clock;
  {
    Stage stage(kListQml);
    FrameScheduler frames;
    frames.attachWindow(&stage.window);
    ImServiceDeps options;
    options.auth.currentUserId = [] { return kUser; };
    auto im = assembleImService(std::move(options), plainMessagingDeps(db, clock, nullptr, &frames));
    QCoro::waitFor(im->reloadForUser());
    MessageWindow* window = &im->features().window;

    QElapsedTimer timer;
    timer.start();
    ChatServices services = bench::chatBenchServices(im->features(), frames, clock, kUser);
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
  {
    Stage stage(kBareQml);
    QStringListModel model(newestTexts);
    QElapsedTimer timer;
    timer.start();
    stage.list->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&model)));
    QMetaObject::invokeMethod(stage.list, "positionViewAtEnd");
    stage.waitFrame();  // the first frame after the model was set shows it
    out.bareMs = timer.nsecsElapsed() / 1e6;
  }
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

}  // namespace chat_open_bench
