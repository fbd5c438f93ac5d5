#pragma once

#include "auth/ProfileKeyValueStore.h"
#include "core/AppEnums.h"

#include <QString>
#include <functional>

namespace nolu {

class AuthService;

// What the sign-in page controllers drive outside the auth service: the IM
// link, the feature flags, navigation and the page's notices. The route
// bindings fill these from the registered services; an empty function means
// that service is not registered and the step is skipped.
struct SignInDeps {
  std::function<bool()> isImConnected;
  // Connects the IM link to the endpoint set before (ignored while connected).
  std::function<void()> reconnectIm;
  std::function<void(const QString& url)> setWsEndpoint;
  std::function<void()> refetchFeatureFlags;
  std::function<QString()> currentRoute;
  // Resets the navigation stack to "/home" or "/login".
  std::function<void()> navigateToHome;
  std::function<void()> navigateToLogin;
  // A notice at the bottom of the window for 3 s (title and message).
  std::function<void(const QString& title, const QString& message, bool isError)> notify;

  // The API base URL of a region (the built-in one when empty).
  std::function<QString(AppRegion)> apiBaseUrlFor;
  // Where the chosen region is kept while the auth service has no storage
  // (empty: the choice is not kept).
  std::function<ProfileKeyValueStore()> profileStore;

  QString apiBaseUrl(AppRegion region) const;
  // The auth service's store when it has one, else profileStore's.
  ProfileKeyValueStore regionStore(AuthService* auth) const;
  bool imConnected() const { return isImConnected && isImConnected(); }
  QString route() const {
    const QString r = currentRoute ? currentRoute().trimmed() : QString();
    return r.isEmpty() ? QStringLiteral("(empty)") : r;
  }
  void show(const QString& title, const QString& message, bool isError = true) const {
    if (notify) notify(title, message, isError);
  }
};

// The default notice: one toast holding the title and the message.
void showSignInNotice(const QString& title, const QString& message, bool isError);

}  // namespace nolu
