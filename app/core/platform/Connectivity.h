#pragma once

#include <QList>
#include <QObject>

namespace nolu {

enum class ConnectivityKind { None, Wifi, Ethernet, Mobile, Vpn, Bluetooth, Other };

// The active network connection kinds and their changes. "No connection" is
// reported as the list holding only None.
class Connectivity : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual QList<ConnectivityKind> currentKinds() const = 0;

 Q_SIGNALS:
  void changed(const QList<nolu::ConnectivityKind>& kinds);
};

}  // namespace nolu
