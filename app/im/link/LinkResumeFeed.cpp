#include "im/link/LinkResumeFeed.h"

#include "im/ImService.h"
#include "im/sessionlist/AppBadge.h"

namespace nolu {

LinkResumeFeed::LinkResumeFeed(ImService& im, AppBadge& badge, QObject* parent)
    : QObject(parent), im_(im), badge_(badge) {}

void LinkResumeFeed::onApplicationStateChanged(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive) {
    wasInBackground_ = true;
    return;
  }
  if (!wasInBackground_) return;
  wasInBackground_ = false;
  // Back in the foreground the stored counts may be stale: the badge waits
  // for the resume's pull-sync answer, which releases it.
  badge_.markUnreadBadgeDirty();
  im_.resumeLink();
}

void LinkResumeFeed::onConnectivityChanged(const QList<ConnectivityKind>& kinds) {
  const bool offline = kinds.isEmpty() || (kinds.size() == 1 && kinds.front() == ConnectivityKind::None);
  if (offline) {
    wasOffline_ = true;
    return;
  }
  if (!wasOffline_) return;
  wasOffline_ = false;
  im_.resumeLink();
}

}  // namespace nolu
