/*
 * Keeps the latest scale and actions that a zoomable view hands over through update(), and runs
 * those actions for the buttons when the limits allow.
 */
#include "media/zoom/MediaZoomRegistry.h"

#include <cmath>

namespace nolu {

bool MediaZoomRegistry::update(bool notZoomed, Action reset, Action zoomIn, Action zoomOut, double scale) {
  // Scale changes under 0.001 are stored without a signal. The maximum differs from 6 just before
  // the first update, as clear() leaves the limits alone.
  const bool changedNow =
      !active() || std::abs(scale_ - scale) >= 0.001 || std::abs(maxScale_ - 6) >= 0.001 || notZoomed_ != notZoomed;
  scale_ = scale;
  minScale_ = 1.0;
  maxScale_ = 6.0;
  notZoomed_ = notZoomed;
  reset_ = std::move(reset);
  zoomIn_ = std::move(zoomIn);
  zoomOut_ = std::move(zoomOut);
  if (changedNow) notify();
  return changedNow;
}

void MediaZoomRegistry::clear() {
  if (!active()) return;
  reset_ = nullptr;
  zoomIn_ = nullptr;
  zoomOut_ = nullptr;
  notify();
}

void MediaZoomRegistry::notify() {
  if (disposed_) return;
  Q_EMIT changed();
}

void MediaZoomRegistry::zoomIn() {
  if (canZoomIn()) zoomIn_();
}

void MediaZoomRegistry::zoomOut() {
  if (canZoomOut()) zoomOut_();
}

void MediaZoomRegistry::reset() {
  if (reset_) reset_();
}

}  // namespace nolu
