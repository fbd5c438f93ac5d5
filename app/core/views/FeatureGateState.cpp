/*
 * Reduces a flag name and a flag service to one stored boolean, worked out again whenever either
 * is set or the service reports a change.
 */
#include "core/views/FeatureGateState.h"

#include "core/prefs/FeatureFlagService.h"

namespace nolu {

FeatureGateState::FeatureGateState(QObject* parent) : QObject(parent) {}

void FeatureGateState::setFlag(const QString& flag) {
  if (flag_ == flag) return;
  flag_ = flag;
  Q_EMIT flagChanged();
  recompute();
}

QObject* FeatureGateState::flags() const { return service_; }

void FeatureGateState::setFlags(QObject* flags) {
  // An object of another type becomes null here, so it closes the gate like no service.
  auto* service = qobject_cast<FeatureFlagService*>(flags);
  if (flags && !service) qWarning("FeatureGateState: flags is not a feature flag service");
  // Recomputed even when unchanged: a service that went away reads null here
  // already, and the gate must close.
  if (service != service_ || !serviceConnection_) {
    // Otherwise a replaced service would go on triggering recompute().
    disconnect(serviceConnection_);
    service_ = service;
    serviceConnection_ = {};
    if (service_)
      serviceConnection_ = connect(service_, &FeatureFlagService::flagsChanged, this, &FeatureGateState::recompute);
    Q_EMIT flagsChanged();
  }
  recompute();
}

void FeatureGateState::recompute() {
  const bool on = service_ && !flag_.isEmpty() && service_->isEnabled(flag_);
  // Bindings hear only real flips, however often the service signals.
  if (on == enabled_) return;
  enabled_ = on;
  Q_EMIT enabledChanged();
}

}  // namespace nolu
