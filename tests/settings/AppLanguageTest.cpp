// The app language: names and codes, the switch with its rollback, and the
// follow-up of the server's preferred language (which never overrides a
// choice made on this device and never starts from a missing value).
#include "platform/FakePreferenceStore.h"
#include "settings/SettingsTestSupport.h"
#include "settings/language/AppLanguage.h"
#include "settings/user/UserSettingsService.h"
#include "support/QtPrinters.h"

namespace nolu {
namespace {

TEST(AppLanguageTest, LocalesAreNamedAndWrittenInTheirCanonicalForm) {
  // The stored form joins its parts with an underscore and the wire form with a hyphen. Old or odd
  // tags are made canonical: the language iw becomes he, the region dd becomes DE, and the script
  // Hant is dropped. Locales without a name of their own show as English, so zh_TW does so
  // although zh_CN has its Chinese name.
  const struct {
    const char* tag;
    const char* name;
    const char* stored;
    const char* wire;
  } cases[] = {
      {"en_US", "English", "en_US", "en-US"},
      {"zh_CN", "中文", "zh_CN", "zh-CN"},
      {"ar", "العربية", "ar", "ar"},
      {"ar_EG", "العربية", "ar_EG", "ar-EG"},
      {"fr_CA", "English", "fr_CA", "fr-CA"},
      {"zh_TW", "English", "zh_TW", "zh-TW"},
      {"iw_IL", "English", "he_IL", "he-IL"},
      {"de-dd", "Deutsch", "de_DE", "de-DE"},
      {"zh_Hant_TW", "English", "zh_TW", "zh-TW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const LocaleCode code = LocaleCode::fromTag(QString::fromUtf8(c.tag));
    EXPECT_EQ(languageDisplayName(code), QString::fromUtf8(c.name));
    EXPECT_EQ(localeToStoredCode(code), QString::fromUtf8(c.stored));
    EXPECT_EQ(localeToTag(code), QString::fromUtf8(c.wire));
  }
  // A missing locale is named like the default, English.
  EXPECT_EQ(languageDisplayName(std::nullopt), QStringLiteral("English"));
}

TEST(AppLanguageTest, LanguageCodesNormaliseToTheElevenOrToNone) {
  // Region, script, case and outer blanks are ignored, so " ZH-Hant " gives "zh". Text is not cut
  // down to fit: "english" is no code, and a well-formed code outside the supported set, such as
  // "it", gives none either.
  const struct {
    const char* text;
    const char* code;  // "" for none
  } cases[] = {{"en-US", "en"}, {"pt_br", "pt"}, {" ZH-Hant ", "zh"}, {"hi", "hi"},
               {"it", ""},      {"", ""},        {"english", ""},     {"e", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(normalizeLanguageCode(QString::fromUtf8(c.text)).value_or(QString()), QString::fromUtf8(c.code));
  }
}

// Sets up a switcher with real translation tables, an in-memory preference store and a scripted
// server answer. A test looks at three places that must agree after a switch: the running locale,
// the stored one and the tags sent. The callbacks read signedIn and accept at the time of the
// call, so one test can play through several situations.
class AppLocaleSwitcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    texts.setTables(loadTranslations());
    AppLocaleDeps deps{
        .prefs = [this] { return &prefs; },
        .canSyncPreferredLanguage = [this] { return signedIn; },
        .updatePreferredLanguage = [this](QString tag) -> QCoro::Task<bool> {
          // Recorded before the answer, so a refused tag is listed as well.
          sent << tag;
          co_return accept;
        },
    };
    switcher = std::make_unique<AppLocaleSwitcher>(texts, std::move(deps));
  }
  QString saved() const { return prefs.getString("app_locale").value_or(QString()); }
  QString running() const { return texts.locale() ? texts.locale()->tag() : QString(); }
  // Dereferences the optional unchecked, so pass only tags that the parser supports.
  SupportedLocale locale(const char* tag) const { return *parseSupportedLocale(QString::fromLatin1(tag)); }

  Translations texts;
  test::FakePreferenceStore prefs;
  std::unique_ptr<AppLocaleSwitcher> switcher;
  bool signedIn = true;
  bool accept = true;
  QStringList sent;
};

TEST_F(AppLocaleSwitcherTest, ASwitchRunsAtOnceIsStoredAndSentOrRolledBack) {
  EXPECT_TRUE(QCoro::waitFor(switcher->applyAppLocale(locale("ar"))));
  EXPECT_EQ(running(), QStringLiteral("ar"));
  EXPECT_EQ(saved(), QStringLiteral("ar"));
  EXPECT_EQ(sent, QStringList{"ar"});
  // The texts switched as well.
  EXPECT_NE(texts.text("settings_language"), QStringLiteral("Language"));

  // The server now refuses, and both the running and the stored locale must return from ja_JP to
  // ar.
  accept = false;
  EXPECT_FALSE(QCoro::waitFor(switcher->applyAppLocale(locale("ja_JP"))));
  EXPECT_EQ(running(), QStringLiteral("ar"));
  EXPECT_EQ(saved(), QStringLiteral("ar"));

  // Nothing ran before: the rollback goes to English.
  texts.setLocale(std::nullopt);
  // The store still holds "ar" at this point, yet the result is English: the rollback looks at the
  // locale that was running, not at the saved one.
  EXPECT_FALSE(QCoro::waitFor(switcher->applyAppLocale(locale("de_DE"))));
  EXPECT_EQ(running(), QStringLiteral("en_US"));
  EXPECT_EQ(saved(), QStringLiteral("en_US"));

  // Signed out, the choice stays on this device.
  signedIn = false;
  sent.clear();
  // Succeeds although accept is still false, because the server is not asked.
  EXPECT_TRUE(QCoro::waitFor(switcher->applyAppLocale(locale("ko_KR"))));
  EXPECT_EQ(saved(), QStringLiteral("ko_KR"));
  EXPECT_TRUE(sent.isEmpty());
}

TEST_F(AppLocaleSwitcherTest, TheServersLanguageIsFollowedOnlyWithoutAChoiceOnThisDevice) {
  // The store is empty, so the server may decide. Its bare "ja" is widened to a full locale, kept
  // as ja_JP and sent back as ja-JP.
  switcher->syncAppLocaleWithServer("ja");
  EXPECT_EQ(running(), QStringLiteral("ja_JP"));
  EXPECT_EQ(saved(), QStringLiteral("ja_JP"));
  EXPECT_EQ(sent, QStringList{"ja-JP"});

  sent.clear();
  prefs.setString("app_locale", "en_US");
  texts.setLocale(locale("en_US"));
  // The saved en_US blocks the server's "ko", and nothing is sent back to correct the server.
  switcher->syncAppLocaleWithServer("ko");
  EXPECT_EQ(running(), QStringLiteral("en_US"));
  EXPECT_TRUE(sent.isEmpty());

  // Without a saved choice, "en" on an English app and unknown codes change nothing.
  prefs.remove("app_locale");
  texts.setLocale(std::nullopt);
  for (const char* code : {"en", "it", ""}) switcher->syncAppLocaleWithServer(QString::fromLatin1(code));
  // The locale stays unset: even "en" does not turn the implied English into a stored choice.
  EXPECT_FALSE(texts.locale().has_value());
  EXPECT_TRUE(sent.isEmpty());
}

// The service and the switch together against the back end: a reply
// without a language leaves the app alone and sends nothing back.
class ServerLanguageTest : public test::SettingsFixture {};

TEST_F(ServerLanguageTest, ASettingsReplyWithoutALanguageSwitchesNothingAndSendsNothing) {
  Translations appTexts;
  appTexts.setTables(loadTranslations());
  test::FakePreferenceStore prefs;
  // The service and the switcher need each other, so this pointer is declared first and filled
  // last. The callback below captures it by reference and reads it when called, which means that
  // no switch may run before the service exists.
  std::unique_ptr<UserSettingsService> service;
  AppLocaleDeps localeDeps{
      .prefs = [&] { return &prefs; },
      .canSyncPreferredLanguage = [&] { return true; },
      .updatePreferredLanguage = [&](QString tag) { return service->updatePreferredLanguage(tag); },
  };
  AppLocaleSwitcher switcher(appTexts, std::move(localeDeps));
  UserSettingsDeps deps{
      .currentUserId = [this] { return userId(); },
      .syncAppLocaleWithServer = [&](const QString& code) { switcher.syncAppLocaleWithServer(code); },
  };
  service = std::make_unique<UserSettingsService>(clock, std::move(deps));
  attach(service->httpClient());

  QCoro::waitFor(service->ensureLoaded());
  ASSERT_TRUE(service->isLoaded());
  EXPECT_TRUE(service->preferredLanguage().isEmpty());
  EXPECT_FALSE(appTexts.locale().has_value());
  EXPECT_FALSE(prefs.contains("app_locale"));
  // One call is the load itself; a language sent back would have made it two.
  EXPECT_EQ(server->callCount("/users/settings"), 1);

  // A language the server knows is followed and sent back once.
  api().settingsOf(userId())["preferred_language"] = "ja";
  // Passing true loads again although the settings are already there. The calls then add up to
  // three: the first load, this one, and the PUT with the language.
  QCoro::waitFor(service->ensureLoaded(true));
  // The PUT may still be under way when ensureLoaded returns, so the test waits for the call to
  // arrive and then for the saving to end before it reads the results.
  ASSERT_TRUE(waitFor([&] { return server->callCount("/users/settings") == 3; }));
  ASSERT_TRUE(waitFor([&] { return !service->isSaving(); }));
  EXPECT_EQ(appTexts.locale()->tag(), QStringLiteral("ja_JP"));
  EXPECT_EQ(prefs.getString("app_locale").value_or(QString()), QStringLiteral("ja_JP"));
  EXPECT_EQ(server->lastRequest("/users/settings").method, QByteArray("PUT"));
}

}  // namespace
}  // namespace nolu
