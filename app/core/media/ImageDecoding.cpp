/*
 * Measures a picture from its header, refuses sizes outside the limits, and only then decodes the
 * first frame, scaled to what a view needs. The blocking functions build a reader on the stack and
 * pass it through headerOf(); decodeImage() reads pixels only when that verdict is none. The
 * coroutine runs the same functions on a pool of its own. Sizes going in and out are as shown, so
 * a sideways picture is transposed coming from the reader and again going back to it.
 */
#include "core/media/ImageDecoding.h"

#include "core/PoolFuture.h"
#include "core/i18n/Translations.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFuture>
#include <QImageReader>
#include <QThreadPool>
#include <cmath>
#include <memory>

namespace nolu {

namespace {

// The limit holds for every QImageReader in the process; C++ runs a static's initialiser once even
// when both workers arrive together.
void mediaDecodeAllocationLimit() {
  static const bool done = [] {
    QImageReader::setAllocationLimit(kMediaImageAllocationLimitMb);
    return true;
  }();
  (void)done;
}

// One reader over the source; the buffer lives as long as the reader.
struct MediaImageReader {
  // Declared before the reader so that it is destroyed after it: the reader keeps a bare pointer
  // to this device.
  QBuffer buffer;
  QImageReader reader;
  explicit MediaImageReader(const PictureSource& source) {
    mediaDecodeAllocationLimit();
    if (source.path.isEmpty()) {
      buffer.setData(source.bytes);
      buffer.open(QIODevice::ReadOnly);
      reader.setDevice(&buffer);
    } else {
      reader.setFileName(source.path);
    }
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
  }
  // Rotate270 contains the Rotate90 bit in Qt's flags, so one test covers every quarter turn,
  // mirrored or not.
  bool sideways() { return reader.transformation().testFlag(QImageIOHandler::TransformationRotate90); }
};

QThreadPool& mediaDecodeWorkers() {
  // The pool is never deleted, so no static destructor waits at exit for a decode still running.
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(2);
    p->setExpiryTimeout(30'000);
    return p;
  }();
  return *pool;
}

ImageHeader headerOf(MediaImageReader& r) {
  ImageHeader header;
  if (!r.reader.canRead()) return header;
  QSize size = r.reader.size();
  // size() is also invalid when a format cannot tell its size without decoding; the default error,
  // unreadable, then stands.
  if (!size.isValid() || size.isEmpty()) return header;
  header.format = r.reader.format();
  if (r.sideways()) size.transpose();
  header.size = size;
  header.error = imageSizeVerdict(size);
  return header;
}

}  // namespace

ImageHeader readImageHeader(const PictureSource& source) {
  if (source.isEmpty()) return {};
  MediaImageReader r(source);
  return headerOf(r);
}

ImageDecodeError imageSizeVerdict(QSize size) {
  if (!size.isValid() || size.isEmpty()) return ImageDecodeError::unreadable;
  // Widened before multiplying: 50,000 x 50,000 is 2.5 billion, more than an int holds.
  if (qint64(size.width()) * size.height() > kMediaImageMaxPixels) return ImageDecodeError::tooLarge;
  const qint64 longSide = std::max(size.width(), size.height());
  const qint64 shortSide = std::min(size.width(), size.height());
  // Multiplying instead of dividing keeps the limit exact: 10,000 x 100 passes, 10,001 x 100 is
  // badShape.
  if (longSide > shortSide * kMediaImageMaxAspect) return ImageDecodeError::badShape;
  return ImageDecodeError::none;
}

QSize decodeSizeWithin(QSize full, QSize bound) {
  if (full.isEmpty()) return full;
  QSize target = full;
  if (!bound.isEmpty() && (full.width() > bound.width() || full.height() > bound.height()))
    target = full.scaled(bound, Qt::KeepAspectRatio);
  // The caps hold whatever was asked (a viewer zoomed far in asks for more).
  const int longSide = std::max(target.width(), target.height());
  if (longSide > kMediaImageMaxDecodedSide)
    target = target.scaled(kMediaImageMaxDecodedSide, kMediaImageMaxDecodedSide, Qt::KeepAspectRatio);
  const qint64 pixels = qint64(target.width()) * target.height();
  if (pixels > kMediaImageMaxDecodedPixels) {
    // The square root spreads the cut over both sides: 8000 x 8000 is four times the pixel cap, so
    // each side is halved to 4000.
    const double shrink = std::sqrt(double(kMediaImageMaxDecodedPixels) / double(pixels));
    target = QSize(int(target.width() * shrink), int(target.height() * shrink));
  }
  // Scaling rounds down: a 100 x 1 strip fitted into 50 x 50 comes out as 50 x 0, hence the floor
  // of 1.
  return {std::max(1, target.width()), std::max(1, target.height())};
}

DecodedImage decodeImage(const PictureSource& source, QSize bound) {
  DecodedImage out;
  if (source.isEmpty()) return out;
  MediaImageReader r(source);
  const ImageHeader header = headerOf(r);
  // Filled in before the verdict is checked, so that imageDecodeErrorText() can name the
  // dimensions of a refused picture.
  out.fullSize = header.size;
  out.error = header.error;
  if (!header.ok()) return out;
  const QSize target = decodeSizeWithin(header.size, bound);
  if (target != header.size) {
    // The reader scales before it turns the picture upright.
    QSize stored = target;
    // A photo shown at 3000 x 4000 and bound to 750 x 1000 is asked of the reader as 1000 x 750.
    if (r.sideways()) stored.transpose();
    r.reader.setScaledSize(stored);
  }
  QImage image = r.reader.read();
  // A good header does not promise a picture: damaged data or the allocation limit can still give
  // a null image.
  if (image.isNull()) {
    out.error = ImageDecodeError::failed;
    return out;
  }
  out.image = std::move(image);
  out.error = ImageDecodeError::none;
  return out;
}

QCoro::Task<DecodedImage> decodeImageOffThread(PictureSource source, QSize bound, bool headerOnly) {
  QFuture<DecodedImage> decoded = runOnPool(mediaDecodeWorkers(), [source = std::move(source), bound, headerOnly] {
    DecodedImage result;
    // On this path ok() can be true while the image stays null.
    if (headerOnly) {
      const ImageHeader header = readImageHeader(source);
      result.fullSize = header.size;
      result.error = header.error;
    } else {
      result = decodeImage(source, bound);
    }
    return result;
  });
  co_return co_await decoded;
}

QString imageDecodeErrorText(ImageDecodeError error, QSize fullSize) {
  switch (error) {
    case ImageDecodeError::none:
      return {};
    case ImageDecodeError::tooLarge:
      return i18n("media_image_too_large").arg(fullSize.width()).arg(fullSize.height());
    case ImageDecodeError::badShape:
      return i18n("media_image_bad_shape").arg(fullSize.width()).arg(fullSize.height());
    case ImageDecodeError::unreadable:
    case ImageDecodeError::failed:
      break;
  }
  return i18n("media_image_load_failed");
}

}  // namespace nolu
