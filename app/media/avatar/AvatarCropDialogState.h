#pragma once

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>
#include <functional>

namespace nolu {

// The seven texts of the crop dialog, for the current locale.
struct AvatarCropLabels {
  QString title, hint, zoom, zoomOut, zoomIn, cancel, save;
};
AvatarCropLabels avatarCropLabels();

// The avatar crop dialog (AvatarCropDialog.qml): the picture in a 320 x 320
// square that it always covers, panned by drags and zoomed from the scale
// at which it just covers the square (100 %) to four times that (400 %).
// Save draws the square's part of the picture into a 512 x 512 PNG.
class AvatarCropView;

class AvatarCropDialogState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened by AvatarCropperService")
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
  Q_PROPERTY(bool isSaving READ isSaving NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY changed)
  Q_PROPERTY(double minScale READ minScale NOTIFY changed)
  Q_PROPERTY(double maxScale READ maxScale NOTIFY changed)
  Q_PROPERTY(double offsetX READ offsetX NOTIFY changed)
  Q_PROPERTY(double offsetY READ offsetY NOTIFY changed)
  // Where the picture is drawn in the viewport.
  Q_PROPERTY(QRectF imageRect READ imageRect NOTIFY changed)
  Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
  Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString hint READ hint CONSTANT)
  Q_PROPERTY(QString zoomLabel READ zoomLabel CONSTANT)
  Q_PROPERTY(QString zoomOutLabel READ zoomOutLabel CONSTANT)
  Q_PROPERTY(QString zoomInLabel READ zoomInLabel CONSTANT)
  Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
  Q_PROPERTY(QString saveLabel READ saveLabel CONSTANT)

 public:
  static constexpr double kViewport = 320;
  static constexpr int kOutputSize = 512;

  // Decodes `bytes` at once (off the UI thread).
  AvatarCropDialogState(QByteArray bytes, AvatarCropLabels labels, QObject* parent = nullptr);
  // A picture already decoded (tests).
  AvatarCropDialogState(QImage image, AvatarCropLabels labels, QObject* parent = nullptr);
  ~AvatarCropDialogState() override;

  bool isLoading() const { return isLoading_; }
  bool isSaving() const { return isSaving_; }
  QString errorText() const { return error_; }
  double scale() const { return scale_; }
  void setScale(double scale);
  double minScale() const { return minScale_; }
  double maxScale() const { return 4 * minScale_; }
  double offsetX() const { return offset_.x(); }
  double offsetY() const { return offset_.y(); }
  QRectF imageRect() const;
  QString percentText() const;
  bool canSave() const { return !image_.isNull() && !isLoading_ && error_.isEmpty(); }
  QString title() const { return labels_.title; }
  QString hint() const { return labels_.hint; }
  QString zoomLabel() const { return labels_.zoom; }
  QString zoomOutLabel() const { return labels_.zoomOut; }
  QString zoomInLabel() const { return labels_.zoomIn; }
  QString cancelLabel() const { return labels_.cancel; }
  QString saveLabel() const { return labels_.save; }
  QSize imageSize() const { return image_.size(); }
  // The last save's render gave nothing.
  bool renderFailed() const { return renderFailed_; }
  const QByteArray& png() const { return png_; }
  const QImage& image() const { return image_; }

  // A drag on the viewport moves the picture (not while saving).
  Q_INVOKABLE void panBy(double dx, double dy);
  // The zoom buttons and keys: a tenth of the range per step.
  Q_INVOKABLE void zoomStep(int steps);
  // The part of the picture inside the square, in image pixels.
  QRectF sourceRect() const;
  // Renders the square into the 512 x 512 PNG. Empty on failure.
  static QByteArray renderCrop(const QImage& image, const QRectF& source);
  // What save renders with (tests hand in a failing one).
  using Renderer = std::function<QByteArray(const QImage&, const QRectF&)>;
  void setRenderer(Renderer renderer) { renderer_ = std::move(renderer); }
  // The save button: renders off the UI thread, then asks to close with
  // the bytes (or reports the failure; the picture is never passed on
  // uncropped as if it had been).
  Q_INVOKABLE void save();
  // The dialog is going.
  Q_INVOKABLE void close() { closed_ = true; }
  QCoro::Task<> loaded();

 Q_SIGNALS:
  void changed();
  // Save ended: the dialog closes (png() is empty when the render failed).
  void saved();

 private:
  QCoro::Task<> decode(QByteArray bytes);
  QCoro::Task<> runSave();
  void setImage(QImage image);
  void clampOffset();

  AvatarCropLabels labels_;
  QImage image_;
  bool isLoading_ = true;
  bool isSaving_ = false;
  bool closed_ = false;
  bool renderFailed_ = false;
  QByteArray png_;
  Renderer renderer_ = &AvatarCropDialogState::renderCrop;
  QString error_;
  double minScale_ = 1;
  double scale_ = 1;
  QPointF offset_{0, 0};
  std::vector<std::coroutine_handle<>> loadWaiters_;
};

// The picture of a crop dialog, drawn where the state places it.
class AvatarCropView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(nolu::AvatarCropDialogState* crop READ crop WRITE setCrop NOTIFY cropChanged)

 public:
  explicit AvatarCropView(QQuickItem* parent = nullptr) : QQuickPaintedItem(parent) {}
  AvatarCropDialogState* crop() const { return crop_; }
  void setCrop(AvatarCropDialogState* crop);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void cropChanged();

 private:
  QPointer<AvatarCropDialogState> crop_;
  QMetaObject::Connection connection_;
};

}  // namespace nolu
