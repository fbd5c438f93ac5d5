#include "settings/profile/AvatarImage.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace nolu {

AvatarCropResult centreSquareAvatar(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return AvatarCropResult::failed();
  if (info.size() == 0) return AvatarCropResult::cancelled();
  QImageReader reader(path);
  reader.setAutoTransform(true);
  // Decoded at most at a few times the avatar's size: a camera picture of
  // 50 megapixels would otherwise cost a second and hundreds of megabytes.
  const QSize full = reader.size();
  if (full.isValid() && std::min(full.width(), full.height()) > 4 * kAvatarSide) {
    reader.setScaledSize(full.scaled(4 * kAvatarSide, 4 * kAvatarSide, Qt::KeepAspectRatioByExpanding));
  }
  const QImage image = reader.read();
  if (image.isNull()) return AvatarCropResult::failed();
  const int side = std::min(image.width(), image.height());
  const QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side)
                            .scaled(kAvatarSide, kAvatarSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!square.save(&buffer, "PNG")) return AvatarCropResult::failed();
  return AvatarCropResult::cropped(png);
}

QString avatarUploadFileName(const QString& pickedPath) {
  QString name = pickedPath;
  const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
  name = name.mid(slash + 1).trimmed();
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot > 0) name = name.left(dot);
  return name.isEmpty() ? QStringLiteral("avatar.png") : name + QStringLiteral(".png");
}

}  // namespace nolu
