/*
 * Helpers that keep no state between calls: the functions tell by their return value whether
 * anything was done or found, and the scope object pairs its two calls through construction and
 * destruction.
 */
#include "core/views/ScreenActions.h"

#include "core/dialogs/DialogService.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/platform/Clipboard.h"

#include <algorithm>

namespace nolu {

bool closeCurrentRoute() {
  DialogService& dialogs = DialogService::instance();
  if (const int top = dialogs.topDialogId(); top >= 0) {
    dialogs.dismiss(top);
    return true;
  }
  RootRouteNavigator* nav = RootRouteNavigator::root();
  return nav && nav->canPop() && nav->pop();
}

std::optional<double> centredRowOffset(const QStringList& rowIds, const QString& currentId, double rowHeight,
                                       double viewportHeight, double maxExtent) {
  const QString wanted = currentId.trimmed();
  if (wanted.isEmpty()) return std::nullopt;
  for (qsizetype i = 0; i < rowIds.size(); ++i) {
    if (rowIds[i].trimmed() != wanted) continue;
    // With rows 40 high in a viewport of 200, row 5 gives 5 * 40 - (200 - 40) / 2 = 120, while row
    // 0 gives -80, which the clamp lifts to 0.
    const double offset = double(i) * rowHeight - (viewportHeight - rowHeight) / 2;
    // std::clamp needs a low bound not above the high one, so a negative extent counts as 0.
    return std::clamp(offset, 0.0, std::max(0.0, maxExtent));
  }
  return std::nullopt;
}

bool copyShareLink(Clipboard* clipboard, const QString& shareUrl,
                   const std::function<void(const QString& text)>& successToast) {
  const QString link = shareUrl.trimmed();
  if (link.isEmpty() || !clipboard) return false;
  clipboard->setText(link);
  if (successToast) successToast(link);
  return true;
}

BusyFlagScope::BusyFlagScope(LivenessGuard alive, std::function<void(bool)> setBusy)
    : alive_(std::move(alive)), setBusy_(std::move(setBusy)) {
  if (alive_ && setBusy_) setBusy_(true);
}

BusyFlagScope::~BusyFlagScope() {
  // Asked again here, since the view may have gone during the work.
  if (alive_ && setBusy_) setBusy_(false);
}

}  // namespace nolu
