/*
 * Checks the small services that keep a user's display preferences in a key-value store: theme,
 * font size, chat background, collapsed thinking and recently used skills. Each reads its key when
 * it is built, falls back to a default when the stored value does not fit, and then works from
 * memory, writing changes back. The tests preset the fake store, build a service on it, and
 * compare its state, its signals and the store's contents or write count. The last ones take the
 * store away and expect the services to keep working, with one logged warning each.
 */
#include "core/prefs/ChatBackgroundService.h"
#include "core/prefs/ChatFontSizeService.h"
#include "core/prefs/ChatSkillUsageService.h"
#include "core/prefs/ChatThinkingCollapseService.h"
#include "core/prefs/PreferenceAccess.h"
#include "core/prefs/ThemePreferenceService.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/platform/FakePreferenceStore.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

using namespace nolu;
using nolu::test::FakePreferenceStore;
using nolu::test::LogCapture;

namespace {

// Gives each test an empty store. The record of warnings already given outlives a single test, so
// it is reset here; otherwise the tests that count log lines would depend on which ran before
// them.
struct PrefsServicesTest : ::testing::Test {
  void SetUp() override { PreferenceAccess::resetWarningsForTesting(); }
  FakePreferenceStore store;
};

QString backgroundKey(const char* user) { return ChatBackgroundService::storageKey(QString::fromLatin1(user)); }

}  // namespace

TEST_F(PrefsServicesTest, ThemeLoadsDarkOnlyForTheExactStoredWord) {
  const struct {
    std::optional<const char*> stored;
    bool dark;
  } cases[] = {{std::nullopt, false}, {"dark", true}, {"Dark", false}, {"DARK", false},
               {"light", false},      {"", false},    {"dark ", false}};
  // Each row gets its own store, and a missing key is kept apart from an empty string. The match
  // is exact: "Dark" and "dark " with its trailing space both give the light theme.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<missing>"));
    FakePreferenceStore s;
    if (c.stored) s.setString("app_theme_mode", QString::fromLatin1(*c.stored));
    ThemePreferenceService theme(&s);
    EXPECT_EQ(theme.isDark(), c.dark);
  }
}

TEST_F(PrefsServicesTest, ThemeSwitchNotifiesFirstAndStoresOnlyChanges) {
  ThemePreferenceService theme(&store);
  QSignalSpy changed(&theme, &ThemePreferenceService::themeModeChanged);
  // Setting the value already in force must be a complete no-op, with neither a signal nor a
  // write.
  theme.setDarkMode(false);  // already light
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(store.writes, 0);

  theme.setDarkMode(true);
  EXPECT_EQ(theme.themeMode(), ThemePreferenceService::ThemeMode::Dark);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(store.getString("app_theme_mode"), "dark");
  theme.setDarkMode(false);
  EXPECT_EQ(store.getString("app_theme_mode"), "light");
  // A second service built on the same store shows that the word written is also the one read
  // back.
  EXPECT_FALSE(ThemePreferenceService(&store).isDark());
}

TEST_F(PrefsServicesTest, FontSizeLevelAndScaleFollowTheStoredWord) {
  const struct {
    std::optional<const char*> stored;
    ChatFontSizeLevel level;
    double scale;
  } cases[] = {
      {std::nullopt, ChatFontSizeLevel::medium, 1.0}, {"medium", ChatFontSizeLevel::medium, 1.0},
      {"", ChatFontSizeLevel::medium, 1.0},           {"huge", ChatFontSizeLevel::medium, 1.0},
      {"Small", ChatFontSizeLevel::medium, 1.0},      {"small", ChatFontSizeLevel::small, 0.9},
      {"large", ChatFontSizeLevel::large, 1.12},
  };
  // Only "small" and "large" move away from the default; an unknown word, or "Small" with a
  // capital, gives medium and a scale of 1.0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<missing>"));
    FakePreferenceStore s;
    if (c.stored) s.setString("chat_font_size_level", QString::fromLatin1(*c.stored));
    ChatFontSizeService fonts(&s);
    EXPECT_EQ(fonts.level(), c.level);
    EXPECT_DOUBLE_EQ(fonts.textScale(), c.scale);
  }
}

// applyLevel() changes the scale and signals but leaves the store alone, while setLevel() also
// persists. The signal count of 2 is one from each, and setting the same level again adds no
// write.
TEST_F(PrefsServicesTest, FontSizeSetLevelStoresWhileApplyLevelDoesNot) {
  ChatFontSizeService fonts(&store);
  QSignalSpy scale(&fonts, &ChatFontSizeService::textScaleChanged);
  fonts.applyLevel(ChatFontSizeLevel::large);
  EXPECT_DOUBLE_EQ(fonts.textScale(), 1.12);
  EXPECT_FALSE(store.contains("chat_font_size_level"));

  fonts.setLevel(ChatFontSizeLevel::small);
  EXPECT_DOUBLE_EQ(fonts.textScale(), 0.9);
  EXPECT_EQ(store.getString("chat_font_size_level"), "small");
  EXPECT_EQ(scale.count(), 2);
  const int writes = store.writes;
  fonts.setLevel(ChatFontSizeLevel::small);
  EXPECT_EQ(store.writes, writes);
}

TEST_F(PrefsServicesTest, BackgroundLoadFallsBackToTheDefaultForAnythingUnreadable) {
  // Colours are stored as decimal ARGB numbers: 4294901760 is 0xFFFF0000, opaque red. A colour
  // that is not an integer discards the whole entry, including its image, while a bad image_url
  // only drops the image and keeps the colour. Negative numbers keep their low 32 bits, so
  // -16777216 becomes 0xFF000000.
  const struct {
    const char* name;
    std::optional<QString> stored;
    QRgb color;
    const char* imageUrl;
  } cases[] = {
      {"missing", std::nullopt, 0xFFF2F2F2, ""},
      {"empty", QString(), 0xFFF2F2F2, ""},
      {"not json", "{color", 0xFFF2F2F2, ""},
      {"array", R"([4278190080])", 0xFFF2F2F2, ""},
      {"colour as string", R"({"color":"4278190080","image_url":"u"})", 0xFFF2F2F2, ""},
      {"colour as float", R"({"color":4278190080.5})", 0xFFF2F2F2, ""},
      {"black", R"({"color":4278190080,"image_url":""})", 0xFF000000, ""},
      {"red, url a number", R"({"color":4294901760,"image_url":12})", 0xFFFF0000, ""},
      {"with image", R"({"color":4294967295,"image_url":"https://cdn/bg.png"})", 0xFFFFFFFF, "https://cdn/bg.png"},
      {"translucent", R"({"color":2147549439})", 0x800100FF, ""},
      {"negative keeps low 32 bits", R"({"color":-16777216})", 0xFF000000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePreferenceStore s;
    if (c.stored) s.setString(backgroundKey("u1"), *c.stored);
    ChatBackgroundService bg(&s, [] { return QStringLiteral("u1"); });
    EXPECT_EQ(bg.style().color, c.color);
    EXPECT_EQ(bg.style().imageUrl, QString::fromLatin1(c.imageUrl));
  }
}

TEST_F(PrefsServicesTest, BackgroundSettersWriteTheJsonUnderTheCurrentUser) {
  QString user;
  // The service asks this function for the user instead of keeping a fixed name, so changing the
  // variable is enough to redirect later writes. An empty name maps to "__anonymous__".
  ChatBackgroundService bg(&store, [&] { return user; });
  EXPECT_EQ(bg.userKey(), "__anonymous__");

  user = "u7";
  // 0xFF112233 is 4279312947 in decimal, the number expected in the JSON. No refresh is called
  // first, so the setter itself has to look up the current user.
  bg.setColor(QColor::fromRgba(0xFF112233));
  EXPECT_EQ(bg.userKey(), "u7");
  EXPECT_EQ(store.getString(backgroundKey("u7")), R"({"color":4279312947,"image_url":""})");
  bg.setImageUrl(QString());  // ignored
  bg.setImageUrl("https://cdn/x.png");
  EXPECT_EQ(store.getString(backgroundKey("u7")), R"({"color":4279312947,"image_url":"https://cdn/x.png"})");
  bg.setColor(QColor::fromRgba(0xFF000000));  // a new colour drops the image
  EXPECT_EQ(bg.style(), (ChatBackgroundStyle{0xFF000000, QString()}));
  EXPECT_FALSE(store.contains(backgroundKey("__anonymous__")));
}

TEST_F(PrefsServicesTest, AccountSwitchShowsTheDefaultAtOnceThenTheNewUsersBackground) {
  store.setString(backgroundKey("a"), R"({"color":4278190080,"image_url":"a.png"})");
  store.setString(backgroundKey("b"), R"({"color":4294901760,"image_url":"b.png"})");
  QString user = "a";
  ChatBackgroundService bg(&store, [&] { return user; });
  EXPECT_EQ(bg.imageUrl(), "a.png");

  QList<ChatBackgroundStyle> seen;
  // Records the style as it stands at each signal, so a passing state is caught as well as the
  // final one.
  QObject::connect(&bg, &ChatBackgroundService::styleChanged, [&] { seen.append(bg.style()); });
  user = "b";
  // Two signals are expected: the default first, then b's own background. The first user's picture
  // is therefore gone before the second user's is read.
  bg.refreshForCurrentUser();
  EXPECT_EQ(seen, (QList<ChatBackgroundStyle>{ChatBackgroundStyle{}, {0xFFFF0000, "b.png"}}));
  bg.refreshForCurrentUser();  // same user: nothing happens
  EXPECT_EQ(seen.size(), 2);
  EXPECT_EQ(store.getString(backgroundKey("a")), R"({"color":4278190080,"image_url":"a.png"})");

  // Nothing is stored for the anonymous user, so signing out ends at the default instead of
  // keeping b's picture.
  user = "";  // signed out
  bg.refreshForCurrentUser();
  EXPECT_EQ(bg.userKey(), "__anonymous__");
  EXPECT_EQ(bg.style(), ChatBackgroundStyle{});
}

TEST_F(PrefsServicesTest, ThinkingCollapseLoadsTogglesAndStoresABoolean) {
  // The text "true" is not converted: a value of the wrong type counts as missing.
  store.setString("chat_thinking_collapsed", "true");  // not a boolean: default
  EXPECT_FALSE(ChatThinkingCollapseService(&store).collapsed());
  store.setBool("chat_thinking_collapsed", true);
  ChatThinkingCollapseService thinking(&store);
  EXPECT_TRUE(thinking.collapsed());
  QSignalSpy changed(&thinking, &ChatThinkingCollapseService::collapsedChanged);
  thinking.toggle();
  EXPECT_FALSE(thinking.collapsed());
  EXPECT_EQ(store.getBool("chat_thinking_collapsed"), false);
  // Already false after the toggle, so this adds no signal and the count stays at 1.
  thinking.setCollapsed(false);
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(PrefsServicesTest, SkillUsageKeepsFiftyDistinctNamesNewestFirst) {
  store.setStringList("chat_skill_recent_used", {"b", "a"});
  ChatSkillUsageService skills(&store);
  EXPECT_EQ(skills.recentSkills(), QStringList({"b", "a"}));

  // Using a known name moves it to the front, turning [b, a] into [a, b]. Using it again does not
  // duplicate it, and the empty name is ignored.
  skills.recordUsage("a");
  skills.recordUsage("a");
  skills.recordUsage("");
  EXPECT_EQ(skills.recentSkills(), QStringList({"a", "b"}));

  // 48 new names and the two already there make exactly 50, so nothing is dropped yet and "b", the
  // oldest, is last.
  for (int i = 0; i < 48; ++i) skills.recordUsage(QStringLiteral("s%1").arg(i));
  ASSERT_EQ(skills.recentSkills().size(), 50);
  EXPECT_EQ(skills.recentSkills().last(), "b");
  skills.recordUsage("s48");  // the 51st distinct name drops the oldest
  EXPECT_EQ(skills.recentSkills().size(), 50);
  EXPECT_FALSE(skills.recentSkills().contains("b"));
  EXPECT_EQ(store.getStringList("chat_skill_recent_used"), skills.recentSkills());
  EXPECT_EQ(ChatSkillUsageService(&store).recentSkills(), skills.recentSkills());
}

TEST_F(PrefsServicesTest, UnavailableStoreKeepsDefaultsWorksInMemoryAndWarnsOncePerService) {
  // Each value differs from its service's default, so finding defaults below proves that nothing
  // was read from the store once it became unavailable.
  store.setString("app_theme_mode", "dark");
  store.setString("chat_font_size_level", "large");
  store.setBool("chat_thinking_collapsed", true);
  store.setStringList("chat_skill_recent_used", {"x"});
  store.setUnavailable("permission denied");
  const int writesBefore = store.writes;
  LogCapture log;

  // The second round builds new services: they start from defaults again, because the first
  // round's changes lived only in the old objects, and they must not repeat the warnings.
  for (int round = 0; round < 2; ++round) {
    ThemePreferenceService theme(&store);
    ChatFontSizeService fonts(&store);
    ChatBackgroundService bg(&store, [] { return QStringLiteral("u1"); });
    ChatThinkingCollapseService thinking(&store);
    ChatSkillUsageService skills(&store);
    EXPECT_FALSE(theme.isDark());
    EXPECT_EQ(fonts.level(), ChatFontSizeLevel::medium);
    EXPECT_EQ(bg.style(), ChatBackgroundStyle{});
    EXPECT_FALSE(thinking.collapsed());
    EXPECT_TRUE(skills.recentSkills().isEmpty());

    theme.setDarkMode(true);
    fonts.setLevel(ChatFontSizeLevel::large);
    bg.setColor(QColor::fromRgba(0xFF000000));
    thinking.toggle();
    skills.recordUsage("y");
    EXPECT_TRUE(theme.isDark());
    EXPECT_DOUBLE_EQ(fonts.textScale(), 1.12);
    EXPECT_EQ(bg.style().color, 0xFF000000);
    EXPECT_TRUE(thinking.collapsed());
    EXPECT_EQ(skills.recentSkills(), QStringList{"y"});
  }
  EXPECT_EQ(store.writes, writesBefore);
  // One warning per service, naming what it skips and the store's error.
  const QStringList skipped = {
      "skip theme preference persistence: permission denied", "skip chat font size persistence: permission denied",
      "skip chat background persistence: permission denied",  "skip thinking collapse persistence: permission denied",
      "skip skill usage persistence: permission denied",
  };
  // Two rounds of five services still give five lines, in the order the services are built. The
  // check stops the test on a mismatch, since the loop indexes both lists.
  ASSERT_EQ(log.lines().size(), skipped.size()) << log.lines().join('\n').toStdString();
  for (int i = 0; i < skipped.size(); ++i)
    EXPECT_TRUE(log.lines()[i].endsWith(skipped[i])) << log.lines()[i].toStdString();
}

TEST_F(PrefsServicesTest, NoInstalledStoreCountsAsUnavailable) {
  LogCapture log;
  // A null store is accepted: the switch works in memory, and building the service and setting the
  // theme together log a single line.
  ThemePreferenceService theme(nullptr);
  theme.setDarkMode(true);
  EXPECT_TRUE(theme.isDark());
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(log.lines()[0].contains("skip theme preference persistence: "));
}
