// Media downloads from a hostile host, through an open chat: the signed-in
// client (the messaging assembly over the IM link of the development back
// end, on a thread of its own) shows a chat in the chat's message list
// (ChatMessageList.qml, its rows and picture tiles), and the back end pushes
// into it one message with nine pictures whose bodies never end (served by
// a host of its own thread, the API's host, so the pictures are fetched).
// The tiles fetch them through the user's picture cache (its 64 MB cap).
// Before that, an ordinary text message is pushed the same way: the
// baseline of the same run.
//
// Reports per run and as medians: the longest stall of the UI thread (gaps
// between the ticks of a 1 ms timer; target: none over 50 ms), the growth of
// the resident high-water mark while the pictures download (target: the
// cap, 64 MB), the most bytes one download read (target: the cap and one byte), and
// what stays resident after the chat is closed, against before it opened
// (target < 10 MB). Five runs after a warm-up, every run printed, judged by
// the median.
#include "BenchStats.h"
#include "OpenChatRig.h"
#include "core/DiagnosticLog.h"
#include "core/media/MediaCaches.h"
#include "core/media/MediaDiskCache.h"
#include "support/HostileMediaServer.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace nolu;

namespace media_download_bench {

constexpr int kRuns = 5;
constexpr int kPictures = 9;

using bench::OpenChatRig;
using bench::resetPeakResident;
using bench::StallProbe;
using bench::statusKb;

struct MediaRun {
  double baselineStallMs = -1;
  double stallMs = -1;
  double baselinePeakMb = -1;
  double peakGrowthMb = -1;
  double largestReadMb = -1;
  double afterCloseMb = -1;
  bool complete = false;
};

using bench::median;

MediaRun mediaRunOnce(test::HostileMediaServer& media, int run) {
  MediaRun out;
  OpenChatRig chat("s-media-bench");
  if (!chat.started()) return out;
  MediaCaches::app().setRootFolder(chat.folder().filePath(QStringLiteral("cache")));
  const QString userId = chat.userId();
  MediaCaches::app().setActiveUser([userId] { return userId; });
  MediaDiskCache& pictures = MediaCaches::app().chatImageCache();

  const qint64 beforeOpenKb = statusKb("VmRSS:");
  // The pictures come from the API's own host, as uploads do.
  const QString apiBase = media.url(QStringLiteral("/"));
  if (!chat.open([apiBase](ChatServices&, test::StandaloneChatNeighbours& n) { n.account.apiBase = apiBase; }))
    return out;

  // The baseline: an ordinary message into the open chat.
  StallProbe probe;
  qint64 before = statusKb("VmRSS:");
  resetPeakResident();
  probe.start();
  chat.push(chat.message("4000001", 2, "an ordinary message with some chat text in it"));
  if (!bench::spinUntil([&] { return chat.acked("4000001") && chat.shown("4000001"); }, 10000)) return out;
  bench::spinUntil([] { return false; }, 300);
  out.baselineStallMs = probe.stopMs();
  out.baselinePeakMb = double(statusKb("VmHWM:") - before) / 1024;

  // Nine endless pictures into the open chat.
  Json message = chat.message("4000002", 3, "look");
  Json list = Json::array();
  for (int i = 0; i < kPictures; ++i) {
    const QString url = media.url(QStringLiteral("/endless%1.png?r=%2").arg(i).arg(run));
    list.push_back(Json{{"media_url", url.toStdString()},
                        {"attachment_type", "image"},
                        {"file_name", std::to_string(i) + ".png"},
                        {"content_type", "image/png"}});
  }
  message["extra"] = Json{{"attachments", std::move(list)}};
  const int started = pictures.downloadsStarted();
  before = statusKb("VmRSS:");
  resetPeakResident();
  probe.start();
  chat.push(message);
  if (!bench::spinUntil(
          [&] {
            return chat.acked("4000002") && chat.shown("4000002") &&
                   pictures.downloadsStarted() - started >= kPictures && pictures.inFlightCount() == 0;
          },
          120000))
    return out;
  bench::spinUntil([] { return false; }, 300);
  out.stallMs = probe.stopMs();
  out.peakGrowthMb = double(statusKb("VmHWM:") - before) / 1024;
  out.largestReadMb = double(pictures.largestDownloadBytes()) / (1024.0 * 1024.0);

  chat.close();
  bench::spinUntil([] { return false; }, 500);
  out.afterCloseMb = double(statusKb("VmRSS:") - beforeOpenKb) / 1024;
  out.complete = true;
  MediaCaches::app().reset();
  return out;
}

void BM_EndlessPicturesIntoOpenChat(benchmark::State& state) {
  setDiagnosticLogSink(discardingLogSink());
  test::HostileMediaServer media;
  std::vector<double> baselineStall, stall, baselinePeak, peak, largest, after;
  for (auto _ : state) {
    // Run 0 warms up: the first chat opened in the process loads the QML
    // modules, fonts and caches that stay for the program's life.
    for (int run = 0; run <= kRuns; ++run) {
      const MediaRun r = mediaRunOnce(media, run);
      if (!r.complete) {
        state.SkipWithError("the chat did not open, or the pictures did not all end");
        return;
      }
      if (run == 0) {
        std::printf("endless pictures warm-up (not counted): stall %.1f ms, resident after the chat closed %+.1f MB\n",
                    r.stallMs, r.afterCloseMb);
        continue;
      }
      baselineStall.push_back(r.baselineStallMs);
      stall.push_back(r.stallMs);
      baselinePeak.push_back(r.baselinePeakMb);
      peak.push_back(r.peakGrowthMb);
      largest.push_back(r.largestReadMb);
      after.push_back(r.afterCloseMb);
      std::printf(
          "endless pictures run %d: longest UI stall %.1f ms (ordinary message %.1f ms); peak resident growth %.1f MB "
          "(ordinary message %.1f MB); largest read %.2f MB; resident after the chat closed %+.1f MB\n",
          run, r.stallMs, r.baselineStallMs, r.peakGrowthMb, r.baselinePeakMb, r.largestReadMb, r.afterCloseMb);
      std::fflush(stdout);
    }
  }
  std::printf(
      "endless pictures median: longest UI stall %.1f ms (ordinary message %.1f ms); peak resident growth %.1f MB "
      "(ordinary message %.1f MB); largest read %.2f MB; resident after the chat closed %+.1f MB\n",
      median(stall), median(baselineStall), median(peak), median(baselinePeak), median(largest), median(after));
  state.counters["stall_ms"] = median(stall);
  state.counters["baseline_stall_ms"] = median(baselineStall);
  state.counters["peak_rss_growth_mb"] = median(peak);
  state.counters["largest_read_mb"] = median(largest);
  state.counters["rss_after_close_mb"] = median(after);
}
BENCHMARK(BM_EndlessPicturesIntoOpenChat)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace media_download_bench
