#pragma once

#include <QtQmlIntegration/qqmlintegration.h>
#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

// One export preview: the PNG bytes once they arrive (or that they never
// will) and what saving them does. The exporting block fills it in; the
// preview dialog shows it.
class ImageExportPreviewState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the exporting block")
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)
  // The decoded image's size in pixels (empty until loaded).
  Q_PROPERTY(QSize imageSize READ imageSize NOTIFY changed)

 public:
  // Saves the bytes; answers whether a file was written.
  using SaveAction = std::function<bool(const QByteArray&)>;

  explicit ImageExportPreviewState(SaveAction save, QObject* parent = nullptr);

  // The bytes arrived; absent, empty or undecodable bytes count as a failure.
  // Only the first answer counts.
  void setBytes(const std::optional<QByteArray>& bytes);
  void setFailed();

  bool loaded() const { return !bytes_.isEmpty(); }
  bool failed() const { return failed_; }
  bool saving() const { return saving_; }
  QSize imageSize() const { return image_.size(); }
  const QImage& image() const { return image_; }
  const QByteArray& bytes() const { return bytes_; }

  // The save button: does nothing before the bytes are loaded or while a
  // save runs. The preview stays open either way.
  Q_INVOKABLE bool save();

 signals:
  void changed();

 private:
  SaveAction save_;
  QByteArray bytes_;
  QImage image_;
  bool failed_ = false;
  bool saving_ = false;
};

// Draws the preview's decoded image scaled into the item (the dialog sizes it
// to fit and zoom): the PNG is shown from memory, never through a file.
class ImageExportPreviewImage : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(nolu::ImageExportPreviewState* preview READ preview WRITE setPreview NOTIFY previewChanged)

 public:
  explicit ImageExportPreviewImage(QQuickItem* parent = nullptr);

  ImageExportPreviewState* preview() const { return preview_; }
  void setPreview(ImageExportPreviewState* preview);
  void paint(QPainter* painter) override;

 signals:
  void previewChanged();

 private:
  QPointer<ImageExportPreviewState> preview_;
  QMetaObject::Connection connection_;
};

// The full-window preview of an exported block, over a black barrier at 92 %
// that a tap does not close (Escape and the close button do): the image on
// `background` with zoom controls, a spinner until the bytes arrive or
// `failureTitle` when they never do, and a save button once they are there.
// Completes when the dialog closes: true, or false when it could not be shown.
QCoro::Task<bool> showImageExportPreview(QColor background, QPointer<ImageExportPreviewState> state,
                                         QString failureTitle);

// The exports' light background.
inline constexpr QRgb kImageExportPreviewBackground = 0xFFFFFCF5;

}  // namespace nolu
