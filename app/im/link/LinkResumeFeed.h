#pragma once

#include "core/platform/Connectivity.h"

#include <QObject>
#include <QtGlobal>

namespace nolu {

class AppBadge;
class ImService;

// Feeds the application's lifecycle and the network's reachability into
// the IM link: the app becoming active after it was inactive, hidden or
// suspended, and the network coming back, resume the link (a pull of what
// was missed when it is up, a reconnect at once when it is not).
class LinkResumeFeed : public QObject {
  Q_OBJECT

 public:
  LinkResumeFeed(ImService& im, AppBadge& badge, QObject* parent = nullptr);

  void onApplicationStateChanged(Qt::ApplicationState state);
  void onConnectivityChanged(const QList<ConnectivityKind>& kinds);

 private:
  ImService& im_;
  AppBadge& badge_;
  bool wasInBackground_ = false;
  bool wasOffline_ = false;
};

}  // namespace nolu
