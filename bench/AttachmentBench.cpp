// Attachments: re-encoding twenty 12-megapixel JPEGs for upload against the
// same scaled decode and JPEG encode done with QImageReader/QImageWriter
// alone ("ratio", target <= 1.2), and a 100 MB upload to the development
// back end's object store through OssService against a bare
// QNetworkAccessManager PUT of the same file ("ratio", target <= 1.2), with
// the growth of resident memory during our upload ("rss_growth_mb", target
// < 20). Five repetitions each; judge by the median.
#include "chat/attachments/AttachmentRules.h"
#include "chat/attachments/ImageCompression.h"
#include "core/Clock.h"
#include "core/oss/OssService.h"

#include "DevServer.h"

#include <benchmark/benchmark.h>
#include <QBuffer>
#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>

namespace {

using AttachBenchClock = std::chrono::steady_clock;

double attachSeconds(AttachBenchClock::time_point since) {
  return std::chrono::duration<double>(AttachBenchClock::now() - since).count();
}

// Twenty camera-sized pictures with fine detail (so each is over the 5 MiB
// limit), made once per run.
const QStringList& cameraPictures(QTemporaryDir& dir) {
  // The list is filled on the first call; later calls return the same paths and ignore `dir`, so
  // the first directory must outlive every use of them.
  static QStringList paths;
  if (!paths.isEmpty()) return paths;
  QImage img(4000, 3000, QImage::Format_RGB32);
  // Fixed non-zero seed for the xorshift steps below: each run draws the same pixels, and a state
  // of zero would stay zero.
  quint32 s = 2463534242u;
  for (int i = 0; i < 20; ++i) {
    for (int y = 0; y < img.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // A wrapping gradient, shifted by 13 for each picture: x 70, y 50, i 2 gives 10 + 10 + 26
        // = 46. Each channel then adds its own 0 to 63 of noise, which JPEG compresses poorly, so
        // the files stay large.
        const int base = (x / 7 + y / 5 + i * 13) & 255;
        line[x] =
            qRgb((base + (s & 63)) & 255, (base * 3 + ((s >> 8) & 63)) & 255, (base * 7 + ((s >> 16) & 63)) & 255);
      }
    }
    const QString path = dir.filePath(QStringLiteral("camera_%1.jpg").arg(i));
    QImageWriter writer(path, "jpeg");
    writer.setQuality(95);
    writer.write(img);
    paths.append(path);
  }
  return paths;
}

void BM_AttachmentCompressionVsBareReaderWriter(benchmark::State& state) {
  // Static because the cached paths point into it: the repetitions call this function again and
  // reuse the same twenty files.
  static QTemporaryDir dir;
  const QStringList& pictures = cameraPictures(dir);
  qint64 inputBytes = 0;
  for (const QString& p : pictures) inputBytes += QFileInfo(p).size();
  double ours = 0;
  double bare = 0;
  qint64 outputBytes = 0;
  for (auto _ : state) {
    auto start = AttachBenchClock::now();
    for (const QString& p : pictures) {
      const nolu::CompressedImage out =
          QCoro::waitFor(nolu::compressImageForUpload(p, QFileInfo(p).fileName(), QStringLiteral("image/jpeg")));
      // A picture passed through without re-encoding would cost less than the bare pass and
      // flatter the ratio.
      if (out.outcome != nolu::CompressionOutcome::compressed) state.SkipWithError("a picture was not re-encoded");
      outputBytes += out.bytes.size();
    }
    ours += attachSeconds(start);

    start = AttachBenchClock::now();
    for (const QString& p : pictures) {
      QImageReader reader(p);
      // Read from the header, without decoding the pixels; the scaled size has to be set before
      // read() to take effect in the decode.
      const QSize size = reader.size();
      const nolu::PixelSize target = nolu::fitWithinLongEdge(2560, size.width(), size.height());
      reader.setScaledSize(QSize(target.width, target.height));
      const QImage image = reader.read();
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      QImageWriter writer(&buffer, "jpeg");
      writer.setQuality(88);
      writer.write(image);
      benchmark::DoNotOptimize(bytes.size());
    }
    bare += attachSeconds(start);
  }
  state.counters["ours_s"] = ours;
  state.counters["bare_s"] = bare;
  state.counters["ratio"] = bare > 0 ? ours / bare : 0;
  state.counters["input_mb"] = double(inputBytes) / (1024 * 1024);
  // Output adds up over the iterations and is divided by them; the input was summed once, before
  // the loop.
  state.counters["output_mb_per_run"] = double(outputBytes) / (1024 * 1024) / double(state.iterations());
}
BENCHMARK(BM_AttachmentCompressionVsBareReaderWriter)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// Resident memory of the whole process in kB: a line "VmRSS:   20480 kB" loses its six-character
// label and gives 20480. Without a readable status file or that line the result is 0.
qint64 residentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return 0;
}

void BM_AttachmentUploadVsBarePut(benchmark::State& state) {
  nolu::dev::DevServer server;
  if (!server.start()) {
    state.SkipWithError("cannot start the development back end");
    return;
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("big.zip"));
  {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // Written in 1 MiB pieces so the file is never held whole in memory before the baseline is
    // taken; leaving the block closes it, which flushes the last bytes before the upload reads it.
    QByteArray chunk(1024 * 1024, 'q');
    for (int i = 0; i < 100; ++i) f.write(chunk);
  }
  nolu::OssService oss(nolu::Clock::app());
  QNetworkAccessManager bareNetwork;
  double ours = 0;
  double bare = 0;
  qint64 growthKb = 0;
  for (auto _ : state) {
    // Called before each timer starts, so signing is in neither time.
    const auto presign = [&] {
      const auto r = server.objectStore()->presign(server.startUserId(), QStringLiteral("big.zip"),
                                                   QStringLiteral("application/zip"));
      return QString::fromStdString(r.data["upload_url"].get<std::string>());
    };
    // Ours, with resident memory sampled while it runs.
    const QString ourUrl = presign();
    const qint64 before = residentKb();
    // Starting at the baseline keeps the growth from going below zero.
    qint64 peak = before;
    // Ticks only while an event loop runs, which waitFor provides during the upload; a peak
    // shorter than the 5 ms between ticks can be missed.
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentKb()); });
    sampler.start(5);
    auto start = AttachBenchClock::now();
    const bool ok = QCoro::waitFor(oss.uploadFile(ourUrl, path, QStringLiteral("application/zip")));
    ours += attachSeconds(start);
    sampler.stop();
    growthKb = std::max(growthKb, peak - before);
    if (!ok) state.SkipWithError("our upload failed");

    // Bare: one PUT of the same file.
    const QString bareUrl = presign();
    // put() reads from this device as it sends, so the file must stay open until the reply has
    // finished.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QNetworkRequest request{QUrl(bareUrl)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/zip"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, file.size());
    start = AttachBenchClock::now();
    QNetworkReply* reply = bareNetwork.put(request, &file);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished would not emit again, and the loop would never quit.
    if (!reply->isFinished()) loop.exec();
    bare += attachSeconds(start);
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
      state.SkipWithError("the bare upload failed");
    reply->deleteLater();
  }
  state.counters["ours_s"] = ours;
  state.counters["bare_s"] = bare;
  state.counters["ratio"] = bare > 0 ? ours / bare : 0;
  // Each iteration sends 100 MiB: one iteration in 0.5 s gives 200.
  state.counters["mb_per_s"] = ours > 0 ? 100.0 * double(state.iterations()) / ours : 0;
  state.counters["rss_growth_mb"] = double(growthKb) / 1024.0;
}
BENCHMARK(BM_AttachmentUploadVsBarePut)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace
