#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>

namespace nolu {

// What the avatar crop step gave: the cropped picture as PNG, nothing (an
// empty file or a cancel) or a failure.
struct AvatarCropResult {
  enum class Kind { cropped, cancelled, failed };
  Kind kind = Kind::cancelled;
  QByteArray png;

  static AvatarCropResult cropped(QByteArray png) { return {Kind::cropped, std::move(png)}; }
  static AvatarCropResult cancelled() { return {Kind::cancelled, {}}; }
  static AvatarCropResult failed() { return {Kind::failed, {}}; }
};

// Where the avatar cropper plugs in: the picked file in, the crop out.
using CropAvatar = std::function<QCoro::Task<AvatarCropResult>(QString path)>;

inline constexpr int kAvatarSide = 512;

// The crop used while no cropper is registered: the largest centred square
// of the picture (turned upright by its EXIF orientation), scaled to 512 ×
// 512 and encoded as PNG. An empty file is a cancel; a file that is no
// picture a failure.
AvatarCropResult centreSquareAvatar(const QString& path);
// The same on a pool thread, resuming on the caller's.
QCoro::Task<AvatarCropResult> centreSquareAvatarOffThread(QString path);

// The name the PNG goes out under: the picked file's name with ".png" for
// its extension, "avatar.png" when it has none.
QString avatarUploadFileName(const QString& pickedPath);

}  // namespace nolu
