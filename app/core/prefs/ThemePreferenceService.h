#pragma once

#include "core/prefs/PreferenceAccess.h"

#include <QObject>

namespace nolu {

class PreferenceStore;

// Light or dark theme, stored under "app_theme_mode" ("dark" or "light").
// Loaded while the service is created, so the first screen has it.
class ThemePreferenceService : public QObject {
  Q_OBJECT
  Q_PROPERTY(ThemeMode themeMode READ themeMode NOTIFY themeModeChanged)
  Q_PROPERTY(bool dark READ isDark NOTIFY themeModeChanged)
 public:
  // Only light and dark: the theme never follows the system setting.
  enum class ThemeMode { Light, Dark };
  Q_ENUM(ThemeMode)

  static constexpr const char* kKey = "app_theme_mode";

  explicit ThemePreferenceService(PreferenceStore* store, QObject* parent = nullptr);

  ThemeMode themeMode() const { return mode_; }
  bool isDark() const { return mode_ == ThemeMode::Dark; }

  // Sets the mode and, when it changed, stores it.
  Q_INVOKABLE void setDarkMode(bool dark);

 Q_SIGNALS:
  void themeModeChanged();

 private:
  PreferenceAccess prefs_;
  ThemeMode mode_ = ThemeMode::Light;
};

// The shown theme (AppThemeState) follows the service's mode from now on;
// back to light when the service goes.
void followThemePreference(ThemePreferenceService& service);

}  // namespace nolu
