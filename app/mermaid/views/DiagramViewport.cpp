/*
 * Keeps the zoom and position of a drawing and offers zoom actions through a registry. Both state
 * classes register callbacks that hold their own this pointer and clear the registry when
 * destroyed, so it has to outlive them. DiagramViewportState ignores zooming and panning until
 * layout has set a viewport size. A gesture runs beginGesture, then panBy or zoomAt, then
 * endGesture, which passes the new scale to the registry.
 */
#include "mermaid/views/DiagramViewport.h"

#include <algorithm>
#include <cmath>

namespace nolu {

namespace {

constexpr qreal kEpsilon = 0.001;

bool moved(qreal a, qreal b) { return std::abs(a - b) >= kEpsilon; }

bool sizeMoved(const std::optional<QSizeF>& remembered, const QSizeF& now) {
  // Before the first fit there is nothing to compare with, which counts as moved.
  return !remembered || moved(remembered->width(), now.width()) || moved(remembered->height(), now.height());
}

}  // namespace

bool ZoomRegistry::zoomIn() const {
  if (!registered()) return false;
  // The action may register again (and so replace itself) while it runs.
  const Action action = zoomIn_;
  action();
  return true;
}

bool ZoomRegistry::zoomOut() const {
  if (!registered()) return false;
  const Action action = zoomOut_;
  action();
  return true;
}

void ZoomRegistry::update(Action zoomIn, Action zoomOut, qreal scale, qreal maxScale, qreal minScale) {
  // Worked out before the fields are overwritten. New actions alone are not announced: listeners
  // hear of a first registration, or of a scale or limit that moved by at least 0.001.
  const bool changed =
      !registered() || moved(scale_, scale) || moved(minScale_, minScale) || moved(maxScale_, maxScale);
  zoomIn_ = std::move(zoomIn);
  zoomOut_ = std::move(zoomOut);
  scale_ = scale;
  minScale_ = minScale;
  maxScale_ = maxScale;
  if (changed) notifyChanged();
}

void ZoomRegistry::clear() {
  if (!registered()) return;
  zoomIn_ = nullptr;
  zoomOut_ = nullptr;
  notifyChanged();
}

// Unlike clear this tells no listener, and later calls to subscribe are ignored.
void ZoomRegistry::release() {
  disposed_ = true;
  listeners_.clear();
  zoomIn_ = nullptr;
  zoomOut_ = nullptr;
}

void ZoomRegistry::subscribe(Listener listener) {
  if (!disposed_) listeners_.push_back(std::move(listener));
}

void ZoomRegistry::notifyChanged() {
  if (disposed_) return;
  // Inside a FrameScope several changes collapse into one notification, sent when the outermost
  // scope ends.
  if (frameDepth_ > 0) {
    pending_ = true;
    return;
  }
  // Loops over a copy, because a listener may subscribe another or release the registry and so
  // change listeners_. After a release the remaining listeners are skipped.
  const auto listeners = listeners_;
  for (const auto& listener : listeners) {
    if (disposed_) return;
    listener();
  }
}

ZoomRegistry::FrameScope::FrameScope(ZoomRegistry& registry) : registry_(registry) { ++registry_.frameDepth_; }

ZoomRegistry::FrameScope::~FrameScope() {
  if (--registry_.frameDepth_ > 0 || !registry_.pending_) return;
  registry_.pending_ = false;
  registry_.notifyChanged();
}

DiagramViewportState::DiagramViewportState(const DiagramViewportConfig& config, ZoomRegistry* registry)
    : config_(config), registry_(registry), effectiveMinScale_(config.minScale) {
  registerZoom();
}

DiagramViewportState::~DiagramViewportState() {
  if (registry_) registry_->clear();
}

void DiagramViewportState::update(const DiagramViewportConfig& config, ZoomRegistry* registry) {
  // The old registry has to drop its actions, which point at this object.
  if (registry != registry_) {
    if (registry_) registry_->clear();
    registry_ = registry;
  }
  if (!(config == config_)) {
    config_ = config;
    // Forgetting the adjustment and the fitted sizes makes the next layout fit the new content.
    userAdjusted_ = false;
    fittedViewportSize_.reset();
    fittedContentSize_.reset();
    effectiveMinScale_ = config.minScale;
  }
  registerZoom();
}

qreal DiagramViewportState::scale() const {
  // The largest axis scale of the transformation.
  return std::max(std::hypot(transform_.m11(), transform_.m12()), std::hypot(transform_.m21(), transform_.m22()));
}

void DiagramViewportState::layout(qreal availableWidth) {
  const qreal width = std::isfinite(availableWidth) ? availableWidth : config_.contentSize.width();
  const QSizeF size(std::max<qreal>(width, 1), std::max<qreal>(config_.height, 1));
  viewportSize_ = size;
  // A user's zoom survives while the viewport and content sizes stay the same; a change of either
  // fits again.
  if (!userAdjusted_ || sizeMoved(fittedViewportSize_, size) || sizeMoved(fittedContentSize_, config_.contentSize))
    fitToViewport(size);
}

void DiagramViewportState::fitToViewport(const QSizeF& viewportSize) {
  const qreal cw = std::max<qreal>(config_.contentSize.width(), 1);
  const qreal ch = std::max<qreal>(config_.contentSize.height(), 1);
  const qreal vw = std::max<qreal>(viewportSize.width(), 1);
  const qreal vh = std::max<qreal>(viewportSize.height(), 1);
  // Content of 2000 x 500 in a viewport of 800 x 400 gives min(0.4, 0.8, 1) = 0.4 and an offset of
  // (0, 100). The 1 keeps small content from being enlarged.
  qreal s = std::min({vw / cw, vh / ch, 1.0});
  s = std::clamp<qreal>(s, 0.01, std::max<qreal>(config_.maxScale, 0.01));
  // The fit may lie below the configured minimum; lowering the limit lets the user zoom back out
  // to it.
  effectiveMinScale_ = std::min(config_.minScale, s);
  s = std::clamp(s, effectiveMinScale_, std::max(config_.maxScale, effectiveMinScale_));
  setTransform(QPointF((vw - cw * s) / 2, (vh - ch * s) / 2), s);
  fittedViewportSize_ = viewportSize;
  fittedContentSize_ = config_.contentSize;
  registerZoom();
}

void DiagramViewportState::zoomBy(qreal delta) {
  if (!viewportSize_) return;
  const qreal current = scale();
  const qreal target = std::clamp(current + delta, effectiveMinScale_, std::max(config_.maxScale, effectiveMinScale_));
  if (std::abs(target - current) < kEpsilon || current <= 0) return;
  const qreal cx = viewportSize_->width() / 2;
  const qreal cy = viewportSize_->height() / 2;
  const qreal tx = transform_.dx();
  const qreal ty = transform_.dy();
  // Holds the content at the viewport's centre still: with cx = 400, tx = 0 and a scale going from
  // 0.4 to 0.5, tx becomes 400 - 400 * 1.25 = -100, and content x = 1000 stays at 400.
  setTransform(QPointF(cx - (cx - tx) * target / current, cy - (cy - ty) * target / current), target);
  userAdjusted_ = true;
  registerZoom();
  if (onChanged) onChanged();
}

void DiagramViewportState::setTransform(const QPointF& offset, qreal s) {
  transform_ = QTransform::fromTranslate(offset.x(), offset.y());
  transform_.scale(s, s);
}

void DiagramViewportState::registerZoom() {
  if (!registry_) return;
  registry_->update([this] { zoomBy(kStep); }, [this] { zoomBy(-kStep); }, scale(), config_.maxScale,
                    effectiveMinScale_);
}

// Set before anything moves, so that a layout at unchanged sizes during the gesture does not fit
// the content again.
void DiagramViewportState::beginGesture() { userAdjusted_ = true; }

void DiagramViewportState::panBy(const QPointF& delta) {
  if (!viewportSize_) return;
  setTransform(QPointF(transform_.dx(), transform_.dy()) + delta, scale());
  clampTranslation();
  if (onChanged) onChanged();
}

void DiagramViewportState::zoomAt(const QPointF& point, qreal factor) {
  if (!viewportSize_ || factor <= 0) return;
  const qreal current = scale();
  const qreal target = std::clamp(current * factor, effectiveMinScale_, std::max(config_.maxScale, effectiveMinScale_));
  // Finer than kEpsilon, so that the small steps of a gesture add up instead of being dropped.
  if (std::abs(target - current) < 1e-9 || current <= 0) return;
  const QPointF t(transform_.dx(), transform_.dy());
  setTransform(point - (point - t) * (target / current), target);
  clampTranslation();
  if (onChanged) onChanged();
}

void DiagramViewportState::endGesture() {
  registerZoom();
  if (onChanged) onChanged();
}

void DiagramViewportState::clampTranslation() {
  // The content may leave the viewport by the margin on each side; a picture
  // smaller than the viewport stays within the viewport and that margin.
  const qreal s = scale();
  const auto axis = [](qreal t, qreal content, qreal view) {
    const qreal m = kBoundaryMargin;
    // The test also keeps the lower bound of the clamp from passing the upper one. Content of 500
    // in a view of 300 may move from -200 - m to m.
    if (content + 2 * m >= view) return std::clamp(t, view - content - m, m);
    return std::clamp(t, -m, view - content + m);
  };
  const qreal x = axis(transform_.dx(), config_.contentSize.width() * s, viewportSize_->width());
  const qreal y = axis(transform_.dy(), config_.contentSize.height() * s, viewportSize_->height());
  setTransform(QPointF(x, y), s);
}

ZoomedChartState::ZoomedChartState(const DiagramZoomLimits& limits, ZoomRegistry* registry)
    : limits_(limits), scale_(limits.minScale), registry_(registry) {
  registerZoom();
}

ZoomedChartState::~ZoomedChartState() {
  if (registry_) registry_->clear();
}

void ZoomedChartState::update(ZoomRegistry* registry) {
  if (registry != registry_ && registry_) registry_->clear();
  registry_ = registry;
  registerZoom();
}

void ZoomedChartState::registerZoom() {
  if (!registry_) return;
  registry_->update([this] { zoomBy(kStep); }, [this] { zoomBy(-kStep); }, scale_, limits_.maxScale, limits_.minScale);
}

void ZoomedChartState::zoomBy(qreal delta) {
  const qreal target = std::clamp(scale_ + delta, limits_.minScale, limits_.maxScale);
  if (!moved(target, scale_)) return;
  scale_ = target;
  // Comes before onChanged, which may destroy this state.
  registerZoom();
  // Last, from a copy: laying out again may replace it, or this state.
  if (const auto changed = onChanged) changed();
}

}  // namespace nolu
