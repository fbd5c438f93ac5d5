#include "im/link/LinkResumeFeed.h"

#include "im/ImService.h"
#include "im/sessionlist/AppBadge.h"

namespace nolu {

LinkResumeFeed::LinkResumeFeed(ImService& im, AppBadge& badge, QObject* parent)
    : QObject(parent), im_(im), badge_(badge) {}

void LinkResumeFeed::onApplicationStateChanged(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive) {
    wasInBackground_ = true;
    if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) im_.setInBackground(true);
    return;
  }
  if (!wasInBackground_) return;
  wasInBackground_ = false;
  // Back in the foreground the stored counts may be stale: the badge waits
  // for the resume's pull-sync answer, which releases it.
  badge_.markUnreadBadgeDirty();
  im_.resumeLink();
}

}  // namespace nolu
