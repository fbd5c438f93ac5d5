/*
 * Holds a PNG while its preview is open, paints it in a Qt Quick item and opens the dialog around
 * it. The state moves once, from waiting to loaded or failed, and announces each change through
 * one signal, which makes the item repaint. Saving hands the original bytes to the action given at
 * construction, not a new encoding of the image.
 */
#include "markdown/views/ImageExportPreview.h"

#include "core/dialogs/DialogService.h"

#include <QPainter>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>

namespace nolu {

ImageExportPreviewState::ImageExportPreviewState(SaveAction save, QObject* parent)
    : QObject(parent), save_(std::move(save)) {}

void ImageExportPreviewState::setBytes(const std::optional<QByteArray>& bytes) {
  if (loaded() || failed_) return;
  QImage image;
  if (bytes && !bytes->isEmpty()) image.loadFromData(*bytes, "PNG");
  // Covers absent, empty and undecodable bytes alike. Past this check `bytes` has a value, and
  // loaded() implies a decoded image.
  if (image.isNull()) {
    setFailed();
    return;
  }
  bytes_ = *bytes;
  image_ = std::move(image);
  emit changed();
}

void ImageExportPreviewState::setFailed() {
  if (loaded() || failed_) return;
  failed_ = true;
  emit changed();
}

bool ImageExportPreviewState::save() {
  if (!loaded() || saving_ || !save_) return false;
  // Set before the action runs, so a second press handled by an event loop inside it is turned
  // away.
  saving_ = true;
  emit changed();
  // The action may show a toast that spins the event loop: keep the bytes.
  const QByteArray bytes = bytes_;
  const bool ok = save_(bytes);
  saving_ = false;
  emit changed();
  return ok;
}

ImageExportPreviewImage::ImageExportPreviewImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void ImageExportPreviewImage::setPreview(ImageExportPreviewState* preview) {
  if (preview_ == preview) return;
  // Without this the item would go on repainting for the state it showed before.
  disconnect(connection_);
  preview_ = preview;
  if (preview_) {
    connection_ = connect(preview_, &ImageExportPreviewState::changed, this, [this] { update(); });
  }
  emit previewChanged();
  update();
}

void ImageExportPreviewImage::paint(QPainter* painter) {
  if (!preview_ || preview_->image().isNull()) return;
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(boundingRect(), preview_->image());
}

QCoro::Task<bool> showImageExportPreview(QColor background, QPointer<ImageExportPreviewState> state,
                                         QString failureTitle) {
  // The state may have been destroyed before the coroutine started.
  if (!state) co_return false;
  // The dialog reads the state; it stays ours.
  QQmlEngine::setObjectOwnership(state.data(), QQmlEngine::CppOwnership);
  QVariantMap properties{{QStringLiteral("preview"), QVariant::fromValue<QObject*>(state.data())},
                         {QStringLiteral("backgroundColor"), background},
                         {QStringLiteral("failureTitle"), failureTitle}};
  AppDialogOptions options;
  options.barrierColor = QColor::fromRgba(0xEB000000);  // black at 92 %
  options.barrierDismissible = false;
  options.fullWindow = true;
  QUrl content(QStringLiteral("qrc:/Nolu/Markdown/qml/ImageExportPreviewDialog.qml"));
  const AppDialogOutcome outcome =
      co_await DialogService::instance().showAppDialogOutcome(std::move(content), std::move(properties), options);
  co_return outcome.opened;
}

}  // namespace nolu
