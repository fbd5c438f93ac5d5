#include "shell/prefs/FeatureFlagSetup.h"

#include "auth/AuthService.h"

#include <QPointer>

namespace nolu {

std::unique_ptr<FeatureFlagService> createFeatureFlagService(
    Clock& clock, AuthService* auth, PreferenceStore* store,
    std::function<void(std::function<void()>)> scheduleFirstFetch) {
  FeatureFlagServiceDeps setup;
  setup.store = store;
  setup.scheduleFirstFetch = std::move(scheduleFirstFetch);
  setup.isLoggedIn = [auth = QPointer<AuthService>(auth)] { return auth && auth->isLoggedIn(); };
  setup.attachClient = [auth = QPointer<AuthService>(auth)](HttpClient* client) {
    if (auth) auth->attachHttpClient(client);
  };
  auto service = std::make_unique<FeatureFlagService>(clock, std::move(setup));
  if (auth) {
    QObject::connect(auth, &AuthService::isLoggedInChanged, service.get(), &FeatureFlagService::onLoggedInChanged);
  }
  return service;
}

}  // namespace nolu
