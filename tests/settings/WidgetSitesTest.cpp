// Website chat-widget sites: colours, the embed script by language, the
// display config as sent, the form's rules, and the page against the
// development back end (create opens the new site's script, the switch, edit
// keeps the status, a new secret is asked for first and shown once).
#include "core/http/ApiClientDefaults.h"
#include "settings/SettingsTestSupport.h"
#include "settings/widgets/WidgetSites.h"
#include "settings/widgets/WidgetSitesControllers.h"
#include "support/QtPrinters.h"

#include <QFont>
#include <QTextLayout>
#include <utility>

namespace nolu {
namespace {

using test::SettingsFixture;

// Covers the chat-widget settings from the bottom up: pure text rules for colours, embed scripts
// and language labels, then the state of the site form, then WidgetSitesController against the
// development back end. The controller gets its dialogs, clipboard and toasts as callbacks, which
// the WidgetSitesTest fixture replaces with recorders that answer at once. A controller test
// therefore sets fill and confirmAnswer first, runs an action to its end, and compares the
// recorded calls with the page's rows and the server's stored site.
TEST(WidgetRulesTest, ColoursScriptsAndTheDisplayConfig) {
  EXPECT_EQ(parseHexColor(" #ABC "), std::optional<QString>("#aabbcc"));
  EXPECT_EQ(parseHexColor("0F766E"), std::optional<QString>("#0f766e"));
  // Once the optional # is gone, only three or six hex digits are accepted; these have none, two,
  // five or seven, or contain other letters.
  for (const char* bad : {"", "#12", "#12345", "#1234567", "red", "#ggg"})
    EXPECT_FALSE(parseHexColor(bad).has_value()) << bad;

  const QString code = R"(<script src="https://h/loader.js" data-site-key="pk_1" defer></script>)";
  EXPECT_EQ(widgetEmbedScript(code, ""), code);
  EXPECT_EQ(
      widgetEmbedScript(code, "zh_CN"),
      QStringLiteral(R"(<script src="https://h/loader.js" data-site-key="pk_1" data-locale="zh_CN" defer></script>)"));
  // A locale the server already put in is replaced, not doubled.
  EXPECT_EQ(widgetEmbedScript(widgetEmbedScript(code, "de_DE"), "ja_JP"), widgetEmbedScript(code, "ja_JP"));
  // An empty locale takes the attribute out again and gives back the exact original text, with no
  // extra blank left behind.
  EXPECT_EQ(widgetEmbedScript(widgetEmbedScript(code, "de_DE"), ""), code);
  EXPECT_EQ(widgetEmbedScript(R"(<script src="x"></script>)", "en_US"),
            QStringLiteral(R"(<script src="x" data-locale="en_US"></script>)"));

  WidgetDisplayConfig empty;
  // Unset fields are left out altogether instead of being sent as null or empty text.
  EXPECT_EQ(empty.toJson(), Json::object());
  WidgetDisplayConfig full;
  full.themeColor = "#112233";
  full.buttonLabel = "Chat";
  full.welcome = {{"en_US", "Hi"}, {"zh_CN", "你好"}};
  full.position = "left";
  full.autoExpand = true;
  full.title = "Help";
  const Json j = full.toJson();
  EXPECT_EQ(j["welcome"]["zh_CN"], "你好");
  EXPECT_EQ(j["auto_expand"], true);
  // A field lost on the way out or on the way back would make the two differ.
  EXPECT_EQ(WidgetDisplayConfig::fromJson(j), full);
}

// Each language of the script's choice reads its name, then its code in
// parentheses, for a right-to-left name as for any other: laid out with the
// direction the text itself gives, the code stands right of the name.
TEST(WidgetRulesTest, ALanguageChoiceShowsItsCodeAfterItsNameInEitherDirection) {
  for (const auto& [name, code] :
       {std::pair{QStringLiteral("\u0627\u0644\u0639\u0631\u0628\u064A\u0629"), QStringLiteral("ar")},
        std::pair{QStringLiteral("Deutsch"), QStringLiteral("de_DE")}}) {
    SCOPED_TRACE(code.toStdString());
    const QString label = localeChoiceLabel(name, code);
    QTextLayout layout(label, QFont());
    QTextOption option;
    // With automatic direction the first strongly directed character decides, so an Arabic name at
    // the very start would turn the line round and put the code on its left. The label itself has
    // to prevent that.
    option.setTextDirection(Qt::LayoutDirectionAuto);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Only one line is created, so it must be wide enough to take the whole label.
    line.setLineWidth(1000);
    layout.endLayout();
    const int nameAt = int(label.indexOf(name));
    const int open = int(label.indexOf(u'('));
    ASSERT_GE(nameAt, 0);
    // In right-to-left text the start of the name is its right edge, in left-to-right text its end
    // is. The larger of the two positions is the right edge in both cases.
    const qreal nameRight = std::max(line.cursorToX(nameAt), line.cursorToX(nameAt + int(name.size())));
    // Half a pixel is allowed for rounding in the layout.
    EXPECT_GE(line.cursorToX(open), nameRight - 0.5);
    EXPECT_TRUE(label.endsWith(QStringLiteral(" (") + code + u')'));
  }
}

TEST(WidgetFormTest, ANameAndAnOriginAreNeededAndTheColourIsOneOfTheChoices) {
  test::ScopedAppTexts texts;
  // No site given means a new one: the form starts with the default colour and position, and with
  // neither a name nor origins.
  WidgetSiteFormState form(std::nullopt);
  QStringList invalid;
  form.invalid = [&](const QString& text) { invalid << text; };
  EXPECT_FALSE(form.editing());
  EXPECT_EQ(form.themeColor(), QString::fromLatin1(kDefaultWidgetThemeColor));
  EXPECT_EQ(form.position(), QStringLiteral("right"));
  EXPECT_FALSE(form.submit());
  form.setProperty("nameText", "  Shop ");
  // Lines of blanks do not count as origins, so this second attempt fails although the name is now
  // filled in.
  form.setProperty("originsText", "\n  \n");
  EXPECT_FALSE(form.submit());
  EXPECT_EQ(invalid, (QStringList{i18n("settings_widget_sites_validate"), i18n("settings_widget_sites_validate")}));
  // One origin per line: each is trimmed and empty lines are dropped, so these three lines give
  // two origins.
  form.setProperty("originsText", " https://a.example \n\nhttps://b.example");
  EXPECT_TRUE(form.submit());
  const auto result = form.result();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->name, QStringLiteral("Shop"));
  EXPECT_EQ(result->origins, (QStringList{"https://a.example", "https://b.example"}));

  // A colour that cannot be read sets the default. In the next step #AB1 has each digit doubled
  // and becomes #aabb11.
  form.setThemeColor("nonsense");
  EXPECT_EQ(form.themeColor(), QString::fromLatin1(kDefaultWidgetThemeColor));
  form.setThemeColor("#AB1");
  EXPECT_EQ(form.themeColor(), QStringLiteral("#aabb11"));
  EXPECT_EQ(form.colorChoices().first(), QStringLiteral("#aabb11"));  // a colour of its own leads the swatches
  // A colour outside the presets is added to the choices and replaces none of them.
  EXPECT_EQ(form.colorChoices().size(), WidgetSiteFormState::presetColors().size() + 1);

  WidgetSite site;
  site.id = "site_1";
  site.siteName = "Shop";
  site.allowedOrigins = {"https://a.example"};
  // A stored colour may be unreadable as well; opening the site for editing then shows the default
  // and does not fail.
  site.displayConfig.themeColor = "bog";
  site.displayConfig.position = "left";
  WidgetSiteFormState edit(site);
  EXPECT_TRUE(edit.editing());
  EXPECT_EQ(edit.themeColor(), QString::fromLatin1(kDefaultWidgetThemeColor));
  EXPECT_EQ(edit.position(), QStringLiteral("left"));
  EXPECT_EQ(edit.property("originsText").toString(), QStringLiteral("https://a.example"));
}

class WidgetSitesTest : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    http = createApiHttpClient(clock);
    attach(http.get());
  }
  // The callbacks capture the fixture and read fill and confirmAnswer when they are called, so a
  // test can change both after the controller has been built.
  WidgetSitesDeps deps() {
    WidgetSitesDeps d{
        .client = std::make_shared<WidgetSitesClient>([this] { return http.get(); }),
        .showForm = [this](WidgetSiteFormState* form) -> QCoro::Task<bool> {
          // Records false for a form that creates a site and true for one that edits.
          forms << form->editing();
          if (fill) fill(*form);
          // Submitting stands for pressing the save button, so the form's own checks still decide
          // whether the action goes on.
          co_return form->submit();
        },
        .confirm = [this](QString title, QString, QString) -> QCoro::Task<bool> {
          asked << title;
          co_return confirmAnswer;
        },
        .showSecret = [this](QString secret) -> QCoro::Task<> {
          secrets << secret;
          co_return;
        },
        .copyText = [this](const QString& text) { copied << text; },
        .toast = [this](const QString& text, bool error) { toasts << QPair<QString, bool>(text, error); },
    };
    return d;
  }
  std::unique_ptr<HttpClient> http;
  // Types into the form before it is submitted; when unset, the form goes back just as it was
  // opened.
  std::function<void(WidgetSiteFormState&)> fill;
  QList<bool> forms;
  QStringList asked, secrets, copied;
  bool confirmAnswer = true;
  QList<QPair<QString, bool>> toasts;
};

TEST_F(WidgetSitesTest, CreateShowsTheScriptTheSwitchAndEditKeepTheirPartsAndDeleteAsks) {
  WidgetSitesController page(deps());
  QCoro::waitFor(page.reload());
  EXPECT_EQ(page.rowCount(), 0);

  fill = [](WidgetSiteFormState& f) {
    f.setProperty("nameText", "Shop");
    f.setProperty("originsText", "https://shop.example");
    f.setThemeColor("#123");
    f.setWelcome({{"en_US", "Hello"}});
  };
  EXPECT_TRUE(QCoro::waitFor(page.createSite()));
  // Fatal on failure, because the steps below read row 0 and the first stored site.
  ASSERT_EQ(page.rowCount(), 1);
  EXPECT_EQ(forms, QList<bool>{false});
  // The new site's script is open at once.
  EXPECT_TRUE(page.detailOpen());
  EXPECT_EQ(page.detailName(), QStringLiteral("Shop"));
  const QString key = page.detailKey();
  EXPECT_TRUE(key.startsWith("pk_"));
  EXPECT_TRUE(page.currentScript().contains(key));
  EXPECT_FALSE(page.currentScript().contains("data-locale"));
  page.setDetailLocale("ja_JP");
  EXPECT_TRUE(page.currentScript().contains(R"(data-locale="ja_JP")"));
  page.copyScript();
  EXPECT_EQ(copied, QStringList{page.currentScript()});
  // A reference into the server's own storage, so it shows what was really sent: the short colour
  // #123 was stored as #112233. The id is copied from it for the calls that follow, the last of
  // which deletes this entry.
  const auto& stored = server->widgetApi()->sites().begin()->second;
  EXPECT_EQ(stored.body["display_config"]["theme_color"], "#112233");
  EXPECT_EQ(stored.body["display_config"]["welcome"]["en_US"], "Hello");

  const QString id = stored.id;
  EXPECT_TRUE(page.data(page.index(0), WidgetSitesController::EnabledRole).toBool());
  // The result tells that the switch worked, not its new position; the position is read from the
  // row.
  EXPECT_TRUE(QCoro::waitFor(page.toggleSite(id)));
  EXPECT_FALSE(page.data(page.index(0), WidgetSitesController::EnabledRole).toBool());
  EXPECT_EQ(toasts.last().first, i18n("settings_widget_sites_disabled"));

  // Only the name is typed; the origins have to come from the existing site, or the form's checks
  // would refuse it.
  fill = [](WidgetSiteFormState& f) { f.setProperty("nameText", "Shop 2"); };
  EXPECT_TRUE(QCoro::waitFor(page.editSite(id)));
  EXPECT_EQ(forms, (QList<bool>{false, true}));
  EXPECT_EQ(page.data(page.index(0), WidgetSitesController::NameRole).toString(), QStringLiteral("Shop 2"));
  EXPECT_FALSE(page.data(page.index(0), WidgetSitesController::EnabledRole).toBool());  // still off
  EXPECT_EQ(toasts.last().first, i18n("settings_widget_sites_update_success"));

  confirmAnswer = false;
  EXPECT_FALSE(QCoro::waitFor(page.deleteSite(id)));
  EXPECT_EQ(page.rowCount(), 1);
  confirmAnswer = true;
  EXPECT_TRUE(QCoro::waitFor(page.deleteSite(id)));
  EXPECT_EQ(page.rowCount(), 0);
  // Two titles: the question was put both times, and the refused one left the row in place.
  EXPECT_EQ(asked,
            (QStringList{i18n("settings_widget_sites_delete_title"), i18n("settings_widget_sites_delete_title")}));
}

TEST_F(WidgetSitesTest, ANewSecretIsAskedForFirstAndShownOnce) {
  WidgetSitesController page(deps());
  fill = [](WidgetSiteFormState& f) {
    f.setProperty("nameText", "Docs");
    f.setProperty("originsText", "https://docs.example");
  };
  ASSERT_TRUE(QCoro::waitFor(page.createSite()));
  // rotateSecret() takes no id and works on the site whose details are open, so creating a site
  // has to have opened them.
  ASSERT_TRUE(page.detailOpen());
  // Copied before the change, because the server's entry holds the new secret afterwards.
  const QString before = server->widgetApi()->sites().begin()->second.secret;

  confirmAnswer = false;
  EXPECT_FALSE(QCoro::waitFor(page.rotateSecret()));
  // After a refusal not even a request is made, so the old secret stays valid.
  EXPECT_EQ(server->callCount("/widget/sites/rotate_secret"), 0);
  EXPECT_TRUE(secrets.isEmpty());

  confirmAnswer = true;
  EXPECT_TRUE(QCoro::waitFor(page.rotateSecret()));
  EXPECT_EQ(asked,
            (QStringList{i18n("settings_widget_sites_rotate_title"), i18n("settings_widget_sites_rotate_title")}));
  const QString after = server->widgetApi()->sites().begin()->second.secret;
  EXPECT_NE(after, before);
  EXPECT_EQ(secrets, QStringList{after});
  // Kept nowhere: not in the script, the copies or the toasts.
  EXPECT_FALSE(page.currentScript().contains(after));
  for (const auto& t : toasts) EXPECT_FALSE(t.first.contains(after));

  // An accepted reply without a secret counts as a failure: an error text appears and no empty
  // secret is shown.
  answer("/widget/sites/rotate_secret", R"({"code":0,"msg":"ok","data":{"site_id":"x","site_key":"k"}})");
  EXPECT_FALSE(QCoro::waitFor(page.rotateSecret()));
  EXPECT_EQ(secrets.size(), 1);
  EXPECT_EQ(toasts.last().first, i18n("settings_widget_sites_rotate_failed"));

  // A list reply without a code is refused. The toasts are emptied first so that the single one
  // left comes from this reload.
  answer("/widget/sites/list", R"({"msg":"ok","data":{"items":[]}})");
  toasts.clear();
  QCoro::waitFor(page.reload());
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_TRUE(toasts[0].second);
}

}  // namespace
}  // namespace nolu
