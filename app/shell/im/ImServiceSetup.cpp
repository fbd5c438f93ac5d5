#include "shell/im/ImServiceSetup.h"

#include "auth/AuthService.h"
#include "auth/Regions.h"
#include "core/DiagnosticLog.h"
#include "core/http/HttpClient.h"
#include "core/platform/PreferenceStore.h"
#include "im/send/SendSetup.h"
#include "im/store/LocalDb.h"
#include "im/streams/StreamSetup.h"
#include "im/sync/SyncSetup.h"

#include <QPointer>
#include <QUuid>
#include <memory>

namespace nolu {
namespace {

// The history's REST client: made once, on first use, with the sign-in's base
// URL and auth interceptors. Without a sign-in no history is read.
MessageHistory::ClientProvider historyClientOf(AuthService* auth) {
  QPointer<AuthService> a(auth);
  auto client = std::make_shared<std::unique_ptr<HttpClient>>();
  return [a, client]() -> HttpClient* {
    if (!a) return nullptr;
    if (!*client) {
      *client = std::make_unique<HttpClient>();
      a->attachHttpClient(client->get());
    }
    return client->get();
  };
}

}  // namespace

QString deviceIdentityId(PreferenceStore* store) {
  static const QString kKey = QStringLiteral("device_identity_id");
  if (store) {
    const QString stored = store->getString(kKey).value_or(QString()).trimmed();
    if (!stored.isEmpty()) return stored;
  }
  static QString processId;  // without a store: stable for this process
  if (!store && !processId.isEmpty()) return processId;
  const QString id = QStringLiteral("windows_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (store) {
    store->setString(kKey, id);
  } else {
    processId = id;
  }
  return id;
}

std::unique_ptr<ImService> makeImService(AuthService* auth, PreferenceStore* store) {
  ImServiceOptions options;
  QPointer<AuthService> a(auth);
  ImAuthPort& port = options.auth;
  port.hasAccessTokenValidFor = [a](qint64 marginMs) { return a && a->hasAccessTokenValidFor(marginMs); };
  port.ensureFreshToken = [a](bool force) -> QCoro::Task<TokenRefreshStatus> {
    if (!a) co_return TokenRefreshStatus::invalidSession;
    co_return co_await a->ensureFreshToken(force);
  };
  port.accessToken = [a] { return a ? a->accessToken().value_or(QString()) : QString(); };
  port.handleUnauthorized = [a] {
    if (a) a->handleUnauthorized();
  };
  port.logout = [a]() -> QCoro::Task<> {
    if (a) co_await a->logout();
  };
  port.setTokenExpiry = [a](qint64 expiresInSec) -> QCoro::Task<> {
    if (a) co_await a->setTokenExpiry(expiresInSec);
  };
  port.currentRoute = [a] { return a && a->hooks().currentRoute ? a->hooks().currentRoute() : QString(); };
  port.navigateToLogin = [a] {
    if (a && a->hooks().navigateToLogin) a->hooks().navigateToLogin();
  };
  port.deviceIdentityId = [store] { return deviceIdentityId(store); };
  port.currentUserId = [a] { return a ? a->currentUserId().value_or(QString()) : QString(); };
  auto im = std::make_unique<ImService>(std::move(options));
  // Sync and inbound: cursors, read state, session list, message packets,
  // session events and the post-auth steps.
  attachSyncFeatures(*im, LocalDb::app(), store, Clock::app());
  // Send road, message window, history reads and session activity.
  SendFeatureOptions send;
  send.historyClient = historyClientOf(auth);
  attachSendFeatures(*im, LocalDb::app(), std::move(send));
  // Agent streams, delivery status, retry/delegate/bind replies, queue requests.
  attachStreamFeatures(*im, LocalDb::app());
  return im;
}

QCoro::Task<> initImService(ImService& im, AuthService* auth) {
  const QString stored = readStoredWsEndpoint().value_or(QString()).trimmed();
  im.setEndpointUrl(stored.isEmpty() ? builtInWsEndpoint(loadStoredRegion()) : stored);
  if (auth) {
    QPointer<ImService> target(&im);
    AuthServiceHooks& hooks = auth->hooks();
    hooks.imSendReAuth = [target] {
      if (target) target->sendReAuth();
    };
    hooks.imSetWsEndpoint = [target](const QString& url) {
      if (target) target->setEndpointUrl(url);
    };
  }
  if (!auth || !auth->isLoggedIn()) {
    im.resetForSignOut();
    co_return;
  }
  // A signed-in start: the per-user state (cursors, read state, sessions).
  co_await im.reloadForUser();
}

}  // namespace nolu
