/*
 * Shrinks picked images until they fit an upload's byte limit. The header probe comes first and
 * can end the work before any pixels are decoded; only a file over the limit reaches the preset
 * loop, which decodes and encodes it afresh on each try. The coroutine at the end runs that
 * blocking path on a pool with a single thread, so large decodes never overlap there.
 */
#include "chat/attachments/ImageCompression.h"

#include "core/PoolFuture.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFileInfo>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QThreadPool>
#include <memory>

namespace nolu {

namespace {

// The limit is process-wide in Qt, so the static initializer sets it once, even when threads race
// here. Both functions that open a reader call this first.
void useImageAllocationLimit() {
  static const bool done = [] {
    QImageReader::setAllocationLimit(kImageAllocationLimitMb);
    return true;
  }();
  (void)done;
}

}  // namespace

ImageProbe probeImageFile(const QString& path) {
  useImageAllocationLimit();
  ImageProbe probe;
  QImageReader reader(path);
  // The format comes from the file's bytes, so a wrong extension does not matter.
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) return probe;
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return probe;
  probe.readable = true;
  probe.size = {size.width(), size.height()};
  probe.format = reader.format();
  return probe;
}

bool withinPixelLimit(const PixelSize& size) {
  // The cast widens the product: 50000 x 50000 is 2,500,000,000, which overflows a 32-bit int.
  return size.width > 0 && size.height > 0 && qint64(size.width) * size.height <= kImageMaxPixels;
}

QByteArray encodeJpegAtSize(const QString& path, int quality, PixelSize size) {
  useImageAllocationLimit();
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  // Scaling happens before the orientation is applied, so the size is in the header's unrotated
  // axes, as the probe reports it. A quarter turn then swaps the sides of the result.
  reader.setScaledSize(QSize(size.width, size.height));
  QImage image = reader.read();
  if (image.isNull()) return {};
  // JPEG has no alpha channel.
  if (image.hasAlphaChannel()) {
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    // The painter must let go of flat before its pixels are moved away.
    painter.end();
    image = std::move(flat);
  }
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(quality);
  if (!writer.write(image)) return {};
  return out;
}

CompressedImage compressImageFile(const QString& path, const QString& fileName, const QString& contentType,
                                  qint64 maxBytes) {
  CompressedImage result;
  const ImageProbe probe = probeImageFile(path);
  if (!probe.readable) return result;  // undecodable
  // A small file can announce a canvas that would take gigabytes to decode
  // (here, or later for its thumbnail): refused from the header alone.
  result.outcome = CompressionOutcome::tooLarge;
  if (!withinPixelLimit(probe.size)) return result;
  if (QFileInfo(path).size() <= maxBytes) {
    result.outcome = CompressionOutcome::unchanged;
    result.fileName = fileName;
    result.contentType = contentType;
    return result;
  }
  // The tooLarge set above stands if no preset yields a fitting encode.
  for (const ImageCompressionPreset& preset : kImageCompressionPresets) {
    const PixelSize target = fitWithinLongEdge(preset.longEdge, probe.size.width, probe.size.height);
    QByteArray encoded = encodeJpegAtSize(path, preset.quality, target);
    if (encoded.isEmpty() || encoded.size() > maxBytes) continue;
    result.outcome = CompressionOutcome::compressed;
    result.bytes = std::move(encoded);
    result.fileName = compressedImageName(fileName);
    result.contentType = QStringLiteral("image/jpeg");
    return result;
  }
  return result;
}

QThreadPool& imageCompressionWorker() {
  // Never deleted: QThreadPool's destructor would wait for a running job at exit. The idle thread
  // ends after 30 seconds.
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(1);
    p->setExpiryTimeout(30'000);
    return p;
  }();
  return *pool;
}

QCoro::Task<CompressedImage> compressImageForUpload(QString path, QString fileName, QString contentType,
                                                    qint64 maxBytes) {
  // The job captures its own copies, as it runs on another thread.
  QFuture<CompressedImage> compressed = runOnPool(imageCompressionWorker(), [path, fileName, contentType, maxBytes] {
    return compressImageFile(path, fileName, contentType, maxBytes);
  });
  co_return co_await compressed;
}

}  // namespace nolu
