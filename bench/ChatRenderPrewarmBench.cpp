// The render prewarm of an open chat, as a stall of its own: 96 ms after an
// open the chat renders up to ten of its newest texts not yet rendered (the
// rows above the first screen) into the memory cache. Here ten rich replies
// of 3,500-4,000 characters (golden corpus texts: tables, code, formulas)
// are handed to the prewarm on a fresh cache, and each run reports the UI
// thread's time in the prewarm's call, the longest gap between two turns of
// its event loop until all ten renders are in the cache (with the UI CPU in
// it), and when they all are (what a row above the first screen would find).
// The renders are stored in the render table of a real local store in a
// temporary folder (its worker runs the writes): each run also reports when
// all ten rows are stored and in how many writes. Five runs, every run
// printed, judged by the median.
#include <benchmark/benchmark.h>
#include "BenchEventLoop.h"
#include "BenchStats.h"
#include "support/paths/BuildPaths.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "chat/body/ChatRenderPrewarm.h"
#include "core/Clock.h"
#include "im/store/LocalDb.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "shell/markdown/LocalDbRenderCacheTable.h"

namespace chat_render_prewarm_bench {

using namespace nolu;

constexpr int kRuns = 5;
constexpr qsizetype kMinChars = 3500;

double median(std::vector<double> v) { return bench::median(std::move(v), -1); }

// Ten rich replies the prewarm renders on the UI thread today (at most the
// background threshold), each run's own (a line naming the run).
QStringList replies(int run) {
  QStringList corpus;
  const QDir dir(test::sourceDir() + QStringLiteral("/tests/markdown/golden"));
  for (const QString& name : dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly)) corpus << QString::fromUtf8(file.readAll()).trimmed();
  }
  QStringList out;
  for (int i = 0; out.size() < kPrewarmTextLimit && i < corpus.size(); ++i) {
    QString text = QStringLiteral("Answer %1 of run %2.").arg(i).arg(run);
    for (int j = i; j < i + corpus.size() && text.size() < kMinChars; ++j) {
      const QString& part = corpus[j % corpus.size()];
      if (text.size() + 2 + part.size() > kMarkdownBackgroundThreshold) continue;
      text += QStringLiteral("\n\n") + part;
    }
    if (text.size() >= kMinChars) out << text;
  }
  return out;
}

// The store's render table, counting the writes handed to it and the rows
// they have stored.
class CountingTable final : public MarkdownRenderCacheTable {
 public:
  explicit CountingTable(LocalDb& db) : table_(&db, &Clock::app()) {}
  QCoro::Task<void> upsertRows(std::vector<MarkdownRenderCacheRow> rows) override {
    ++writes;
    const int n = int(rows.size());
    co_await table_.upsertRows(std::move(rows));
    stored += n;
  }
  QCoro::Task<std::vector<MarkdownRenderCacheRow>> loadRows(QStringList keys) override {
    return table_.loadRows(std::move(keys));
  }
  int writes = 0;
  int stored = 0;

 private:
  LocalDbRenderCacheTable table_;
};

struct Run {
  double callMs = 0;
  double callCpuMs = 0;
  double stallMs = 0;
  double stallCpuMs = 0;
  double readyMs = -1;
  double storedMs = -1;
  int writes = 0;
};

Run runOnce(int run, LocalDb& db) {
  MarkdownRenderCache cache;
  CountingTable table(db);
  const MarkdownRendering rendering{cache, ChatMarkdownPipeline::shared(), [&table] { return &table; }};
  QObject context;
  const QStringList texts = replies(run);
  Run out;
  bench::StallProbe probe;
  probe.start();
  QElapsedTimer timer;
  timer.start();
  const qint64 cpu = bench::threadCpuNs();
  prewarmRenderTexts(rendering, &context, texts);
  out.callMs = timer.nsecsElapsed() / 1e6;
  out.callCpuMs = (bench::threadCpuNs() - cpu) / 1e6;
  const bool ready = bench::spinUntil(
      [&] { return std::all_of(texts.begin(), texts.end(), [&](const QString& t) { return cache.contains(t); }); },
      10000);
  if (ready) out.readyMs = timer.nsecsElapsed() / 1e6;
  if (bench::spinUntil([&] { return table.stored >= int(texts.size()); }, 10000))
    out.storedMs = timer.nsecsElapsed() / 1e6;
  out.writes = table.writes;
  probe.tick.stop();
  // The call itself is a gap the probe cannot see (it started before it).
  out.stallMs = std::max(probe.longestMs(), out.callMs);
  out.stallCpuMs = std::max(probe.longestCpuMs(), out.callCpuMs);
  return out;
}

void BM_ChatRenderPrewarm(benchmark::State& state) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QTemporaryDir dir;
  LocalDb db(LocalDbDeps{dir.path()});
  (void)QCoro::waitFor(db.switchUserNamespace(QStringLiteral("bench")));
  for (auto _ : state) {
    std::vector<double> calls, stalls, cpus, readies, storeds;
    const QStringList sample = replies(0);
    qsizetype chars = 0;
    for (const QString& t : sample) chars += t.size();
    std::printf("chat-render-prewarm: %lld texts, %lld characters\n", static_cast<long long>(sample.size()),
                static_cast<long long>(chars));
    for (int run = 1; run <= kRuns; ++run) {
      const Run r = runOnce(run, db);
      std::printf(
          "chat-render-prewarm run %d: call %.1f ms (UI CPU %.1f), longest stall %.1f ms (UI CPU %.1f), all ready "
          "%.1f ms, all stored %.1f ms in %d writes\n",
          run, r.callMs, r.callCpuMs, r.stallMs, r.stallCpuMs, r.readyMs, r.storedMs, r.writes);
      calls.push_back(r.callMs);
      stalls.push_back(r.stallMs);
      cpus.push_back(r.stallCpuMs);
      readies.push_back(r.readyMs);
      storeds.push_back(r.storedMs);
    }
    std::printf(
        "chat-render-prewarm: medians call %.1f ms, longest stall %.1f ms (UI CPU %.1f), all ready %.1f ms, all "
        "stored %.1f ms\n",
        median(calls), median(stalls), median(cpus), median(readies), median(storeds));
    state.counters["call_ms"] = median(calls);
    state.counters["stall_ms"] = median(stalls);
    state.counters["stall_cpu_ms"] = median(cpus);
    state.counters["ready_ms"] = median(readies);
    state.counters["stored_ms"] = median(storeds);
  }
}
BENCHMARK(BM_ChatRenderPrewarm)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace chat_render_prewarm_bench
