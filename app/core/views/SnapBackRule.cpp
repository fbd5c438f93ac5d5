#include "core/views/SnapBackRule.h"

#include <cmath>

namespace nolu {

namespace {
// Offsets below half a pixel are not worth an animation.
bool negligible(double v) { return std::abs(v) < 0.5; }
}  // namespace

SnapBackStep snapBackStep(bool disabled, bool triggerChanged, double delta, double currentOffset, bool running) {
  if (disabled) {
    if (negligible(currentOffset) && !running) return {};
    return {SnapBackStep::stop, 0};
  }
  if (!triggerChanged) return {};
  const double start = delta + currentOffset;
  if (negligible(start)) return {};
  return {SnapBackStep::slide, start};
}

}  // namespace nolu
