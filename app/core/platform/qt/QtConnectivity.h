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
  bool hasBackend() const;

 protected:
  void connectNotify(const QMetaMethod& signal) override;

 private:
  // Loading a backend loads plugins and may ask the system bus: done on the
  // first question or the first listener, not at start-up.
  void ensureBackend() const;

  mutable bool loaded_ = false;
  mutable QNetworkInformation* info_ = nullptr;
};

}  // namespace nolu
