// The picture viewer opening a 24-megapixel photo (6000 x 4000) against
// decoding the same file with QImageReader alone: time from asking for the
// viewer to its first frame with the picture on screen, and the growth of the
// resident high-water mark while it opens ("time_ratio", target <= 1.3;
// "memory_ratio", target <= 1.5). A JPEG (the usual photo) and a PNG (no
// scaled decoding) each; five runs alternating with the baseline, every run
// printed; judge by the medians.
#include "BenchEventLoop.h"
#include "core/media/MediaImageView.h"
#include "media/MediaViews.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace media_viewer_bench {
namespace {

using ViewerClock = std::chrono::steady_clock;
constexpr int kViewerRuns = 5;

qint64 viewerStatusKb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
  return 0;
}

// Freed memory goes back first (so neither side is measured against the
// other's leftovers), then the high-water mark starts afresh.
void viewerResetPeak() {
  malloc_trim(0);
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

double viewerMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A photo-like 6000 x 4000 picture: smooth shades with grain, so neither
// format compresses it to nothing.
QString viewerPhoto(QTemporaryDir& dir, const char* format) {
  QImage image(6000, 4000, QImage::Format_RGB32);
  quint32 s = 2463534242u;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      line[x] = qRgb((x / 24 + (s & 15)) & 255, (y / 16 + ((s >> 8) & 15)) & 255, ((x + y) / 40) & 255);
    }
  }
  const QString path = dir.filePath(QStringLiteral("photo.") + QString::fromLatin1(format).toLower());
  QImageWriter writer(path, format);
  writer.setQuality(90);
  writer.write(image);
  return path;
}

struct ViewerRun {
  double seconds = 0;
  double peakMb = 0;
};

ViewerRun viewerBaseline(const QString& path) {
  viewerResetPeak();
  const qint64 before = viewerStatusKb("VmRSS:");
  const auto start = ViewerClock::now();
  {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    benchmark::DoNotOptimize(image.constBits());
  }
  ViewerRun run;
  run.seconds = std::chrono::duration<double>(ViewerClock::now() - start).count();
  run.peakMb = double(viewerStatusKb("VmHWM:") - before) / 1024;
  return run;
}

// The viewer's page for the file in a 1280 x 800 window, until the frame
// that shows the decoded picture.
ViewerRun viewerOpen(QQmlEngine& engine, QQuickWindow& window, const QString& path) {
  viewerResetPeak();
  const qint64 before = viewerStatusKb("VmRSS:");
  const auto start = ViewerClock::now();
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Nolu/Media/qml/MarkdownImageViewer.qml")));
  std::unique_ptr<QQuickItem> viewer(qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{QStringLiteral("url"), QUrl::fromLocalFile(path).toString()}})));
  ViewerRun run;
  if (!viewer) return run;
  viewer->setParentItem(window.contentItem());
  viewer->setSize(QSizeF(window.width(), window.height()));
  auto* picture = viewer->findChild<nolu::MediaImageView*>(QStringLiteral("markdown_image_viewer_picture"));
  bool swapped = false;
  const QMetaObject::Connection connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
    if (picture && picture->status() == nolu::MediaImageView::Ready) swapped = true;
  });
  nolu::bench::spinUntil([&] { return swapped; }, 30000);
  QObject::disconnect(connection);
  run.seconds = std::chrono::duration<double>(ViewerClock::now() - start).count();
  run.peakMb = double(viewerStatusKb("VmHWM:") - before) / 1024;
  viewer.reset();
  nolu::bench::spinUntil([] { return false; }, 100);
  return run;
}

void viewerAgainstReader(benchmark::State& state, const char* format) {
  static QTemporaryDir dir;
  const QString path = viewerPhoto(dir, format);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  nolu::MediaViews::provide(engine, nolu::MediaViewsDeps{.players = std::nullopt, .clock = nolu::Clock::app()});
  QQuickWindow window;
  window.resize(1280, 800);
  window.show();
  nolu::bench::spinUntil([&] { return window.isExposed(); }, 5000);
  std::vector<double> ours, bare, oursMb, bareMb;
  for (auto _ : state) {
    // A first open warms the QML types and the decoders' plug-ins.
    viewerOpen(engine, window, path);
    for (int run = 1; run <= kViewerRuns; ++run) {
      const ViewerRun b = viewerBaseline(path);
      const ViewerRun o = viewerOpen(engine, window, path);
      if (o.seconds <= 0) {
        state.SkipWithError("the viewer did not show the picture");
        return;
      }
      bare.push_back(b.seconds);
      ours.push_back(o.seconds);
      bareMb.push_back(b.peakMb);
      oursMb.push_back(o.peakMb);
      std::printf("viewer %s run %d: first frame %.1f ms, peak growth %.1f MB; QImageReader %.1f ms, %.1f MB\n", format,
                  run, o.seconds * 1000, o.peakMb, b.seconds * 1000, b.peakMb);
      std::fflush(stdout);
    }
  }
  const double timeRatio = viewerMedian(ours) / std::max(1e-9, viewerMedian(bare));
  const double memoryRatio = viewerMedian(oursMb) / std::max(1e-9, viewerMedian(bareMb));
  std::printf(
      "viewer %s median: first frame %.1f ms, peak growth %.1f MB; QImageReader %.1f ms, %.1f MB; "
      "time ratio %.2f, memory ratio %.2f\n",
      format, viewerMedian(ours) * 1000, viewerMedian(oursMb), viewerMedian(bare) * 1000, viewerMedian(bareMb),
      timeRatio, memoryRatio);
  state.counters["time_ratio"] = timeRatio;
  state.counters["memory_ratio"] = memoryRatio;
  state.counters["viewer_ms"] = viewerMedian(ours) * 1000;
  state.counters["reader_ms"] = viewerMedian(bare) * 1000;
}

void BM_ViewerOpensA24MegapixelJpeg(benchmark::State& state) { viewerAgainstReader(state, "JPEG"); }
void BM_ViewerOpensA24MegapixelPng(benchmark::State& state) { viewerAgainstReader(state, "PNG"); }
BENCHMARK(BM_ViewerOpensA24MegapixelJpeg)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerOpensA24MegapixelPng)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace media_viewer_bench
