#pragma once

#include "chat/attachments/AttachmentRules.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

class QThreadPool;

namespace nolu {

// What the header of an image file says; nothing is decoded.
struct ImageProbe {
  bool readable = false;  // a decoder knows the format and the header gives a size
  PixelSize size;
  QByteArray format;
};
ImageProbe probeImageFile(const QString& path);

// Whether an image may be decoded at all: the header's canvas is within
// kImageMaxPixels.
bool withinPixelLimit(const PixelSize& size);

// Decodes the file scaled to `size` while reading (JPEG decodes at the
// smaller scale directly), applies the EXIF orientation, composites any
// transparency onto white and encodes a JPEG at `quality`. The output
// carries no metadata of the input. Empty when the decode fails.
QByteArray encodeJpegAtSize(const QString& path, int quality, PixelSize size);

enum class CompressionOutcome { unchanged, compressed, tooLarge, undecodable };

struct CompressedImage {
  CompressionOutcome outcome = CompressionOutcome::undecodable;
  QByteArray bytes;  // compressed only
  QString fileName;
  QString contentType;
};

// The presets in order, the first encode of at most maxBytes wins. A file of
// at most maxBytes is left as it is (header check only). Blocking: call it
// from the worker (compressImageForUpload) or a benchmark.
CompressedImage compressImageFile(const QString& path, const QString& fileName, const QString& contentType,
                                  qint64 maxBytes = kImageMaxBytes);

// compressImageFile on the image worker: one job at a time, off the UI
// thread, resuming on the caller's thread.
QCoro::Task<CompressedImage> compressImageForUpload(QString path, QString fileName, QString contentType,
                                                    qint64 maxBytes = kImageMaxBytes);

QThreadPool& imageCompressionWorker();

}  // namespace nolu
