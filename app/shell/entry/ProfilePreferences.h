#pragma once

#include <QString>

namespace nolu {

class PreferenceStore;

// The plain preference store of one profile: "preferences.json" in the
// profile's folder, so that profiles running side by side keep their own
// window place, close-to-tray choice and settings.
QString profilePreferencesPath(const QString& profileDirectory);

// Copies what the store shared by all profiles (older versions) held into a
// profile's new store, except the sign-in keys that the default profile's
// migration moves into its own store. Returns the number of keys copied.
int seedProfilePreferences(const PreferenceStore& shared, PreferenceStore& own);

// The start-up step after the profile lock: replaces the process-wide store
// by the current profile's, taking over the shared one's values at the
// profile's first start.
void useProfilePreferenceStore();

}  // namespace nolu
