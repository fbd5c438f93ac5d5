#pragma once

namespace nolu {

// What a snap-back offset does when its inputs change: an element that jumped
// by `delta` is drawn at its old place and slides to its new one; a second
// jump during the slide continues from where the element is drawn.
struct SnapBackStep {
  enum Kind { none, stop, slide };
  Kind kind = none;
  double from = 0;  // slide: the offset the slide starts at (it runs to 0)
};

inline constexpr int kSnapBackDurationMs = 260;

SnapBackStep snapBackStep(bool disabled, bool triggerChanged, double delta, double currentOffset, bool running);

}  // namespace nolu
