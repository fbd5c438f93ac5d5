/*
 * Checks how a locale is chosen from text and kept under the "app_locale" preference: the list of
 * supported locales, the two-pass match of free text, the save and load round trip, and the input
 * that yields no locale. The store tests hand a fake store by pointer to the save and load
 * functions and compare tags. The warning test resets the once-per-process warning state first,
 * because an earlier test in the same process could have used it up.
 */
#include "core/i18n/SupportedLocale.h"
#include "core/prefs/PreferenceAccess.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/platform/FakePreferenceStore.h"

#include <gtest/gtest.h>

using namespace nolu;
using nolu::test::FakePreferenceStore;
using nolu::test::LogCapture;

namespace {
QString tagOf(const std::optional<SupportedLocale>& l) { return l ? l->tag() : QStringLiteral("<none>"); }
}  // namespace

TEST(LocaleTest, SupportedLocalesAreTheElevenInTheirOrderWithArabicLanguageOnly) {
  QStringList tags;
  for (const SupportedLocale& l : supportedLocales()) tags.append(l.tag());
  EXPECT_EQ(tags, QStringList({"en_US", "zh_CN", "ja_JP", "ko_KR", "de_DE", "fr_FR", "es_ES", "pt_BR", "ru_RU", "ar",
                               "hi_IN"}));
  EXPECT_EQ(fallbackLocale().tag(), "en_US");
  EXPECT_EQ(supportedLocales().at(2).nativeLabel, "日本語");
}

TEST(LocaleTest, StoredOrSystemTextMatchesASupportedLocale) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      // exact language_country or language, any case and separator
      {"zh-CN", "zh_CN"},
      {"ZH_cn", "zh_CN"},
      {"zh", "zh_CN"},
      {"hi-in", "hi_IN"},
      {"HI", "hi_IN"},
      {"ar", "ar"},
      {"en_US", "en_US"},
      {"de-DE", "de_DE"},
      // second pass: the language code starts the text
      {"zh_TW", "zh_CN"},
      {"zh-Hant", "zh_CN"},
      {"pt_PT", "pt_BR"},
      {"ar_EG", "ar"},
      {"en_GB", "en_US"},
      {"fr-CA", "fr_FR"},
      // nothing usable
      {"", "<none>"},
      {"nl", "<none>"},
      {"x", "<none>"},
      {"_zh", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tagOf(parseSupportedLocale(QString::fromUtf8(c.text))), QString::fromUtf8(c.expected));
  }
}

TEST(LocaleTest, SavedLocaleRoundTripsThroughTheStoreForEveryLocale) {
  FakePreferenceStore store;
  for (const SupportedLocale& l : supportedLocales()) {
    ASSERT_TRUE(saveLocale(&store, l));
    EXPECT_EQ(store.getString("app_locale"), l.tag());
    EXPECT_EQ(tagOf(loadSavedLocale(&store)), l.tag());
  }
}

TEST(LocaleTest, NothingSavedOrUnusableGivesNoLocale) {
  FakePreferenceStore store;
  EXPECT_EQ(loadSavedLocale(&store), std::nullopt);
  store.setInt("app_locale", 3);  // another type than the client writes
  EXPECT_EQ(loadSavedLocale(&store), std::nullopt);
  // Readable text of the right type that matches no locale: loading gives nothing here, not
  // fallbackLocale(), so the caller can tell that no choice was saved.
  store.setString("app_locale", "nl_NL");
  EXPECT_EQ(loadSavedLocale(&store), std::nullopt);
}

TEST(LocaleTest, UnavailableStoreGivesNoLocaleAndWarnsOncePerProcess) {
  PreferenceAccess::resetWarningsForTesting();
  LogCapture log;
  FakePreferenceStore broken;
  // Written before the store goes down, so the empty result below comes from the failure and not
  // from a missing value.
  broken.setString("app_locale", "de_DE");
  broken.setUnavailable("disk gone");
  EXPECT_EQ(loadSavedLocale(&broken), std::nullopt);
  EXPECT_EQ(loadSavedLocale(nullptr), std::nullopt);
  EXPECT_FALSE(saveLocale(&broken, fallbackLocale()));
  // Three failing calls leave one line: the first load logs the store's error, and the null store
  // and the failed save add nothing.
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(log.lines()[0].contains("disk gone")) << "the warning carries the store's error";
}
