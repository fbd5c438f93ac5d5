// The small rules of the settings pages: the web pages' addresses and the
// update check, the shared screen actions, and the multi-language editor.
#include "core/views/LocalizedTextFieldsState.h"
#include "core/views/ScreenActions.h"
#include "settings/about/SettingsLinksController.h"
#include "settings/about/WebPages.h"
#include "support/QtPrinters.h"
#include "support/SceneTexts.h"
#include "support/platform/FakeDesktopServices.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

namespace nolu {
namespace {

// Checks rules behind the settings pages without drawing any scene: web addresses, links and the
// update check, list scrolling and link copying, and the editor for texts in several languages.
// Dependencies are lambdas that capture local variables, so a test changes a variable to change
// the behaviour and reads others to see the effect. The update check is held open by a hand-made
// awaiter until the test resumes it. The editor test is one sequence in which each step builds on
// the rows left by the one before.
TEST(WebPagesTest, PagesLiveAtTheOriginOfTheApiBaseUrl) {
  const struct {
    const char* base;
    const char* origin;
  } cases[] = {{"https://api.example.com/v1", "https://api.example.com"},
               {" https://api.example.com:8443/v1/ ", "https://api.example.com:8443"},
               {"http://127.0.0.1:27180/v1", "http://127.0.0.1:27180"},
               {"https://user@api.example.com/v1?x=1#f", "https://user@api.example.com"},
               {"api.example.com/v1", ""},
               {"", ""}};
  // Scheme, user, host and port are kept, while path, query and fragment go. A base without a
  // scheme gives no origin, and webPageUrl then gives an empty address.
  for (const auto& c : cases) EXPECT_EQ(apiWebOrigin(c.base), QString::fromLatin1(c.origin)) << c.base;
  EXPECT_EQ(webPageUrl("https://api.example.com/v1", kTermsPagePath),
            QStringLiteral("https://api.example.com/legal/terms-of-service"));
  EXPECT_EQ(webPageUrl("nonsense", kSupportPagePath), QString());
}

TEST(SettingsLinksTest, LinksOpenThroughTheSafetyCheckAndOneUpdateCheckRunsAtATime) {
  test::ScopedAppTexts texts;
  QStringList opened, toasts;
  bool launcherTakes = true;
  int checks = 0;
  std::optional<std::coroutine_handle<>> waiting;
  // Suspends whoever awaits it and leaves the handle in the slot, so the check stays unfinished
  // until the test resumes it.
  struct Pending {
    std::optional<std::coroutine_handle<>>* slot;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { *slot = h; }
    void await_resume() const noexcept {}
  };
  SettingsLinksDeps deps{
      .apiBaseUrl = "https://api.example.com/v1",
      .openExternalLink = [&](QString url) -> QCoro::Task<bool> {
        opened << url;
        co_return launcherTakes;
      },
      .checkForUpdates = std::nullopt,
      .openAccountDeletion = [] {},
      .toast = [&](const QString& t, bool) { toasts << t; },
  };
  SettingsLinksController links(deps);
  links.openPage("privacy");
  links.openPage("nonsense");
  // The unknown page never reaches the launcher; it only raises the toast.
  EXPECT_EQ(opened, QStringList{"https://api.example.com/legal/privacy-policy"});
  EXPECT_EQ(toasts, QStringList{i18n("settings_link_unavailable")});
  // The lambda captured this by reference, so the controller built earlier sees the change. The
  // refused launch adds the second toast.
  launcherTakes = false;
  links.openPage("support");
  EXPECT_EQ(toasts.size(), 2);

  // No updater registered: the check says it failed.
  links.checkForUpdates();
  EXPECT_EQ(toasts.last(), i18n("update_check_failed"));
  deps.checkForUpdates = [&]() -> QCoro::Task<bool> {
    ++checks;
    co_await Pending{&waiting};
    co_return true;
  };
  // A second controller is needed because the first was built while no updater was set.
  SettingsLinksController about(deps);
  about.checkForUpdates();
  about.checkForUpdates();
  // The first check is still suspended, so the second call is dropped and not queued.
  EXPECT_EQ(checks, 1);
  EXPECT_TRUE(about.checkingForUpdates());
  ASSERT_TRUE(waiting.has_value());
  // Resuming runs the rest of the check on this very call, so the flag can be read right after it.
  waiting->resume();
  EXPECT_FALSE(about.checkingForUpdates());
}

TEST(ScreenActionsTest, TheSelectedRowIsCentredWithinTheListsExtent) {
  QStringList ids;
  for (int i = 0; i < 20; ++i) ids << QString::number(i);
  const double maxExtent = 20 * 56 - 280;
  // Row 10 starts at 10 * 56 = 560, and centring takes off (280 - 56) / 2 = 112, which gives 448.
  // Row 1 would land at -56 and is held at 0; row 19 would land at 952 and is held at the extent
  // of 840.
  EXPECT_EQ(centredRowOffset(ids, "10", 56, 280, maxExtent), 448.0);
  EXPECT_EQ(centredRowOffset(ids, " 1 ", 56, 280, maxExtent), 0.0);
  EXPECT_EQ(centredRowOffset(ids, "19", 56, 280, maxExtent), maxExtent);
  EXPECT_EQ(centredRowOffset(ids, "", 56, 280, maxExtent), std::nullopt);
  EXPECT_EQ(centredRowOffset(ids, "nope", 56, 280, maxExtent), std::nullopt);
  // The ids are trimmed too and the first match wins: " b" at index 1 gives 56, where index 2
  // would give 112.
  EXPECT_EQ(centredRowOffset({"a", " b", "b"}, "b", 56, 56, 1000), 56.0);

  test::FakeClipboard clipboard;
  QStringList toasts;
  const auto toast = [&](const QString& t) { toasts << t; };
  EXPECT_FALSE(copyShareLink(&clipboard, "   ", toast));
  EXPECT_TRUE(toasts.isEmpty());
  EXPECT_TRUE(copyShareLink(&clipboard, " https://x.example/g/1 ", toast));
  EXPECT_EQ(clipboard.text(), QStringLiteral("https://x.example/g/1"));
  EXPECT_EQ(toasts.size(), 1);

  bool busy = false;
  {
    AliveFlag view;
    // Reports true when made and false when destroyed. It is declared after the view and so goes
    // first, while the view is still alive.
    BusyFlagScope scope(view.guard(), [&](bool b) { busy = b; });
    EXPECT_TRUE(busy);
  }
  EXPECT_FALSE(busy);
}

TEST(MultiLocaleTextEditorTest, EnglishStaysFirstLanguagesAreAddedAndRemovedAndReportsAreTrimmed) {
  LocalizedTextFieldsState state;
  QSignalSpy edited(&state, &LocalizedTextFieldsState::edited);
  state.setValue({{"it_IT", "ciao"}, {"fr_FR", "salut"}});
  // English gets a row although the given values have none.
  EXPECT_EQ(state.locales(), (QStringList{"en_US", "fr_FR", "it_IT"}));
  EXPECT_EQ(LocalizedTextFieldsState::labelOf("ja_JP"), QStringLiteral("日本語"));
  // A code outside the app's languages is its own label.
  EXPECT_EQ(LocalizedTextFieldsState::labelOf("it_IT"), QStringLiteral("it_IT"));
  // The menu offers the app languages not shown, never a code twice.
  QStringList missing;
  for (const QVariant& m : state.missingLanguages()) missing << m.toMap()["code"].toString();
  // The number follows the list of supported languages, so adding one to the app changes it.
  EXPECT_EQ(missing.size(), 9);
  EXPECT_FALSE(missing.contains("fr_FR"));
  EXPECT_FALSE(missing.contains("it_IT"));

  state.addLanguage("ja_JP");
  // The spy has watched since before setValue, so filling in the owner's values and adding a row
  // made one report in total.
  ASSERT_EQ(edited.count(), 1);
  EXPECT_FALSE(edited.last().at(0).toMap().contains("ja_JP"));
  state.editText("en_US", "  Hi  ");
  state.editText("ja_JP", "   ");
  const QVariantMap report = edited.last().at(0).toMap();
  EXPECT_EQ(report.value("en_US").toString(), QStringLiteral("Hi"));
  // A blank text is left out of the report, though its row stays on screen, as the later list of
  // locales shows.
  EXPECT_FALSE(report.contains("ja_JP"));
  state.removeLanguage("fr_FR");
  state.removeLanguage("en_US");  // English is never removed
  EXPECT_EQ(state.locales(), (QStringList{"en_US", "it_IT", "ja_JP"}));
  EXPECT_FALSE(edited.last().at(0).toMap().contains("fr_FR"));
  // Once changed by the user, the owner's values no longer replace the rows.
  state.setValue({{"de_DE", "Hallo"}});
  EXPECT_EQ(state.locales(), (QStringList{"en_US", "it_IT", "ja_JP"}));

  // A fresh state is needed, since the edited one no longer takes values from its owner.
  LocalizedTextFieldsState all;
  QVariantMap every;
  for (const SupportedLocale& l : supportedLocales()) every.insert(l.tag(), l.label);
  all.setValue(every);
  EXPECT_TRUE(all.missingLanguages().isEmpty());
  all.removeLanguage("ko_KR");
  ASSERT_EQ(all.missingLanguages().size(), 1);
  EXPECT_EQ(all.missingLanguages()[0].toMap()["code"].toString(), QStringLiteral("ko_KR"));
}

}  // namespace
}  // namespace nolu
