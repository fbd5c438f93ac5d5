// Scrolling a chat of the demo agent's 20 diagram messages (one of each
// kind, each drawn in its message body) from the end to the start and back
// under the software renderer, against the same scroll through 20 plain-text
// rows of a diagram message's height in a bare ListView, same window and run. Each step moves the
// list by 240 px and waits for the presented frame. Printed per run and
// pass: frames per second, the median and the slowest frame with the main
// thread's CPU time. Target: no frame of the second pass (caches warm) over
// 50 ms; judged by the median over the runs.
#include "ChatScrollStage.h"
#include "DevDemoDiagramKinds.h"
#include "chat/ChatScrollSurface.h"
#include "im/store/LocalDb.h"

#include <benchmark/benchmark.h>
#include <QCoroTask>
#include <QStringListModel>
#include <QTemporaryDir>

using namespace nolu;

namespace diagram_scroll_bench {

using namespace chat_scroll_bench;

constexpr int kRuns = 5;
constexpr double kStepPx = 240;
const QString kSession = QStringLiteral("s-diagram-bench");
const QString kUser = QStringLiteral("u1");

const char* kBareQml = R"(
import QtQuick
Item {
  width: 800; height: 900
  property alias list: list
  ListView {
    id: list
    anchors.fill: parent
    // Rows as high as a diagram message, so both lists scroll as far.
    delegate: Item {
      required property string display
      width: ListView.view.width
      height: 320
      Text { text: parent.display; textFormat: Text.PlainText }
    }
  }
})";

QStringList diagramMessages() { return dev::DevDemoDiagramKinds::messages(); }

void fillStore(LocalDb& db) {
  std::vector<Json> rows;
  const QStringList texts = diagramMessages();
  for (int i = 0; i < int(texts.size()); ++i) {
    rows.push_back(Json{{"msg_id", std::to_string(2000000 + i)},
                        {"session_id", kSession.toStdString()},
                        {"sender_id", "u2"},
                        {"sender_type", 2},
                        {"msg_type", 1},
                        {"content", texts[i].toStdString()},
                        {"created_at", 1700000000000LL + i * 1000LL}});
  }
  QCoro::waitFor(db.batchInsertMessages(rows));
}

void BM_DiagramChatScroll(benchmark::State& state) {
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  QCoro::waitFor(db.switchUserNamespace(kUser));
  fillStore(db);
  const int count = int(diagramMessages().size());
  QStringList plain;
  for (int i = 0; i < count; ++i) plain << QStringLiteral("message %1 with some ordinary chat text in it").arg(i);
  for (auto _ : state) {
    std::vector<double> ratios, slowestSecond, slowestSecondCpu;
    for (int run = 1; run <= kRuns; ++run) {
      Pass chatFirst, chatDown, chatUp;
      {
        StoreChat open(db, kSession, kUser, kChatQml);
        ChatScrollSurface* surface = open.surface();
        auto up = [&] { open.scrollBy(-kStepPx); };
        auto down = [&] { open.scrollBy(kStepPx); };
        auto atTop = [&] { return surface->offset() <= 0.5 && !open.window().windowLoadingOlder(); };
        auto atEnd = [&] {
          return surface->offset() >= surface->maxExtent() - 0.5 && !open.window().windowLoadingNewer();
        };
        chatFirst = scrollUntil(open.stage, up, atTop);
        for (int i = 0; i < 5; ++i) open.stage.frame();
        chatDown = scrollUntil(open.stage, down, atEnd);
        for (int i = 0; i < 5; ++i) open.stage.frame();
        chatUp = scrollUntil(open.stage, up, atTop);
      }
      Pass bareFirst, bareSecond;
      {
        Stage stage(kBareQml);
        QStringListModel model(plain);
        stage.list->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&model)));
        QMetaObject::invokeMethod(stage.list, "positionViewAtEnd");
        for (int i = 0; i < 5; ++i) stage.frame();
        auto y = [&] { return stage.list->property("contentY").toDouble(); };
        auto originY = [&] { return stage.list->property("originY").toDouble(); };
        auto up = [&] { stage.list->setProperty("contentY", std::max(originY(), y() - kStepPx)); };
        auto atTop = [&] { return y() <= originY() + 0.5; };
        bareFirst = scrollUntil(stage, up, atTop);
        for (int i = 0; i < 5; ++i) stage.frame();
        QMetaObject::invokeMethod(stage.list, "positionViewAtEnd");
        bareSecond = scrollUntil(stage, up, atTop);
      }
      reportPass("diagram-scroll chat", run, "first pass (end to start)", chatFirst);
      reportPass("diagram-scroll chat", run, "second pass, both legs", joined(chatDown, chatUp));
      reportPass("diagram-scroll bare", run, "first pass (end to start)", bareFirst);
      reportPass("diagram-scroll bare", run, "second pass (end to start)", bareSecond);
      ratios.push_back(median(joined(chatDown, chatUp).frames) / std::max(0.001, median(bareSecond.frames)));
      slowestSecond.push_back(slowest(joined(chatDown, chatUp)));
      slowestSecondCpu.push_back(slowestCpu(joined(chatDown, chatUp)));
    }
    std::printf(
        "diagram-scroll median slowest second-pass frame %.2f ms (target <= 50); median of the most CPU time in one "
        "second-pass frame %.2f ms; median second-pass frame against the bare list %.2f x\n",
        median(slowestSecond), median(slowestSecondCpu), median(ratios));
    state.counters["slowest_second_ms"] = median(slowestSecond);
    state.counters["slowest_second_cpu_ms"] = median(slowestSecondCpu);
    state.counters["ratio"] = median(ratios);
  }
}
BENCHMARK(BM_DiagramChatScroll)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace diagram_scroll_bench
