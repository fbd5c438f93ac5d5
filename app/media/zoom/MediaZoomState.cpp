/*
 * Turns wheel, tap, drag and pinch input into one scale and offset: a picture point p is drawn at
 * s * p + t. Zooms go through zoomAround() and drags through panBy(); both clamp the offset and
 * end in setTransform(), which signals QML and refreshes the registry. Swipe-to-dismiss is tracked
 * apart from that, by counting the pointers that are down.
 */
#include "media/zoom/MediaZoomState.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <algorithm>
#include <cmath>

namespace nolu {

MediaZoomState::MediaZoomState(QObject* parent) : QObject(parent) {}

MediaZoomState::~MediaZoomState() {
  if (registry_) registry_->clear();
}

void MediaZoomState::setRegistry(MediaZoomRegistry* registry) {
  if (registry == registry_) return;
  // The old registry is cleared before the switch, so its buttons do not go on driving this
  // picture.
  if (registry_) registry_->clear();
  registry_ = registry;
  Q_EMIT registryChanged();
  syncZoomRegistration();
}

void MediaZoomState::setViewportWidth(double w) {
  // A negative, infinite or NaN size becomes 0, which makes clampTranslation() leave that axis
  // alone.
  w = std::max(0.0, std::isfinite(w) ? w : 0.0);
  if (w == vw_) return;
  vw_ = w;
  Q_EMIT transformChanged();
  syncZoomRegistration();
}

void MediaZoomState::setViewportHeight(double h) {
  h = std::max(0.0, std::isfinite(h) ? h : 0.0);
  if (h == vh_) return;
  vh_ = h;
  Q_EMIT transformChanged();
  syncZoomRegistration();
}

int MediaZoomState::doubleTapInterval() { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }

bool MediaZoomState::isZoomed() const {
  return std::abs(s_ - 1) > 0.001 || std::abs(tx_) > 0.001 || std::abs(ty_) > 0.001;
}

void MediaZoomState::clampTranslation(double s, double& tx, double& ty) const {
  // The viewport stays inside the picture grown by the margin (in the
  // picture's own pixels, so the margin grows with the zoom).
  const auto clampAxis = [s](double t, double view) {
    // For a view of 400 at scale 2, low is 400 - 2 * 528 = -656 and high is 256. From scale 1 up,
    // low stays below high; the midpoint keeps std::clamp from getting reversed bounds.
    const double low = view - s * (view + kBoundaryMargin);
    const double high = s * kBoundaryMargin;
    return low > high ? (low + high) / 2 : std::clamp(t, low, high);
  };
  if (vw_ > 0) tx = clampAxis(tx, vw_);
  if (vh_ > 0) ty = clampAxis(ty, vh_);
}

void MediaZoomState::setTransform(double s, double tx, double ty) {
  if (s == s_ && tx == tx_ && ty == ty_) return;
  s_ = s;
  tx_ = tx;
  ty_ = ty;
  Q_EMIT transformChanged();
  syncZoomRegistration();
}

void MediaZoomState::zoomAround(double fx, double fy, double targetScale) {
  const double s = std::clamp(targetScale, kMinScale, kMaxScale);
  if (std::abs(s - s_) < 0.001) return;
  // Coming back to scale 1 also drops the offset, so the picture ends exactly at rest.
  if (std::abs(s - 1) < 0.001) {
    resetTransform();
    return;
  }
  // Solves for the offset that keeps the focal point in place: from rest to 2.5 around x = 100
  // gives 100 - 100 * 2.5 = -150, and 2.5 * 100 - 150 is 100 again.
  double tx = fx - (fx - tx_) / s_ * s;
  double ty = fy - (fy - ty_) / s_ * s;
  clampTranslation(s, tx, ty);
  setTransform(s, tx, ty);
}

void MediaZoomState::resetTransform() { setTransform(1, 0, 0); }

void MediaZoomState::zoomInStep() { zoomAround(vw_ / 2, vh_ / 2, s_ * 1.6); }

// 0.625 is 1 / 1.6, so a step out undoes a step in unless a limit cut it short.
void MediaZoomState::zoomOutStep() { zoomAround(vw_ / 2, vh_ / 2, s_ * 0.625); }

void MediaZoomState::wheel(double angleDeltaX, double angleDeltaY, double px, double py) {
  // The scroll delta as a distance: down (negative angle) is positive.
  const double delta = angleDeltaY != 0 ? -angleDeltaY : -angleDeltaX;
  if (delta == 0) return;
  // Written as a negated test so that NaN coordinates also fall back to the centre.
  if (!(px >= 0 && py >= 0 && px <= vw_ && py <= vh_)) {
    px = vw_ / 2;
    py = vh_ / 2;
  }
  // The exponent makes equal turns multiply equally: an angle of 120 upwards gives 1.0018 to the
  // power 120, about 1.24 times.
  zoomAround(px, py, s_ * std::pow(kWheelBase, -delta));
}

// doubleTap() gets no position, so the press leaves it here.
void MediaZoomState::doubleTapDown(double x, double y) { doubleTapAt_ = QPointF(x, y); }

void MediaZoomState::doubleTap() {
  if (isZoomed()) {
    resetTransform();
  } else {
    const QPointF at = doubleTapAt_.value_or(QPointF(vw_ / 2, vh_ / 2));
    zoomAround(at.x(), at.y(), kDoubleTapScale);
  }
  doubleTapAt_.reset();
}

bool MediaZoomState::singleTap() {
  if (isZoomed()) return false;
  Q_EMIT dismissRequested();
  return true;
}

void MediaZoomState::panBy(double dx, double dy) {
  if (!isZoomed() || std::abs(s_ - 1) < 0.001) return;
  double tx = tx_ + dx;
  double ty = ty_ + dy;
  clampTranslation(s_, tx, ty);
  setTransform(s_, tx, ty);
}

void MediaZoomState::pinchBy(double factor, double cx, double cy) {
  // The negated comparison rejects NaN as well as zero and negative factors.
  if (!(factor > 0) || !std::isfinite(factor)) return;
  zoomAround(cx, cy, s_ * factor);
}

void MediaZoomState::interactionEnded() {
  if (s_ <= 1.001 && (std::abs(tx_) > 0.001 || std::abs(ty_) > 0.001)) resetTransform();
}

// A swipe can begin with the first touch on a picture at rest. A second pointer ends it until all
// are up, so a pinch does not turn into a dismissal.
void MediaZoomState::pointerDown(bool touch, double x, double y) {
  ++pointersDown_;
  if (pointersDown_ == 1 && touch && !isZoomed()) {
    swipeCandidate_ = true;
    swipeStart_ = QPointF(x, y);
  } else if (pointersDown_ > 1) {
    swipeCandidate_ = false;
  }
}

void MediaZoomState::pointerMoved() {
  if (pointersDown_ > 1) swipeCandidate_ = false;
}

bool MediaZoomState::pointerUp(double x, double y) {
  // Judged before the count drops, since lifting the last pointer clears the swipe.
  const bool candidate = swipeCandidate_ && pointersDown_ == 1 && swipeStart_;
  const QPointF start = swipeStart_.value_or(QPointF());
  pointersDown_ = std::max(0, pointersDown_ - 1);
  if (pointersDown_ == 0) {
    swipeCandidate_ = false;
    swipeStart_.reset();
  }
  if (!candidate) return false;
  const double dx = x - start.x();
  const double dy = y - start.y();
  // A move of 130 down and 50 across dismisses; 130 down and 140 across counts as sideways and
  // does not.
  if (dy > kSwipeDismissDistance && dy > std::abs(dx)) {
    Q_EMIT dismissRequested();
    return true;
  }
  return false;
}

void MediaZoomState::pointerCancelled() {
  pointersDown_ = std::max(0, pointersDown_ - 1);
  if (pointersDown_ == 0) {
    swipeCandidate_ = false;
    swipeStart_.reset();
  }
}

void MediaZoomState::syncZoomRegistration() {
  if (!registry_) return;
  // The registry keeps these actions beyond this call, so they hold a QPointer and do nothing once
  // this object is gone.
  QPointer<MediaZoomState> self(this);
  registry_->update(
      !isZoomed(),
      [self] {
        if (self) self->resetTransform();
      },
      [self] {
        if (self) self->zoomInStep();
      },
      [self] {
        if (self) self->zoomOutStep();
      },
      s_);
}

}  // namespace nolu
