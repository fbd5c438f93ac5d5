#include "core/theme/AppTheme.h"

#include "core/theme/Theme.h"

#include <QCoreApplication>
#include <cmath>

namespace nolu {

namespace {

QColor rgb(QRgb value) { return QColor::fromRgb(value); }
QColor argb(QRgb value) { return QColor::fromRgba(value); }

// The colours both palettes share: the media views are black in either
// theme, the error colour is the same, and so is the in-app banner's blue.
AppPalette sharedPalette() {
  AppPalette p;
  p.error = rgb(0xD64949);
  // The fill of a button that deletes for good, under white text: the dark
  // theme's error text colour is too light for that (2.3 : 1).
  p.dangerFill = rgb(0xB3261E);
  // Likewise a confirming button's green (the success colours are for text
  // and marks: 2.4 : 1 under white in the dark theme).
  p.successFill = rgb(0x2E7D32);
  p.notice = rgb(0x1A73E8);
  p.badge = rgb(0xF2353B);
  p.mediaBackground = rgb(0x000000);
  p.mediaBarrier = argb(0xEB000000);      // 92 %
  p.mediaButton = argb(0x66000000);       // 40 %
  p.mediaScrim = argb(0x73000000);        // 45 %
  p.mediaScrimStrong = argb(0x8C000000);  // 55 %
  p.mediaVideoBox = rgb(0x20242C);
  p.editorPanel = rgb(0x141414);
  p.editorTool = rgb(0x222222);
  p.editorAccent = rgb(0x2D79F3);
  p.onMedia = rgb(0xFFFFFF);
  p.onAccent = rgb(0xFFFFFF);
  p.onAccentFill = rgb(0xFFFFFF);
  p.shadow = rgb(0x000000);
  p.transparent = argb(0x00000000);
  return p;
}

AppPalette lightPalette() {
  AppPalette p = sharedPalette();
  p.accent = rgb(0xE63946);
  // A little darker under text: white reads at 4.6 : 1 on it (4.2 on the
  // accent), and the pressed shade stays darker still.
  p.accentFill = rgb(0xDA3642);
  p.accentPressed = rgb(0xC92F3B);
  p.accentDisabled = rgb(0xF3B7BC);
  p.accentSurface = rgb(0xFFF5F5);
  p.errorText = rgb(0xB3261E);
  p.errorTextStrong = rgb(0x8C1D18);
  p.errorSurface = rgb(0xFDECEC);
  p.errorBorder = rgb(0xF5C2C2);
  p.success = rgb(0x1F9D63);
  p.statusGranted = rgb(0x1E8E3E);
  p.statusCaution = rgb(0xB26A00);
  p.warning = rgb(0xF0A020);
  p.warningText = rgb(0x7A4B00);
  p.warningSurface = rgb(0xFFF4E5);
  p.warningBorder = rgb(0xF6D7A7);
  p.info = rgb(0x4C6EF5);
  p.infoText = rgb(0x364FC7);
  p.infoSurface = rgb(0xEEF2FF);
  p.unread = rgb(0x1473E6);
  p.mention = rgb(0xD4A11E);
  p.voiceDelegate = rgb(0x448AFF);
  // The call screens are dark in both themes: their own colours.
  p.callHangUp = rgb(0xF44336);
  p.callAnswer = rgb(0x4CAF50);
  p.callBar = rgb(0x1A73E8);
  p.callCard = rgb(0x1E1E1E);
  p.callPicker = rgb(0x1E1E2E);
  p.callModeStandby = rgb(0x607D8B);
  p.callModeListening = rgb(0x64FFDA);
  p.callModeJoined = rgb(0x69F0AE);
  p.callModeTakeover = rgb(0xFFAB40);
  p.activity = rgb(0x4CAF50);
  // An agent at work (conversation pin and dot, the chat's activity dots):
  // the same green in both themes.
  p.agentBusy = rgb(0x4CAF50);
  p.folderGlyph = rgb(0xF5A623);
  p.favoriteMark = rgb(0xFFC107);
  p.linkWarning = rgb(0xFF8F00);
  p.cardSecondary = rgb(0x3F51B5);
  p.cardTertiary = rgb(0x7E57C2);
  p.cardSuccess = rgb(0x388E3C);
  p.cardWarning = rgb(0xF57C00);
  p.cardRunning = rgb(0xEF6C00);
  p.cardBlue = rgb(0x1976D2);
  p.textPrimary = rgb(0x1F2329);
  p.textBody = rgb(0x3A414B);
  p.textSecondary = rgb(0x5A6270);
  p.textMuted = rgb(0x666D78);
  p.textHint = rgb(0x8A9099);
  p.textDisabled = rgb(0xC9CDD2);
  p.textNeutralAction = rgb(0x5F6368);
  p.pageBackground = rgb(0xF5F6F8);
  p.surface = rgb(0xFFFFFF);
  p.surfaceMuted = rgb(0xF5F6F8);
  p.surfaceSunken = rgb(0xEEF0F3);
  p.navigationBackground = rgb(0xFAFAFB);
  p.border = rgb(0xECEDEF);
  p.borderStrong = rgb(0xE3E5E8);
  p.divider = rgb(0xF0F1F3);
  p.handle = rgb(0xD5D8DC);
  p.outline = argb(0x331F2329);  // the 20 % outline of the rail and the bar
  p.scrim = argb(0x8A000000);    // 54 % black behind dialogs
  p.scrimLight = argb(0x66000000);
  p.checkerLight = rgb(0xF2F2F2);
  p.checkerDark = rgb(0xDCDCDC);
  return p;
}

// Light text on dark grey surfaces; the tones of states and cards lifted so
// they read on them.
AppPalette darkPalette() {
  AppPalette p = sharedPalette();
  p.accent = rgb(0xFF5D6A);
  p.accentFill = p.accent;
  p.accentPressed = rgb(0xE04C59);
  p.accentDisabled = rgb(0x6E3439);
  p.accentSurface = rgb(0x3A2327);
  p.onAccentFill = rgb(0x121417);  // 6.2 : 1 on the accent, 4.7 : 1 pressed
  p.errorText = rgb(0xFF8A80);
  p.errorTextStrong = rgb(0xFFB4AB);
  p.errorSurface = rgb(0x3A1E1E);
  p.errorBorder = rgb(0x6E2F2F);
  p.success = rgb(0x3DBE83);
  p.statusGranted = rgb(0x5CC97A);
  p.statusCaution = rgb(0xE5A93A);
  p.warning = rgb(0xF0A020);
  p.warningText = rgb(0xF2C27A);
  p.warningSurface = rgb(0x362A14);
  p.warningBorder = rgb(0x6A5226);
  p.info = rgb(0x7D95FF);
  p.infoText = rgb(0xA9B8FF);
  p.infoSurface = rgb(0x1E2442);
  p.unread = rgb(0x4A9BFF);
  p.mention = rgb(0xE3B341);
  p.voiceDelegate = rgb(0x6EA4FF);
  // The call screens are dark in both themes: their own colours.
  p.callHangUp = rgb(0xF44336);
  p.callAnswer = rgb(0x4CAF50);
  p.callBar = rgb(0x1A73E8);
  p.callCard = rgb(0x1E1E1E);
  p.callPicker = rgb(0x1E1E2E);
  p.callModeStandby = rgb(0x607D8B);
  p.callModeListening = rgb(0x64FFDA);
  p.callModeJoined = rgb(0x69F0AE);
  p.callModeTakeover = rgb(0xFFAB40);
  p.activity = rgb(0x66BB6A);
  p.agentBusy = rgb(0x4CAF50);
  p.folderGlyph = rgb(0xF5A623);
  p.favoriteMark = rgb(0xFFC107);
  p.linkWarning = rgb(0xFFA726);
  p.cardSecondary = rgb(0x8C9EFF);
  p.cardTertiary = rgb(0xB39DDB);
  p.cardSuccess = rgb(0x66BB6A);
  p.cardWarning = rgb(0xFFA040);
  p.cardRunning = rgb(0xFF8F40);
  p.cardBlue = rgb(0x64B5F6);
  p.textPrimary = rgb(0xE6E8EB);
  p.textBody = rgb(0xC9CDD3);
  p.textSecondary = rgb(0xA3AAB4);
  p.textMuted = rgb(0x969DA7);
  p.textHint = rgb(0x7D848E);
  p.textDisabled = rgb(0x50565E);
  p.textNeutralAction = rgb(0xA9AEB5);
  p.pageBackground = rgb(0x121417);
  p.surface = rgb(0x1B1D21);
  p.surfaceMuted = rgb(0x24272C);
  p.surfaceSunken = rgb(0x15171A);
  p.navigationBackground = rgb(0x17191C);
  p.border = rgb(0x2C3036);
  p.borderStrong = rgb(0x383D44);
  p.divider = rgb(0x272A2F);
  p.handle = rgb(0x4A5058);
  p.outline = argb(0x33E6E8EB);
  p.scrim = argb(0xB3000000);
  p.scrimLight = argb(0x80000000);
  p.checkerLight = rgb(0x3A3D42);
  p.checkerDark = rgb(0x2C2F33);
  return p;
}

}  // namespace

QColor colourOver(const QColor& top, const QColor& base) {
  const double a = top.alphaF();
  const auto mix = [a](int t, int b) { return int(std::lround(a * t + (1 - a) * b)); };
  return QColor(mix(top.red(), base.red()), mix(top.green(), base.green()), mix(top.blue(), base.blue()));
}

AppTheme buildAppTheme(ThemeBrightness brightness, AppPalette palette) {
  // A translucent line of the window's height is blended line by line by the
  // software renderer, across a pool of threads: drawn opaque instead.
  palette.outlineOnNavigation = colourOver(palette.outline, palette.navigationBackground);
  return AppTheme{brightness, palette};
}

const AppTheme& lightAppTheme() {
  static const AppTheme theme = buildAppTheme(ThemeBrightness::Light, lightPalette());
  return theme;
}

const AppTheme& darkAppTheme() {
  static const AppTheme theme = buildAppTheme(ThemeBrightness::Dark, darkPalette());
  return theme;
}

AppThemeState::AppThemeState() : current_(&lightAppTheme()) {}

AppThemeState& AppThemeState::instance() {
  // Lives as long as the process, on the application's thread whichever
  // thread asked first.
  static AppThemeState* state = [] {
    auto* s = new AppThemeState;
    if (QCoreApplication* app = QCoreApplication::instance()) s->moveToThread(app->thread());
    return s;
  }();
  return *state;
}

void AppThemeState::setBrightness(ThemeBrightness brightness) {
  const AppTheme* next = brightness == ThemeBrightness::Dark ? &darkAppTheme() : &lightAppTheme();
  if (current_.load(std::memory_order_acquire) == next) return;
  Q_EMIT aboutToChange();
  current_.store(next, std::memory_order_release);
  Q_EMIT changed();
}

const AppTheme& themeForTextOver(const QColor& background, const AppTheme& shown) {
  const QColor ground = background.alpha() == 255 ? background : colourOver(background, shown.colours.pageBackground);
  const double own = Theme::contrastRatio(shown.colours.textPrimary, ground);
  if (own >= 4.5) return shown;
  const AppTheme& other = shown.isDark() ? lightAppTheme() : darkAppTheme();
  return Theme::contrastRatio(other.colours.textPrimary, ground) > own ? other : shown;
}

}  // namespace nolu
