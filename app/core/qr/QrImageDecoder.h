#pragma once

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

namespace nolu {

// The codes found in one picture or camera frame, in the order the reader
// gives them: each code's text (raw, not trimmed).
struct QrScanCapture {
  QStringList rawValues;
};

// Reads every QR code in an image (any format Qt loads; colour frames are
// read as luminance). An image that holds none gives an empty capture.
// Pictures larger than 4096 pixels on a side are scaled down first, so a
// hostile file costs bounded time. Shared by the picture scan and a camera
// scanner's frames.
QrScanCapture decodeQrImage(const QImage& image);

// Reads the codes of an image file, decoded straight at most kMaxQrScanSide
// on its long side (the reader scales as it reads, so an 8,000-pixel square
// costs tens of megabytes, not hundreds); none when the file cannot be read
// as an image or its header announces over 64 megapixels. Blocking.
std::optional<QrScanCapture> scanQrFromImage(const QString& path);
inline constexpr int kMaxQrScanSide = 3072;

// The same two off the UI thread (one pool of their own, one at a time),
// resuming on the caller's thread.
QCoro::Task<std::optional<QrScanCapture>> scanQrFromImageOffThread(QString path);
QCoro::Task<QrScanCapture> decodeQrImageOffThread(QImage image);

// The first value of a capture that is not blank after trimming, trimmed;
// empty when the capture is absent or holds none.
QString firstScannedValue(const std::optional<QrScanCapture>& capture);

}  // namespace nolu
