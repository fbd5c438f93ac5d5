#pragma once

#include "core/Clock.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Ref.h"
#include "media/editor/ImageEditorAnnotation.h"

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nolu {

// What the image editor hands back: the edited PNG (or, with "upload
// original", the input as it came), its file name and type.
struct ImageEditorResult {
  QByteArray bytes;
  QString fileName;
  QString mimeType;
};

// One undo step: the crop and the annotations before a change (so that
// undoing a clear brings them back).
struct ImageEditorHistoryEntry {
  std::optional<QRectF> crop;
  int annotationCount = 0;
  std::vector<ImageEditorAnnotationPtr> annotations;
};

// What an editor uses beyond its picture: the clock of its fit timer, the
// prompt of a text annotation (the program's: askImageEditorText) and the
// toast.
struct ImageEditorDeps {
  Ref<Clock> clock;
  Callback<QCoro::Task<std::optional<QString>>()> askText;
  Callback<void(const QString& text, bool error)> showToast;
};

// The image editor of a staged picture (ChatImageEditor.qml draws it): the
// decoded picture, the annotations in image pixels (pen strokes, arrows,
// ellipses, rectangles, texts), the crop, the history that undo walks back,
// the view's zoom (1 to 4) and pan, and the gestures of each tool. Confirm
// exports the crop at its own pixel size as PNG with the annotations
// burnt in, or, with "upload original" ticked, returns the input untouched.
class ImageEditorState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened by openImageEditorPage")
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool processing READ processing NOTIFY changed)
  Q_PROPERTY(bool hasImage READ hasImage NOTIFY changed)
  Q_PROPERTY(QString loadError READ loadErrorText NOTIFY changed)
  Q_PROPERTY(bool uploadOriginal READ uploadOriginal WRITE setUploadOriginal NOTIFY changed)
  Q_PROPERTY(int tool READ toolIndex WRITE setToolIndex NOTIFY changed)
  Q_PROPERTY(QColor colour READ colourValue NOTIFY changed)
  Q_PROPERTY(int colourIndex READ colourIndex WRITE setColourIndex NOTIFY changed)
  Q_PROPERTY(QVariantList palette READ palette CONSTANT)
  // The size slider: the text size with the text tool, else the stroke width.
  Q_PROPERTY(double sizeValue READ sizeValue WRITE setSizeValue NOTIFY changed)
  Q_PROPERTY(double sizeFrom READ sizeFrom NOTIFY changed)
  Q_PROPERTY(double sizeTo READ sizeTo NOTIFY changed)
  Q_PROPERTY(int sizeSteps READ sizeSteps NOTIFY changed)
  Q_PROPERTY(bool sizeIsText READ sizeIsText NOTIFY changed)
  Q_PROPERTY(double zoom READ zoom NOTIFY changed)
  Q_PROPERTY(bool canZoomIn READ canZoomIn NOTIFY changed)
  Q_PROPERTY(bool canZoomOut READ canZoomOut NOTIFY changed)
  Q_PROPERTY(QString zoomText READ zoomText NOTIFY changed)
  Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
  Q_PROPERTY(bool canClear READ canClear NOTIFY changed)
  Q_PROPERTY(bool canResetCrop READ canResetCrop NOTIFY changed)
  Q_PROPERTY(bool cropMode READ cropMode NOTIFY changed)
  // "text", "crop" or "" for the hint line.
  Q_PROPERTY(QString hint READ hint NOTIFY changed)
  Q_PROPERTY(int annotationCount READ annotationCount NOTIFY changed)
  Q_PROPERTY(int historyCount READ historyCount NOTIFY changed)

 public:
  enum Tool { crop, pen, arrow, circle, rectangle, text };
  Q_ENUM(Tool)
  enum CropDragTarget { top, right, bottom, left, topLeft, topRight, bottomRight, bottomLeft };
  Q_ENUM(CropDragTarget)

  static constexpr QRgb kPalette[] = {0xFFFF3B30, 0xFFFF9500, 0xFFFFCC00, 0xFF34C759,
                                      0xFF00C7BE, 0xFF007AFF, 0xFF5856D6, 0xFFFFFFFF};
  static constexpr double kMinZoom = 1.0;
  static constexpr double kMaxZoom = 4.0;
  static constexpr double kZoomStep = 0.25;
  static constexpr double kTolerance = 0.001;
  static constexpr double kWheelBase = 1.0018;
  static constexpr double kCropInsetX = 28;
  static constexpr double kCropInsetY = 72;
  static constexpr double kCropTolerance = 24;
  static constexpr double kCornerReach = 34;
  static constexpr double kEdgeReach = 24;
  static constexpr double kMinPenStep = 0.4;
  static constexpr double kMinArrowLength = 1;
  static constexpr double kMinShapeSide = 2;
  static constexpr qint64 kFitDelayMs = 1000;

  // Decodes the picture at once (off the UI thread).
  ImageEditorState(QByteArray bytes, QString fileName, QString mimeType, ImageEditorDeps deps,
                   QObject* parent = nullptr);
  ~ImageEditorState() override;

  // ---- what the screen shows ----
  bool loading() const { return loading_; }
  bool processing() const { return processing_; }
  bool hasImage() const { return !image_.isNull(); }
  const QImage& image() const { return image_; }
  // The decode failure text; the fallback text once loading ended without a picture.
  QString loadErrorText() const;
  bool uploadOriginal() const { return uploadOriginal_; }
  void setUploadOriginal(bool on);
  Tool tool() const { return tool_; }
  int toolIndex() const { return int(tool_); }
  void setToolIndex(int tool);
  void setTool(Tool tool) { setToolIndex(int(tool)); }
  QRgb colour() const { return colour_; }
  QColor colourValue() const { return QColor::fromRgba(colour_); }
  int colourIndex() const;
  void setColourIndex(int index);
  void setColour(QRgb colour);
  QVariantList palette() const;
  double strokeWidth() const { return strokeWidth_; }
  double textSize() const { return textSize_; }
  bool sizeIsText() const { return tool_ == text; }
  double sizeValue() const { return sizeIsText() ? textSize_ : strokeWidth_; }
  void setSizeValue(double value);
  double sizeFrom() const { return sizeIsText() ? 12 : 1; }
  double sizeTo() const { return sizeIsText() ? 48 : 16; }
  int sizeSteps() const { return sizeIsText() ? 36 : 15; }
  double zoom() const { return zoom_; }
  QPointF pan() const { return pan_; }
  bool canZoomIn() const { return zoom_ < kMaxZoom; }
  bool canZoomOut() const { return zoom_ > kMinZoom; }
  QString zoomText() const;
  bool canUndo() const { return !uploadOriginal_ && !history_.empty(); }
  bool canClear() const { return !uploadOriginal_ && !annotations_.empty(); }
  bool canResetCrop() const { return !uploadOriginal_ && crop_.has_value(); }
  bool cropMode() const { return tool_ == crop && !uploadOriginal_; }
  QString hint() const;
  int annotationCount() const { return int(annotations_.size()); }
  int historyCount() const { return int(history_.size()); }
  const std::vector<ImageEditorAnnotationPtr>& annotations() const { return annotations_; }
  const std::vector<ImageEditorHistoryEntry>& history() const { return history_; }
  std::optional<QRectF> cropRect() const { return crop_; }
  const std::optional<std::vector<QPointF>>& strokePoints() const { return strokePoints_; }
  bool pinching() const { return pinching_; }
  QSizeF viewSize() const { return viewSize_; }
  bool fitPending() const { return bool(fitTimer_); }

  // ---- derived values ----
  QRectF imageRect() const { return QRectF(0, 0, image_.width(), image_.height()); }
  QRectF effectiveCrop() const;
  double imagePerDisplayRatio() const;
  QRectF baseRect() const { return baseRect_; }
  QRectF displayRect() const;

  // ---- view geometry ----
  static QRectF fitImageRect(QSizeF area, QSizeF image);
  QPointF clampPan(QPointF pan, double zoom) const;
  std::optional<QPointF> canvasToImage(QPointF p, double tolerance = 0) const;
  // The canvas area's size (its layout): places the picture and re-clamps the pan.
  Q_INVOKABLE void setViewSize(double width, double height);

  // ---- zoom ----
  void zoomAt(QPointF anchor, double zoom);
  Q_INVOKABLE void zoomBy(double step);
  Q_INVOKABLE void resetZoom();
  // A wheel turn at a canvas point (Qt's angle deltas: up is positive).
  Q_INVOKABLE void onPointerSignal(double x, double y, double angleDeltaX, double angleDeltaY);
  void startPinch(QPointF focal);
  void updatePinch(QPointF focal, double scale);
  void fitViewToCrop();

  // ---- gestures (the canvas item reports them) ----
  void pointerDown(int id);
  void pointerUp(int id);
  int activePointerCount() const { return int(activePointers_.size()); }
  void onScaleStart(QPointF focal);
  void onScaleUpdate(QPointF focal, double scale);
  void onScaleEnd();
  void startToolDrag(QPointF focal);
  void updateToolDrag(QPointF focal);
  void finishToolDrag();
  ImageEditorAnnotationPtr previewShape() const;
  std::optional<CropDragTarget> hitTestCrop(const QRectF& r, QPointF q) const;
  static QRectF resizeCrop(const QRectF& start, QPointF delta, const QRectF& image, CropDragTarget target);
  static double minCropSize(const QRectF& image);
  // A tap released on the canvas: with the text tool, asks for a text there.
  Q_INVOKABLE void onCanvasTapUp(double x, double y);

  // ---- history ----
  void pushHistory();
  Q_INVOKABLE void undo();
  Q_INVOKABLE void clearAnnotations();
  Q_INVOKABLE void resetCrop();
  void clearDragState();

  // ---- the result ----
  // The edited picture: the effective crop at its own pixel size with every
  // annotation drawn in, as PNG (fails with "encode edited image failed"
  // when the encoder gives nothing).
  QCoro::Task<QByteArray> exportPng();
  static QByteArray renderPng(const QImage& image, const QRectF& crop,
                              const std::vector<ImageEditorAnnotationPtr>& annotations);
  static QString editedFileName(const QString& name);
  // The confirm button: builds the result and asks to close with it.
  Q_INVOKABLE void submit();
  const std::optional<ImageEditorResult>& result() const { return result_; }
  // The page is going: no continuation changes anything any more.
  Q_INVOKABLE void close();
  bool closed() const { return closed_; }
  // Completes once decoding ended (tests).
  QCoro::Task<> decoded();

  // The picture drawn at about the size it is shown (null until made).
  const QImage& displayImage() const { return displayImage_; }
  // Whether the canvas should draw from the full picture (zoomed past the copy).
  bool drawFullImage() const;

 Q_SIGNALS:
  void changed();
  // The canvas must be painted again (a drag step, a new annotation).
  void canvasChanged();
  // Confirmed: the page closes with result().
  void finished();

 private:
  QCoro::Task<> decodeSource();
  QCoro::Task<> askAndAddText(QPointF at);
  QCoro::Task<> runSubmit();
  void relayout();
  void setZoomAndPan(double zoom, QPointF pan);
  void notify();
  void armFitTimer();
  void toast(const QString& text, bool error);

  QByteArray bytes_;
  QString fileName_;
  QString mimeType_;
  ImageEditorDeps deps_;

  QImage image_;
  QImage displayImage_;
  bool loading_ = true;
  bool processing_ = false;
  bool uploadOriginal_ = false;
  std::optional<QString> loadError_;
  std::vector<ImageEditorAnnotationPtr> annotations_;
  Tool tool_ = pen;
  QRgb colour_ = kPalette[0];
  double strokeWidth_ = 4.0;
  double textSize_ = 22.0;
  std::optional<QRectF> crop_;
  QRectF baseRect_;
  std::optional<CropDragTarget> cropDragTarget_;
  std::optional<QRectF> cropDragStartRect_;
  std::optional<QPointF> cropDragStartPoint_;
  std::vector<ImageEditorHistoryEntry> history_;
  std::unique_ptr<Timer> fitTimer_;
  std::optional<std::vector<QPointF>> strokePoints_;
  std::optional<QPointF> dragStart_;
  std::optional<QPointF> dragEnd_;
  QSet<int> activePointers_;
  QSizeF viewSize_{0, 0};
  double zoom_ = 1.0;
  QPointF pan_{0, 0};
  bool pinching_ = false;
  double pinchStartZoom_ = 1.0;
  QPointF pinchStartFocal_{0, 0};
  std::optional<ImageEditorResult> result_;
  bool closed_ = false;
  std::vector<std::coroutine_handle<>> decodeWaiters_;
};

}  // namespace nolu
