/*
 * Turns changes of the network's connection kinds into resumes of the signed-in user's link.
 * Reports are normalized to sets first, so order and duplicates do not count as a change. A change
 * must then bring a connection and pass the throttle before the link is looked up.
 */
#include "im/link/NetworkReconnectService.h"

#include "core/Clock.h"
#include "im/ImService.h"

namespace nolu {

ConnectivityKinds normalizeConnectivity(const QList<ConnectivityKind>& kinds) {
  ConnectivityKinds out(kinds.begin(), kinds.end());
  if (out.size() > 1) out.erase(ConnectivityKind::None);
  if (out.empty()) out.insert(ConnectivityKind::None);
  return out;
}

NetworkReconnectService::NetworkReconnectService(NetworkReconnectDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {}

void NetworkReconnectService::init() {
  lastKinds_ = normalizeConnectivity(deps_.connectivity->currentKinds());
  // A second init() refreshes the known kinds but does not subscribe twice.
  if (subscription_) return;
  subscription_ =
      connect(&deps_.connectivity.get(), &Connectivity::changed, this, &NetworkReconnectService::onConnectivityChanged);
}

void NetworkReconnectService::onConnectivityChanged(const QList<ConnectivityKind>& kinds) {
  ConnectivityKinds next = normalizeConnectivity(kinds);
  if (next == lastKinds_) return;
  lastKinds_ = std::move(next);
  if (lastKinds_ == ConnectivityKinds{ConnectivityKind::None}) return;  // not back yet
  const qint64 now = deps_.clock->nowMs();
  // After a trigger at 10000, a change at 11500 is passed over and one at 12000 triggers again.
  if (lastTriggerAtMs_ && now - *lastTriggerAtMs_ < kThrottleMs) return;
  lastTriggerAtMs_ = now;
  reconnectIfNeeded();
}

void NetworkReconnectService::reconnectIfNeeded() {
  ImService* im = deps_.signedInLink();
  if (!im || im->inBackground()) return;
  im->resumeLink();
}

void NetworkReconnectService::onClose() {
  if (subscription_) QObject::disconnect(subscription_);
  subscription_ = {};
}

}  // namespace nolu
