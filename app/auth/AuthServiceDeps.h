#pragma once

#include "core/wiring/Callback.h"
#include "core/wiring/Ref.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace nolu {

// The IM link as sign-in drives it. Before the program has a link there is
// none to tell: its start reads the stored endpoint and the signed-in user.
class SignInLink {
 public:
  virtual ~SignInLink() = default;
  // Sends the new token on an authenticated link.
  virtual void sendReAuth() = 0;
  // The endpoint of the link's next connect (an empty text is ignored).
  virtual void setWsEndpoint(const QString& url) = 0;
  // Resets and reloads the per-user state for the signed-in user.
  virtual QCoro::Task<> reloadForUser() = 0;
};

// What sign-in and sign-out drive in services that live elsewhere (the IM
// link, the per-user services, the local database, the navigator), all
// handed in by the composition.
struct AuthServiceDeps {
  // Resets the per-user services in place, in order: IM (awaited), friends,
  // agents, agent categories, user settings. Never fails.
  Callback<QCoro::Task<>()> resetUserServices;
  // Makes the given user's local database the open one; none leaves no user
  // database open.
  Callback<QCoro::Task<>(std::optional<QString> userId)> switchUserNamespace;
  // Shared with the composition, which may bind it to the link later.
  std::shared_ptr<SignInLink> link;
  // The stored device identity id sent with sign-out (and sign-in bodies).
  Callback<QString()> deviceIdentityId;
  // The current route (for log lines and the unauthorized flow).
  Callback<QString()> currentRoute;
  // Resets the navigation to "/login".
  Callback<void()> navigateToLogin;
  // The network manager of the service's own HTTP client.
  Ref<QNetworkAccessManager> network;
};

}  // namespace nolu
