/*
 * Translates Qt's network state into connectivity kinds and passes its changes on as changed().
 * The first query or the first listener leads to ensureBackend(), which looks for a backend once
 * and connects its signals. Each notification computes the kinds afresh, so listeners receive the
 * whole current state.
 */
#include "core/platform/qt/QtConnectivity.h"

#include <QMetaMethod>
#include <QNetworkInformation>

namespace nolu {

QtConnectivity::QtConnectivity(QObject* parent) : Connectivity(parent) {}

void QtConnectivity::ensureBackend() const {
  if (loaded_) return;
  // Set first, so that a failed search is not repeated and the handlers below are connected only
  // once.
  loaded_ = true;
  if (QNetworkInformation::instance() ||
      QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
    info_ = QNetworkInformation::instance();
  if (!info_) return;
  auto* self = const_cast<QtConnectivity*>(this);
  const auto notify = [self] { Q_EMIT self->changed(self->currentKinds()); };
  // With self as the context object, the connection ends when this object is destroyed.
  connect(info_, &QNetworkInformation::reachabilityChanged, self, notify);
  connect(info_, &QNetworkInformation::transportMediumChanged, self, notify);
}

void QtConnectivity::connectNotify(const QMetaMethod& signal) {
  if (signal == QMetaMethod::fromSignal(&Connectivity::changed)) ensureBackend();
  Connectivity::connectNotify(signal);
}

bool QtConnectivity::hasBackend() const {
  ensureBackend();
  return info_ != nullptr;
}

QList<ConnectivityKind> QtConnectivity::currentKinds() const {
  ensureBackend();
  if (!info_) return {ConnectivityKind::Other};
  switch (info_->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
      return {ConnectivityKind::None};
    // Only Disconnected means offline; for the rest the medium decides. Site over WiFi gives Wifi,
    // while Disconnected over WiFi gives None.
    case QNetworkInformation::Reachability::Unknown:
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
      break;
  }
  switch (info_->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
      return {ConnectivityKind::Ethernet};
    case QNetworkInformation::TransportMedium::WiFi:
      return {ConnectivityKind::Wifi};
    case QNetworkInformation::TransportMedium::Cellular:
      return {ConnectivityKind::Mobile};
    case QNetworkInformation::TransportMedium::Bluetooth:
      return {ConnectivityKind::Bluetooth};
    // An unknown medium still counts as connected and falls through to Other.
    case QNetworkInformation::TransportMedium::Unknown:
      break;
  }
  return {ConnectivityKind::Other};
}

}  // namespace nolu
