// The storage page's count of the cached media: a 2 GB cache counted by the
// page's controller, whose counter walks the folders on a worker of the
// global pool and reports back on the UI thread. Two shapes of the same
// 2 GB, as sparse files (the disk holds next to nothing): 8192 pictures of
// 256 KB, and 65536 thumbnails and avatars of 32 KB; 64 files a folder.
//
// Reports per run and as medians: the longest stall of the UI thread while
// the count runs (gaps between the ticks of a 1 ms timer; target: none over
// 50 ms), the same probe over an idle stretch as long (the baseline of the
// same run), the count's wall time, and the same walk on the UI thread (the
// stall a count there would be). Five runs, every run printed, judged by the
// median. The folders' entries are warm in the kernel's cache after the
// first run; the first run is printed apart for that.
#include "BenchEventLoop.h"
#include "BenchStats.h"
#include "core/DiagnosticLog.h"
#include "settings/storage/StoragePageController.h"

#include <benchmark/benchmark.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace nolu;

namespace storage_count_bench {

constexpr int kRuns = 5;
constexpr int kFilesPerFolder = 64;
constexpr qint64 kTotalBytes = qint64(2) * 1024 * 1024 * 1024;

struct Shape {
  qint64 fileBytes;
  qint64 files() const { return kTotalBytes / fileBytes; }
  int folders() const { return int(files() / kFilesPerFolder); }
};

using bench::median;

bool makeCache(const QString& root, Shape shape) {
  for (int f = 0; f < shape.folders(); ++f) {
    const QString folder = root + QStringLiteral("/%1").arg(f, 3, 16, QLatin1Char('0'));
    if (!QDir().mkpath(folder)) return false;
    for (int i = 0; i < kFilesPerFolder; ++i) {
      QFile file(folder + QStringLiteral("/%1.img").arg(i));
      if (!file.open(QIODevice::WriteOnly) || !file.resize(shape.fileBytes)) return false;
    }
  }
  return true;
}

struct CountRun {
  double stallMs = -1;
  double idleStallMs = -1;
  double countMs = -1;
  double onUiThreadMs = -1;
  bool complete = false;
};

CountRun countOnce(const QString& root, Shape shape) {
  CountRun out;
  // Only the cache folders are read; the rest is never called.
  StorageDeps deps{
      .countRows = []() -> QCoro::Task<StorageCounts> { co_return StorageCounts{}; },
      .activeUserId = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
      .cacheFolders = [root] { return QStringList{root}; },
      .clearUserImageCache = [](const QString&) {},
      .dropLocalTables = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
      .resetIm = []() -> QCoro::Task<> { co_return; },
      .switchNamespace = [](QString) -> QCoro::Task<> { co_return; },
      .reloadIm = []() -> QCoro::Task<> { co_return; },
      .reconnectIm = [] {},
      .reloadFriends = []() -> QCoro::Task<> { co_return; },
      .reloadAgents = []() -> QCoro::Task<> { co_return; },
      .confirm = [](QString, QString) -> QCoro::Task<bool> { co_return false; },
      .toast = [](const QString&, bool) {},
  };
  StoragePageController page(deps);

  bench::StallProbe probe;
  QElapsedTimer wall;
  probe.start();
  wall.start();
  page.countCache();
  const bool counted = bench::spinUntil([&] { return !page.countingCache(); }, 120'000);
  out.countMs = wall.nsecsElapsed() / 1e6;
  out.stallMs = probe.stopMs();
  if (!counted || page.cacheBytes() != kTotalBytes) return out;

  // The same stretch with nothing running.
  probe.start();
  bench::spinUntil([] { return false; }, std::max(50, int(out.countMs)));
  out.idleStallMs = probe.stopMs();

  wall.restart();
  const FolderSize direct = FolderSizeCounter::count({root});
  out.onUiThreadMs = wall.nsecsElapsed() / 1e6;
  out.complete = direct.bytes == kTotalBytes && direct.files == shape.files();
  return out;
}

void BM_StorageCountOf2GbCache(benchmark::State& state) {
  setDiagnosticLogSink(discardingLogSink());
  const Shape shape{state.range(0) * 1024};
  QTemporaryDir dir;
  const QString root = dir.filePath(QStringLiteral("media"));
  if (!dir.isValid() || !makeCache(root, shape)) {
    state.SkipWithError("the cache could not be made");
    return;
  }
  std::vector<double> stall, idle, count, onUi;
  for (auto _ : state) {
    for (int run = 1; run <= kRuns; ++run) {
      const CountRun r = countOnce(root, shape);
      if (!r.complete) {
        state.SkipWithError("the count did not end with 2 GB");
        return;
      }
      stall.push_back(r.stallMs);
      idle.push_back(r.idleStallMs);
      count.push_back(r.countMs);
      onUi.push_back(r.onUiThreadMs);
      std::printf(
          "storage count (%lld KB files) run %d: longest UI stall %.1f ms while counting (idle %.1f ms); count %.1f ms "
          "on the "
          "worker; the same walk on the UI thread %.1f ms\n",
          static_cast<long long>(shape.fileBytes / 1024), run, r.stallMs, r.idleStallMs, r.countMs, r.onUiThreadMs);
      std::fflush(stdout);
    }
  }
  std::printf(
      "storage count median: longest UI stall %.1f ms while counting 2 GB in %d files (idle %.1f ms); count %.1f ms; "
      "on the UI thread it would stall %.1f ms\n",
      median(stall), int(shape.files()), median(idle), median(count), median(onUi));
  state.counters["stall_ms"] = median(stall);
  state.counters["idle_stall_ms"] = median(idle);
  state.counters["count_ms"] = median(count);
  state.counters["ui_thread_walk_ms"] = median(onUi);
}
BENCHMARK(BM_StorageCountOf2GbCache)->Arg(256)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace storage_count_bench
