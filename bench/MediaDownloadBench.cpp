// Media downloads from a hostile host: nine pictures of one message whose
// bodies never end, fetched through the chat's picture cache (the one the
// message tiles use, with its 64 MB cap) while the event loop stalls for
// 200 ms every second, as a busy chat's layout would. Reports the peak
// growth of resident memory over the run ("peak_rss_growth_mb", target: the
// cap, 64), what is left resident once the downloads end
// ("rss_after_mb", target < 10) and the most bytes one download read
// ("largest_read_mb", target <= 64.25). Five repetitions; judge by the
// median.
#include "core/Clock.h"
#include "core/media/MediaCaches.h"
#include "core/media/MediaDiskCache.h"
#include "support/HostileMediaServer.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace {

qint64 mediaBenchStatusKb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
  return 0;
}

// Starts the resident high-water mark afresh (Linux: "5" to clear_refs).
void resetPeakResident() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// Turns the event loop until `done` or the time is up.
template <class Done>
bool mediaBenchWait(Done done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

QCoro::Task<> fetchInto(nolu::MediaDiskCache& cache, QString url, int* done) {
  co_await cache.ensureCached(url);
  ++*done;
}

void BM_EndlessPicturesOfOneMessage(benchmark::State& state) {
  nolu::test::HostileMediaServer host;
  QTemporaryDir dir;
  qint64 peakGrowthKb = 0, afterKb = 0, largest = 0;
  int run = 0;
  for (auto _ : state) {
    nolu::MediaDiskCache cache(dir.filePath(QStringLiteral("img%1").arg(run++)), nolu::MediaCaches::imageLimits(),
                               nolu::Clock::app());
    QCoreApplication::processEvents();
    const qint64 before = mediaBenchStatusKb("VmRSS:");
    resetPeakResident();
    int done = 0;
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < 9; ++i)
      tasks.push_back(fetchInto(cache, host.url(QStringLiteral("/endless%1.png?r=%2").arg(i).arg(run)), &done));
    QTimer stall;
    QObject::connect(&stall, &QTimer::timeout, [] { QThread::msleep(200); });
    stall.start(1000);
    if (!mediaBenchWait([&] { return done == 9; }, 120'000)) state.SkipWithError("the downloads did not end");
    stall.stop();
    peakGrowthKb = std::max(peakGrowthKb, mediaBenchStatusKb("VmHWM:") - before);
    mediaBenchWait([] { return false; }, 200);
    afterKb = std::max(afterKb, mediaBenchStatusKb("VmRSS:") - before);
    largest = std::max(largest, cache.largestDownloadBytes());
  }
  state.counters["peak_rss_growth_mb"] = double(peakGrowthKb) / 1024.0;
  state.counters["rss_after_mb"] = double(afterKb) / 1024.0;
  state.counters["largest_read_mb"] = double(largest) / (1024.0 * 1024.0);
}
BENCHMARK(BM_EndlessPicturesOfOneMessage)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace
