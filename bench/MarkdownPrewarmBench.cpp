// The render step of opening a chat after a restart: a store holding the
// stored renders of 1,000 markdown messages (agent replies of the golden
// corpus), a fresh memory cache, and the window's newest 120 texts made
// ready for their bodies, as the chat does on entering:
//  - "parse": every body looks its text up and renders it in full (what a
//    restart costs without the table);
//  - "prewarm": the window's prewarm reads the stored renders of its texts
//    past the first 30 (at most 80, one query), then every body looks up
//    and renders only what is still missing (newest first, as rows show).
// For both, the time the UI thread is busy (the store's worker reads and,
// with the prewarm, decodes meanwhile) and the longest UI stall while the
// prewarm runs. Then what one body costs for the 80 prewarmed texts: its
// parse, the read of its stored row, the decode of that row (through a JSON
// document, and by the stored-render reader), and laying the result out in a
// 560 px body (which no stored render saves).
// Five runs each, every run printed, judged by the median.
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
#include <ctime>
#include <vector>

#include "core/Clock.h"
#include "im/store/LocalDb.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/cache/StoredRenderReader.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownStyleSheet.h"
#include "markdown/views/MarkdownBodyLayout.h"
#include "shell/markdown/LocalDbRenderCacheTable.h"

namespace markdown_prewarm_bench {

constexpr int kStored = 1000;
constexpr int kWindow = 120;
constexpr int kSkip = 30;
constexpr int kLimit = 80;
constexpr int kRuns = 5;

QStringList storedTexts() {
  QStringList corpus;
  const QDir dir(nolu::test::sourceDir() + QStringLiteral("/tests/markdown/golden"));
  for (const QString& name : dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly)) corpus << QString::fromUtf8(file.readAll());
  }
  QStringList out;
  // Replies of a few kilobytes (three corpus texts each), each different,
  // that normalisation leaves as they are: only those may take a stored
  // render.
  for (int i = 0; out.size() < kStored && i < 100 * kStored; ++i) {
    const QString text = corpus[i % corpus.size()].trimmed() + QStringLiteral("\n\n") +
                         corpus[(i + 7) % corpus.size()].trimmed() + QStringLiteral("\n\n") +
                         corpus[(i + 19) % corpus.size()].trimmed() + QStringLiteral("\n\nReply %1").arg(i);
    if (nolu::ChatMarkdownPipeline::shared().render(text).normalizedText == text) out << text;
  }
  return out;
}

using bench::median;

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Makes every body of the window ready; returns how many were rendered.
int readyBodies(nolu::MarkdownRenderCache& cache, const QStringList& window) {
  int rendered = 0;
  // The newest rows are on screen first.
  for (auto it = window.rbegin(); it != window.rend(); ++it) {
    const QString& text = *it;
    if (cache.lookup(text)) continue;
    cache.remember(text, std::make_shared<const nolu::ChatMarkdownRenderResult>(
                             nolu::ChatMarkdownPipeline::shared().render(text)));
    ++rendered;
  }
  return rendered;
}

// The CPU time of the calling (UI) thread: what it spends while the store's
// worker reads (and, where it does, decodes) meanwhile.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_ChatOpenStoredRenders(benchmark::State& state) {
  QTemporaryDir dir;
  nolu::LocalDb db(nolu::LocalDbDeps{dir.path()});
  QCoro::waitFor(db.switchUserNamespace(QStringLiteral("u1")));
  nolu::LocalDbRenderCacheTable table(&db, &nolu::Clock::app());
  const QStringList texts = storedTexts();
  std::vector<nolu::MarkdownRenderCacheRow> rows;
  for (const QString& text : texts) {
    const auto result = nolu::ChatMarkdownPipeline::shared().render(text);
    rows.push_back({nolu::markdownCacheKey(text), text, result.toJson()});
  }
  QCoro::waitFor(table.upsertRows(std::move(rows)));
  const QStringList window = texts.mid(kStored - kWindow);
  const QStringList prewarmed = window.mid(kSkip, kLimit);
  QStringList keys;
  for (const QString& text : prewarmed) keys << nolu::markdownCacheKey(text);
  const auto sheet = nolu::ChatMarkdownStyleSheet::make(QColor(0x3A414B), QColor(0xE63946), QColor(0xF5F6F8), 1.0);
  for (auto _ : state) {
    std::vector<double> parse, prewarm, prewarmStall, perParse, perRead, perDecode, perReadBack, perLayout;
    for (int run = 0; run < kRuns; ++run) {
      nolu::MarkdownRenderCache cold;
      const double parseCpu = threadCpuMs();
      const int parsedAll = readyBodies(cold, window);
      parse.push_back(threadCpuMs() - parseCpu);

      nolu::MarkdownRenderCache warm;
      nolu::bench::StallProbe probe;
      const double cpuBefore = threadCpuMs();
      probe.start();
      auto task = nolu::prewarmMarkdownRenderCache(warm, table, window.mid(kSkip), kLimit);
      (void)nolu::bench::spinUntil([&] { return task.isReady(); });
      prewarmStall.push_back(probe.stopMs());
      const std::size_t found = warm.size();
      const int parsedRest = readyBodies(warm, window);
      prewarm.push_back(threadCpuMs() - cpuBefore);

      // One body's share of each step, over the 80 prewarmed texts.
      QElapsedTimer timer;
      timer.start();
      std::vector<nolu::ChatMarkdownRenderResult> results;
      for (const QString& text : prewarmed) results.push_back(nolu::ChatMarkdownPipeline::shared().render(text));
      perParse.push_back(msSince(timer) / kLimit);
      timer.restart();
      const auto stored = QCoro::waitFor(table.loadRows(keys));
      perRead.push_back(msSince(timer) / kLimit);
      timer.restart();
      for (const auto& row : stored) benchmark::DoNotOptimize(nolu::ChatMarkdownRenderResult::fromJson(row.payload));
      perDecode.push_back(msSince(timer) / double(std::max<std::size_t>(1, stored.size())));
      timer.restart();
      for (const auto& row : stored) benchmark::DoNotOptimize(nolu::readStoredRender(row.payload));
      perReadBack.push_back(msSince(timer) / double(std::max<std::size_t>(1, stored.size())));
      timer.restart();
      nolu::MarkdownBodyLayout layout;
      for (const auto& r : results) {
        nolu::MarkdownBodyLayout::Input input;
        input.document = r.document ? &*r.document : nullptr;
        input.text = r.normalizedText;
        input.mode =
            r.document ? nolu::ChatMarkdownRenderMode::nativeAst : nolu::ChatMarkdownRenderMode::fallbackPlainText;
        input.sheet = sheet;
        input.width = 560;
        input.useHighlighter = false;
        input.mathOffThread = false;
        layout.build(input);
      }
      perLayout.push_back(msSince(timer) / kLimit);
      std::printf(
          "stored renders run %d: parse all %.2f ms (%d rendered); prewarm (%zu found) then the rest %.2f ms of UI "
          "thread (%d rendered), longest stall in the prewarm %.2f ms; a body: parse %.3f, read %.3f, decode "
          "through JSON %.3f, by the stored-render reader %.3f, layout %.3f ms\n",
          run + 1, parse.back(), parsedAll, found, prewarm.back(), parsedRest, prewarmStall.back(), perParse.back(),
          perRead.back(), perDecode.back(), perReadBack.back(), perLayout.back());
    }
    std::printf(
        "stored renders median: parse all %.2f ms, with the prewarm %.2f ms, stall %.2f ms; a body: parse %.3f, "
        "read %.3f, decode through JSON %.3f, by the stored-render reader %.3f, layout %.3f ms\n",
        median(parse), median(prewarm), median(prewarmStall), median(perParse), median(perRead), median(perDecode),
        median(perReadBack), median(perLayout));
    state.counters["parse_ms"] = median(parse);
    state.counters["prewarm_ms"] = median(prewarm);
    state.counters["prewarm_stall_ms"] = median(prewarmStall);
    state.counters["body_parse_ms"] = median(perParse);
    state.counters["body_decode_ms"] = median(perDecode);
    state.counters["body_read_back_ms"] = median(perReadBack);
    state.counters["body_layout_ms"] = median(perLayout);
  }
}
BENCHMARK(BM_ChatOpenStoredRenders)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace markdown_prewarm_bench
