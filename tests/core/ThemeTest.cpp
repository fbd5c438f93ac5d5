#include "core/prefs/ThemePreferenceService.h"
#include "core/theme/AppTheme.h"
#include "core/theme/Theme.h"
#include "support/QtPrinters.h"
#include "support/paths/BuildPaths.h"
#include "support/platform/FakePreferenceStore.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace nolu;

namespace {

QColor colour(const Theme& theme, const char* name) { return theme.property(name).value<QColor>(); }

TEST(ThemeTest, TheColoursAndSizesThatCarryMeaningAreTheProducts) {
  const Theme theme;
  EXPECT_EQ(colour(theme, "accent").rgba(), 0xFFE63946u);
  EXPECT_EQ(colour(theme, "error").rgba(), 0xFFD64949u);  // shared by the error toast
  EXPECT_EQ(colour(theme, "success").rgba(), 0xFF1F9D63u);
  EXPECT_EQ(colour(theme, "notice").rgba(), 0xFF1A73E8u);  // the in-app banner
  EXPECT_EQ(colour(theme, "scrim").rgba(), 0x8A000000u);   // 54 % black behind dialogs
  const std::pair<const char*, int> sizes[] = {
      {"fontTitleLarge", 17}, {"fontTitleMedium", 15}, {"fontTitleSmall", 14}, {"fontBodyLarge", 14},
      {"fontBodyMedium", 13}, {"fontBodySmall", 12},   {"fontLabelSmall", 11}, {"appBarHeight", 44},
      {"railWidth", 64},      {"iconSize", 24},        {"formMaxWidth", 420},
  };
  for (const auto& [name, value] : sizes) EXPECT_EQ(theme.property(name).toInt(), value) << name;
}

// Body and secondary text stays readable (WCAG AA, 4.5:1) on every surface it
// is drawn on, in both themes.
TEST(ThemeTest, TextColoursReadOnTheirSurfacesInBothThemes) {
  struct Pair {
    const char* text;
    const char* surface;
  };
  const Pair pairs[] = {
      {"textPrimary", "surface"},
      {"textPrimary", "pageBackground"},
      {"textBody", "surface"},
      {"textSecondary", "surface"},
      {"textSecondary", "pageBackground"},
      {"textMuted", "surface"},
      {"textMuted", "pageBackground"},
      {"textMuted", "navigationBackground"},
      {"errorText", "errorSurface"},
      {"errorTextStrong", "errorSurface"},
      {"warningText", "warningSurface"},
      {"infoText", "infoSurface"},
      {"textPrimary", "surfaceMuted"},
      {"textPrimary", "accentSurface"},
      {"textBody", "surfaceMuted"},
      {"onAccentFill", "accentFill"},
      {"onAccentFill", "accentPressed"},
      {"onAccent", "dangerFill"},
      {"errorText", "surface"},
      {"errorText", "pageBackground"},
  };
  // The tones a card is drawn in: its text and icons take the tone's ink.
  const char* const cardTones[] = {"cardRunning",   "cardWarning",  "cardSuccess", "cardBlue",
                                   "cardSecondary", "cardTertiary", "error",       "accent"};
  for (const ThemeBrightness brightness : {ThemeBrightness::Light, ThemeBrightness::Dark}) {
    AppThemeState::instance().setBrightness(brightness);
    const Theme theme;
    for (const Pair& p : pairs) {
      EXPECT_GE(Theme::contrastRatio(colour(theme, p.text), colour(theme, p.surface)), 4.5)
          << p.text << " on " << p.surface << (brightness == ThemeBrightness::Dark ? " (dark)" : " (light)");
    }
    // The accent as a link or a selected item's colour on the page.
    EXPECT_GE(Theme::contrastRatio(colour(theme, "accent"), colour(theme, "surface")), 3.0);
    // A tone's ink reads on the tone's chip (16 %) on a card (7 %) of any
    // tone, over either page a card is laid on; it keeps the tone's hue, is
    // the tone itself where that reads on its own tint already, and is a
    // fill that labels read on.
    for (const char* name : cardTones) {
      const QColor tone = colour(theme, name);
      for (const char* page : {"pageBackground", "surface"}) {
        const QColor base = colour(theme, page);
        const QColor ink = Theme::toneInk(tone, base);
        const std::string where = std::string(name) + " on " + page + (theme.dark() ? " (dark)" : " (light)");
        for (const char* cardName : cardTones) {
          QColor chip = tone;
          chip.setAlphaF(0.16);
          QColor card = colour(theme, cardName);
          card.setAlphaF(0.07);
          EXPECT_GE(Theme::contrastRatio(ink, Theme::over(chip, Theme::over(card, base))), 4.5)
              << where << ", on a card in " << cardName;
        }
        EXPECT_NEAR(ink.hslHueF(), tone.hslHueF(), 0.01) << where;
        QColor ownTint = tone;
        ownTint.setAlphaF(0.28);
        if (Theme::contrastRatio(tone, Theme::over(ownTint, base)) >= 4.5) {
          EXPECT_EQ(ink.rgb(), tone.rgb()) << where;
        }
        EXPECT_GE(Theme::contrastRatio(colour(theme, "onAccentFill"), ink), 4.5) << where;
      }
    }
  }
  AppThemeState::instance().setBrightness(ThemeBrightness::Light);
  EXPECT_NEAR(Theme::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(Theme::contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
}

// Both themes come from one builder; the dark one has its own accent and the
// same error colour. A Theme (QML's singleton) shows the process's theme and
// follows a switch, telling QML once per switch.
TEST(ThemeTest, TheShownThemeSwitchesBetweenTheTwoAndTheSingletonFollows) {
  EXPECT_EQ(darkAppTheme().colours.accent.rgba(), 0xFFFF5D6Au);
  EXPECT_EQ(darkAppTheme().colours.error.rgba(), 0xFFD64949u);
  EXPECT_EQ(lightAppTheme().colours.error.rgba(), 0xFFD64949u);
  EXPECT_FALSE(lightAppTheme().isDark());
  EXPECT_TRUE(darkAppTheme().isDark());
  // Every colour is given in both palettes (one left out would draw nothing).
  for (const AppTheme* t : {&lightAppTheme(), &darkAppTheme()}) {
#define NOLU_THEME_COLOUR_SET(name) EXPECT_TRUE(t->colours.name.isValid()) << #name << (t->isDark() ? " (dark)" : "");
    NOLU_THEME_COLOURS(NOLU_THEME_COLOUR_SET)
#undef NOLU_THEME_COLOUR_SET
  }
  // Derived by the builder, in each theme.
  for (const AppTheme* t : {&lightAppTheme(), &darkAppTheme()})
    EXPECT_EQ(t->colours.outlineOnNavigation, Theme::over(t->colours.outline, t->colours.navigationBackground));

  Theme theme;
  QSignalSpy colours(&theme, &Theme::coloursChanged);
  QSignalSpy dark(&theme, &Theme::darkChanged);
  QSignalSpy before(&AppThemeState::instance(), &AppThemeState::aboutToChange);
  EXPECT_FALSE(theme.dark());
  AppThemeState::instance().setBrightness(ThemeBrightness::Dark);
  EXPECT_TRUE(theme.dark());
  EXPECT_EQ(colour(theme, "accent").rgba(), 0xFFFF5D6Au);
  EXPECT_EQ(colour(theme, "pageBackground"), darkAppTheme().colours.pageBackground);
  EXPECT_EQ(colour(theme, "favorite"), darkAppTheme().colours.accent);
  EXPECT_EQ(Theme().property("surface").value<QColor>(), darkAppTheme().colours.surface);  // made after the switch
  AppThemeState::instance().setBrightness(ThemeBrightness::Dark);                          // no change, no signal
  EXPECT_EQ(colours.count(), 1);
  EXPECT_EQ(dark.count(), 1);
  EXPECT_EQ(before.count(), 1);
  AppThemeState::instance().setBrightness(ThemeBrightness::Light);
  EXPECT_FALSE(theme.dark());
  EXPECT_EQ(colour(theme, "accent").rgba(), 0xFFE63946u);
  EXPECT_EQ(colours.count(), 2);
}

// The shown theme follows the stored preference while its service lives,
// and is light again once it is gone.
TEST(ThemeTest, TheShownThemeFollowsThePreferenceServiceWhileItLives) {
  test::FakePreferenceStore store;
  store.setString(QString::fromLatin1(ThemePreferenceService::kKey), QStringLiteral("dark"));
  {
    ThemePreferenceService service(&store);
    followThemePreference(service);
    EXPECT_TRUE(currentAppTheme().isDark());
    service.setDarkMode(false);
    EXPECT_FALSE(currentAppTheme().isDark());
    service.setDarkMode(true);
    EXPECT_TRUE(currentAppTheme().isDark());
  }
  EXPECT_FALSE(currentAppTheme().isDark());
}

// The navigation's outline is the 20 % outline laid over the navigation
// background: the colour the translucent line used to blend to.
TEST(ThemeTest, TheNavigationOutlineIsTheOutlineOverTheNavigationBackground) {
  const Theme theme;
  EXPECT_EQ(colour(theme, "outlineOnNavigation"), QColor(0xCE, 0xCF, 0xD1));
  EXPECT_EQ(Theme::over(QColor(0, 0, 0, 0), Qt::white), QColor(Qt::white));
  EXPECT_EQ(Theme::over(Qt::black, Qt::white), QColor(Qt::black));
}

QString runLint(const QString& root, int* exitCode) {
  QProcess lint;
  lint.start(nolu::test::sourceDir() + QStringLiteral("/scripts/lint-qml"), {root});
  EXPECT_TRUE(lint.waitForFinished(60'000));
  *exitCode = lint.exitCode();
  return QString::fromUtf8(lint.readAllStandardOutput());
}

// The QML rules that `make lint` checks: colours come from the theme, and
// every Text and Label states its format so outside text never renders as
// rich text.
TEST(ThemeTest, TheQmlLintFindsColourLiteralsAndTextWithoutAFormat) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("app/chat/qml"));
  QFile file(dir.filePath("app/chat/qml/Bad.qml"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "import QtQuick\n"
      "Rectangle {\n"                                         // 2
      "    color: \"#E63946\"\n"                              // 3
      "    border.color: \"#80FFFFFF\"\n"                     // 4
      "    Text { text: \"a\"; color: 'white' }\n"            // 5
      "    Label {\n"                                         // 6
      "        text: server.message\n"                        // 7
      "        color: Qt.rgba(0, 0, 0, 1)\n"                  // 8
      "        onLinkActivated: { console.log(\"#fff\") }\n"  // 9
      "    }\n"
      "    Text { textFormat: Text.PlainText; color: Theme.accent } // \"#123\"\n"  // 11
      "    Text {\n"                                                                // 12
      "        textFormat: Text.PlainText\n"
      "        Rectangle { color: Theme.surface }\n"
      "    }\n"
      "}\n");
  file.close();
  int code = 0;
  const QStringList lines = runLint(dir.path(), &code).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(code, 1);
  QStringList places;
  for (const QString& line : lines) places << line.section(':', 0, 1) + ":" + line.section(':', 2, 2).trimmed();
  places.sort();
  const QString noFormat = "Text/Label without textFormat (use Text.PlainText for outside text)";
  const QString literal = "colour literal (use Theme)";
  const QString at = "app/chat/qml/Bad.qml:";
  EXPECT_EQ(places, QStringList({at + "3:" + literal, at + "4:" + literal, at + "5:" + noFormat, at + "5:" + literal,
                                 at + "6:" + noFormat, at + "8:" + literal, at + "9:" + literal}));
}

TEST(ThemeTest, TheApplicationsQmlKeepsTheRules) {
  int code = 0;
  const QString out = runLint(nolu::test::sourceDir(), &code);
  EXPECT_EQ(code, 0) << out.toStdString();
}

}  // namespace
