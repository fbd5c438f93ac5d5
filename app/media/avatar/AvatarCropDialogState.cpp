/*
 * Holds the picture, scale and pan offset of a square crop, and derives from them both where the
 * picture is drawn and which pixels are saved. Decoding and rendering run off the UI thread in
 * coroutines, which check on return that the dialog is still there. Zooming and panning end in
 * clampOffset(), which keeps the square covered. Changes are announced through changed(), which
 * also repaints the view.
 */
#include "media/avatar/AvatarCropDialogState.h"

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

AvatarCropLabels avatarCropLabels() {
  return {i18n("profile_avatar_crop_title"),
          i18n("profile_avatar_crop_hint"),
          i18n("profile_avatar_crop_zoom"),
          i18n("profile_avatar_crop_zoom_out"),
          i18n("profile_avatar_crop_zoom_in"),
          i18n("common_cancel"),
          i18n("common_save")};
}

AvatarCropDialogState::AvatarCropDialogState(QByteArray bytes, AvatarCropLabels labels, QObject* parent)
    : QObject(parent), labels_(std::move(labels)) {
  decode(std::move(bytes));
}

AvatarCropDialogState::AvatarCropDialogState(QImage image, AvatarCropLabels labels, QObject* parent)
    : QObject(parent), labels_(std::move(labels)) {
  setImage(std::move(image));
}

// Whoever still awaits loaded() is resumed here, or that coroutine would stay suspended for good.
// The list is swapped out first, so a resumed waiter can't alter the vector being walked.
AvatarCropDialogState::~AvatarCropDialogState() {
  closed_ = true;
  for (std::coroutine_handle<> h : std::exchange(loadWaiters_, {})) h.resume();
}

QCoro::Task<> AvatarCropDialogState::decode(QByteArray bytes) {
  // The guard is taken before the first suspension, since `this` may be gone afterwards. It is
  // tested before closed_, which is a member and can't be read on a deleted object.
  QPointer<AvatarCropDialogState> self(this);
  const PictureSource source{{}, std::move(bytes)};
  DecodedImage decoded = co_await decodeImageOffThread(source);
  // The dialog went away meanwhile: the picture goes with the result.
  if (!self || closed_) co_return;
  if (decoded.ok()) {
    setImage(std::move(decoded.image));
  } else {
    isLoading_ = false;
    error_ = QStringLiteral("Failed to load image");
    Q_EMIT changed();
  }
  // Waiters resume after success and failure alike, once the state is final.
  for (std::coroutine_handle<> h : std::exchange(loadWaiters_, {})) h.resume();
}

QCoro::Task<> AvatarCropDialogState::loaded() {
  struct Awaiter {
    AvatarCropDialogState* state;
    // When loading is already over, the caller goes on without suspending.
    bool await_ready() const noexcept { return !state->isLoading_; }
    void await_suspend(std::coroutine_handle<> h) { state->loadWaiters_.push_back(h); }
    void await_resume() const noexcept {}
  };
  Awaiter waiting{this};
  co_await waiting;
}

void AvatarCropDialogState::setImage(QImage image) {
  image_ = std::move(image);
  isLoading_ = false;
  if (image_.isNull()) {
    error_ = QStringLiteral("Failed to load image");
  } else {
    // The larger ratio makes both sides cover the square: 640 x 480 gives max(0.5, 0.667), so the
    // picture is drawn about 427 x 320.
    minScale_ = std::max(kViewport / image_.width(), kViewport / image_.height());
    scale_ = minScale_;
    offset_ = QPointF(0, 0);
    error_.clear();
  }
  Q_EMIT changed();
}

void AvatarCropDialogState::clampOffset() {
  // The offset counts from the centred position, so each side may move by half the overhang: about
  // 53 across and 0 down for 640 x 480 at the smallest scale. The floor of 0 keeps rounding from
  // reversing the clamp's bounds.
  const double maxX = std::max(0.0, (image_.width() * scale_ - kViewport) / 2);
  const double maxY = std::max(0.0, (image_.height() * scale_ - kViewport) / 2);
  offset_ = QPointF(std::clamp(offset_.x(), -maxX, maxX), std::clamp(offset_.y(), -maxY, maxY));
}

void AvatarCropDialogState::setScale(double scale) {
  // NaN has to be refused here, because std::clamp would pass it through.
  if (image_.isNull() || isSaving_ || !std::isfinite(scale)) return;
  scale = std::clamp(scale, minScale_, maxScale());
  if (scale == scale_) return;
  scale_ = scale;
  // Zooming out shrinks the overhang, so an offset that was valid before could now uncover an
  // edge.
  clampOffset();
  Q_EMIT changed();
}

// With a smallest scale of 0.5 the range is 1.5, so a step adds 0.15, which is 30 points in
// percentText().
void AvatarCropDialogState::zoomStep(int steps) { setScale(scale_ + steps * (maxScale() - minScale_) / 10); }

void AvatarCropDialogState::panBy(double dx, double dy) {
  if (image_.isNull() || isSaving_) return;
  const QPointF before = offset_;
  offset_ += QPointF(dx, dy);
  clampOffset();
  if (offset_ != before) Q_EMIT changed();
}

QRectF AvatarCropDialogState::imageRect() const {
  if (image_.isNull()) return {};
  const double w = image_.width() * scale_;
  const double h = image_.height() * scale_;
  return {(kViewport - w) / 2 + offset_.x(), (kViewport - h) / 2 + offset_.y(), w, h};
}

QString AvatarCropDialogState::percentText() const {
  if (image_.isNull()) return {};
  return QString::number(std::lround(scale_ / minScale_ * 100)) + u'%';
}

QRectF AvatarCropDialogState::sourceRect() const {
  const double w = image_.width();
  const double h = image_.height();
  // Inverts imageRect(), from viewport units back to image pixels. A centred 640 x 480 picture at
  // the smallest scale gives left 80, top 0 and side 480.
  const double left = std::clamp(-((kViewport - w * scale_) / 2 + offset_.x()) / scale_, 0.0, w);
  const double top = std::clamp(-((kViewport - h * scale_) / 2 + offset_.y()) / scale_, 0.0, h);
  const double side = kViewport / scale_;
  // Rounding can push the far edge just past the picture, so the side is trimmed to what is left.
  const double width = left + side > w ? w - left : side;
  const double height = top + side > h ? h - top : side;
  if (width > 0 && height > 0) return {left, top, width, height};
  return {0, 0, w, h};
}

QByteArray AvatarCropDialogState::renderCrop(const QImage& image, const QRectF& source) {
  // Written as a negated comparison so that NaN sizes are refused too.
  if (image.isNull() || !(source.width() > 0) || !(source.height() > 0)) return {};
  QImage out(kOutputSize, kOutputSize, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return {};
  out.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished before the image is encoded.
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, kOutputSize, kOutputSize), image, source);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!out.save(&buffer, "PNG")) return {};
  return bytes;
}

void AvatarCropDialogState::save() {
  if (!canSave() || isSaving_) return;
  // Set before rendering starts: it blocks a second save and freezes pan and zoom until the result
  // is in.
  isSaving_ = true;
  Q_EMIT changed();
  runSave();
}

QCoro::Task<> AvatarCropDialogState::runSave() {
  QPointer<AvatarCropDialogState> self(this);
  // The pool gets copies of the picture, rectangle and renderer, so it never touches this object,
  // which may be deleted meanwhile. QImage shares its pixels, so that copy is cheap.
  QFuture<QByteArray> rendering =
      runOnPool([image = image_, source = sourceRect(), render = renderer_] { return render(image, source); });
  const QByteArray png = co_await rendering;
  if (!self || closed_) co_return;
  isSaving_ = false;
  renderFailed_ = png.isEmpty();
  // The result is stored before the signals, so a handler of saved() can read png() and
  // renderFailed().
  png_ = png;
  Q_EMIT changed();
  Q_EMIT saved();
}

void AvatarCropView::setCrop(AvatarCropDialogState* crop) {
  if (crop == crop_) return;
  // Without this, the previous crop would go on repainting the view.
  disconnect(connection_);
  crop_ = crop;
  if (crop_) connection_ = connect(crop_, &AvatarCropDialogState::changed, this, [this] { update(); });
  Q_EMIT cropChanged();
  update();
}

void AvatarCropView::paint(QPainter* painter) {
  if (!crop_ || crop_->image().isNull()) return;
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  // Scales the 320-unit viewport to the item: at 160 wide, k is 0.5. The width sets both axes, so
  // the crop fits a square item.
  const double k = width() / AvatarCropDialogState::kViewport;
  const QRectF r = crop_->imageRect();
  painter->drawImage(QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k), crop_->image());
}

}  // namespace nolu
