#include "settings/profile/AvatarImage.h"

#include "core/PoolFuture.h"
#include "core/media/ImageDecoding.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFileInfo>
#include <QImage>

namespace nolu {

AvatarCropResult centreSquareAvatar(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return AvatarCropResult::failed();
  if (info.size() == 0) return AvatarCropResult::cancelled();
  // Measured from its header first (a 30,000-pixel square or a strip is
  // refused unread), then decoded at most at a few times the avatar's size:
  // a camera picture of 50 megapixels would otherwise cost a second and
  // hundreds of megabytes.
  const PictureSource source{path, {}};
  const ImageHeader header = readImageHeader(source);
  if (!header.ok()) return AvatarCropResult::failed();
  const int shortSide = std::min(header.size.width(), header.size.height());
  QSize bound = header.size;
  if (shortSide > 4 * kAvatarSide)
    bound = header.size.scaled(4 * kAvatarSide, 4 * kAvatarSide, Qt::KeepAspectRatioByExpanding);
  const DecodedImage decoded = decodeImage(source, bound);
  if (!decoded.ok()) return AvatarCropResult::failed();
  const QImage& image = decoded.image;
  const int side = std::min(image.width(), image.height());
  const QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side)
                            .scaled(kAvatarSide, kAvatarSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!square.save(&buffer, "PNG")) return AvatarCropResult::failed();
  return AvatarCropResult::cropped(png);
}

QCoro::Task<AvatarCropResult> centreSquareAvatarOffThread(QString path) {
  QFuture<AvatarCropResult> cropping = runOnPool([path = std::move(path)] { return centreSquareAvatar(path); });
  co_return co_await cropping;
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
