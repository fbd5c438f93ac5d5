#include "core/platform/qt/QtConnectivity.h"

#include <QNetworkInformation>

namespace nolu {

QtConnectivity::QtConnectivity(QObject* parent) : Connectivity(parent) {
  if (QNetworkInformation::instance() ||
      QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
    info_ = QNetworkInformation::instance();
  if (!info_) return;
  const auto notify = [this] { Q_EMIT changed(currentKinds()); };
  connect(info_, &QNetworkInformation::reachabilityChanged, this, notify);
  connect(info_, &QNetworkInformation::transportMediumChanged, this, notify);
}

QList<ConnectivityKind> QtConnectivity::currentKinds() const {
  if (!info_) return {ConnectivityKind::Other};
  switch (info_->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
      return {ConnectivityKind::None};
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
    case QNetworkInformation::TransportMedium::Unknown:
      break;
  }
  return {ConnectivityKind::Other};
}

}  // namespace nolu
