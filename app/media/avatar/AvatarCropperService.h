#pragma once

#include "media/avatar/AvatarCropDialogState.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

// How a crop ended. `cropped` carries the 512 x 512 PNG; `cancelled` means
// the user closed the dialog (or the file was empty): the caller changes
// nothing; `failed` means the picture could not be read or cropped: the
// caller shows "profile_avatar_crop_failed".
struct AvatarCropOutcome {
  enum class Kind { cropped, cancelled, failed };
  Kind kind = Kind::cancelled;
  QByteArray png;
  QString error;  // for the log
  bool cropped() const { return kind == Kind::cropped; }
};

// The avatar cropper the agent editor and the profile page share: given a
// picked picture, it shows the crop dialog and hands back the square.
//
//   AvatarCropperService& cropper = ...;  // from the container
//   const AvatarCropOutcome out = co_await cropper.pickImageWithCrop(path);
//   if (out.cropped()) upload(out.png);   // else if failed: the toast
class AvatarCropperService : public QObject {
  Q_OBJECT
 public:
  // Shows the dialog and waits for it; none when it could not be shown.
  // Tests hand in their own.
  using ShowDialog = std::function<QCoro::Task<std::optional<QByteArray>>(AvatarCropDialogState&)>;
  explicit AvatarCropperService(ShowDialog show = {}, QObject* parent = nullptr);

  // Reads the file, shows the dialog, waits.
  QCoro::Task<AvatarCropOutcome> pickImageWithCrop(QString filePath);
  // The same for bytes already in memory.
  QCoro::Task<AvatarCropOutcome> cropImageBytes(QByteArray bytes);

  // The text after the last "\" or "/" of a picked file's path.
  static QString fileNameOfPath(const QString& path);

 private:
  ShowDialog show_;
};

// The source choice before a pick: the gallery and the camera entries, in
// that order (a dialog listing them); the index picked, none when closed.
QCoro::Task<std::optional<int>> showAvatarSourcePicker();

}  // namespace nolu
