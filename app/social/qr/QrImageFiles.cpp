/*
 * Draws a share link as a PNG, builds the file name for it and writes the bytes to disk. A save
 * runs through these in turn: the picture in memory, then the name, then the folders tried one
 * after another until one holds the whole file.
 */
#include "social/qr/QrImageFiles.h"

#include "core/platform/SaveLocations.h"
#include "core/qr/QrCodeItem.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>

namespace nolu {

QByteArray qrPagePng(const QString& text, double devicePixelRatio) {
  const QrMatrix matrix = QrMatrix::encode(text);
  if (matrix.width <= 0) return {};
  const double ratio = std::clamp(devicePixelRatio, 1.0, 4.0);
  // Adding 0.5 before the cut to int rounds to the nearest pixel: at ratio 1.25 the side is 310
  // and the margin 17.5 becomes 18.
  const int side = int((220 + 2 * 14) * ratio + 0.5);
  const QImage image = renderQrImage(matrix, side, int(14 * ratio + 0.5));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return bytes;
}

QString friendQrFileName(qint64 nowMs) { return QStringLiteral("friend_qr_%1.png").arg(nowMs); }

QString sanitizedQrSessionId(const QString& sessionId) {
  static const QRegularExpression kOthers(QStringLiteral("[^A-Za-z0-9_-]+"));
  QString out = sessionId.trimmed();
  // "a/:b" becomes "a_b"; an id of only such characters gives "_", so "group" stands in just for a
  // blank id.
  out.replace(kOthers, QStringLiteral("_"));
  return out.isEmpty() ? QStringLiteral("group") : out;
}

QString groupQrFileName(const QString& sessionId, qint64 nowMs) {
  return QStringLiteral("group_qr_%1_%2.png").arg(sanitizedQrSessionId(sessionId)).arg(nowMs);
}

QStringList qrOutputDirectories() {
  QStringList out;
  for (const auto location : {QStandardPaths::DownloadLocation, QStandardPaths::DocumentsLocation}) {
    const QString folder = QStandardPaths::writableLocation(location);
    // Both locations can resolve to one folder, which is then listed once.
    if (!folder.isEmpty() && !out.contains(folder)) out << folder;
  }
  return out;
}

std::optional<QString> saveBytesToOutputDirectory(const QByteArray& bytes, const QString& fileName,
                                                  const QStringList& folders) {
  for (const QString& folder : folders) {
    // Two saves in one moment get two files: a taken name is numbered.
    const std::optional<QString> path = createUniqueFile(folder, fileName);
    if (!path) continue;
    QFile file(*path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush()) {
      file.close();
      return path;
    }
    // A short write or failed flush must leave no truncated picture behind, so the file is closed
    // and removed before the next folder is tried.
    file.close();
    QFile::remove(*path);
  }
  return std::nullopt;
}

}  // namespace nolu
