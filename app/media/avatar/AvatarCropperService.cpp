/*
 * Turns a picked picture into a cropped PNG by showing a QML dialog and awaiting its answer as a
 * coroutine. A file path is first read into memory and then follows the same route as bytes handed
 * in directly. The dialog works on a state object owned by the C++ side, and its answer is folded
 * into cropped, cancelled or failed. The source picker is a separate dialog that shares none of
 * this state.
 */
#include "media/avatar/AvatarCropperService.h"

#include "core/DiagnosticLog.h"
#include "core/dialogs/DialogService.h"

#include <QFile>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <memory>

namespace nolu {

namespace {

// Gives none when the dialog never opened, empty bytes when it closed without a true result, and
// otherwise the PNG held by the state.
QCoro::Task<std::optional<QByteArray>> showAvatarCropDialog(AvatarCropDialogState& state) {
  // Keeps the QML engine from claiming the state, since cropImageBytes deletes it itself.
  QQmlEngine::setObjectOwnership(&state, QQmlEngine::CppOwnership);
  AppDialogOptions options;
  // The dialog draws its card and takes the clicks beside it itself.
  options.fullWindow = true;
  options.barrierDismissible = false;
  QVariantMap properties;
  properties.insert(QStringLiteral("crop"), QVariant::fromValue<QObject*>(&state));
  QUrl content(QStringLiteral("qrc:/Nolu/Media/qml/AvatarCropDialog.qml"));
  const AppDialogOutcome outcome =
      co_await DialogService::instance().showAppDialogOutcome(std::move(content), std::move(properties), options);
  if (!outcome.opened) co_return std::nullopt;
  if (!outcome.result || !outcome.result->toBool()) co_return QByteArray();
  co_return state.png();
}

}  // namespace

AvatarCropperService::AvatarCropperService(ShowDialog show, QObject* parent)
    : QObject(parent), show_(show ? std::move(show) : ShowDialog(&showAvatarCropDialog)) {}

QString AvatarCropperService::fileNameOfPath(const QString& path) {
  // A missing separator counts as -1, so a bare name is returned whole; "C:\pics\a.png" cuts at 7
  // and gives "a.png".
  const qsizetype cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
  return path.mid(cut + 1);
}

QCoro::Task<AvatarCropOutcome> AvatarCropperService::pickImageWithCrop(QString filePath) {
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly)) {
    diagnosticLog(QStringLiteral("[AvatarCropperService][pick] cannot read ") + filePath);
    co_return AvatarCropOutcome{AvatarCropOutcome::Kind::failed, {}, file.errorString()};
  }
  QByteArray bytes = file.readAll();
  co_return co_await cropImageBytes(std::move(bytes));
}

QCoro::Task<AvatarCropOutcome> AvatarCropperService::cropImageBytes(QByteArray bytes) {
  if (bytes.isEmpty()) co_return AvatarCropOutcome{AvatarCropOutcome::Kind::cancelled, {}, {}};
  QPointer<AvatarCropperService> self(this);
  auto state = std::make_unique<AvatarCropDialogState>(std::move(bytes), avatarCropLabels());
  const std::optional<QByteArray> result = co_await show_(*state);
  // Read before release() below empties the unique_ptr.
  const bool renderFailed = state->renderFailed();
  // Deletion waits for the event loop, so QML items still bound to the state are not left with a
  // dangling object.
  state.release()->deleteLater();
  if (!result) co_return AvatarCropOutcome{AvatarCropOutcome::Kind::failed, {}, QStringLiteral("dialog not shown")};
  // A closing without bytes is a cancel; a failed render is a failure, never
  // the uncropped picture passed off as the crop.
  if (result->isEmpty()) {
    if (renderFailed)
      co_return AvatarCropOutcome{AvatarCropOutcome::Kind::failed, {}, QStringLiteral("crop render failed")};
    co_return AvatarCropOutcome{AvatarCropOutcome::Kind::cancelled, {}, {}};
  }
  co_return AvatarCropOutcome{AvatarCropOutcome::Kind::cropped, *result, {}};
}

QCoro::Task<std::optional<int>> showAvatarSourcePicker() {
  QUrl content(QStringLiteral("qrc:/Nolu/Media/qml/AvatarSourcePicker.qml"));
  const std::optional<QVariant> value = co_await DialogService::instance().showAppDialog(std::move(content));
  if (!value || !value->canConvert<int>()) co_return std::nullopt;
  co_return value->toInt();
}

}  // namespace nolu
