#pragma once

#include <QCoroTask>
#include <QStringList>

namespace nolu {

class PreferenceStore;
class ProfileLocalStore;

// Older versions kept the sign-in in the process-wide preference store; the
// default profile moves it once into its own store.
inline constexpr const char* kLegacyPrefsMarker = "__legacy_prefs_migrated_v1";
const QStringList& legacyPrefKeys();

// Copies each legacy key that the profile store lacks and that holds a text,
// an integer or a boolean, sets the marker, then removes the copied keys
// from the preference store. Nothing happens when the marker is already set.
// Returns the number of keys moved, or -1 after a logged failure ("⚠️ Legacy
// prefs migration failed (will re-login): ..."); keys are only removed from
// the preference store once the profile store has written them, so a failed
// write loses nothing and the next start tries again.
QCoro::Task<int> migrateLegacyPrefs(ProfileLocalStore& store, PreferenceStore* prefs);

// The start-up step: the default profile only, with the current profile's
// store and the installed preference store. Waits until it is done when a
// key is to be moved; otherwise only the marker's write is left, and the
// start does not wait for it.
void migrateLegacyPrefs();

}  // namespace nolu
