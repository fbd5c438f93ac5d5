#pragma once

#include "auth/ProfileKeyValueStore.h"
#include "core/AppEnums.h"
#include "core/wiring/Callback.h"

#include <QString>
#include <functional>

namespace nolu {

class AuthService;

// What the sign-in page controllers drive outside the auth service: the IM
// link, the feature flags, navigation and the page's notices. The route
// bindings fill these from the registered services.
struct SignInDeps {
  Callback<bool()> isImConnected;
  // Connects the IM link to the endpoint set before (ignored while connected).
  Callback<void()> reconnectIm;
  Callback<void(const QString& url)> setWsEndpoint;
  Callback<void()> refetchFeatureFlags;
  Callback<QString()> currentRoute;
  // Resets the navigation stack to "/home" or "/login".
  Callback<void()> navigateToHome;
  Callback<void()> navigateToLogin;
  // A notice at the bottom of the window for 3 s (title and message).
  Callback<void(const QString& title, const QString& message, bool isError)> notify;

  // The API base URL of a region.
  Callback<QString(AppRegion)> apiBaseUrlFor;

  QString apiBaseUrl(AppRegion region) const;
  // Where the chosen region is kept: the auth service's store.
  static ProfileKeyValueStore regionStore(AuthService& auth);
  bool imConnected() const { return isImConnected(); }
  QString route() const {
    const QString r = currentRoute().trimmed();
    return r.isEmpty() ? QStringLiteral("(empty)") : r;
  }
  void show(const QString& title, const QString& message, bool isError = true) const {
    notify(title, message, isError);
  }
};

// The default notice: one toast holding the title and the message.
void showSignInNotice(const QString& title, const QString& message, bool isError);

}  // namespace nolu
