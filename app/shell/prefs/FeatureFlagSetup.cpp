/*
 * Builds the flag service around callbacks into the auth service, then connects the sign-in signal
 * to it. Signed-in state is asked through a guarded pointer and reads as false once the auth
 * service is gone.
 */
#include "shell/prefs/FeatureFlagSetup.h"

#include "auth/AuthService.h"

#include <QPointer>

namespace nolu {

std::unique_ptr<FeatureFlagService> createFeatureFlagService(
    Clock& clock, AuthService& auth, PreferenceStore* store,
    Callback<void(std::function<void()> fetch)> scheduleFirstFetch) {
  // Two entries of the container: the flags may outlast the sign-in at close.
  QPointer<AuthService> signIn(&auth);
  FeatureFlagServiceDeps setup{
      .store = Maybe<PreferenceStore>::fromPointer(store),
      .isLoggedIn = [signIn] { return signIn && signIn->isLoggedIn(); },
      .attachClient = [signIn](HttpClient& client) { signIn->attachHttpClient(&client); },
      .network = nullptr,
      .scheduleFirstFetch = std::move(scheduleFirstFetch),
  };
  auto service = std::make_unique<FeatureFlagService>(clock, std::move(setup));
  // The connection is made once the service exists; Qt drops it when either object is destroyed.
  QObject::connect(&auth, &AuthService::isLoggedInChanged, service.get(), &FeatureFlagService::onLoggedInChanged);
  return service;
}

}  // namespace nolu
