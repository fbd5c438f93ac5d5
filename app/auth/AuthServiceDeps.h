#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace nolu {

// What sign-in and sign-out drive in services that live elsewhere (the IM
// service, the per-user services, the local database, the navigator). The
// composition code fills these in when those services are registered; an
// empty hook means "that service is not registered" and is skipped.
struct AuthServiceDeps {
  // Resets the per-user services in place, in order: IM (awaited), friends,
  // agents, agent categories, user settings. Never fails.
  std::function<QCoro::Task<>()> resetUserServices;
  // Makes the given user's local database the open one; none leaves no user
  // database open.
  std::function<QCoro::Task<>(std::optional<QString> userId)> switchUserNamespace;
  // IM service: send the new token on an authenticated link.
  std::function<void()> imSendReAuth;
  // IM service: the endpoint of the link's next connect (an empty text is
  // ignored by the IM service).
  std::function<void(const QString& url)> imSetWsEndpoint;
  // IM service: reset and reload the per-user state for the signed-in user.
  std::function<QCoro::Task<>()> imReloadForUser;
  // The stored device identity id sent with sign-out (and sign-in bodies).
  std::function<QString()> deviceIdentityId;
  // The current route (for log lines and the unauthorized flow).
  std::function<QString()> currentRoute;
  // Resets the navigation to "/login".
  std::function<void()> navigateToLogin;
  // The service's own HTTP client's network manager, read at construction;
  // the HTTP client's shared one when none.
  QNetworkAccessManager* network = nullptr;
};

}  // namespace nolu
