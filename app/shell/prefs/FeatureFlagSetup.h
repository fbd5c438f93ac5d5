#pragma once

#include "core/prefs/FeatureFlagService.h"

#include <functional>
#include <memory>

namespace nolu {

class AuthService;
class Clock;
class PreferenceStore;

// The production set-up of the feature flags: attached to the auth service,
// fetching again on every change of its signed-in state.
std::unique_ptr<FeatureFlagService> createFeatureFlagService(
    Clock& clock, AuthService& auth, PreferenceStore* store,
    Callback<void(std::function<void()> fetch)> scheduleFirstFetch);

}  // namespace nolu
