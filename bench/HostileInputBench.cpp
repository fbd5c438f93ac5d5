// Hostile input where a user meets it: the program's own assembly signed in
// as alice on its login page against the development back end (on a thread
// of its own), with the chat open while the input arrives.
// - BM_HostilePictureAttachment: bob posts a picture to the open "Team" chat;
//   a 2 KB PNG of 1 x 1,000,000 pixels against a 600 x 400 picture (the
//   baseline), alternating, five runs each.
// - BM_HostileToolbar: the server pushes the demo agent's chat a toolbar of
//   20,000 items against its own ten-item toolbar (the baseline),
//   alternating, five runs each.
// Each run is watched from the push until what it brings has settled on
// screen and a further 300 ms have passed; printed per run: the longest gap
// between two turns of the UI thread's event loop (target <= 50 ms) and the
// growth of the resident high-water mark (target <= 50 MB). Judge by the
// medians.
#include "BenchEventLoop.h"
#include "BenchStats.h"
#include "DevAgentToolbar.h"
#include "DevMessaging.h"
#include "DevObjectStore.h"
#include "ImSocketServer.h"
#include "SignedInProgram.h"
#include "core/media/MediaImageView.h"
#include "support/QuickItems.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTest>
#include <cstdio>

using namespace nolu;

namespace hostile_input_bench {
namespace {

constexpr int kRuns = 5;
using Json = nlohmann::ordered_json;

qint64 statusKb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
  return 0;
}

// Freed memory goes back first, then the high-water mark starts afresh.
void resetPeak() {
  malloc_trim(0);
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

QByteArray pngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

struct Run {
  double stallMs = -1;
  double peakMb = 0;
};

struct Sides {
  std::vector<double> stall[2], peak[2];
  void add(int side, const Run& r) {
    stall[side].push_back(r.stallMs);
    peak[side].push_back(r.peakMb);
  }
};

// Watches one push: from `push` until `settled` holds, then 300 ms more.
// The check walks the window's items: asked every 10 ms only, so its own
// cost stays out of the gaps measured.
template <typename Push, typename Settled>
Run watch(bench::SignedInProgram& program, Push push, Settled settled) {
  program.settle();
  resetPeak();
  const qint64 before = statusKb("VmRSS:");
  bench::StallProbe probe;
  probe.start();
  push();
  Run run;
  QElapsedTimer sinceCheck;
  sinceCheck.start();
  const auto gated = [&] {
    if (sinceCheck.elapsed() < 10) return false;
    sinceCheck.restart();
    return bool(settled());
  };
  if (!bench::spinUntil(gated, 60'000)) return run;
  bench::spinUntil([] { return false; }, 300);
  run.stallMs = probe.stopMs();
  run.peakMb = double(statusKb("VmHWM:") - before) / 1024;
  return run;
}

void report(benchmark::State& state, const char* what, const char* hostile, const char* baseline, const Sides& s) {
  const double stall = bench::median(s.stall[1]), peak = bench::median(s.peak[1]);
  const double baseStall = bench::median(s.stall[0]), basePeak = bench::median(s.peak[0]);
  std::printf("%s median: %s longest stall %.1f ms, peak growth %.1f MB; %s %.1f ms, %.1f MB\n", what, hostile, stall,
              peak, baseline, baseStall, basePeak);
  std::fflush(stdout);
  state.counters["stall_ms"] = stall;
  state.counters["peak_mb"] = peak;
  state.counters["baseline_stall_ms"] = baseStall;
  state.counters["baseline_peak_mb"] = basePeak;
}

bool openConversation(bench::SignedInProgram& program, const QString& title) {
  QQuickItem* tile = nullptr;
  for (QQuickItem* t : program.tiles())
    if (t->property("title").toString() == title) tile = t;
  if (!tile || !test::waitUntilAtRest(tile, bench::SignedInProgram::kWaitMs)) return false;
  QTest::mouseClick(program.window(), Qt::LeftButton, {},
                    tile->mapToScene({tile->width() / 2, tile->height() / 2}).toPoint());
  return bench::spinUntil([&] { return program.route() == QStringLiteral("/chat"); }, 30'000) &&
         bench::spinUntil([&] { return !program.visible(QStringLiteral("chatMessageList")).isEmpty(); }, 30'000);
}

void collectViews(QQuickItem* item, QList<MediaImageView*>& out) {
  if (auto* view = qobject_cast<MediaImageView*>(item)) out << view;
  for (QQuickItem* child : item->childItems()) collectViews(child, out);
}

// The attachment picture of the grid showing `url`, once it has settled.
MediaImageView* settledTile(bench::SignedInProgram& program, const QString& url) {
  for (QQuickItem* grid : program.visible(QStringLiteral("chat_message_attachment_grid"))) {
    QList<MediaImageView*> views;
    collectViews(grid, views);
    for (auto* view : views) {
      if (view->source().toString() != url) continue;
      const auto status = view->status();
      return status == MediaImageView::Ready || status == MediaImageView::Error ? view : nullptr;
    }
  }
  return nullptr;
}

void BM_HostilePictureAttachment(benchmark::State& state) {
  QString team, bob;
  bench::SignedInProgram program(
      [&](dev::DevServer& s) {
        bob = s.addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
        team = s.messaging()->createSession(QStringLiteral("group"), {s.startUserId(), bob}, QStringLiteral("Team"));
        s.messaging()->postMessage(team, bob, 1, QStringLiteral("Pictures follow"));
      },
      1);
  if (!program.started() || !openConversation(program, QStringLiteral("Team"))) {
    state.SkipWithError("the program did not open the chat");
    return;
  }
  QImage strip(1, 1'000'000, QImage::Format_Grayscale8);
  strip.fill(128);
  const QByteArray hostile = pngOf(strip);
  QImage photo(600, 400, QImage::Format_RGB32);
  for (int y = 0; y < photo.height(); ++y)
    for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
  const QByteArray normal = pngOf(photo);
  Sides sides;
  for (auto _ : state) {
    for (int run = 0; run <= kRuns; ++run) {
      for (int side : {0, 1}) {
        QString url;
        const auto post = [&] {
          program.onServer([&](dev::DevServer& s) {
            const QString name = QStringLiteral("%1_%2.png").arg(side ? "strip" : "photo").arg(run);
            const QString key = s.objectStore()->storeObject(s.startUserId(), name, QStringLiteral("image/png"),
                                                             side ? hostile : normal);
            url = s.baseUrl() + QStringLiteral("/_dev/oss/") + key;
            const Json attachment{{"media_url", url.toStdString()},
                                  {"attachment_type", "image"},
                                  {"file_name", name.toStdString()},
                                  {"content_type", "image/png"}};
            s.messaging()->postMessage(team, bob, 1, QStringLiteral("Picture %1").arg(run), 1,
                                       Json{{"attachments", Json::array({attachment})}});
          });
        };
        const Run r = watch(program, post, [&] { return !url.isEmpty() && settledTile(program, url) != nullptr; });
        if (r.stallMs < 0) {
          state.SkipWithError("the picture did not settle");
          return;
        }
        // The first pair warms the chat's types and the decoders.
        if (run == 0) continue;
        sides.add(side, r);
        std::printf("picture run %d %s: longest stall %.1f ms, peak growth %.1f MB\n", run,
                    side ? "1 x 1,000,000 PNG" : "600 x 400 PNG", r.stallMs, r.peakMb);
        std::fflush(stdout);
      }
    }
  }
  report(state, "picture", "1 x 1,000,000 PNG", "600 x 400 PNG", sides);
}
BENCHMARK(BM_HostilePictureAttachment)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HostileToolbar(benchmark::State& state) {
  QString demo;
  QStringList people;
  bench::SignedInProgram program(
      [&](dev::DevServer& s) {
        s.messaging()->setDemoAgentEnabled(true);
        demo = s.messaging()->demoSessionId();
        for (const QString& member : s.messaging()->membersOf(demo))
          if (member != s.messaging()->agentUserId()) people << member;
      },
      1);
  if (!program.started() || !openConversation(program, QStringLiteral("Demo Agent")) ||
      !bench::spinUntil([&] { return !program.visible(QStringLiteral("chat_agent_toolbar_strip")).isEmpty(); },
                        30'000)) {
    state.SkipWithError("the program did not show the demo agent's toolbar");
    return;
  }
  // Settled: the strip lists the pushed toolbar and shows its first control.
  const auto shows = [&](const char* item) {
    return !program.visible(QStringLiteral("chat_agent_toolbar_item_") + QLatin1String(item)).isEmpty();
  };
  const auto listed = [&] {
    const QList<QQuickItem*> strips = program.visible(QStringLiteral("chat_agent_toolbar_strip"));
    if (strips.isEmpty()) return 0;
    auto* repeater = strips.first()->property("repeater").value<QObject*>();
    return (repeater ? repeater : strips.first())->property("count").toInt();
  };
  Sides sides;
  qint64 revision = 1000;
  for (auto _ : state) {
    for (int run = 0; run <= kRuns; ++run) {
      for (int side : {0, 1}) {
        // The frame is made before the watch: the back end shares this
        // process, and building it is the server's work, not the client's.
        QByteArray frame;
        program.onServer([&](dev::DevServer& s) {
          Json snapshot = s.messaging()->agentToolbar().snapshot(demo);
          if (side) {
            Json items = Json::array();
            for (int i = 0; i < 20'000; ++i)
              items.push_back(Json{{"item_id", "x" + std::to_string(i)},
                                   {"kind", "button"},
                                   {"action_id", "noop"},
                                   {"label", "Item " + std::to_string(i)},
                                   {"tooltip", "What item " + std::to_string(i) + " does"}});
            snapshot["items"] = std::move(items);
          }
          snapshot["revision"] = ++revision;
          frame = dev::ImSocketServer::frame(QStringLiteral("agent_toolbar_sync"), 0, Json{{"snapshot", snapshot}});
        });
        bool pushed = false;
        const auto push = [&] {
          program.onServer([&](dev::DevServer& s) {
            for (const QString& member : people) s.imServer()->pushTo(member, frame);
          });
          pushed = true;
        };
        const Run r = watch(program, push, [&] {
          return pushed && (side ? shows("x0") && listed() >= 64 : shows("model") && listed() < 64);
        });
        if (r.stallMs < 0) {
          state.SkipWithError("the toolbar did not settle");
          return;
        }
        if (run == 0) continue;
        sides.add(side, r);
        std::printf("toolbar run %d %s: longest stall %.1f ms, peak growth %.1f MB\n", run,
                    side ? "20,000 items" : "its own items", r.stallMs, r.peakMb);
        std::fflush(stdout);
      }
    }
  }
  report(state, "toolbar", "20,000 items", "its own items", sides);
}
BENCHMARK(BM_HostileToolbar)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hostile_input_bench
