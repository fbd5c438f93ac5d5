// The render step of opening a chat after a restart: a store holding the
// stored renders of 1,000 markdown messages (agent replies of the golden
// corpus), a fresh memory cache, and the window's newest 120 texts made
// ready for their bodies, as the chat does on entering:
//  - "parse": every body looks its text up and renders it in full (what a
//    restart cost while nothing read the table);
//  - "prewarm": the window's prewarm reads the stored renders of its texts
//    past the first 30 (at most 80, one query), then every body looks up
//    and renders only what is still missing (newest first, as rows show).
// Five runs each, every run printed, judged by the median.
#include <benchmark/benchmark.h>
#include "support/paths/BuildPaths.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/Clock.h"
#include "im/store/LocalDb.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "shell/markdown/LocalDbRenderCacheTable.h"

namespace markdown_prewarm_bench {

constexpr int kStored = 1000;
constexpr int kWindow = 120;
constexpr int kRuns = 5;

QStringList storedTexts() {
  QStringList corpus;
  const QDir dir(nolu::test::sourceDir() + QStringLiteral("/tests/markdown/golden"));
  for (const QString& name : dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly)) corpus << QString::fromUtf8(file.readAll());
  }
  QStringList out;
  // Each text different, as messages are; normalisation leaves them as they are.
  // Replies of a few kilobytes (three corpus texts each) that normalisation
  // leaves as they are: only those may take a stored render.
  for (int i = 0; out.size() < kStored && i < 100 * kStored; ++i) {
    const QString text = corpus[i % corpus.size()].trimmed() + QStringLiteral("\n\n") +
                         corpus[(i + 7) % corpus.size()].trimmed() + QStringLiteral("\n\n") +
                         corpus[(i + 19) % corpus.size()].trimmed() + QStringLiteral("\n\nReply %1").arg(i);
    if (nolu::ChatMarkdownPipeline::shared().render(text).normalizedText == text) out << text;
  }
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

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
  for (auto _ : state) {
    std::vector<double> parse, prewarm;
    for (int run = 0; run < kRuns; ++run) {
      nolu::MarkdownRenderCache cold;
      QElapsedTimer timer;
      timer.start();
      const int parsedAll = readyBodies(cold, window);
      parse.push_back(double(timer.nsecsElapsed()) / 1e6);

      nolu::MarkdownRenderCache warm;
      timer.restart();
      QCoro::waitFor(nolu::prewarmMarkdownRenderCache(warm, table, window.mid(30), 80));
      const int parsedRest = readyBodies(warm, window);
      prewarm.push_back(double(timer.nsecsElapsed()) / 1e6);
      std::printf(
          "stored renders run %d: parse all %.2f ms (%d rendered), prewarm then the rest %.2f ms (%d rendered)\n",
          run + 1, parse.back(), parsedAll, prewarm.back(), parsedRest);
    }
    std::printf("stored renders median: parse all %.2f ms, with the prewarm %.2f ms\n", median(parse), median(prewarm));
    state.counters["parse_ms"] = median(parse);
    state.counters["prewarm_ms"] = median(prewarm);
  }
}
BENCHMARK(BM_ChatOpenStoredRenders)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace markdown_prewarm_bench
