// Scrolling the chat page's message list through 1,000 stored messages of
// mixed kinds (plain text, markdown with lists, tables and code, image
// attachments) from the end to the start under the software renderer,
// against the same scroll through 1,000 plain-text rows of a bare ListView in
// the same window size and run. Each step moves the list by 240 px and waits
// for the presented frame. After the first pass (end to start) a second pass
// scrolls through all messages again, start to end and back to the start,
// with the render caches warm; the chat pages its window both ways as it
// goes. Printed per run and pass: frames per second, the median and the
// slowest frame. Target: the first pass's median frame at most the bare
// list's, no frame of the second pass over 33 ms. Each frame's CPU time on
// the main thread (which also renders, with the software renderer) is
// printed beside it: on a loaded machine the wall time of the slowest frame
// is mostly waiting for a core, its CPU time is not.
#include "BenchEventLoop.h"
#include "ChatBenchStore.h"
#include "ChatScrollStage.h"
#include "OpenChatRig.h"
#include "chat/ChatCtrl.h"
#include "chat/ChatLifecycleCtrl.h"
#include "chat/ChatScrollSurface.h"
#include "chat/composer/ChatDraftIndex.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "im/ImService.h"
#include "im/MessagingAssembly.h"
#include "im/PlainMessagingDeps.h"
#include "im/store/LocalDb.h"
#include "im/window/MessageWindow.h"
#include "markdown/views/MarkdownLayoutCache.h"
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
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace nolu;

namespace chat_scroll_bench {

constexpr int kMessages = 1000;
constexpr int kRuns = 3;
constexpr double kStepPx = 240;
const QString kSession = QStringLiteral("s-scroll-bench");
const QString kUser = QStringLiteral("u1");

QString scrollBenchText(int i) {
  switch (i % 5) {
    case 0:
      return QStringLiteral("message %1 with some ordinary chat text in it").arg(i);
    case 1:
      return QStringLiteral(
                 "## Step %1\n\n- **first** point\n- second point with `code`\n\nA [link](https://example.com).")
          .arg(i);
    case 2:
      return QStringLiteral("| name | value |\n|---|---|\n| a | %1 |\n| b | %2 |\n").arg(i).arg(i * 2);
    case 3:
      return QStringLiteral("```cpp\nint f%1(int x) {\n  return x * %1;\n}\n```").arg(i);
    default:
      return QStringLiteral("Picture %1\n![image](<https://cdn.example.invalid/%1.png>)").arg(i);
  }
}

void fillStore(LocalDb& db) {
  std::vector<Json> rows;
  for (int i = 0; i < kMessages; ++i) {
    Json row{{"msg_id", std::to_string(1000000 + i)},
             {"session_id", kSession.toStdString()},
             {"sender_id", i % 2 ? "u2" : "u1"},
             {"sender_type", i % 2 ? 2 : 1},
             {"msg_type", 1},
             {"content", scrollBenchText(i).toStdString()},
             {"created_at", 1700000000000LL + i * 1000LL}};
    if (i % 5 == 4)
      row["extra"] = Json{
          {"attachments", Json::array({Json{{"media_url", "https://cdn.example.invalid/" + std::to_string(i) + ".png"},
                                            {"attachment_type", "image"},
                                            {"file_name", "picture.png"},
                                            {"content_type", "image/png"}}})}};
    rows.push_back(row);
  }
  QCoro::waitFor(db.batchInsertMessages(rows));
}

void report(const char* name, int run, const Pass& first, const Pass& down, const Pass& up) {
  reportPass(name, run, "first pass (end to start)", first);
  reportPass(name, run, "second pass, start to end", down);
  reportPass(name, run, "second pass, end to start", up);
  reportPass(name, run, "second pass, both legs", joined(down, up));
}

void BM_ChatScroll(benchmark::State& state) {
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  QCoro::waitFor(db.switchUserNamespace(kUser));
  fillStore(db);
  QStringList plain;
  for (int i = 0; i < kMessages; ++i) plain << QStringLiteral("message %1 with some ordinary chat text in it").arg(i);

  // NOLU_BENCH_LAYOUT_CACHE=0: bodies laid out again at each reuse (the
  // figures before the layout cache).
  const bool layoutCache = !qEnvironmentVariableIsSet("NOLU_BENCH_LAYOUT_CACHE") ||
                           qEnvironmentVariableIntValue("NOLU_BENCH_LAYOUT_CACHE") != 0;
  std::printf("chat-scroll rows of the cache buffer made %s\n", incubatesLikeTheProgram()
                                                                    ? "between frames, as in the program"
                                                                    : "inside the frame (NOLU_BENCH_INCUBATE=0)");
  for (auto _ : state) {
    std::vector<double> ratios, slowestSecond, slowestSecondCpu;
    for (int run = 1; run <= kRuns; ++run) {
      Pass chatFirst, chatDown, chatUp;
      {
        StoreChat open(db, kSession, kUser, kChatQml);
        MarkdownLayoutCache& layouts = open.chat->markdownViews()->layouts();
        if (!layoutCache) layouts.setBounds(0, 0);
        // NOLU_BENCH_LAYOUT_CACHE_COST=N: another cost bound (what a larger
        // cache would buy, and weigh).
        if (const int cost = qEnvironmentVariableIntValue("NOLU_BENCH_LAYOUT_CACHE_COST"); layoutCache && cost > 0)
          layouts.setBounds(MarkdownLayoutCache::kMaxEntries, cost);
        MessageWindow* window = &open.window();
        ChatScroll scroll{open, kStepPx};
        // The store's first and newest messages are the window's at either
        // end: the chat pages its window both ways as it goes.
        scroll.alsoAtStart = [&] {
          const auto& rows = window->messageWindow();
          return !rows.empty() && rows.front().msg_id == QStringLiteral("1000000");
        };
        scroll.alsoAtEnd = [&] {
          const auto& rows = window->messageWindow();
          return !rows.empty() && rows.back().msg_id == QString::number(1000000 + kMessages - 1) &&
                 !window->windowHasNewer();
        };
        // The second pass: down to the newest message, then up to the first.
        const std::vector<Pass> legs = scroll.legs({Toward::start, Toward::end, Toward::start});
        chatFirst = legs[0];
        chatDown = legs[1];
        chatUp = legs[2];
        std::printf(
            "chat-scroll run %d layout cache: %zu entries, cost %lld, %d takes found, %d missed; resident %.1f MB\n",
            run, layouts.size(), static_cast<long long>(layouts.cost()), layouts.hits(), layouts.misses(),
            bench::statusKb("VmRSS:") / 1024.0);
      }
      const std::vector<Pass> bare =
          BareList(plain, 0, kStepPx, Toward::end).legs({Toward::start, Toward::end, Toward::start});
      const Pass &bareFirst = bare[0], &bareDown = bare[1], &bareUp = bare[2];
      report("chat-scroll chat", run, chatFirst, chatDown, chatUp);
      report("chat-scroll bare", run, bareFirst, bareDown, bareUp);
      ratios.push_back(median(chatFirst.frames) / std::max(0.001, median(bareFirst.frames)));
      slowestSecond.push_back(slowest(joined(chatDown, chatUp)));
      slowestSecondCpu.push_back(slowestCpu(joined(chatDown, chatUp)));
      const Pass second = joined(chatDown, chatUp);
      double secondCpu = 0;
      for (double c : second.cpu) secondCpu += c;
      std::printf(
          "chat-scroll run %d: median frame ratio %.2f, second pass ratio %.2f, slowest second-pass frame %.2f ms "
          "(most CPU in one frame %.2f ms; second-pass CPU %.0f ms, %d frames over 33 ms of CPU)\n",
          run, ratios.back(), median(second.frames) / std::max(0.001, median(joined(bareDown, bareUp).frames)),
          slowestSecond.back(), slowestSecondCpu.back(), secondCpu, framesOverCpu(second, 33));
    }
    std::printf(
        "chat-scroll median ratio %.2f (target <= 1.0); median slowest frame after the first pass %.2f ms "
        "(target <= 33); median of the most CPU time in one second-pass frame %.2f ms\n",
        median(ratios), median(slowestSecond), median(slowestSecondCpu));
    state.counters["ratio"] = median(ratios);
    state.counters["slowest_second_ms"] = median(slowestSecond);
    state.counters["slowest_second_cpu_ms"] = median(slowestSecondCpu);
  }
}
BENCHMARK(BM_ChatScroll)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace chat_scroll_bench
