/*
 * Computes the label size of a ring and the elapsed share of a timed window, without any state.
 */
#include "chat/view/ProgressRingRules.h"

#include <algorithm>

namespace nolu {

double progressRingLabelSize(const QString& label, double size) {
  const bool cjk = std::any_of(label.cbegin(), label.cend(), [](QChar c) {
    const ushort u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF);
  });
  return cjk ? std::clamp(size * 0.28, 9.0, 13.0) : std::clamp(size * 0.32, 9.0, 14.0);
}

double timedRingElapsedPercent(qint64 windowMs, qint64 resetAtMs, qint64 nowMs) {
  if (windowMs <= 0) return 0;
  const qint64 left = resetAtMs - nowMs;
  // A reset time reached or passed counts as a full window, while one at least a whole window
  // ahead counts as 0.
  if (left < 1) return 100;
  if (left < windowMs) return (1.0 - double(left) / double(windowMs)) * 100.0;
  return 0;
}

}  // namespace nolu
