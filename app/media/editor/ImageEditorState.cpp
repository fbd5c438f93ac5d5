/*
 * Holds the image editor's model: the decoded picture, view zoom and pan, current tool, crop,
 * marks and undo history. Gestures arrive in canvas pixels, are converted to image pixels and end
 * up as crop changes or immutable marks. Each change emits signals that refresh the controls or
 * only the canvas. Decoding, the text prompt and export are coroutines, so each checks after
 * waiting that the object still exists and is not closed. Submitting stores a result and then
 * emits finished.
 */
#include "media/editor/ImageEditorState.h"

#include "core/DiagnosticLog.h"
#include "core/PoolFuture.h"
#include "core/i18n/Translations.h"
#include "core/media/ImageDecoding.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFuture>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

namespace nolu {

namespace {

// The copy drawn on the canvas is at most this long on its long edge.
constexpr int kEditorDisplayEdge = 2560;

double editorDistance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// Orders the corners, so a drag up or to the left still gives a rect with positive sides.
QRectF editorSpanned(QPointF a, QPointF b) {
  return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

// A single thread runs exports one after another, and it ends after 30 seconds idle. The pool is
// never deleted, so no static destructor waits for it at exit.
QThreadPool& editorExportWorker() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(1);
    p->setExpiryTimeout(30'000);
    return p;
  }();
  return *pool;
}

}  // namespace

ImageEditorState::ImageEditorState(QByteArray bytes, QString fileName, QString mimeType, ImageEditorDeps deps,
                                   QObject* parent)
    : QObject(parent),
      bytes_(std::move(bytes)),
      fileName_(std::move(fileName)),
      mimeType_(std::move(mimeType)),
      deps_(std::move(deps)) {
  // Starts decoding without waiting for it; decoded() is how a caller waits.
  decodeSource();
}

ImageEditorState::~ImageEditorState() {
  close();
  // Resumes coroutines still waiting for a decode that will not be reported, so they do not hang.
  // Their await_resume reads nothing from this object.
  for (std::coroutine_handle<> h : std::exchange(decodeWaiters_, {})) h.resume();
}

// Emits both signals; drag steps that only alter the drawing emit canvasChanged alone, which
// spares the controls an update.
void ImageEditorState::notify() {
  Q_EMIT changed();
  Q_EMIT canvasChanged();
}

void ImageEditorState::toast(const QString& text, bool error) { deps_.showToast(text, error); }

// ---- loading ----

QCoro::Task<> ImageEditorState::decodeSource() {
  QPointer<ImageEditorState> self(this);
  const PictureSource source{{}, bytes_};
  DecodedImage decoded = co_await decodeImageOffThread(source);
  // self must be tested first, because closed_ is itself a member of an object that may be gone.
  if (!self || closed_) co_return;
  if (decoded.ok()) {
    image_ = std::move(decoded.image);
    // A 5120 x 3840 photo gets a 2560 x 1920 copy. Smaller pictures leave displayImage_ null and
    // are drawn directly.
    if (std::max(image_.width(), image_.height()) > kEditorDisplayEdge)
      displayImage_ =
          image_.scaled(kEditorDisplayEdge, kEditorDisplayEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  } else {
    const QString error = decoded.error == ImageDecodeError::tooLarge
                              ? imageDecodeErrorText(decoded.error, decoded.fullSize)
                              : QStringLiteral("not an image");
    // Only the too-large case shows its specific text to the user; other failures show a general
    // message while the log gets its own wording.
    loadError_ = decoded.error == ImageDecodeError::tooLarge ? error : i18n("chat_image_editor_decode_failed");
    diagnosticLog(QStringLiteral("decode image error: ") + error);
  }
  loading_ = false;
  relayout();
  notify();
  // Resumed last, so waiters see the finished layout. The list is emptied first, so no handle can
  // be resumed a second time by the destructor.
  for (std::coroutine_handle<> h : std::exchange(decodeWaiters_, {})) h.resume();
}

// Returns at once when loading is over and otherwise parks the caller in decodeWaiters_. It also
// completes after a failed decode, so completion alone does not mean there is a picture.
QCoro::Task<> ImageEditorState::decoded() {
  struct Awaiter {
    ImageEditorState* state;
    bool await_ready() const noexcept { return !state->loading_; }
    void await_suspend(std::coroutine_handle<> h) { state->decodeWaiters_.push_back(h); }
    void await_resume() const noexcept {}
  };
  Awaiter waiting{this};
  co_await waiting;
}

QString ImageEditorState::loadErrorText() const {
  if (loading_ || !image_.isNull()) return {};
  return loadError_.value_or(i18n("chat_image_editor_load_failed"));
}

// ---- controls ----

void ImageEditorState::setUploadOriginal(bool on) {
  if (on == uploadOriginal_) return;
  uploadOriginal_ = on;
  // Drops a half-finished drag, since the drag methods do nothing while the original is to be
  // uploaded.
  clearDragState();
  relayout();
  notify();
}

void ImageEditorState::setToolIndex(int tool) {
  // The range check treats crop as the lowest and text as the highest tool value.
  if (tool < int(crop) || tool > int(text) || tool == int(tool_) || uploadOriginal_) return;
  tool_ = Tool(tool);
  // Crop mode insets the picture, so a change of tool can move the base rectangle.
  relayout();
  notify();
}

int ImageEditorState::colourIndex() const {
  for (int i = 0; i < int(std::size(kPalette)); ++i)
    if (kPalette[i] == colour_) return i;
  // -1 means the current colour is not one of the palette entries.
  return -1;
}

void ImageEditorState::setColourIndex(int index) {
  if (index < 0 || index >= int(std::size(kPalette))) return;
  setColour(kPalette[index]);
}

void ImageEditorState::setColour(QRgb colour) {
  if (colour == colour_ || uploadOriginal_) return;
  colour_ = colour;
  notify();
}

QVariantList ImageEditorState::palette() const {
  QVariantList out;
  for (QRgb c : kPalette) out << QColor::fromRgba(c);
  return out;
}

void ImageEditorState::setSizeValue(double value) {
  if (uploadOriginal_ || !std::isfinite(value)) return;
  // Clamped first and then rounded to a whole number; NaN and infinity were already refused above.
  value = std::round(std::clamp(value, sizeFrom(), sizeTo()));
  // One control serves both sizes, and the reference selects which of them it edits.
  double& target = sizeIsText() ? textSize_ : strokeWidth_;
  if (value == target) return;
  target = value;
  notify();
}

QString ImageEditorState::zoomText() const { return QString::number(std::lround(zoom_ * 100)) + u'%'; }

QString ImageEditorState::hint() const {
  if (uploadOriginal_) return {};
  if (tool_ == text) return QStringLiteral("text");
  if (tool_ == crop) return QStringLiteral("crop");
  return {};
}

// ---- derived values ----

QRectF ImageEditorState::effectiveCrop() const {
  // A stored crop is normalised and cut to the picture. If less than one pixel remains on either
  // side, the whole picture is used, just as when no crop is set.
  const QRectF whole = imageRect();
  if (crop_) {
    const QRectF c = crop_->normalized().intersected(whole);
    if (c.width() >= 1 && c.height() >= 1) return c;
  }
  return whole;
}

// Image pixels per canvas pixel: a 4000 pixel wide picture shown 1000 wide gives 4. Multiplying by
// it stores a width that looks the same on screen at the zoom where it was drawn.
double ImageEditorState::imagePerDisplayRatio() const {
  const QRectF d = displayRect();
  if (image_.isNull() || !(d.width() > 0)) return 1;
  return image_.width() / d.width();
}

// Scales the fitted rectangle about the canvas origin, then shifts it by the pan: a left edge at
// 100 with zoom 2 and pan -50 lands at 150.
QRectF ImageEditorState::displayRect() const {
  if (baseRect_.isNull()) return {};
  return QRectF(QPointF(baseRect_.left() * zoom_ + pan_.x(), baseRect_.top() * zoom_ + pan_.y()),
                QPointF(baseRect_.right() * zoom_ + pan_.x(), baseRect_.bottom() * zoom_ + pan_.y()));
}

bool ImageEditorState::drawFullImage() const {
  if (displayImage_.isNull()) return true;
  // The copy is tolerated up to 1.2 times its own width; with a 2560 wide copy the full image
  // takes over beyond 3072 canvas pixels.
  return displayRect().width() > displayImage_.width() * 1.2;
}

// ---- view geometry ----

QRectF ImageEditorState::fitImageRect(QSizeF area, QSizeF image) {
  // The smaller scale wins and the rest is split evenly: 1600 x 900 in 800 x 600 scales by 0.5 to
  // 800 x 450, placed at (0, 75). Empty or NaN sizes give a null rect.
  const double aw = area.width(), ah = area.height(), w = image.width(), h = image.height();
  if (!(aw > 0) || !(ah > 0) || !(w > 0) || !(h > 0)) return {};
  const double s = std::min(aw / w, ah / h);
  return QRectF(QPointF((aw - w * s) / 2, (ah - h * s) / 2),
                QPointF((aw - w * s) / 2 + w * s, (ah - h * s) / 2 + h * s));
}

// Works on each axis separately. A picture larger than the view may move only until its edge meets
// the view's edge: spanning 0 to 1600 in a view of 800, the pan stays within -800 to 0. A smaller
// one is centred whatever pan was asked for: spanning 40 to 440, it gets 160 and starts at 200.
QPointF ImageEditorState::clampPan(QPointF pan, double z) const {
  if (baseRect_.isNull() || !(viewSize_.width() > 0) || !(viewSize_.height() > 0) || !(z > 0)) return pan;
  const auto axis = [](double p, double lo, double hi, double view) {
    const double a = lo, b = hi;
    if (b - a > view) return std::clamp(p, view - b, -a);
    return (view - (b - a)) / 2 - a;
  };
  return {axis(pan.x(), baseRect_.left() * z, baseRect_.right() * z, viewSize_.width()),
          axis(pan.y(), baseRect_.top() * z, baseRect_.bottom() * z, viewSize_.height())};
}

// Points up to t canvas pixels outside the picture are accepted and pulled onto its edge; anything
// further out gives none.
std::optional<QPointF> ImageEditorState::canvasToImage(QPointF p, double t) const {
  const QRectF d = displayRect();
  if (image_.isNull() || !(d.width() > 0) || !(d.height() > 0)) return std::nullopt;
  // Left and top edges inside, right and bottom outside.
  if (p.x() < d.left() - t || p.y() < d.top() - t || p.x() >= d.right() + t || p.y() >= d.bottom() + t)
    return std::nullopt;
  const double x = std::clamp(p.x(), d.left(), d.right());
  const double y = std::clamp(p.y(), d.top(), d.bottom());
  const double w = image_.width(), h = image_.height();
  return QPointF(std::clamp((x - d.left()) / d.width() * w, 0.0, w),
                 std::clamp((y - d.top()) / d.height() * h, 0.0, h));
}

void ImageEditorState::setViewSize(double width, double height) {
  const QSizeF size(std::max(0.0, width), std::max(0.0, height));
  if (size == viewSize_) return;
  viewSize_ = size;
  relayout();
  notify();
}

// Refits the picture and corrects the pan but keeps the zoom. It emits nothing, so callers notify
// afterwards.
void ImageEditorState::relayout() {
  if (image_.isNull()) {
    baseRect_ = QRectF();
    return;
  }
  const bool inset = cropMode();
  // Crop mode leaves a margin, giving handles on the picture's edge room to be seen and grabbed.
  const double l = inset ? kCropInsetX : 0, t = inset ? kCropInsetY : 0, r = inset ? kCropInsetX : 0,
               b = inset ? kCropInsetY : 0;
  const QSizeF area(std::max(0.0, viewSize_.width() - l - r), std::max(0.0, viewSize_.height() - t - b));
  baseRect_ = fitImageRect(area, QSizeF(image_.size())).translated(l, t);
  const QPointF p = clampPan(pan_, zoom_);
  if (editorDistance(p, pan_) > kTolerance) pan_ = p;
}

// ---- zoom ----

void ImageEditorState::setZoomAndPan(double zoom, QPointF pan) {
  // Unchanged values emit nothing, which avoids needless repaints when a gesture is held at a
  // limit.
  if (zoom == zoom_ && pan == pan_) return;
  zoom_ = zoom;
  pan_ = pan;
  notify();
}

void ImageEditorState::zoomAt(QPointF anchor, double z) {
  const double next = std::clamp(z, kMinZoom, kMaxZoom);
  if (std::abs(next - zoom_) < kTolerance) return;
  if (baseRect_.isNull()) {
    // With no layout there is nothing to anchor to, so only the zoom changes, and the pan returns
    // to zero at zoom 1.
    setZoomAndPan(next, std::abs(next - 1) < kTolerance ? QPointF(0, 0) : pan_);
    return;
  }
  // Keeps the point under the anchor in place: from zoom 1 and pan 0 to zoom 2 at anchor 100, the
  // pan becomes -100 and 100 * 2 - 100 is 100 again. Clamping may still shift it afterwards.
  const QPointF p = anchor - (anchor - pan_) * next / zoom_;
  setZoomAndPan(next, clampPan(p, next));
}

void ImageEditorState::zoomBy(double step) {
  const QRectF d = displayRect();
  // Button zoom is centred on the picture, or on the view before there is a layout.
  const QPointF anchor = d.isNull() ? QPointF(viewSize_.width() / 2, viewSize_.height() / 2) : d.center();
  zoomAt(anchor, zoom_ + step);
}

void ImageEditorState::resetZoom() {
  if (std::abs(zoom_ - 1) < kTolerance && std::hypot(pan_.x(), pan_.y()) < kTolerance) return;
  setZoomAndPan(1, QPointF(0, 0));
}

void ImageEditorState::onPointerSignal(double x, double y, double angleDeltaX, double angleDeltaY) {
  if (image_.isNull()) return;
  // The scroll distance: down (a negative angle) is positive.
  const double d = angleDeltaY != 0 ? -angleDeltaY : -angleDeltaX;
  if (d == 0) return;
  // The factor is exponential, so equal scrolls up and down cancel out unless a zoom limit was
  // hit.
  zoomAt(QPointF(x, y), zoom_ * std::pow(kWheelBase, -d));
}

void ImageEditorState::startPinch(QPointF focal) {
  clearDragState();
  pinching_ = true;
  pinchStartZoom_ = zoom_;
  // Stores the focal point with zoom and pan removed: focal 300, pan 100 and zoom 2 give 100.
  pinchStartFocal_ = (focal - pan_) / zoom_;
  Q_EMIT canvasChanged();
}

void ImageEditorState::updatePinch(QPointF focal, double scale) {
  const double z = std::clamp(pinchStartZoom_ * scale, kMinZoom, kMaxZoom);
  // Solves for the pan that keeps the stored point under the fingers. With that stored 100, focal
  // 300 and zoom 3, the pan is 0 and 100 * 3 lands on 300. Moving the fingers together therefore
  // also pans.
  setZoomAndPan(z, clampPan(focal - pinchStartFocal_ * z, z));
}

// Zooms and pans so that the crop fills the view, less the margins in crop mode.
void ImageEditorState::fitViewToCrop() {
  if (image_.isNull() || baseRect_.isNull() || !(viewSize_.width() > 0)) return;
  const QRectF c = effectiveCrop();
  const double w = image_.width(), h = image_.height();
  if (std::abs(c.width() - w) <= 0.5 && std::abs(c.height() - h) <= 0.5 && std::abs(c.left()) <= 0.5 &&
      std::abs(c.top()) <= 0.5) {
    // A crop equal to the whole picture within half a pixel goes back to the plain fitted view.
    setZoomAndPan(1, QPointF(0, 0));
    return;
  }
  const double x1 = c.left() / w, x2 = c.right() / w, y1 = c.top() / h, y2 = c.bottom() / h;
  if (x2 <= x1 || y2 <= y1) return;
  const bool inset = cropMode();
  const double iw = viewSize_.width() - (inset ? 2 * kCropInsetX : 0);
  const double ih = viewSize_.height() - (inset ? 2 * kCropInsetY : 0);
  if (!(iw > 0) || !(ih > 0)) return;
  const double bw = baseRect_.width(), bh = baseRect_.height();
  // The tighter axis decides. With view and base both 800 x 600, no margins and the middle half
  // cropped, both ratios are 2; the pan is then 400 - 400 * 2 = -400, which puts the crop's left
  // edge at 0.
  const double z = std::clamp(std::min(iw / ((x2 - x1) * bw), ih / ((y2 - y1) * bh)), kMinZoom, kMaxZoom);
  const QPointF p(viewSize_.width() / 2 - (baseRect_.left() + bw * (x1 + x2) / 2) * z,
                  viewSize_.height() / 2 - (baseRect_.top() + bh * (y1 + y2) / 2) * z);
  setZoomAndPan(z, clampPan(p, z));
}

// ---- gestures ----

void ImageEditorState::pointerDown(int id) { activePointers_.insert(id); }

// Removing an id that is already gone is harmless; the canvas can report the last finger twice.
void ImageEditorState::pointerUp(int id) { activePointers_.remove(id); }

void ImageEditorState::onScaleStart(QPointF focal) {
  if (image_.isNull()) return;
  if (activePointers_.size() < 2)
    startToolDrag(focal);
  else
    startPinch(focal);
}

void ImageEditorState::onScaleUpdate(QPointF focal, double scale) {
  if (image_.isNull()) return;
  // Once a pinch has begun it stays a pinch until the gesture ends, so lifting one finger does not
  // start drawing.
  if (!pinching_ && activePointers_.size() < 2) {
    updateToolDrag(focal);
    return;
  }
  // A second finger joined a drag: the drag in progress is dropped.
  if (!pinching_) startPinch(focal);
  updatePinch(focal, scale);
}

void ImageEditorState::onScaleEnd() {
  if (image_.isNull()) return;
  if (pinching_) {
    pinching_ = false;
    Q_EMIT canvasChanged();
    return;
  }
  finishToolDrag();
}

void ImageEditorState::startToolDrag(QPointF focal) {
  if (uploadOriginal_) return;
  // The crop tool accepts presses slightly outside the picture, because its handles can lie on the
  // very edge. Other tools must start on the picture.
  const std::optional<QPointF> q = canvasToImage(focal, tool_ == crop ? kCropTolerance : 0);
  if (!q) return;
  switch (tool_) {
    case pen:
      strokePoints_ = std::vector<QPointF>{*q};
      break;
    case arrow:
    case circle:
    case rectangle:
      dragStart_ = *q;
      dragEnd_ = *q;
      break;
    case text:
      return;
    case crop: {
      // A pending fit would move the view under the finger during the new drag.
      cancelTimer(fitTimer_);
      const QRectF r = effectiveCrop();
      const std::optional<CropDragTarget> t = hitTestCrop(r, *q);
      if (!t) {
        cropDragTarget_.reset();
        cropDragStartRect_.reset();
        cropDragStartPoint_.reset();
        break;
      }
      // Recorded before crop_ changes, so one undo returns to the crop from before this drag,
      // including no crop at all.
      pushHistory();
      crop_ = r;
      cropDragTarget_ = *t;
      cropDragStartRect_ = r;
      cropDragStartPoint_ = *q;
      notify();
      return;
    }
  }
  Q_EMIT canvasChanged();
}

void ImageEditorState::updateToolDrag(QPointF focal) {
  if (uploadOriginal_) return;
  const std::optional<QPointF> q = canvasToImage(focal, tool_ == crop ? kCropTolerance : 0);
  // Positions off the picture are skipped, and the drag resumes when the pointer comes back.
  if (!q) return;
  switch (tool_) {
    case pen:
      if (!strokePoints_) return;
      // Points too close to the last one are dropped to keep strokes short.
      if (!strokePoints_->empty() && editorDistance(*q, strokePoints_->back()) < kMinPenStep) return;
      strokePoints_->push_back(*q);
      break;
    case arrow:
    case circle:
    case rectangle:
      if (!dragStart_) return;
      dragEnd_ = *q;
      break;
    case text:
      return;
    case crop:
      if (!cropDragTarget_ || !cropDragStartRect_ || !cropDragStartPoint_) return;
      // Always computed from the rect and point at the start of the drag, so limits hit along the
      // way leave no accumulated error.
      crop_ = resizeCrop(*cropDragStartRect_, *q - *cropDragStartPoint_, imageRect(), *cropDragTarget_);
      notify();
      return;
  }
  Q_EMIT canvasChanged();
}

void ImageEditorState::finishToolDrag() {
  if (uploadOriginal_) return;
  // Fixes the width in image pixels at the zoom of the release; later zooming scales the mark
  // together with the picture.
  const double width = strokeWidth_ * imagePerDisplayRatio();
  switch (tool_) {
    case pen:
      // Strokes under two points, like arrows and shapes under their minimum below, are discarded
      // without a history entry, so undo never meets an empty step.
      if (strokePoints_ && strokePoints_->size() >= 2) {
        pushHistory();
        annotations_.push_back(std::make_shared<StrokeAnnotation>(colour_, *strokePoints_, width));
      }
      strokePoints_.reset();
      break;
    case arrow:
      if (dragStart_ && dragEnd_ && editorDistance(*dragStart_, *dragEnd_) >= kMinArrowLength) {
        pushHistory();
        annotations_.push_back(std::make_shared<ArrowAnnotation>(colour_, *dragStart_, *dragEnd_, width));
      }
      dragStart_.reset();
      dragEnd_.reset();
      break;
    case circle:
    case rectangle: {
      const QRectF r = dragStart_ && dragEnd_ ? editorSpanned(*dragStart_, *dragEnd_) : QRectF();
      if (r.width() >= kMinShapeSide && r.height() >= kMinShapeSide) {
        pushHistory();
        if (tool_ == circle)
          annotations_.push_back(std::make_shared<EllipseAnnotation>(colour_, r, width));
        else
          annotations_.push_back(std::make_shared<RectangleAnnotation>(colour_, r, width));
      }
      dragStart_.reset();
      dragEnd_.reset();
      break;
    }
    case text:
      return;
    case crop:
      cropDragTarget_.reset();
      cropDragStartRect_.reset();
      cropDragStartPoint_.reset();
      // The view follows the crop only after a delay, and another crop drag started in the
      // meantime cancels it.
      armFitTimer();
      break;
  }
  notify();
}

void ImageEditorState::armFitTimer() {
  cancelTimer(fitTimer_);
  QPointer<ImageEditorState> self(this);
  fitTimer_ = deps_.clock->singleShot(kFitDelayMs, [self] {
    // The timer can outlive the editor, so the guarded pointer is checked before any member is
    // touched.
    if (!self || self->closed_) return;
    cancelTimer(self->fitTimer_);
    self->fitViewToCrop();
    self->notify();
  });
}

// Builds the same mark that finishToolDrag would add, without storing it. Pen strokes are
// previewed from strokePoints_ instead.
ImageEditorAnnotationPtr ImageEditorState::previewShape() const {
  if (!dragStart_ || !dragEnd_) return nullptr;
  const double width = strokeWidth_ * imagePerDisplayRatio();
  switch (tool_) {
    case arrow:
      return std::make_shared<ArrowAnnotation>(colour_, *dragStart_, *dragEnd_, width);
    case circle:
    case rectangle: {
      const QRectF r = editorSpanned(*dragStart_, *dragEnd_);
      if (r.width() < kMinShapeSide || r.height() < kMinShapeSide) return nullptr;
      if (tool_ == circle) return std::make_shared<EllipseAnnotation>(colour_, r, width);
      return std::make_shared<RectangleAnnotation>(colour_, r, width);
    }
    default:
      return nullptr;
  }
}

std::optional<ImageEditorState::CropDragTarget> ImageEditorState::hitTestCrop(const QRectF& r, QPointF q) const {
  // Reach is defined in canvas pixels and converted to image pixels, so handles are equally easy
  // to grab at any zoom.
  const double ratio = imagePerDisplayRatio();
  const double c = kCornerReach * ratio;
  const double e = kEdgeReach * ratio;
  const std::pair<QPointF, CropDragTarget> corners[] = {
      {r.topLeft(), topLeft}, {r.topRight(), topRight}, {r.bottomRight(), bottomRight}, {r.bottomLeft(), bottomLeft}};
  // Corners are tested before edges because their areas overlap; otherwise an edge would win near
  // a corner.
  for (const auto& [corner, target] : corners)
    if (editorDistance(corner, q) <= c) return target;
  const bool hIn = r.left() - e <= q.x() && q.x() <= r.right() + e;
  const bool vIn = r.top() - e <= q.y() && q.y() <= r.bottom() + e;
  if (hIn && std::abs(q.y() - r.top()) <= e) return top;
  if (vIn && std::abs(q.x() - r.right()) <= e) return right;
  if (hIn && std::abs(q.y() - r.bottom()) <= e) return bottom;
  if (vIn && std::abs(q.x() - r.left()) <= e) return left;
  return std::nullopt;
}

double ImageEditorState::minCropSize(const QRectF& image) {
  // The shorter side, held between 1 and 40: a 1000 x 30 picture allows 30 and a 4000 x 3000 one
  // 40.
  return std::clamp(std::min(image.width(), image.height()), 1.0, 40.0);
}

// Moves only the edges that belong to the target, each held between the picture's border and the
// minimum size from the opposite edge. With left 100, right 300 and minimum 40, dragging left by
// 250 stops at 260. The start rect must lie in the picture and be at least the minimum size, as
// std::clamp needs ordered bounds.
QRectF ImageEditorState::resizeCrop(const QRectF& start, QPointF delta, const QRectF& image, CropDragTarget target) {
  const double m = minCropSize(image);
  double l = start.left(), t = start.top(), r = start.right(), b = start.bottom();
  const double w = image.width(), h = image.height();
  const auto moveTop = [&] { t = std::clamp(start.top() + delta.y(), 0.0, start.bottom() - m); };
  const auto moveRight = [&] { r = std::clamp(start.right() + delta.x(), start.left() + m, w); };
  const auto moveBottom = [&] { b = std::clamp(start.bottom() + delta.y(), start.top() + m, h); };
  const auto moveLeft = [&] { l = std::clamp(start.left() + delta.x(), 0.0, start.right() - m); };
  switch (target) {
    case top:
      moveTop();
      break;
    case right:
      moveRight();
      break;
    case bottom:
      moveBottom();
      break;
    case left:
      moveLeft();
      break;
    case topLeft:
      moveLeft();
      moveTop();
      break;
    case topRight:
      moveRight();
      moveTop();
      break;
    case bottomRight:
      moveRight();
      moveBottom();
      break;
    case bottomLeft:
      moveLeft();
      moveBottom();
      break;
  }
  return QRectF(QPointF(l, t), QPointF(r, b));
}

void ImageEditorState::onCanvasTapUp(double x, double y) {
  if (tool_ != text || uploadOriginal_) return;
  const std::optional<QPointF> q = canvasToImage(QPointF(x, y), 0);
  if (!q) return;
  askAndAddText(*q);
}

// The position is already in image pixels, so zooming while the prompt is open does not move the
// text. Colour, size and ratio are read after the answer, and a blank or missing answer adds
// nothing.
QCoro::Task<> ImageEditorState::askAndAddText(QPointF at) {
  QPointer<ImageEditorState> self(this);
  QCoro::Task<std::optional<QString>> asking = deps_.askText();
  std::optional<QString> answer = co_await std::move(asking);
  if (!self || closed_) co_return;
  const QString text = answer.value_or(QString()).trimmed();
  if (text.isEmpty()) co_return;
  pushHistory();
  annotations_.push_back(std::make_shared<TextAnnotation>(colour_, at, text, textSize_ * imagePerDisplayRatio()));
  notify();
}

// ---- history ----

void ImageEditorState::pushHistory() { history_.push_back({crop_, int(annotations_.size()), annotations_}); }

// Each entry is a snapshot of crop and marks from before a change, so undo simply puts both back.
// Any drag in progress is dropped because it belongs to the state being undone.
void ImageEditorState::undo() {
  if (history_.empty()) return;
  const ImageEditorHistoryEntry entry = history_.back();
  history_.pop_back();
  crop_ = entry.crop;
  annotations_ = entry.annotations;
  clearDragState();
  fitViewToCrop();
  notify();
}

void ImageEditorState::clearAnnotations() {
  if (annotations_.empty()) return;
  // Saved first, so that clearing can itself be undone; the crop is kept.
  pushHistory();
  annotations_.clear();
  clearDragState();
  notify();
}

void ImageEditorState::resetCrop() {
  pushHistory();
  cancelTimer(fitTimer_);
  crop_.reset();
  cropDragTarget_.reset();
  cropDragStartRect_.reset();
  cropDragStartPoint_.reset();
  notify();
}

// Resets only the bookkeeping of a drag. A crop already changed by that drag keeps its current
// rect.
void ImageEditorState::clearDragState() {
  strokePoints_.reset();
  dragStart_.reset();
  dragEnd_.reset();
  cropDragTarget_.reset();
  cropDragStartRect_.reset();
  cropDragStartPoint_.reset();
}

// ---- the result ----

QByteArray ImageEditorState::renderPng(const QImage& image, const QRectF& crop,
                                       const std::vector<ImageEditorAnnotationPtr>& annotations) {
  if (image.isNull()) return {};
  // The output has the crop's rounded size, at least 1 pixel and at most the image's: a width of
  // 100.6 gives 101.
  const int w = std::clamp(int(std::round(crop.width())), 1, image.width());
  const int h = std::clamp(int(std::round(crop.height())), 1, image.height());
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return {};
  // A new QImage has undefined pixels; clearing it also preserves transparency from the source.
  out.fill(Qt::transparent);
  const QRectF target(0, 0, w, h);
  {
    // The painter's scope ends before the image is saved, so drawing is complete by then.
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image, crop);
    // Taking the crop as source shifts and scales marks with the picture, and parts outside the
    // crop fall to the clip.
    const ImageEditorViewMapping m{crop, target};
    painter.save();
    painter.setClipRect(target);
    for (const ImageEditorAnnotationPtr& a : annotations) a->paint(painter, m);
    painter.restore();
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!out.save(&buffer, "PNG")) return {};
  return bytes;
}

// The worker gets its own copies of the image handle, crop and mark list, so edits or a close
// during the export cannot change what it renders.
QCoro::Task<QByteArray> ImageEditorState::exportPng() {
  QFuture<QByteArray> png =
      runOnPool(editorExportWorker(), [image = image_, crop = effectiveCrop(), annotations = annotations_] {
        return renderPng(image, crop, annotations);
      });
  co_return co_await png;
}

QString ImageEditorState::editedFileName(const QString& name) {
  QString t = name.trimmed();
  if (t.isEmpty()) return QStringLiteral("image_edited.png");
  const qsizetype dot = t.lastIndexOf(u'.');
  // Only the last extension goes: "a.b.jpg" becomes "a.b_edited.png". A leading dot is not taken
  // for an extension, and a blank name gets a default.
  if (dot > 0) t.truncate(dot);
  return t + QStringLiteral("_edited.png");
}

void ImageEditorState::submit() {
  if (processing_ || image_.isNull() || closed_) return;
  // Set before the coroutine starts, so a second submit during the export is ignored.
  processing_ = true;
  notify();
  runSubmit();
}

QCoro::Task<> ImageEditorState::runSubmit() {
  QPointer<ImageEditorState> self(this);
  ImageEditorResult result;
  QString error;
  if (uploadOriginal_) {
    // The original route hands back the input bytes, name and type untouched, without encoding.
    result = {bytes_, fileName_, mimeType_};
  } else {
    QCoro::Task<QByteArray> exporting = exportPng();
    QByteArray png = co_await std::move(exporting);
    if (!self || closed_) co_return;
    if (png.isEmpty())
      error = QStringLiteral("encode edited image failed");
    else
      result = {std::move(png), editedFileName(fileName_), QStringLiteral("image/png")};
  }
  if (error.isEmpty()) {
    // Stored before finished() is emitted, so a listener can read the result straight away.
    result_ = std::move(result);
    processing_ = false;
    notify();
    Q_EMIT finished();
    co_return;
  }
  toast(i18n("chat_image_editor_process_failed"), true);
  diagnosticLog(QStringLiteral("submit edited image error: ") + error);
  // Cleared after a failure too, so the user can submit again.
  processing_ = false;
  notify();
}

// Safe to call repeatedly, as the destructor does after an explicit close. It frees the pixels and
// stops the timer, and closed_ makes suspended coroutines give up when they resume.
void ImageEditorState::close() {
  if (closed_) return;
  closed_ = true;
  cancelTimer(fitTimer_);
  image_ = QImage();
  displayImage_ = QImage();
}

}  // namespace nolu
