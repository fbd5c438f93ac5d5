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
// cap, 64 MB), the most bytes one download read (target <= 64.25 MB), and
// what stays resident after the chat is closed, against before it opened
// (target < 10 MB). Five runs, every run printed, judged by the median.
#include "BenchEventLoop.h"
#include "BenchServerThread.h"
#include "ChatBenchStore.h"
#include "chat/ChatCtrl.h"
#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/FrameScheduler.h"
#include "core/json/Json.h"
#include "core/media/MediaCaches.h"
#include "core/media/MediaDiskCache.h"
#include "im/ImService.h"
#include "im/MessagingAssembly.h"
#include "im/PlainMessagingDeps.h"
#include "im/store/LocalDb.h"
#include "im/window/MessageWindow.h"
#include "support/HostileMediaServer.h"

#include "DevServer.h"

#include <benchmark/benchmark.h>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace nolu;

namespace media_download_bench {

constexpr int kRuns = 5;
constexpr int kPictures = 9;
const char* kSession = "s-media-bench";

const char* kChatQml = R"(
import QtQuick
import Nolu.Chat
Item {
  width: 800; height: 900
  property alias ctrl: list.ctrl
  ChatMessageList { id: list; anchors.fill: parent }
})";

qint64 statusKb(const char* field) {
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

using bench::ServerThread;

using bench::StallProbe;

Json chatMessage(const std::string& id, qint64 seq, const std::vector<QString>& pictures) {
  Json m = Json{{"msg_id", id},
                {"session_id", kSession},
                {"sender_id", "10002"},
                {"sender_type", 1},
                {"msg_type", 1},
                {"content", pictures.empty() ? "an ordinary message with some chat text in it" : "look"},
                {"created_at", 1760000000000LL + seq},
                {"inbox_seq", seq},
                {"session_type", "private"}};
  if (!pictures.empty()) {
    Json list = Json::array();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      list.push_back(Json{{"media_url", pictures[i].toStdString()},
                          {"attachment_type", "image"},
                          {"file_name", std::to_string(i) + ".png"},
                          {"content_type", "image/png"}});
    }
    m["extra"] = Json{{"attachments", std::move(list)}};
  }
  return m;
}

struct MediaRun {
  double baselineStallMs = -1;
  double stallMs = -1;
  double baselinePeakMb = -1;
  double peakGrowthMb = -1;
  double largestReadMb = -1;
  double afterCloseMb = -1;
  bool complete = false;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

MediaRun mediaRunOnce(test::HostileMediaServer& media, int run) {
  MediaRun out;
  dev::DevServer::Settings settings;
  settings.userName = "alice";
  settings.password = "alice pass";
  ServerThread host(settings);
  if (!host.started()) return out;
  QString imUrl;
  QByteArray grantText;
  host.run([&] {
    host.server().messaging()->setDemoAgentEnabled(false);
    grantText = host.server().issueSessionFor("alice");
    imUrl = host.server().imUrl();
  });
  const Json grant = Json::parse(grantText.toStdString());
  const QString token = QString::fromStdString(grant["access_token"].get<std::string>());
  const QString userId = QString::fromStdString(grant["user"]["id"].get<std::string>());

  QTemporaryDir dir;
  MediaCaches::app().setRootFolder(dir.filePath(QStringLiteral("cache")));
  MediaCaches::app().setActiveUser([userId] { return userId; });
  MediaDiskCache& pictures = MediaCaches::app().chatImageCache();
  LocalDb db(LocalDbDeps{dir.path()});
  QCoro::waitFor(db.switchUserNamespace(userId));
  ManualClock clock;
  FrameScheduler frames;
  ImServiceDeps options;
  options.auth.hasAccessTokenValidFor = [](qint64) { return true; };
  options.auth.accessToken = [token] { return token; };
  options.auth.deviceIdentityId = [] { return QStringLiteral("windows_bench"); };
  options.auth.currentUserId = [userId] { return userId; };
  std::unique_ptr<ImService> im =
      assembleImService(std::move(options), plainMessagingDeps(db, clock, nullptr, &frames));
  im->connectTo(imUrl);
  const auto acked = [&](const std::string& id) {
    bool seen = false;
    host.run([&] {
      for (const QByteArray& f : host.server().imServer()->receivedOf("push_ack"))
        if (Json::parse(f.toStdString())["payload"]["msg_id"] == id) seen = true;
    });
    return seen;
  };
  const auto pulled = [&] {
    bool seen = false;
    host.run([&] { seen = !host.server().imServer()->receivedOf("pull_sync").isEmpty(); });
    return seen;
  };
  if (!bench::spinUntil(pulled, 10000)) return out;
  const auto push = [&](const Json& message) {
    const QByteArray frame = dev::ImSocketServer::frame("push_msg", 1, message);
    host.post([&host, frame] { host.server().imServer()->push(frame); });
  };
  // The session exists before the user opens it.
  push(chatMessage("4000000", 1, {}));
  if (!bench::spinUntil([&] { return acked("4000000"); }, 10000)) return out;

  const qint64 beforeOpenKb = statusKb("VmRSS:");
  {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    engine.setIncubationController(window.incubationController());
    window.resize(800, 900);
    QQmlComponent component(&engine);
    component.setData(kChatQml, QUrl());
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    if (!root) {
      std::printf("%s\n", qPrintable(component.errorString()));
      return out;
    }
    root->setParentItem(window.contentItem());
    window.show();
    frames.attachWindow(&window);

    ChatServices services = bench::chatBenchServices(im->features(), frames, clock, userId);
    // The pictures come from the API's own host, as uploads do.
    const QString apiBase = media.url(QStringLiteral("/"));
    services.apiBaseUrl = [apiBase] { return apiBase; };
    RouteArguments route;
    route.name = route.path = QStringLiteral("/chat");
    route.arguments = QVariantMap{{QStringLiteral("session_id"), QString::fromLatin1(kSession)}};
    auto chat = std::make_unique<ChatCtrl>(services, route);
    chat->onInit();
    root->setProperty("ctrl", QVariant::fromValue(chat.get()));
    chat->onReady();
    MessageWindow* messages = &im->features().window;
    const auto shown = [&](const char* id) {
      for (const auto& m : messages->messageWindow())
        if (m.msg_id == QLatin1String(id)) return true;
      return false;
    };
    if (!bench::spinUntil(
            [&] {
              clock.advance(ChatCtrl::kEnterDelayMs);
              return shown("4000000");
            },
            10000))
      return out;
    bench::spinUntil([] { return false; }, 300);

    // The baseline: an ordinary message into the open chat.
    StallProbe probe;
    qint64 before = statusKb("VmRSS:");
    resetPeakResident();
    probe.start();
    push(chatMessage("4000001", 2, {}));
    if (!bench::spinUntil([&] { return acked("4000001") && shown("4000001"); }, 10000)) return out;
    bench::spinUntil([] { return false; }, 300);
    out.baselineStallMs = probe.stopMs();
    out.baselinePeakMb = double(statusKb("VmHWM:") - before) / 1024;

    // Nine endless pictures into the open chat.
    std::vector<QString> urls;
    for (int i = 0; i < kPictures; ++i)
      urls.push_back(media.url(QStringLiteral("/endless%1.png?r=%2").arg(i).arg(run)));
    const int started = pictures.downloadsStarted();
    before = statusKb("VmRSS:");
    resetPeakResident();
    probe.start();
    push(chatMessage("4000002", 3, urls));
    if (!bench::spinUntil(
            [&] {
              return acked("4000002") && shown("4000002") && pictures.downloadsStarted() - started >= kPictures &&
                     pictures.inFlightCount() == 0;
            },
            120000))
      return out;
    bench::spinUntil([] { return false; }, 300);
    out.stallMs = probe.stopMs();
    out.peakGrowthMb = double(statusKb("VmHWM:") - before) / 1024;
    out.largestReadMb = double(pictures.largestDownloadBytes()) / (1024.0 * 1024.0);

    chat->onClose();
    root->setProperty("ctrl", QVariant());
    chat.reset();
    root.reset();
  }
  bench::spinUntil([] { return false; }, 500);
  out.afterCloseMb = double(statusKb("VmRSS:") - beforeOpenKb) / 1024;
  out.complete = true;
  im->disconnect();
  MediaCaches::app().reset();
  return out;
}

void BM_EndlessPicturesIntoOpenChat(benchmark::State& state) {
  setDiagnosticLogSink(discardingLogSink());
  test::HostileMediaServer media;
  std::vector<double> baselineStall, stall, baselinePeak, peak, largest, after;
  for (auto _ : state) {
    for (int run = 1; run <= kRuns; ++run) {
      const MediaRun r = mediaRunOnce(media, run);
      if (!r.complete) {
        state.SkipWithError("the chat did not open, or the pictures did not all end");
        return;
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
