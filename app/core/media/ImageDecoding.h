#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>

namespace nolu {

// Pictures from outside are measured from their header before a pixel is
// decoded: a small file can announce a canvas that would take gigabytes (a
// 30,000 x 30,000 PNG is 3.6 GB), so anything over this is refused, and the
// decoder's own allocation limit stops what the header hid.
inline constexpr qint64 kMediaImageMaxPixels = 64LL * 1000 * 1000;
inline constexpr int kMediaImageAllocationLimitMb = 256;
// Whatever size a view asks for, a picture is decoded within both of these
// (the largest texture most machines take, and 64 MB of pixels); a zoomed
// viewer of a larger picture shows it a little softer.
inline constexpr int kMediaImageMaxDecodedSide = 16384;
inline constexpr qint64 kMediaImageMaxDecodedPixels = 16LL * 1000 * 1000;
// A picture whose long side is more than this many times its short side
// cannot be shown (a 1 x 1,000,000 strip is a line of nothing at any size
// a screen has): refused from its header.
inline constexpr int kMediaImageMaxAspect = 100;

// A local file or bytes in memory.
struct PictureSource {
  QString path;
  QByteArray bytes;  // used when path is empty
  bool isEmpty() const { return path.isEmpty() && bytes.isEmpty(); }
};

enum class ImageDecodeError { none, unreadable, tooLarge, badShape, failed };

// What the header says, nothing decoded. `size` is as shown, after the EXIF
// orientation (a portrait photo stored sideways is taller than wide).
struct ImageHeader {
  QSize size;
  QByteArray format;
  ImageDecodeError error = ImageDecodeError::unreadable;
  bool ok() const { return error == ImageDecodeError::none; }
};
ImageHeader readImageHeader(const PictureSource& source);

struct DecodedImage {
  QImage image;    // the first frame, oriented; null on failure
  QSize fullSize;  // the header's size (as shown)
  ImageDecodeError error = ImageDecodeError::unreadable;
  bool ok() const { return error == ImageDecodeError::none; }
};

// The size to decode a `full` picture at so that it fits `bound` (keeping
// its ratio, never above its own size), and never over the decode caps
// above; `full` within the caps when the bound is empty.
QSize decodeSizeWithin(QSize full, QSize bound);
// The header's verdict on a picture of this size (as shown).
ImageDecodeError imageSizeVerdict(QSize size);

// Blocking: the header check, then the first frame at most `bound` large
// (JPEG decodes at the smaller scale directly), oriented by its EXIF data.
DecodedImage decodeImage(const PictureSource& source, QSize bound = {});

// The same on the media decode workers (two threads), resuming on the
// caller's thread; the header alone when `headerOnly`.
QCoro::Task<DecodedImage> decodeImageOffThread(PictureSource source, QSize bound = {}, bool headerOnly = false);

// What a view says about a failed picture.
QString imageDecodeErrorText(ImageDecodeError error, QSize fullSize = {});

}  // namespace nolu
