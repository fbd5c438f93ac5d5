// One hostile message of about 100 KB each (a run of backticks, nested
// quotes and lists, emphasis and formula runs, thousands of display
// formulas, one long code block, thousands of headings, footnotes):
//  - "json": what `nolu-markdown --json` does, in process (render and the
//    stored JSON); target under 50 ms;
//  - "view": the message pushed into a real body view in an offscreen
//    window the way the chat shows it: the light render made and laid out on
//    the UI thread, then the full render (made on a worker) laid out, each
//    followed by a frame. Reports the longest UI-thread stall (target: none
//    over 50 ms) and the growth of resident memory while the body is held
//    (target: under 50 MB), and after it is gone;
//  - "tool": `nolu-markdown --json` itself, started once per message as a
//    script does: the whole process from start to exit, text on standard
//    input, JSON read back (target under 50 ms). "one-word" is the start
//    alone, the floor of every other shape in the same run;
//  - "chat": the message pushed by a peer over the IM link into a chat the
//    user has open, through the real assembly (OpenChatRig): the longest
//    UI-thread stall from the push until it is shown and its full render
//    laid out (target: none over 50 ms; also the thread's own CPU time in
//    that stall, steadier on a loaded machine), the growth of the resident
//    high-water mark meanwhile (target: under 50 MB), and what stays after
//    the chat is closed (target: within 10 MB). An ordinary message pushed
//    first is the baseline of each run; three runs, each in a fresh chat.
#include "OpenChatRig.h"
#include "core/DiagnosticLog.h"
#include "support/platform/FakeDesktopServices.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQuickWindow>
#include <memory>

#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/memory/RenderWorkers.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownView.h"
#include "markdown/views/DiagramLayouts.h"
#include "markdown/views/MarkdownBodyRules.h"
#include "markdown/views/MarkdownViewServices.h"
#include "support/paths/BuildPaths.h"

namespace markdown_hostile_bench {

struct Shape {
  const char* name;
  QString text;
};

QString footnotes() {
  QString out;
  for (int i = 0; out.size() < 100000; ++i) out += QStringLiteral("[^%1]: x [^%1]\n").arg(i);
  return out.left(100000);
}

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = [] {
    const QString code = QStringLiteral("int x = 1; // some code here, ok\n").repeated(2900);
    return std::vector<Shape>{
        {"backticks", u'x' + QString(99998, u'`') + u'x'},
        {"quotes", QStringLiteral("> ").repeated(10000) + u'x'},
        {"quotes-50k", QStringLiteral("> ").repeated(49999) + u'x'},
        {"lists", QStringLiteral("- ").repeated(10000) + u'x'},
        {"star-a", QStringLiteral("*a").repeated(50000)},
        {"star-underscore", QStringLiteral("*_").repeated(50000)},
        {"dollar-x", QStringLiteral("$x").repeated(50000)},
        {"display-math", QStringLiteral("$$\\frac{1}{2}$$").repeated(5000)},
        {"code-block", QStringLiteral("```cpp\n") + code + QStringLiteral("```\n")},
        {"headings", QStringLiteral("# x\n").repeated(25000)},
        {"www", QStringLiteral("www.a.b ").repeated(12500)},
        {"task-items", QStringLiteral("- [ ] a\n").repeated(12500)},
        {"inline-numbers", QStringLiteral("1. a ").repeated(20000)},
        {"footnotes", footnotes()},
        // The frame alone: what every stall above includes.
        {"one-word", QStringLiteral("hello")},
    };
  }();
  return all;
}

qint64 residentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return 0;
}

void BM_MarkdownHostileJson(benchmark::State& state) {
  const Shape& shape = shapes()[std::size_t(state.range(0))];
  state.SetLabel(shape.name);
  qsizetype bytes = 0;
  for (auto _ : state) {
    const QString json = nolu::ChatMarkdownPipeline::shared().render(shape.text).toJson();
    bytes = json.size();
    benchmark::DoNotOptimize(json);
  }
  state.counters["json_kb"] = double(bytes) / 1024;
}
BENCHMARK(BM_MarkdownHostileJson)->DenseRange(0, 14)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_MarkdownHostileTool(benchmark::State& state) {
  const Shape& shape = shapes()[std::size_t(state.range(0))];
  state.SetLabel(shape.name);
  const QByteArray input = shape.text.toUtf8();
  qsizetype bytes = 0;
  for (auto _ : state) {
    QProcess tool;
    QElapsedTimer timer;
    timer.start();
    tool.start(nolu::test::binDir() + QStringLiteral("/nolu-markdown"), {QStringLiteral("--json")});
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0) {
      state.SkipWithError("nolu-markdown did not finish");
      return;
    }
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    bytes = tool.readAllStandardOutput().size();
  }
  state.counters["json_kb"] = double(bytes) / 1024;
}
BENCHMARK(BM_MarkdownHostileTool)
    ->DenseRange(0, 14)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

void BM_MarkdownHostileView(benchmark::State& state) {
  const Shape& shape = shapes()[std::size_t(state.range(0))];
  state.SetLabel(shape.name);
  nolu::ManualClock clock;
  nolu::FrameScheduler frames{nolu::FrameScheduler::Mode::Manual};
  nolu::DiagramLayouts diagrams{nolu::renderWorkers()};
  nolu::test::FakeClipboard clipboard;
  nolu::MarkdownViewServices services{{clock, frames, nolu::ChatMarkdownPipeline::shared(), diagrams, clipboard,
                                       [](const QUrl&) {}, &nolu::test::publicMediaOnly, &nolu::cardKindOf}};
  QQuickWindow window;
  window.resize(620, 760);
  window.show();
  window.grabWindow();
  double stall = 0;
  double held = 0;
  double after = 0;
  double layoutMs = 0;
  double heightPx = 0;
  for (auto _ : state) {
    const qint64 before = residentKb();
    // The full render is made on a worker: outside the UI thread's stall.
    const auto full =
        std::make_shared<const nolu::ChatMarkdownRenderResult>(nolu::ChatMarkdownPipeline::shared().render(shape.text));
    const qint64 renderedKb = residentKb();
    auto view = std::make_unique<nolu::ChatMarkdownView>(window.contentItem());
    view->setServices(&services);
    view->setWidth(560);
    QElapsedTimer timer;
    timer.start();
    view->setResult(nolu::ChatMarkdownResult(
        std::make_shared<const nolu::ChatMarkdownRenderResult>(nolu::lightMarkdownResult(shape.text))));
    const double lightLayout = double(timer.nsecsElapsed()) / 1e6;
    window.grabWindow();
    double longest = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    view->setResult(nolu::ChatMarkdownResult(full));
    const double fullLayout = double(timer.nsecsElapsed()) / 1e6;
    window.grabWindow();
    longest = std::max(longest, double(timer.nsecsElapsed()) / 1e6);
    layoutMs = std::max({layoutMs, lightLayout, fullLayout});
    heightPx = std::max(heightPx, view->implicitHeight());
    stall = std::max(stall, longest);
    // What the shown message holds beyond its render result.
    held = std::max(held, double(residentKb() - renderedKb) / 1024);
    view.reset();
    window.grabWindow();
    after = std::max(after, double(residentKb() - before) / 1024);
    state.SetIterationTime(longest / 1000);
  }
  state.counters["stall_ms"] = stall;
  state.counters["held_mb"] = held;
  state.counters["after_close_mb"] = after;
  state.counters["layout_ms"] = layoutMs;
  state.counters["height_px"] = heightPx;
}
BENCHMARK(BM_MarkdownHostileView)
    ->DenseRange(0, 14)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

void BM_HostileMessageIntoOpenChat(benchmark::State& state) {
  const Shape& shape = shapes()[std::size_t(state.range(0))];
  state.SetLabel(shape.name);
  nolu::setDiagnosticLogSink(nolu::discardingLogSink());
  double stall = 0, cpuStall = 0, baseline = 0, peak = 0, after = 0;
  for (auto _ : state) {
    nolu::bench::OpenChatRig chat("s-hostile-bench");
    if (!chat.started()) {
      state.SkipWithError("the client did not sign in");
      return;
    }
    const qint64 beforeOpenKb = nolu::bench::statusKb("VmRSS:");
    if (!chat.open()) {
      state.SkipWithError("the chat did not open");
      return;
    }
    nolu::bench::StallProbe probe;
    probe.start();
    chat.push(chat.message("4000001", 2, "an ordinary message with some chat text in it"));
    if (!nolu::bench::spinUntil([&] { return chat.shown("4000001"); }, 10000)) {
      state.SkipWithError("the ordinary message was not shown");
      return;
    }
    nolu::bench::spinUntil([] { return false; }, 500);
    baseline = std::max(baseline, probe.stopMs());
    const qint64 before = nolu::bench::statusKb("VmRSS:");
    nolu::bench::resetPeakResident();
    probe.start();
    chat.push(chat.message("4000002", 3, shape.text.toStdString()));
    if (!nolu::bench::spinUntil([&] { return chat.acked("4000002") && chat.shown("4000002"); }, 60000)) {
      state.SkipWithError("the message was not shown");
      return;
    }
    // The full render comes from a worker and is laid out when it lands.
    nolu::bench::spinUntil([] { return false; }, 1500);
    const double longest = probe.stopMs();
    stall = std::max(stall, longest);
    cpuStall = std::max(cpuStall, probe.longestCpuMs());
    peak = std::max(peak, double(nolu::bench::statusKb("VmHWM:") - before) / 1024);
    chat.close();
    nolu::bench::spinUntil([] { return false; }, 500);
    after = std::max(after, double(nolu::bench::statusKb("VmRSS:") - beforeOpenKb) / 1024);
    state.SetIterationTime(longest / 1000);
  }
  state.counters["stall_ms"] = stall;
  state.counters["stall_cpu_ms"] = cpuStall;
  state.counters["baseline_stall_ms"] = baseline;
  state.counters["peak_growth_mb"] = peak;
  state.counters["after_close_mb"] = after;
}
BENCHMARK(BM_HostileMessageIntoOpenChat)
    ->DenseRange(0, 14)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace markdown_hostile_bench
