#pragma once

#include "core/platform/Connectivity.h"

class QNetworkInformation;

namespace nolu {

// Connectivity through QNetworkInformation (NetworkManager on Linux). When no
// backend loads (a container without NetworkManager), the program assumes it
// is online (kinds [Other]) and never reports a change, so nothing waits for
// a reconnect signal that cannot come.
class QtConnectivity : public Connectivity {
  Q_OBJECT
 public:
  explicit QtConnectivity(QObject* parent = nullptr);

  QList<ConnectivityKind> currentKinds() const override;
  bool hasBackend() const { return info_ != nullptr; }

 private:
  QNetworkInformation* info_ = nullptr;
};

}  // namespace nolu
