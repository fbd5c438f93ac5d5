#pragma once

#include "core/Lifecycle.h"
#include "core/platform/Connectivity.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Ref.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <optional>
#include <set>

namespace nolu {

class Clock;
class ImService;

using ConnectivityKinds = std::set<ConnectivityKind>;

// The reported kinds as a set: an empty report is {None}; None is dropped
// beside any other kind.
ConnectivityKinds normalizeConnectivity(const QList<ConnectivityKind>& kinds);

struct NetworkReconnectDeps {
  Ref<Connectivity> connectivity;
  // The throttle's time.
  Ref<Clock> clock;
  // The link to resume: the registered ImService while AuthService is
  // registered too and a user is signed in; null otherwise.
  Callback<ImService*()> signedInLink;
};

// Watches the network: when the set of connection kinds changes to one with
// a connection (none → wifi, wifi → ethernet, …), the link of the signed-in
// user resumes (a pull of what was missed when it is up, a reconnect at once
// when it is not), at most once per 2 s and not while the application is in
// the background.
class NetworkReconnectService : public QObject, public Lifecycle {
  Q_OBJECT
 public:
  static constexpr qint64 kThrottleMs = 2'000;

  explicit NetworkReconnectService(NetworkReconnectDeps deps, QObject* parent = nullptr);

  // Reads the current kinds and subscribes to their changes.
  void init();
  void onConnectivityChanged(const QList<ConnectivityKind>& kinds);
  void reconnectIfNeeded();

  const ConnectivityKinds& lastKinds() const { return lastKinds_; }
  bool isSubscribed() const { return bool(subscription_); }

  // Ends the subscription.
  void onClose() override;

 private:
  NetworkReconnectDeps deps_;
  ConnectivityKinds lastKinds_{ConnectivityKind::None};
  QMetaObject::Connection subscription_;
  std::optional<qint64> lastTriggerAtMs_;
};

}  // namespace nolu
