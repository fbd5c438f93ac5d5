#include "core/views/FeatureGateState.h"

#include "core/Container.h"
#include "core/prefs/FeatureFlagService.h"

namespace nolu {

FeatureGateState::FeatureGateState(QObject* parent, Container* container)
    : QObject(parent), container_(container ? container : &Container::app()) {
  connect(container_, &Container::changed, this, &FeatureGateState::rebind);
  rebind();
}

void FeatureGateState::setFlag(const QString& flag) {
  if (flag_ == flag) return;
  flag_ = flag;
  Q_EMIT flagChanged();
  recompute();
}

void FeatureGateState::rebind() {
  FeatureFlagService* service = container_ ? container_->find<FeatureFlagService>() : nullptr;
  if (service != service_) {
    disconnect(serviceConnection_);
    service_ = service;
    if (service_)
      serviceConnection_ = connect(service_, &FeatureFlagService::flagsChanged, this, &FeatureGateState::recompute);
  }
  recompute();
}

void FeatureGateState::recompute() {
  const bool on = service_ && !flag_.isEmpty() && service_->isEnabled(flag_);
  if (on == enabled_) return;
  enabled_ = on;
  Q_EMIT enabledChanged();
}

}  // namespace nolu
