/*
 * Finds QR codes in a picture file or an image in memory. A file is measured, read at a reduced
 * size if large, and passed to decodeQrImage; the off-thread variants run the same functions on a
 * pool with one worker, so those scans take turns. An empty optional means that the file was
 * refused or unreadable, an empty capture that no code was found.
 */
#include "core/qr/QrImageDecoder.h"

#include "core/PoolFuture.h"

#include <QCoroFuture>
#include <QImageReader>
#include <QThreadPool>

// Must precede the ZXing header: it makes text() return UTF-8 in a std::string, which
// fromStdString expects.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace nolu {
namespace {

constexpr int kMaxScanSide = 4096;
// Pixels of a picture file read at most (a 12000 x 12000 file is refused
// before it is decoded).
constexpr qint64 kMaxScanPixels = 64LL * 1000 * 1000;

QThreadPool& qrScanWorkers() {
  static QThreadPool* pool = [] {
    // Never deleted, so no pool destructor waits for a running scan at exit.
    auto* p = new QThreadPool();
    p->setMaxThreadCount(1);
    p->setExpiryTimeout(30'000);
    return p;
  }();
  return *pool;
}

}  // namespace

QrScanCapture decodeQrImage(const QImage& image) {
  QrScanCapture capture;
  if (image.isNull()) return capture;
  QImage gray = image;
  if (gray.width() > kMaxScanSide || gray.height() > kMaxScanSide)
    gray = gray.scaled(kMaxScanSide, kMaxScanSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  gray = gray.convertToFormat(QImage::Format_Grayscale8);
  // The view only points at the pixels, so gray must outlive it. The row length is passed because
  // QImage pads rows to 4 bytes: 101 pixels take 104.
  const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                              int(gray.bytesPerLine()));
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
    if (!result.isValid()) continue;
    capture.rawValues.append(QString::fromStdString(result.text()));
  }
  return capture;
}

std::optional<QrScanCapture> scanQrFromImage(const QString& path) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  // The product below is 64-bit, as 50000 x 50000 would overflow an int. A file whose size the
  // reader cannot tell is refused as well.
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kMaxScanPixels) return std::nullopt;
  if (size.width() > kMaxQrScanSide || size.height() > kMaxQrScanSide)
    reader.setScaledSize(size.scaled(kMaxQrScanSide, kMaxQrScanSide, Qt::KeepAspectRatio));
  const QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return decodeQrImage(image);
}

// The path is taken by value and moved into the job, which runs while this coroutine is suspended.
QCoro::Task<std::optional<QrScanCapture>> scanQrFromImageOffThread(QString path) {
  QFuture<std::optional<QrScanCapture>> scanning =
      runOnPool(qrScanWorkers(), [path = std::move(path)] { return scanQrFromImage(path); });
  co_return co_await scanning;
}

QCoro::Task<QrScanCapture> decodeQrImageOffThread(QImage image) {
  QFuture<QrScanCapture> decoding =
      runOnPool(qrScanWorkers(), [image = std::move(image)] { return decodeQrImage(image); });
  co_return co_await decoding;
}

QString firstScannedValue(const std::optional<QrScanCapture>& capture) {
  if (!capture) return {};
  // Blank values are passed over: "  " followed by " abc " gives "abc".
  for (const QString& raw : capture->rawValues) {
    const QString value = raw.trimmed();
    if (!value.isEmpty()) return value;
  }
  return {};
}

}  // namespace nolu
