#pragma once

#include "core/AppEnums.h"

#include <QCoroTask>
#include <QString>

namespace nolu {

// What the link needs of the sign-in; the composition implements it over
// the sign-in service.
class ImSignIn {
 public:
  virtual ~ImSignIn() = default;
  virtual bool hasAccessTokenValidFor(qint64 marginMs) const = 0;
  virtual QCoro::Task<TokenRefreshStatus> ensureFreshToken(bool force) = 0;
  // Empty when there is none.
  virtual QString accessToken() const = 0;
  // Signs out locally (no server call) and shows "/login".
  virtual void handleUnauthorized() = 0;
  // Signs out with the defaults (the server is told).
  virtual QCoro::Task<> logout() = 0;
  virtual QCoro::Task<> setTokenExpiry(qint64 expiresInSec) = 0;
  virtual QString currentRoute() const = 0;
  // Resets the navigation stack to "/login".
  virtual void navigateToLogin() = 0;
  // The stored device identity ("windows_" + UUID).
  virtual QString deviceIdentityId() const = 0;
  // The signed-in user's id; empty when nobody is signed in.
  virtual QString currentUserId() const = 0;
};

}  // namespace nolu
