/*
 * Reads the stored theme mode once, in the constructor, then keeps it in memory and writes it back
 * on each change. The second half ties that mode to the process-wide AppThemeState.
 */
#include "core/prefs/ThemePreferenceService.h"

#include "core/platform/PreferenceStore.h"
#include "core/theme/AppTheme.h"

namespace nolu {

ThemePreferenceService::ThemePreferenceService(PreferenceStore* store, QObject* parent)
    : QObject(parent), prefs_(store, QStringLiteral("skip theme preference persistence: ")) {
  if (PreferenceStore* s = prefs_.get()) {
    // Exact match only: "Dark" or anything else is light.
    if (s->getString(QString::fromLatin1(kKey)) == QStringLiteral("dark")) mode_ = ThemeMode::Dark;
  }
}

void ThemePreferenceService::setDarkMode(bool dark) {
  const ThemeMode mode = dark ? ThemeMode::Dark : ThemeMode::Light;
  if (mode == mode_) return;
  // Set before the signal, because the connected slots read isDark() to learn the new mode.
  mode_ = mode;
  Q_EMIT themeModeChanged();
  if (PreferenceStore* s = prefs_.get())
    s->setString(QString::fromLatin1(kKey), dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

void followThemePreference(ThemePreferenceService& service) {
  const auto apply = [&service] {
    AppThemeState::instance().setBrightness(service.isDark() ? ThemeBrightness::Dark : ThemeBrightness::Light);
  };
  // The signal reports only later changes, so the mode loaded by the constructor is applied here.
  apply();
  QObject::connect(&service, &ThemePreferenceService::themeModeChanged, &service, apply);
  // AppThemeState is the context and the lambda leaves the service alone, which is already being
  // destroyed.
  QObject::connect(&service, &QObject::destroyed, &AppThemeState::instance(),
                   [] { AppThemeState::instance().setBrightness(ThemeBrightness::Light); });
}

}  // namespace nolu
