/*
 * Gives the current profile a JSON preference store in its own folder and installs it as
 * Platform's PreferenceStore. Only a start that finds no file yet copies keys over, and it does so
 * from the store installed until then.
 */
#include "shell/entry/ProfilePreferences.h"

#include "core/DiagnosticLog.h"
#include "core/platform/JsonFilePreferenceStore.h"
#include "core/platform/Platform.h"
#include "core/profile/AppProfile.h"
#include "shell/entry/LegacyPrefsMigration.h"

#include <QDir>
#include <QFileInfo>

namespace nolu {

QString profilePreferencesPath(const QString& profileDirectory) {
  return QDir(profileDirectory).filePath(QStringLiteral("preferences.json"));
}

int seedProfilePreferences(const PreferenceStore& shared, PreferenceStore& own) {
  if (!shared.isAvailable() || !own.isAvailable()) return 0;
  int copied = 0;
  for (const QString& key : shared.keys()) {
    // A key the profile already holds keeps its value, so a repeated copy overwrites nothing.
    if (legacyPrefKeys().contains(key) || own.contains(key)) continue;
    const std::optional<PreferenceValue> value = shared.value(key);
    if (value && own.setValue(key, *value)) ++copied;
  }
  return copied;
}

void useProfilePreferenceStore() {
  const QString folder = AppProfile::currentProfileDirectory();
  if (folder.isEmpty()) return;
  const QString path = profilePreferencesPath(folder);
  // Asked before the store is constructed, so that nothing its constructor does to the file can
  // hide a first start.
  const bool firstStart = !QFileInfo::exists(path);
  auto own = std::make_unique<JsonFilePreferenceStore>(path);
  if (!own->isAvailable()) {
    // Without a store of its own the profile would write into the shared one
    // again; its users keep their values in memory instead.
    diagnosticLog(QStringLiteral("⚠️ Profile preferences unavailable: ") + own->unavailableReason());
  } else if (firstStart) {
    if (const PreferenceStore* shared = Platform::app().get<PreferenceStore>()) {
      const int copied = seedProfilePreferences(*shared, *own);
      if (copied > 0) diagnosticLog(QStringLiteral("✅ Profile preferences took over %1 shared keys").arg(copied));
    }
  }
  // Has to come last: the seeding above finds the shared store in the very slot this call fills.
  Platform::app().install<PreferenceStore>(std::move(own));
}

}  // namespace nolu
