// Opening chats in a large account where a user does: the program's own
// assembly (shell, root view, route bindings) signed in on its login page
// against the development back end (on a thread of its own) seeded with
// 1,000 conversations and 100,000 messages. Ten conversations are opened
// one after another by a click on their tile in the Messages list; each
// open is watched from the click until its chat shows its newest messages
// and half a second has passed, and the longest gap between two turns of
// the UI thread's event loop in that span is reported (target: none over
// 50 ms). The first open of a run also loads the chat page's QML types and
// is printed apart. The UI thread's CPU time within the longest gap is
// printed beside it: on a loaded machine a gap also holds others' time. So
// is the UI thread's CPU time in the click itself, where the page is made.
// NOLU_BENCH_OPEN_AFTER_RELEASE=1 waits after each close until the free heap
// has been given back (as when a user stays at Home a moment) before the
// next open.
#include "BenchEventLoop.h"
#include "BenchStats.h"
#include "DevMessaging.h"
#include "SignedInProgram.h"
#include "chat/ChatCtrl.h"

#include <benchmark/benchmark.h>
#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace nolu;

namespace chat_open_stall_bench {

constexpr int kSessions = 1000;
constexpr int kMessages = 100000;
constexpr int kOpens = 10;

double median(std::vector<double> v) { return bench::median(std::move(v), -1); }

struct Open {
  double stallMs = -1;
  double stallCpuMs = 0;
  double shownMs = -1;        // click to the newest messages shown
  double resetCpuMs = 0;      // the UI thread's CPU in the message list's model resets (its rows made)
  double resetTurnCpuMs = 0;  // the same up to the end of the reset's turn (rows made right after it)
  double clickCpuMs = 0;      // the UI thread's CPU in the click itself (the chat page made and pushed)
};

// The program signed in as alice with the seeded account listed.
class Program : public bench::SignedInProgram {
 public:
  Program()
      : SignedInProgram([](dev::DevServer& s) { s.messaging()->seedSessions(s.startUserId(), kSessions, kMessages); },
                        kOpens) {}

  // Clicks the `index`th tile from the top and watches the chat open.
  Open open(int index) {
    Open out;
    settle();
    const QList<QQuickItem*> list = tiles();
    if (index >= list.size()) return out;
    QQuickItem* tile = list[index];
    // A click on a list or page that still moves would not open the chat.
    if (!test::waitUntilAtRest(tile, kWaitMs)) return out;
    const QPoint at = tile->mapToScene({tile->width() / 2, tile->height() / 2}).toPoint();
    bench::StallProbe probe;
    probe.start();
    QElapsedTimer timer;
    timer.start();
    const qint64 clickStartNs = bench::threadCpuNs();
    QTest::mouseClick(window(), Qt::LeftButton, {}, at);
    out.clickCpuMs = (bench::threadCpuNs() - clickStartNs) / 1e6;
    ChatCtrl* chat = nullptr;
    // The rows of the first page are made inside the list model's reset.
    QPointer<QAbstractItemModel> model;
    qint64 resetStartNs = -1;
    // The context of the calls at the end of a reset's turn: gone with this
    // open, so a late one never writes into it.
    QObject turnEnds;
    auto watchResets = [&] {
      if (model) return;
      QList<QQuickItem*> lists;
      bench::collectVisible(window()->contentItem(), QStringLiteral("chatMessageList"), lists);
      model = lists.isEmpty() ? nullptr
                              : qobject_cast<QAbstractItemModel*>(lists.first()->property("model").value<QObject*>());
      if (!model) return;
      QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, model,
                       [&] { resetStartNs = bench::threadCpuNs(); });
      QObject::connect(model, &QAbstractItemModel::modelReset, model, [&] {
        if (resetStartNs < 0) return;
        out.resetCpuMs += (bench::threadCpuNs() - resetStartNs) / 1e6;
        QMetaObject::invokeMethod(
            &turnEnds, [&out, start = resetStartNs] { out.resetTurnCpuMs += (bench::threadCpuNs() - start) / 1e6; },
            Qt::QueuedConnection);
        resetStartNs = -1;
      });
    };
    const bool shown = bench::spinUntil(
        [&] {
          if (route() != QStringLiteral("/chat")) return false;
          watchResets();
          chat = qobject_cast<ChatCtrl*>(shell().navigator().top()->object(QStringLiteral("chatCtrl")));
          return chat && !chat->windowMessages().empty();
        },
        kWaitMs);
    if (shown) out.shownMs = timer.nsecsElapsed() / 1e6;
    bench::spinUntil(
        [&] {
          watchResets();
          return false;
        },
        500);
    probe.tick.stop();
    if (model) model->disconnect(model);
    // With NOLU_BENCH_OPEN_SPANS set, the open's span on the monotonic clock
    // (perf record -k CLOCK_MONOTONIC stamps samples on it).
    if (qEnvironmentVariableIsSet("NOLU_BENCH_OPEN_SPANS")) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const double end = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
      std::printf("chat-open-stall open %d span %.6f,%.6f\n", index + 1, end - timer.nsecsElapsed() / 1e9, end);
    }
    out.stallMs = probe.longestMs();
    out.stallCpuMs = probe.longestCpuMs();
    const int releases = shell().heapRelease().releases();
    shell().navigator().pop();
    bench::spinUntil([&] { return route() == QStringLiteral("/home"); }, kWaitMs);
    if (qEnvironmentVariableIsSet("NOLU_BENCH_OPEN_AFTER_RELEASE"))
      bench::spinUntil([&] { return shell().heapRelease().releases() > releases; }, kWaitMs);
    return out;
  }
};

void BM_ChatOpenInLargeAccount(benchmark::State& state) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  for (auto _ : state) {
    Program program;
    if (!program.started()) {
      state.SkipWithError("the program did not sign in and list the account");
      return;
    }
    std::vector<double> stalls, cpus, resets, resetTurns, clicks;
    for (int i = 0; i < kOpens; ++i) {
      const Open o = program.open(i);
      std::printf(
          "chat-open-stall open %d%s: longest stall %.1f ms (UI CPU in it %.1f ms), messages shown %.1f ms, rows' "
          "model reset UI CPU %.1f ms (to the end of its turn %.1f ms), click (page made) UI CPU %.1f ms\n",
          i + 1, i == 0 ? " (first, loads the page)" : "", o.stallMs, o.stallCpuMs, o.shownMs, o.resetCpuMs,
          o.resetTurnCpuMs, o.clickCpuMs);
      stalls.push_back(o.stallMs);
      cpus.push_back(o.stallCpuMs);
      if (i > 0) resets.push_back(o.resetCpuMs);
      if (i > 0) resetTurns.push_back(o.resetTurnCpuMs);
      if (i > 0) clicks.push_back(o.clickCpuMs);
    }
    const double longest = *std::max_element(stalls.begin(), stalls.end());
    std::printf(
        "chat-open-stall: longest %.1f ms over %d opens, median %.1f ms (UI CPU median %.1f ms); target <= 50\n",
        longest, kOpens, median(stalls), median(cpus));
    state.counters["longest_stall_ms"] = longest;
    state.counters["median_stall_ms"] = median(stalls);
    state.counters["median_stall_cpu_ms"] = median(cpus);
    std::printf(
        "chat-open-stall: rows' model reset UI CPU median %.1f ms, to the end of its turn %.1f ms (opens 2-%d)\n",
        median(resets), median(resetTurns), kOpens);
    state.counters["median_reset_cpu_ms"] = median(resets);
    state.counters["median_reset_turn_cpu_ms"] = median(resetTurns);
    std::printf("chat-open-stall: click (page made) UI CPU median %.1f ms (opens 2-%d)\n", median(clicks), kOpens);
    state.counters["median_click_cpu_ms"] = median(clicks);
  }
}
BENCHMARK(BM_ChatOpenInLargeAccount)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace chat_open_stall_bench
