#include "im/sessionlist/AppBadge.h"

namespace nolu {

void AppBadge::updateAppBadge(bool force) {
  if (held_ && !force) return;
  held_ = false;
  if (push_) (*push_)(total_());
}

void AppBadge::triggerAppBadgeUpdate() {
  if (held_) updateAppBadge(true);
}

}  // namespace nolu
