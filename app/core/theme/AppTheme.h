#pragma once

#include <QColor>
#include <QObject>
#include <atomic>

namespace nolu {

// Every colour of the theme, by the name QML reads it under from Theme.
// clang-format off
#define NOLU_THEME_COLOURS(X) \
  X(accent) X(accentFill) X(accentPressed) X(accentDisabled) X(accentSurface) X(onAccent) X(onAccentFill) X(error) \
  X(errorText) X(errorTextStrong) X(errorSurface) X(errorBorder) X(dangerFill) X(successFill) X(success) X(statusGranted) \
  X(statusCaution) X(warning) X(warningText) X(warningSurface) X(warningBorder) X(info) \
  X(infoText) X(infoSurface) X(notice) X(badge) X(unread) X(mention) \
  X(voiceDelegate) X(activity) X(agentBusy) X(folderGlyph) X(favoriteMark) X(linkWarning) X(cardSecondary) X(cardTertiary) X(cardSuccess) \
  X(cardWarning) X(cardRunning) X(cardBlue) X(textPrimary) X(textBody) X(textSecondary) \
  X(textMuted) X(textHint) X(textDisabled) X(textNeutralAction) X(pageBackground) X(surface) \
  X(surfaceMuted) X(surfaceSunken) X(navigationBackground) X(border) X(borderStrong) X(divider) \
  X(handle) X(outline) X(outlineOnNavigation) X(scrim) X(scrimLight) X(mediaBackground) \
  X(mediaBarrier) X(mediaButton) X(mediaScrim) X(mediaScrimStrong) X(mediaVideoBox) X(editorPanel) \
  X(editorTool) X(editorAccent) X(onMedia) X(shadow) X(transparent) X(checkerLight) \
  X(checkerDark) X(callHangUp) X(callAnswer) X(callBar) X(callCard) X(callPicker) X(callModeStandby) \
  X(callModeListening) X(callModeJoined) X(callModeTakeover)
// clang-format on

struct AppPalette {
#define NOLU_THEME_COLOUR_FIELD(name) QColor name;
  NOLU_THEME_COLOURS(NOLU_THEME_COLOUR_FIELD)
#undef NOLU_THEME_COLOUR_FIELD
};

enum class ThemeBrightness { Light, Dark };

struct AppTheme {
  ThemeBrightness brightness = ThemeBrightness::Light;
  AppPalette colours;
  bool isDark() const { return brightness == ThemeBrightness::Dark; }
};

// Both themes come from this one builder: the palette's colours, with those
// that follow from others worked out here (the navigation's outline as one
// opaque colour; the accent, error and light surfaces of the media views are
// the same in both).
AppTheme buildAppTheme(ThemeBrightness brightness, AppPalette palette);
const AppTheme& lightAppTheme();
const AppTheme& darkAppTheme();

// `top` drawn over the opaque `base`, as one opaque colour.
QColor colourOver(const QColor& top, const QColor& base);

// The theme whose texts read over `background` (a colour the user chose for
// the chat): `shown` when its text reads there (4.5 : 1), else the theme
// of the other brightness when it reads better.
const AppTheme& themeForTextOver(const QColor& background, const AppTheme& shown);

// The theme the application shows, one for the process: the QML singleton
// Theme of every engine and the painters that draw with theme colours
// (pictures drawn once, rich-text layouts) read it and follow `changed`.
class AppThemeState : public QObject {
  Q_OBJECT
 public:
  static AppThemeState& instance();
  // Safe to read from any thread; set on the application's thread.
  const AppTheme& current() const { return *current_.load(std::memory_order_acquire); }
  void setBrightness(ThemeBrightness brightness);

 Q_SIGNALS:
  // Before and after the switch (a window can take a picture of itself in
  // the old colours to fade from).
  void aboutToChange();
  void changed();

 private:
  AppThemeState();
  std::atomic<const AppTheme*> current_;
};

inline const AppTheme& currentAppTheme() { return AppThemeState::instance().current(); }

}  // namespace nolu
