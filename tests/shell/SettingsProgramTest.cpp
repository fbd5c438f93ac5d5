// Where a user starts: the program's own assembly against the development
// back end, signed in on its login page. The settings tab and the pages it
// leads to, by mouse and by keyboard, in English and Chinese. With
// NOLU_SHOTS_DIR set, the frames are saved there as PNG files.
#include "DevAccountApi.h"
#include "DevAgentApi.h"
#include "DevFriends.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "DevSettingsApi.h"
#include "DevWebhookApi.h"
#include "DevWidgetApi.h"
#include "SceneWaits.h"
#include "auth/AuthService.h"
#include "auth/login/LoginController.h"
#include "auth/login/SignInViews.h"
#include "chat/ChatCtrl.h"
#include "core/home/HomeController.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/json/Json.h"
#include "core/media/MediaImageView.h"
#include "core/nav/RoutePage.h"
#include "core/platform/Platform.h"
#include "core/platform/Updater.h"
#include "core/routes/ChatRouteTag.h"
#include "core/theme/AppTheme.h"
#include "core/theme/Theme.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/send/SendRoad.h"
#include "im/store/LocalDb.h"
#include "settings/language/AppLanguage.h"
#include "settings/me/MeTabController.h"
#include "settings/user/UserSettingsService.h"
#include "shell/ProgramAgainstDevServer.h"
#include "shell/desktop/linux/DesktopPlatform.h"
#include "support/AccessibleTree.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

constexpr int kSettingsWaitMs = 30'000;

class SettingsProgram : public test::ProgramAgainstDevServer {
 protected:
  // The texts are the process's: every test starts and ends in English.
  void SetUp() override {
    ProgramAgainstDevServer::SetUp();
    Translations::app().setLocale(fallbackLocale());
  }
  void TearDown() override {
    Translations::app().setLocale(fallbackLocale());
    ProgramAgainstDevServer::TearDown();
  }
  void saveShot(const QString& name) {
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(test::waitForFrames(window, 3));
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }
  static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible()) return;
    if (item->objectName() == name) out << item;
    for (QQuickItem* child : item->childItems()) collect(child, name, out);
  }
  // The names of the visible items whose name starts with the prefix.
  static void collectNames(QQuickItem* item, const QString& prefix, QStringList& out) {
    if (!item || !item->isVisible()) return;
    if (item->objectName().startsWith(prefix)) out << item->objectName();
    for (QQuickItem* child : item->childItems()) collectNames(child, prefix, out);
  }
  QQuickItem* find(const QString& name) const {
    QList<QQuickItem*> out;
    collect(window->contentItem(), name, out);
    if (QQuickItem* overlay = window->property("overlay").value<QQuickItem*>()) collect(overlay, name, out);
    return out.isEmpty() ? nullptr : out.last();
  }
  QQuickItem* waitFind(const QString& name) {
    QQuickItem* item = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (item = find(name)) != nullptr; }, kSettingsWaitMs)) << name.toStdString();
    return item;
  }
  QString currentRoute() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(test::waitUntilAtRest(item, kSettingsWaitMs));
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
  }
  void showAndSignIn(QSize size) {
    window = showProgram(size);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kSettingsWaitMs));
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kSettingsWaitMs));
  }
  // The settings tab, as a tap on its rail or bar entry selects it.
  void openSettingsTab() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<HomeController>() != nullptr; }, kSettingsWaitMs));
    container.find<HomeController>()->onTabTapped(4);
    ASSERT_NE(waitFind(QStringLiteral("settingsTabPage")), nullptr);
  }

  // Opens a route from the settings tab's entry, by mouse, and waits for
  // its page to rest.
  QQuickItem* openEntry(const QString& entry, const QString& route, const QString& page) {
    click(waitFind(entry));
    EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == route; }, kSettingsWaitMs)) << route.toStdString();
    QQuickItem* item = waitFind(page);
    if (item) {
      EXPECT_TRUE(test::waitUntilAtRest(item, kSettingsWaitMs));
    }
    return item;
  }
  void back() {
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kSettingsWaitMs));
  }
  // Every text shown under the item: none may be a text key.
  static void shownTexts(QQuickItem* item, QStringList& out) {
    if (!item || !item->isVisible() || item->opacity() == 0) return;
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty()) out << text.toString();
    const QVariant placeholder = item->property("placeholderText");
    if (placeholder.isValid() && !placeholder.toString().isEmpty()) out << placeholder.toString();
    for (QQuickItem* child : item->childItems()) shownTexts(child, out);
  }
  QStringList untranslated() const {
    QStringList texts;
    shownTexts(window->contentItem(), texts);
    QStringList keys;
    static const QRegularExpression key(QStringLiteral("^[a-z0-9]+(_[a-z0-9]+)+$"));
    for (const QString& t : texts)
      if (key.match(t).hasMatch()) keys << t;
    return keys;
  }
  void shotsAtBothWidths(const QString& name) {
    const QSize before = window->size();
    window->resize(1920, 1080);
    saveShot(name + QStringLiteral("_1920"));
    window->resize(700, 800);
    saveShot(name + QStringLiteral("_700"));
    window->resize(before);
  }

  AuthService* auth() { return container.find<AuthService>(); }
  // Opens the chat of the conversation list's tile with this title.
  void openChatTitled(const QString& title) {
    QQuickItem* tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          QList<QQuickItem*> tiles;
          collect(window->contentItem(), QStringLiteral("conversationTile"), tiles);
          for (QQuickItem* t : tiles)
            if (t->property("title").toString() == title) tile = t;
          return tile != nullptr;
        },
        kSettingsWaitMs));
    click(tile);
    QQuickItem* chatPage = waitFind(QStringLiteral("chatPage"));
    ASSERT_NE(chatPage, nullptr);
    ASSERT_TRUE(test::waitUntilAtRest(chatPage, kSettingsWaitMs));
  }
  void typeText(const QString& text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
  }
  // The confirmation dialog's confirm button, by mouse.
  void confirmDialog() {
    QQuickItem* confirm = waitFind(QStringLiteral("dialogConfirm"));
    ASSERT_TRUE(test::waitUntilAtRest(confirm, kSettingsWaitMs));
    click(confirm);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("dialogConfirm")) == nullptr; }, kSettingsWaitMs));
  }
  // Opens a row of the settings page ("/settings") and waits for its page.
  QQuickItem* openFromSettings(const QString& row, const QString& route, const QString& page) {
    openEntry(QStringLiteral("meEntry_account"), QStringLiteral("/settings"), QStringLiteral("accountSettingsPage"));
    QQuickItem* item = waitFind(row);
    if (!item) return nullptr;
    // The row may sit below the fold at 700 px: the page scrolls to it as focus lands.
    item->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == route; }, kSettingsWaitMs)) << route.toStdString();
    QQuickItem* opened = waitFind(page);
    if (opened) {
      EXPECT_TRUE(test::waitUntilAtRest(opened, kSettingsWaitMs));
    }
    return opened;
  }
  // Back from a page opened from the settings page to the tab.
  void backTwice() {
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/settings"); }, kSettingsWaitMs));
    back();
  }
  QQuickWindow* window = nullptr;
};

TEST_F(SettingsProgram, MyQrCodeEntryOpensTheQrPage) {
  showAndSignIn({1280, 800});
  openSettingsTab();
  click(waitFind(QStringLiteral("meEntry_qr")));
  EXPECT_NE(waitFind(QStringLiteral("myQrPage")), nullptr) << "the entry opens the page, not an error";
}

// The account's skill library from its settings row, by keyboard: the
// built-in skill (its id holds a slash) opens read only with its content,
// and a new skill typed and saved is listed and kept by the back end.
TEST_F(SettingsProgram, TheSkillLibraryRowOpensTheLibraryWhereASkillIsReadAndAnotherMade) {
  showAndSignIn({1280, 800});
  openSettingsTab();
  openEntry(QStringLiteral("meEntry_account"), QStringLiteral("/settings"), QStringLiteral("accountSettingsPage"));
  QQuickItem* row = waitFind(QStringLiteral("settingsSkillLibrary"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->property("subtitle").toString(), i18n("skill_library_subtitle"));
  row->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  QObject* list = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        list = find(QStringLiteral("skillLibraryList"));
        return list && list->property("count").toInt() == 1;
      },
      kSettingsWaitMs));
  // The built-in skill: read only, its content fetched by its id.
  QTest::keyClick(window, Qt::Key_Down);
  QTest::keyClick(window, Qt::Key_Return);
  QObject* editor = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* library = find(QStringLiteral("skillLibrarySheet"));
        editor = library ? library->findChild<QObject*>(QStringLiteral("skillEditorSheet")) : nullptr;
        return editor && editor->property("opened").toBool();
      },
      kSettingsWaitMs));
  QObject* content = find(QStringLiteral("skillEditorContent"));
  ASSERT_NE(content, nullptr);
  EXPECT_TRUE(content->property("text").toString().startsWith(QStringLiteral("Write the subject")))
      << content->property("text").toString().toStdString();
  EXPECT_TRUE(content->property("readOnly").toBool());
  EXPECT_EQ(find(QStringLiteral("skillEditorSave")), nullptr) << "a built-in skill has no save button";
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->property("opened").toBool(); }, kSettingsWaitMs));

  // A new one, typed and saved by keyboard.
  QQuickItem* newButton = waitFind(QStringLiteral("skillLibraryNew"));
  newButton->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->property("opened").toBool(); }, kSettingsWaitMs));
  const auto type = [&](const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(window, *c);
  };
  type("  Tone  ");
  QTest::keyClick(window, Qt::Key_Tab);
  type("Be brief.");
  QTest::keyClick(window, Qt::Key_Tab);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == 2; }, kSettingsWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !editor->property("opened").toBool(); }, kSettingsWaitMs));
  const auto kept = server->skillLibrary()->skillsOf(server->startUserId());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.back().name, QStringLiteral("Tone"));
  EXPECT_EQ(kept.back().content, QStringLiteral("Be brief."));
}

// The profile editor by keyboard alone: Return on its button opens it with
// the keys in the nickname, Tab walks its fields (the introduction types no
// Tab), Shift+Tab walks back, and Escape closes it as Cancel does, the
// keyboard back on the button that opened it.
TEST_F(SettingsProgram, TheProfileEditorIsWalkedByKeyboardAndEscapeGivesTheKeyboardBack) {
  showAndSignIn({1280, 800});
  openSettingsTab();
  QQuickItem* edit = waitFind(QStringLiteral("meEditProfile"));
  ASSERT_NE(edit, nullptr);
  edit->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  QQuickItem* nickname = waitFind(QStringLiteral("editNickname"));
  ASSERT_NE(nickname, nullptr);
  const auto focused = [&] {
    QQuickItem* item = window->activeFocusItem();
    return item ? item->objectName().toStdString() : std::string();
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return nickname->hasActiveFocus(); }, kSettingsWaitMs)) << focused();
  QQuickItem* introduction = waitFind(QStringLiteral("editIntroduction"));
  const QString before = introduction->property("text").toString();
  QTest::keyClick(window, Qt::Key_Tab);
  EXPECT_TRUE(introduction->hasActiveFocus()) << focused();
  QTest::keyClick(window, Qt::Key_Tab);
  EXPECT_FALSE(introduction->hasActiveFocus()) << "Tab stayed in the introduction";
  EXPECT_EQ(introduction->property("text").toString(), before);
  QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(introduction->hasActiveFocus()) << focused();
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("editProfileDialog")) == nullptr; }, kSettingsWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return edit->hasActiveFocus(); }, kSettingsWaitMs)) << focused();
}

TEST_F(SettingsProgram, NameAndAvatarChangedInTheSettingsTabShowThereAndInAChat) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  showAndSignIn({1280, 800});
  openSettingsTab();
  QQuickItem* name = waitFind(QStringLiteral("meNickname"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return name->property("text").toString() == QStringLiteral("Demo"); }, kSettingsWaitMs));
  saveShot(QStringLiteral("me_tab_1280_en"));

  // The editor: a new nickname and introduction, saved by its button.
  click(waitFind(QStringLiteral("meEditProfile")));
  QQuickItem* nickname = waitFind(QStringLiteral("editNickname"));
  ASSERT_NE(nickname, nullptr);
  ASSERT_TRUE(test::waitUntilAtRest(nickname, kSettingsWaitMs));
  saveShot(QStringLiteral("edit_profile_1280_en"));
  nickname->setProperty("text", QStringLiteral("Alice Liddell"));
  waitFind(QStringLiteral("editIntroduction"))->setProperty("text", QStringLiteral("Down the rabbit hole"));
  click(waitFind(QStringLiteral("editProfileSave")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return name->property("text").toString() == QStringLiteral("Alice Liddell"); },
                              kSettingsWaitMs));
  EXPECT_EQ(waitFind(QStringLiteral("meIntroduction"))->property("text").toString(),
            QStringLiteral("Down the rabbit hole"));
  EXPECT_EQ(find(QStringLiteral("editProfileDialog")), nullptr);

  // The avatar: preview, a click on it, the gallery, a picture; the crop
  // goes up as a 512 x 512 PNG.
  QTemporaryDir pictures;
  QImage photo(1600, 900, QImage::Format_RGB32);
  photo.fill(QColor(30, 120, 200));
  const QString path = pictures.filePath("portrait.jpg");
  ASSERT_TRUE(photo.save(path, "JPG"));
  platform.dialogs->answers.append(QStringList{path});
  click(waitFind(QStringLiteral("meAvatar")));
  QQuickItem* preview = waitFind(QStringLiteral("avatarPreviewPicture"));
  ASSERT_TRUE(test::waitUntilAtRest(preview, kSettingsWaitMs));
  saveShot(QStringLiteral("avatar_preview_1280_en"));
  // In the middle of its dialog.
  {
    QQuickItem* card = preview;
    while (card && card->objectName() != QStringLiteral("dialogCard")) card = card->parentItem();
    ASSERT_NE(card, nullptr);
    const QRectF box = preview->mapRectToScene(QRectF(0, 0, preview->width(), preview->height()));
    const QRectF frame = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    EXPECT_NEAR(box.left() - frame.left(), frame.right() - box.right(), 1.0);
  }
  click(preview);
  QQuickItem* gallery = waitFind(QStringLiteral("avatarFromGallery"));
  ASSERT_TRUE(test::waitUntilAtRest(gallery, kSettingsWaitMs));
  click(gallery);
  // The cropper's dialog: its square as it opens.
  QQuickItem* save = waitFind(QStringLiteral("avatar_crop_save"));
  ASSERT_TRUE(test::waitUntilAtRest(save, kSettingsWaitMs));
  saveShot(QStringLiteral("avatar_crop_1280_en"));
  click(save);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !auth()->currentUser()->avatarUrlText().isEmpty(); }, kSettingsWaitMs));
  const QString avatarUrl = auth()->currentUser()->avatarUrlText();
  EXPECT_TRUE(avatarUrl.endsWith(QStringLiteral(".png"))) << avatarUrl.toStdString();
  EXPECT_TRUE(server->settingsApi()->lastAvatarFileName(server->startUserId()).endsWith(QStringLiteral(".png")));
  EXPECT_EQ(QImage::fromData(server->settingsApi()->lastAvatarBytes(server->startUserId())).size(), QSize(512, 512));
  QQuickItem* image = waitFind(QStringLiteral("meAvatarImage"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return image->property("status").toInt() == int(MediaImageView::Ready); },
                              kSettingsWaitMs));
  EXPECT_TRUE(container.find<MeTabController>()->avatarUrl().startsWith(avatarUrl + QStringLiteral("?v=")));
  saveShot(QStringLiteral("me_tab_avatar_1280_en"));

  // A chat shows the new name and avatar on the user's own message.
  container.find<HomeController>()->onTabTapped(0);
  QQuickItem* tile = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QList<QQuickItem*> tiles;
        collect(window->contentItem(), QStringLiteral("conversationTile"), tiles);
        for (QQuickItem* t : tiles)
          if (t->property("title").toString() == QStringLiteral("Demo Agent")) tile = t;
        return tile != nullptr;
      },
      kSettingsWaitMs));
  click(tile);
  QQuickItem* chatPage = waitFind(QStringLiteral("chatPage"));
  ASSERT_TRUE(test::waitUntilAtRest(chatPage, kSettingsWaitMs));
  auto* im = container.find<ImService>();
  ASSERT_NE(im, nullptr);
  QCoro::waitFor(im->features().sendRoad.sendTextMessage(
      {.content = QStringLiteral("hello from Alice"), .sessionId = m.demoSessionId()}));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QList<QQuickItem*> avatars;
        collect(window->contentItem(), QStringLiteral("chat_sender_avatar"), avatars);
        for (QQuickItem* a : avatars)
          if (a->property("avatarUrl").toString() == avatarUrl &&
              a->property("name").toString() == QStringLiteral("Alice Liddell"))
            return true;
        return false;
      },
      kSettingsWaitMs));
  saveShot(QStringLiteral("chat_own_avatar_1280_en"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(SettingsProgram, TheWholeInterfaceSwitchesToChineseAndBackWithoutARestart) {
  test::QmlWarningCapture warnings;
  // A first start: no language chosen on this device, as the shell leaves it.
  Translations::app().setLocale(std::nullopt);
  showAndSignIn({1280, 800});
  openSettingsTab();
  QQuickItem* settingsPage =
      openEntry(QStringLiteral("meEntry_account"), QStringLiteral("/settings"), QStringLiteral("accountSettingsPage"));
  ASSERT_NE(settingsPage, nullptr);
  // The server's settings arrive (a new account names no language: nothing switches).
  ASSERT_TRUE(QTest::qWaitFor([&] { return !find(QStringLiteral("chatSettingsNotLoaded")); }, kSettingsWaitMs));
  EXPECT_EQ(Translations::app().effectiveLocale().tag(), QStringLiteral("en_US"));
  shotsAtBothWidths(QStringLiteral("account_settings_en"));

  click(waitFind(QStringLiteral("settingsLanguage")));
  QQuickItem* chinese = waitFind(QStringLiteral("language_zh_CN"));
  ASSERT_TRUE(test::waitUntilAtRest(chinese, kSettingsWaitMs));
  saveShot(QStringLiteral("language_sheet_1280_en"));
  // Nothing chosen on this device yet: the app runs in English, and its row is the checked one.
  EXPECT_TRUE(waitFind(QStringLiteral("language_en_US"))->property("checked").toBool());
  EXPECT_FALSE(chinese->property("checked").toBool());
  // Each language read by its own name, the English one after it where they
  // differ: no name twice.
  test::enableAccessibility();
  const struct {
    const char* option;
    const char* name;
  } options[] = {{"language_en_US", "English"}, {"language_zh_CN", "中文"}, {"language_ja_JP", "日本語, Japanese"}};
  for (const auto& o : options) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(waitFind(QString::fromLatin1(o.option)));
    ASSERT_NE(iface, nullptr) << o.option;
    EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(o.name));
  }
  click(chinese);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Translations::app().effectiveLocale().tag() == QStringLiteral("zh_CN"); },
                              kSettingsWaitMs));
  // Stored here and told to the server.
  EXPECT_EQ(platform.prefs->getString(QStringLiteral("app_locale")).value_or(QString()), QStringLiteral("zh_CN"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return server->settingsApi()->settingsOf(server->startUserId()).value("preferred_language", "") == "zh"; },
      kSettingsWaitMs));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return find(QStringLiteral("languagePickerSheetContent")) == nullptr; }, kSettingsWaitMs));
  EXPECT_EQ(untranslated(), QStringList{});
  EXPECT_EQ(waitFind(QStringLiteral("settingsLanguage"))->property("value").toString(), QStringLiteral("中文"));
  shotsAtBothWidths(QStringLiteral("account_settings_zh"));
  back();

  // Every page of the tab, in Chinese: no key shows in place of its text.
  struct Page {
    const char* entry;
    const char* route;
    const char* page;
  } pages[] = {{"meEntry_notification", "/settings/notifications", "notificationSettingsPage"},
               {"meEntry_privacy", "/settings/privacy", "privacyPage"},
               {"meEntry_help", "/settings/help", "helpSupportPage"},
               {"meEntry_about", "/settings/about", "aboutPage"}};
  EXPECT_EQ(untranslated(), QStringList{});
  shotsAtBothWidths(QStringLiteral("me_tab_zh"));
  for (const Page& p : pages) {
    SCOPED_TRACE(p.route);
    ASSERT_NE(openEntry(QString::fromLatin1(p.entry), QString::fromLatin1(p.route), QString::fromLatin1(p.page)),
              nullptr);
    EXPECT_EQ(untranslated(), QStringList{});
    shotsAtBothWidths(QString::fromLatin1(p.page) + QStringLiteral("_zh"));
    if (QLatin1String(p.page) == QLatin1String("notificationSettingsPage")) {
      click(waitFind(QStringLiteral("notificationAgentEntry")));
      QQuickItem* agentPage = waitFind(QStringLiteral("agentNotificationSettingsPage"));
      ASSERT_TRUE(test::waitUntilAtRest(agentPage, kSettingsWaitMs));
      ASSERT_NE(waitFind(QStringLiteral("agentNotification_task_failed")), nullptr);
      EXPECT_EQ(untranslated(), QStringList{});
      shotsAtBothWidths(QStringLiteral("agentNotificationSettingsPage_zh"));
      QTest::keyClick(window, Qt::Key_Escape);
      ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/settings/notifications"); },
                                  kSettingsWaitMs));
    }
    back();
  }

  // And back to English, from the same row.
  openEntry(QStringLiteral("meEntry_account"), QStringLiteral("/settings"), QStringLiteral("accountSettingsPage"));
  click(waitFind(QStringLiteral("settingsLanguage")));
  QQuickItem* english = waitFind(QStringLiteral("language_en_US"));
  ASSERT_TRUE(test::waitUntilAtRest(english, kSettingsWaitMs));
  EXPECT_TRUE(waitFind(QStringLiteral("language_zh_CN"))->property("checked").toBool());
  EXPECT_FALSE(english->property("checked").toBool());
  click(english);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Translations::app().effectiveLocale().tag() == QStringLiteral("en_US"); },
                              kSettingsWaitMs));
  EXPECT_EQ(waitFind(QStringLiteral("settingsLanguage"))->property("value").toString(), QStringLiteral("English"));
  EXPECT_EQ(untranslated(), QStringList{});
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(SettingsProgram, TheSettingsPagesWorkByKeyboardAndAreNamedForAScreenReader) {
  test::enableAccessibility();
  showAndSignIn({1280, 800});
  window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  openSettingsTab();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("meNickname")) != nullptr; }, kSettingsWaitMs));
  // The version comes in after the page: its tile is read once it shows it,
  // or the tree and the Tab chain would name it apart.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* about = find(QStringLiteral("meEntry_about"));
        return about && about->property("trailingText").toString() != QStringLiteral("--");
      },
      kSettingsWaitMs));
  test::auditAccessiblePage(window,
                            {i18n("me_edit_profile"), i18n("me_account_settings"), i18n("me_help"), i18n("me_logout")});

  // Tab to the settings entry and Enter opens it.
  QQuickItem* entry = waitFind(QStringLiteral("meEntry_account"));
  entry->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/settings"); }, kSettingsWaitMs));
  QQuickItem* page = waitFind(QStringLiteral("accountSettingsPage"));
  ASSERT_TRUE(test::waitUntilAtRest(page, kSettingsWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !find(QStringLiteral("chatSettingsNotLoaded")); }, kSettingsWaitMs));
  test::auditAccessiblePage(window,
                            {i18n("settings_theme_dark"), i18n("settings_language") + ", English",
                             i18n("settings_chat_friend_add") + ", " + i18n("settings_chat_friend_add_need_approval")});
  // The dark theme switch is read as a switch with its state, and Space flips it.
  const std::vector<test::AccessibleNode> nodes = test::accessibleTree(window);
  const test::AccessibleNode* dark = test::findNode(nodes, QAccessible::CheckBox, i18n("settings_theme_dark"));
  ASSERT_NE(dark, nullptr) << test::describeTree(nodes).toStdString();
  EXPECT_FALSE(dark->state.checked);
  auto* darkSwitch = qobject_cast<QQuickItem*>(dark->object);
  // With a screen reader running, Qt 6.4 names a button after its text, so
  // a switch's text must hold its name (it draws none).
  EXPECT_EQ(darkSwitch->property("text").toString(), i18n("settings_theme_dark"));
  darkSwitch->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return darkSwitch->property("checked").toBool(); }, kSettingsWaitMs));
  EXPECT_EQ(platform.prefs->getString(QStringLiteral("app_theme_mode")).value_or(QString()), QStringLiteral("dark"));

  // The friend request policy by keyboard: Enter opens its sheet, Down and
  // Enter choose, and the server has it.
  QQuickItem* friendRow = waitFind(QStringLiteral("chatSettingsFriendAdd"));
  friendRow->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_NE(waitFind(QStringLiteral("friendAddSheetContent")), nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return window->activeFocusItem() &&
               window->activeFocusItem()->property("text").toString() == i18n("settings_chat_friend_add_need_approval");
      },
      kSettingsWaitMs));
  QTest::keyClick(window, Qt::Key_Down);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return server->settingsApi()->settingsOf(server->startUserId())["chat"]["friend_add_setting"] == 2; },
      kSettingsWaitMs));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return find(QStringLiteral("friendAddSheetContent")) == nullptr; }, kSettingsWaitMs));
  EXPECT_EQ(friendRow->property("value").toString(), i18n("settings_chat_friend_add_auto_approve"));
  // Escape leaves the page.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kSettingsWaitMs));
}

// The sign-in page's language chip switches through the app's one language
// switch (the settings page's): every text at once, kept for the next
// start, and the signed-in interface in it.
TEST_F(SettingsProgram, TheSignInLanguageChipSwitchesThroughTheAppsLanguageSwitch) {
  test::QmlWarningCapture warnings;
  window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kSettingsWaitMs));
  QQuickItem* chip = waitFind(QStringLiteral("languageChip"));
  click(chip);
  QObject* menu = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (menu = chip->findChild<QObject*>("languageMenu")) != nullptr; }, kSettingsWaitMs));
  const QVariantList languages = SignInViews::languages();
  int chinese = -1;
  for (int i = 0; i < languages.size(); ++i)
    if (languages.at(i).toMap().value("tag").toString() == QStringLiteral("zh_CN")) chinese = i;
  ASSERT_GE(chinese, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("count").toInt() == languages.size(); }, kSettingsWaitMs));
  QQuickItem* row = nullptr;
  QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, chinese));
  ASSERT_NE(row, nullptr);
  click(row);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Translations::app().effectiveLocale().tag() == QStringLiteral("zh_CN"); },
                              kSettingsWaitMs));
  EXPECT_NE(container.find<AppLocaleSwitcher>(), nullptr);  // the app's switch made the change
  EXPECT_EQ(platform.prefs->getString(QString::fromLatin1(kAppLocaleKey)).value_or(QString()), QStringLiteral("zh_CN"));
  EXPECT_TRUE(untranslated().isEmpty()) << untranslated().join(u' ').toStdString();
  EXPECT_EQ(chip->findChild<QQuickItem*>(QStringLiteral("languageChipName"))->property("text").toString(),
            languages.at(chinese).toMap().value("label").toString());

  // Signed in, the interface stays in the chosen language.
  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kSettingsWaitMs));
  openSettingsTab();
  EXPECT_EQ(Translations::app().effectiveLocale().tag(), QStringLiteral("zh_CN"));
  QQuickItem* entry = waitFind(QStringLiteral("meEntry_account"));
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(test::waitUntilAtRest(entry, kSettingsWaitMs));
  EXPECT_TRUE(untranslated().isEmpty()) << untranslated().join(u' ').toStdString();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The dark switch turns the whole interface dark at once, over a picture of
// the old colours that fades out; the drawn parts (the markdown of a message,
// the conversation tiles' look) follow; the choice is kept; and back.
TEST_F(SettingsProgram, TheDarkSwitchTurnsEveryScreenAndItsDrawnPartsDarkAndBack) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  showAndSignIn({1280, 800});
  m.finishStream(
      m.demoSessionId(), m.agentUserId(), m.reserveMessageId(),
      QStringLiteral("## Plan\n\nSee [the guide](https://example.com/guide) and run:\n\n"
                     "```cpp\nint main() { return 0; }\n```\n\n| Step | Done |\n|---|---|\n| build | yes |\n"),
      QDateTime::currentMSecsSinceEpoch());
  openChatTitled(QStringLiteral("Demo Agent"));
  QQuickItem* markdown = waitFind(QStringLiteral("chatMarkdownView"));
  ASSERT_NE(markdown, nullptr);
  const AppPalette& light = lightAppTheme().colours;
  const AppPalette& dark = darkAppTheme().colours;
  EXPECT_EQ(markdown->property("textColor").value<QColor>(), light.textPrimary);
  back();

  openSettingsTab();
  QQuickItem* page =
      openEntry(QStringLiteral("meEntry_account"), QStringLiteral("/settings"), QStringLiteral("accountSettingsPage"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->property("color").value<QColor>(), light.pageBackground);
  auto* cover = window->findChild<QQuickItem*>(QStringLiteral("themeSwitchCover"));
  ASSERT_NE(cover, nullptr);
  EXPECT_FALSE(cover->property("covering").toBool());

  // The switch: the page is dark at once, under a picture of the light one
  // that fades away.
  click(waitFind(QStringLiteral("settingsDarkThemeSwitch")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentAppTheme().isDark(); }, kSettingsWaitMs));
  EXPECT_TRUE(cover->property("covering").toBool());
  EXPECT_EQ(page->property("color").value<QColor>(), dark.pageBackground);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !cover->property("covering").toBool(); }, kSettingsWaitMs));
  EXPECT_EQ(platform.prefs->getString(QStringLiteral("app_theme_mode")).value_or(QString()), QStringLiteral("dark"));
  QImage frame = window->grabWindow();
  // The page's own corner (beside the home's list on a wide window).
  const QPoint corner = page->mapToScene(QPointF(3, page->height() - 3)).toPoint();
  EXPECT_EQ(frame.pixelColor(corner).rgb(), dark.pageBackground.rgb());
  EXPECT_EQ(page->property("color").value<QColor>(), dark.pageBackground);
  EXPECT_EQ(waitFind(QStringLiteral("settingsDarkThemeSwitch"))->property("checked").toBool(), true);
  const auto shots = [&](const QString& name) {
    saveShot(name + QStringLiteral("_1280"));
    shotsAtBothWidths(name);
  };
  shots(QStringLiteral("settings_dark"));

  // Home: the tiles' look is the dark theme's.
  back();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("accountSettingsPage")) == nullptr; }, kSettingsWaitMs));
  container.find<HomeController>()->onTabTapped(0);
  QQuickItem* tile = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QList<QQuickItem*> tiles;
        collect(window->contentItem(), QStringLiteral("conversationTile"), tiles);
        for (QQuickItem* t : tiles)
          if (t->property("title").toString() == QStringLiteral("Demo Agent")) tile = t;
        return tile != nullptr;
      },
      kSettingsWaitMs));
  QList<QQuickItem*> titles;
  collect(tile, QStringLiteral("tileTitle"), titles);
  ASSERT_FALSE(titles.isEmpty());
  EXPECT_EQ(titles.first()->property("color").value<QColor>(), dark.textPrimary);
  shots(QStringLiteral("home_dark"));
  // The row's menu (the style's popup in its dark form) names its entries in
  // the dark theme's colours.
  ASSERT_TRUE(test::waitUntilAtRest(tile, kSettingsWaitMs));
  QTest::mouseClick(window, Qt::RightButton, {}, tile->mapToScene({tile->width() / 2, tile->height() / 2}).toPoint());
  QQuickItem* entries = waitFind(QStringLiteral("rowMenuEntries"));
  ASSERT_NE(entries, nullptr);
  ASSERT_TRUE(test::waitUntilAtRest(entries, kSettingsWaitMs));
  const QVariantList menu = entries->property("model").toList();
  ASSERT_FALSE(menu.isEmpty());
  EXPECT_EQ(menu.first().toMap().value("textColour").value<QColor>(), dark.textPrimary);
  saveShot(QStringLiteral("home_row_menu_dark_1280"));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("rowMenuEntries")) == nullptr; }, kSettingsWaitMs));
  container.find<HomeController>()->onTabTapped(4);
  ASSERT_NE(waitFind(QStringLiteral("settingsTabPage")), nullptr);
  saveShot(QStringLiteral("me_tab_dark_1280"));
  // The agents tab's faces are drawn in the dark theme's colours.
  container.find<HomeController>()->onTabTapped(1);
  QQuickItem* agentTile = waitFind(QStringLiteral("agentTile"));
  ASSERT_NE(agentTile, nullptr);
  EXPECT_TRUE(agentTile->property("tileData").toMap().value("face").toString().startsWith(QStringLiteral("image://")));
  saveShot(QStringLiteral("agents_tab_dark_1280"));
  container.find<HomeController>()->onTabTapped(0);

  // The chat: the markdown is laid out again in the dark colours.
  openChatTitled(QStringLiteral("Demo Agent"));
  markdown = waitFind(QStringLiteral("chatMarkdownView"));
  ASSERT_NE(markdown, nullptr);
  EXPECT_EQ(markdown->property("textColor").value<QColor>(), dark.textPrimary);
  shots(QStringLiteral("chat_markdown_dark"));
  back();

  // And back to light.
  openSettingsTab();
  page =
      openEntry(QStringLiteral("meEntry_account"), QStringLiteral("/settings"), QStringLiteral("accountSettingsPage"));
  click(waitFind(QStringLiteral("settingsDarkThemeSwitch")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !currentAppTheme().isDark(); }, kSettingsWaitMs));
  EXPECT_EQ(page->property("color").value<QColor>(), light.pageBackground);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !cover->property("covering").toBool(); }, kSettingsWaitMs));
  EXPECT_EQ(platform.prefs->getString(QStringLiteral("app_theme_mode")).value_or(QString()), QStringLiteral("light"));
  back();
  container.find<HomeController>()->onTabTapped(0);
  openChatTitled(QStringLiteral("Demo Agent"));
  EXPECT_EQ(waitFind(QStringLiteral("chatMarkdownView"))->property("textColor").value<QColor>(), light.textPrimary);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// In the dark theme, a light colour chosen for the chat's background: the
// texts drawn straight on it (the empty chat's invitation, a message's time)
// take an ink that reads there, 4.5 : 1 at least.
TEST_F(SettingsProgram, TextsOnALightChatBackgroundReadInTheDarkTheme) {
  const QString lin = server->demoFriendId();
  server->friends()->befriend(server->startUserId(), lin);
  const QString quiet = server->messaging()->createSession(QStringLiteral("group"), {server->startUserId(), lin},
                                                           QStringLiteral("Quiet room"));
  showAndSignIn({1280, 800});
  openSettingsTab();
  openEntry(QStringLiteral("meEntry_account"), QStringLiteral("/settings"), QStringLiteral("accountSettingsPage"));
  click(waitFind(QStringLiteral("settingsDarkThemeSwitch")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentAppTheme().isDark(); }, kSettingsWaitMs));
  // The lightest colour of the background's choices.
  QQuickItem* row = waitFind(QStringLiteral("chatSettingsBackground"));
  ASSERT_NE(row, nullptr);
  row->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  click(waitFind(QStringLiteral("backgroundSetColour")));
  ASSERT_NE(waitFind(QStringLiteral("chatBackgroundColourSheetContent")), nullptr);
  QQuickItem* lightest = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
          if (!item || !item->isVisible()) return;
          if (item->property("colour").isValid() && item->property("selected").isValid() &&
              item->metaObject()->indexOfSignal("tapped()") >= 0) {
            const QColor c = item->property("colour").value<QColor>();
            if (!lightest || c.lightnessF() > lightest->property("colour").value<QColor>().lightnessF())
              lightest = item;
          }
          for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(window->contentItem());
        return lightest != nullptr;
      },
      kSettingsWaitMs));
  const QColor ground = lightest->property("colour").value<QColor>();
  ASSERT_GT(ground.lightnessF(), 0.8);
  click(lightest);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("chatBackgroundColourSheetContent")) == nullptr; },
                              kSettingsWaitMs));
  back();

  container.find<HomeController>()->onTabTapped(0);
  openChatTitled(QStringLiteral("Quiet room"));
  QQuickItem* invitation = waitFind(QStringLiteral("chatEmptyTitle"));
  ASSERT_NE(invitation, nullptr);
  EXPECT_GE(Theme::contrastRatio(invitation->property("color").value<QColor>(), ground), 4.5);
  saveShot(QStringLiteral("chat_empty_dark_light_background_1280"));

  // A message's time beside its sender's name.
  server->messaging()->postMessage(quiet, lin, 1, QStringLiteral("Hello there"));
  ChatCtrl* chat = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (chat = container.find<ChatCtrl>(chatTagFor(quiet))) != nullptr; },
                              kSettingsWaitMs));
  EXPECT_GE(Theme::contrastRatio(chat->backgroundMutedInk(), ground), 4.5);
  ASSERT_NE(waitFind(QStringLiteral("chatRowHeaderLine")), nullptr);
  saveShot(QStringLiteral("chat_dark_light_background_1280"));
  // The agent's toolbar gauges have no fill: their labels take that ink too.
  // The window is widened so that the whole row fits and no gauge folds
  // into the row's menu (at 1280 px it takes the UI font's widths to fit).
  back();
  window->resize(1920, 1080);
  openChatTitled(QStringLiteral("Demo Agent"));
  QQuickItem* gauges = waitFind(QStringLiteral("chat_agent_toolbar_container"));
  ASSERT_NE(gauges, nullptr);
  QList<QQuickItem*> rings;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (!item || !item->isVisible()) return;
    if (item->property("labelColour").isValid() && item->property("percent").isValid()) rings << item;
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        rings.clear();
        walk(gauges);
        return !rings.isEmpty();
      },
      kSettingsWaitMs))
      << "folded " << gauges->property("folded").toBool() << " width " << gauges->width() << " of "
      << gauges->property("rowWidths").toList().value(0).toDouble();
  for (QQuickItem* ring : rings)
    EXPECT_GE(Theme::contrastRatio(ring->property("labelColour").value<QColor>(), ground), 4.5);
  saveShot(QStringLiteral("agent_chat_dark_light_background_1920"));
}

TEST_F(SettingsProgram, StorageDevicesWidgetSitesAndWebhooksWorkFromTheSettingsTabAndTheChatMenu) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  showAndSignIn({1280, 800});
  auto* im = container.find<ImService>();
  ASSERT_NE(im, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return im->isConnected(); }, kSettingsWaitMs));

  // The chat menu's webhooks: create one, see it, close.
  openChatTitled(QStringLiteral("Demo Agent"));
  click(waitFind(QStringLiteral("chatMenuButton")));
  QQuickItem* webhooksEntry = waitFind(QStringLiteral("chatMenuWebhooks"));
  ASSERT_TRUE(test::waitUntilAtRest(webhooksEntry, kSettingsWaitMs));
  click(webhooksEntry);
  ASSERT_NE(waitFind(QStringLiteral("chatWebhooksDialog")), nullptr);
  ASSERT_NE(waitFind(QStringLiteral("webhooksEmpty")), nullptr);
  saveShot(QStringLiteral("chat_webhooks_empty_1280_en"));
  click(waitFind(QStringLiteral("webhookCreate")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->webhookApi()->webhooks().size() == 1; }, kSettingsWaitMs));
  const QString hookId = server->webhookApi()->webhooks().begin()->first;
  ASSERT_NE(waitFind(QStringLiteral("webhookCard_") + hookId), nullptr);
  saveShot(QStringLiteral("chat_webhooks_1280_en"));
  click(waitFind(QStringLiteral("webhooksClose")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("chatWebhooksDialog")) == nullptr; }, kSettingsWaitMs));
  click(waitFind(QStringLiteral("chatBackButton")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kSettingsWaitMs));

  // Storage: the counts and the media size, then the local data cleared; the
  // link comes back and the chats load again.
  openSettingsTab();
  QQuickItem* storage =
      openEntry(QStringLiteral("meEntry_storage"), QStringLiteral("/settings/storage"), QStringLiteral("storagePage"));
  ASSERT_NE(storage, nullptr);
  QQuickItem* media = waitFind(QStringLiteral("storageMedia"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return media->property("value").toString() != i18n("storage_counting"); },
                              kSettingsWaitMs));
  QQuickItem* sessions = waitFind(QStringLiteral("storageSessions"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sessions->property("value").toString().toInt() > 0; }, kSettingsWaitMs));
  shotsAtBothWidths(QStringLiteral("storagePage_en"));
  click(waitFind(QStringLiteral("storageClearLocal")));
  saveShot(QStringLiteral("storage_clear_confirm_1280_en"));
  confirmDialog();
  // The tables were emptied, then the link came back and its sync filled them again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return im->isConnected(); }, kSettingsWaitMs));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const DbResult<LocalDbRowCounts> counts = QCoro::waitFor(LocalDb::app().countRows());
        return counts.hasValue() && counts.value().sessions > 0;
      },
      kSettingsWaitMs));
  EXPECT_EQ(server->callCount("/users/me"), 0);
  back();
  container.find<HomeController>()->onTabTapped(0);
  openChatTitled(QStringLiteral("Demo Agent"));
  click(waitFind(QStringLiteral("chatBackButton")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kSettingsWaitMs));
  openSettingsTab();

  // Devices: this one and a second sign-in; the second is removed.
  const QByteArray second = server->issueSessionFor(QStringLiteral("alice"));
  ASSERT_FALSE(second.isEmpty());
  QQuickItem* devices = openFromSettings(QStringLiteral("settingsDevices"), QStringLiteral("/settings/devices"),
                                         QStringLiteral("deviceManagementPage"));
  ASSERT_NE(devices, nullptr);
  QString other;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QStringList buttons;
        collectNames(window->contentItem(), QStringLiteral("deviceRemove_"), buttons);
        if (!buttons.isEmpty()) other = buttons.first().mid(QStringLiteral("deviceRemove_").size());
        return !other.isEmpty() && find(QStringLiteral("deviceLogout")) != nullptr;
      },
      kSettingsWaitMs));
  shotsAtBothWidths(QStringLiteral("deviceManagementPage_en"));
  click(waitFind(QStringLiteral("deviceRemove_") + other));
  confirmDialog();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return find(QStringLiteral("deviceRemove_") + other) == nullptr &&
               find(QStringLiteral("deviceLogout")) != nullptr;
      },
      kSettingsWaitMs));
  saveShot(QStringLiteral("devices_after_remove_1280_en"));
  EXPECT_NE(find(QStringLiteral("deviceLogout")), nullptr);
  backTwice();

  // Widget sites: create, the script at once, a new secret shown once.
  QQuickItem* sites = openFromSettings(QStringLiteral("settingsWidgetSites"), QStringLiteral("/settings/widget-sites"),
                                       QStringLiteral("widgetSitesPage"));
  ASSERT_NE(sites, nullptr);
  click(waitFind(QStringLiteral("widgetSitesCreate")));
  QQuickItem* siteName = waitFind(QStringLiteral("widgetSiteName"));
  ASSERT_TRUE(test::waitUntilAtRest(siteName, kSettingsWaitMs));
  // Typed, as the form takes what the user edits.
  click(siteName);
  typeText(QStringLiteral("Shop"));
  click(waitFind(QStringLiteral("widgetSiteOrigins")));
  typeText(QStringLiteral("https://shop.example"));
  saveShot(QStringLiteral("widget_site_edit_1280_en"));
  click(waitFind(QStringLiteral("widgetSiteSubmit")));
  QQuickItem* script = waitFind(QStringLiteral("widgetSiteScript"));
  ASSERT_NE(script, nullptr);
  ASSERT_EQ(server->widgetApi()->sites().size(), 1u);
  const auto& site = server->widgetApi()->sites().begin()->second;
  EXPECT_TRUE(script->property("text").toString().contains(site.siteKey));
  ASSERT_TRUE(test::waitUntilAtRest(script, kSettingsWaitMs));  // the sheet has risen
  shotsAtBothWidths(QStringLiteral("widgetSiteDetail_en"));
  click(waitFind(QStringLiteral("widgetSiteRotate")));
  confirmDialog();
  QQuickItem* secret = waitFind(QStringLiteral("widgetSecretText"));
  ASSERT_NE(secret, nullptr);
  EXPECT_EQ(secret->property("text").toString(), server->widgetApi()->sites().begin()->second.secret);
  saveShot(QStringLiteral("widget_secret_1280_en"));
  click(waitFind(QStringLiteral("widgetSecretCopy")));
  EXPECT_EQ(platform.clipboard->text(), server->widgetApi()->sites().begin()->second.secret);
  click(waitFind(QStringLiteral("widgetSecretClose")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("widgetSecretText")) == nullptr; }, kSettingsWaitMs));
  // The detail sheet's own close button (it had none; Escape only).
  click(waitFind(QStringLiteral("widgetSiteDetailClose")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("widgetSiteScript")) == nullptr; }, kSettingsWaitMs));
  shotsAtBothWidths(QStringLiteral("widgetSitesPage_en"));
  backTwice();

  // The integrations page lists the chat's webhook.
  QQuickItem* hooks =
      openFromSettings(QStringLiteral("settingsWebhooks"), QStringLiteral("/settings/webhook-integrations"),
                       QStringLiteral("webhookIntegrationsPage"));
  ASSERT_NE(hooks, nullptr);
  ASSERT_NE(waitFind(QStringLiteral("webhookRow_") + hookId), nullptr);
  shotsAtBothWidths(QStringLiteral("webhookIntegrationsPage_en"));
  backTwice();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// Signed in with "remember" on, a sign-out from the settings tab comes back
// to a sign-in page that holds the account again (the page got its route
// only once made, and filled nothing).
TEST_F(SettingsProgram, SigningOutComesBackToTheSignInPageWithTheRememberedAccount) {
  test::QmlWarningCapture warnings;
  showAndSignIn({1280, 800});
  openSettingsTab();
  click(waitFind(QStringLiteral("meLogout")));
  click(waitFind(QStringLiteral("dialogConfirm")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/login"); }, kSettingsWaitMs));
  EXPECT_FALSE(auth()->currentUserId().has_value());
  QQuickItem* account = waitFind(QStringLiteral("accountField"));
  ASSERT_NE(account, nullptr);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return account->property("text").toString() == QStringLiteral("alice"); }, kSettingsWaitMs))
      << account->property("text").toString().toStdString();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The remembered account fills the account field after the page is made:
// the keyboard, which waited there, moves on to the password, so that the
// password and Return sign in again.
TEST_F(SettingsProgram, WithARememberedAccountTheSignInPageStartsInThePasswordField) {
  test::QmlWarningCapture warnings;
  showAndSignIn({1280, 800});
  window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  openSettingsTab();
  click(waitFind(QStringLiteral("meLogout")));
  click(waitFind(QStringLiteral("dialogConfirm")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/login"); }, kSettingsWaitMs));
  QQuickItem* account = waitFind(QStringLiteral("accountField"));
  QQuickItem* password = waitFind(QStringLiteral("passwordField"));
  ASSERT_TRUE(account && password);
  ASSERT_TRUE(QTest::qWaitFor([&] { return account->property("text").toString() == QStringLiteral("alice"); },
                              kSettingsWaitMs));
  const auto holdsKeyboard = [&](QQuickItem* field) {
    QQuickItem* focused = window->activeFocusItem();
    return focused && field->isAncestorOf(focused);
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return holdsKeyboard(password); }, 2000))
      << (window->activeFocusItem() ? window->activeFocusItem()->objectName().toStdString() : "nothing");
  EXPECT_EQ(account->property("text").toString(), QStringLiteral("alice")) << "the account is left as it was";
  // Whatever the field holds (a remembered password too), typed over.
  QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
  for (const QChar c : server->password()) QTest::keyClick(window, c.toLatin1());
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kSettingsWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(SettingsProgram, DeletingTheAccountFromThePrivacyPageEndsOnTheSignInPage) {
  test::QmlWarningCapture warnings;
  showAndSignIn({1280, 800});
  const QString userId = auth()->currentUserId().value_or(QString());
  const QString name = auth()->currentUser()->username.trimmed();
  ASSERT_FALSE(name.isEmpty());
  openSettingsTab();
  openEntry(QStringLiteral("meEntry_privacy"), QStringLiteral("/settings/privacy"), QStringLiteral("privacyPage"));
  // The delete buttons' white labels read on their red in either theme (in
  // the dark one the red was the light error text colour, 2.3 : 1).
  const auto labelContrast = [](QQuickItem* button) {
    const QColor fill = button->property("background").value<QQuickItem*>()->property("color").value<QColor>();
    const QColor ink = button->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>();
    return Theme::contrastRatio(fill, ink);
  };
  const auto inBothThemes = [&](const char* name) {
    for (const ThemeBrightness brightness : {ThemeBrightness::Dark, ThemeBrightness::Light}) {
      AppThemeState::instance().setBrightness(brightness);
      EXPECT_GE(labelContrast(waitFind(QString::fromLatin1(name))), 4.5)
          << name << (brightness == ThemeBrightness::Dark ? " (dark)" : " (light)");
    }
  };
  inBothThemes("privacyDeleteAccount");
  click(waitFind(QStringLiteral("privacyDeleteAccount")));
  QQuickItem* field = waitFind(QStringLiteral("accountDeleteField"));
  ASSERT_TRUE(test::waitUntilAtRest(field, kSettingsWaitMs));
  inBothThemes("accountDeleteConfirm");
  saveShot(QStringLiteral("account_delete_1280_en"));
  // A wrong text deletes nothing.
  field->setProperty("text", name + QStringLiteral("x"));
  click(waitFind(QStringLiteral("accountDeleteConfirm")));
  QTest::qWait(300);
  EXPECT_EQ(server->accountApi()->deletedUsers(), 0);
  EXPECT_NE(find(QStringLiteral("accountDeletionDialog")), nullptr);
  // Return in the field while the server refuses: the field keeps the
  // keyboard and the typed text while the deletion runs and after it failed
  // (disabled, it gave the keyboard up).
  field->setProperty("text", name);
  server->overrideRoute(QStringLiteral("/users/me"), dev::DevHttpResponse::json(503, R"({"code":50301,"msg":"busy"})"));
  field->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  QQuickItem* deletion = find(QStringLiteral("accountDeletionDialog"));
  ASSERT_NE(deletion, nullptr);
  EXPECT_TRUE(deletion->property("deleting").toBool());
  EXPECT_TRUE(field->hasActiveFocus());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !deletion->property("deleting").toBool(); }, kSettingsWaitMs));
  EXPECT_TRUE(field->hasActiveFocus());
  EXPECT_EQ(field->property("text").toString(), name);
  EXPECT_EQ(server->accountApi()->deletedUsers(), 0);
  server->clearRouteOverride(QStringLiteral("/users/me"));
  click(waitFind(QStringLiteral("accountDeleteConfirm")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/login"); }, kSettingsWaitMs));
  EXPECT_EQ(server->accountApi()->deletedUsers(), 1);
  EXPECT_FALSE(server->hasUser(userId));
  EXPECT_FALSE(auth()->currentUserId().has_value());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return find(QStringLiteral("accountDeletionDialog")) == nullptr; }, kSettingsWaitMs));
  // The deleted account is not offered again: neither its name in the
  // sign-in form nor a saved account.
  QQuickItem* account = waitFind(QStringLiteral("accountField"));
  ASSERT_NE(account, nullptr);
  ASSERT_TRUE(test::waitForFrames(window, 3));
  EXPECT_EQ(account->property("text").toString(), QString());
  EXPECT_FALSE(QCoro::waitFor(auth()->findSavedAccount(userId)).has_value());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(SettingsProgram, TheAccountDataPagesInChineseByKeyboardWithTheirSwitchesNamed) {
  test::QmlWarningCapture warnings;
  test::enableAccessibility();
  Translations::app().setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  server->messaging()->setDemoAgentEnabled(true);
  showAndSignIn({1280, 800});
  window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  const QString sessionId = server->messaging()->demoSessionId();
  openSettingsTab();

  struct Page {
    const char* row;
    const char* route;
    const char* page;
  } pages[] = {{"settingsDevices", "/settings/devices", "deviceManagementPage"},
               {"settingsWidgetSites", "/settings/widget-sites", "widgetSitesPage"},
               {"settingsWebhooks", "/settings/webhook-integrations", "webhookIntegrationsPage"}};
  QQuickItem* storage =
      openEntry(QStringLiteral("meEntry_storage"), QStringLiteral("/settings/storage"), QStringLiteral("storagePage"));
  ASSERT_NE(storage, nullptr);
  QQuickItem* media = waitFind(QStringLiteral("storageMedia"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return media->property("value").toString() != i18n("storage_counting"); },
                              kSettingsWaitMs));
  EXPECT_EQ(untranslated(), QStringList{});
  shotsAtBothWidths(QStringLiteral("storagePage_zh"));
  // By keyboard: the clear row takes focus and Enter asks first.
  QQuickItem* clearImages = waitFind(QStringLiteral("storageClearImages"));
  clearImages->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_NE(waitFind(QStringLiteral("dialogConfirm")), nullptr);
  EXPECT_EQ(untranslated(), QStringList{});
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("dialogConfirm")) == nullptr; }, kSettingsWaitMs));
  back();

  for (const Page& p : pages) {
    SCOPED_TRACE(p.route);
    QQuickItem* page =
        openFromSettings(QString::fromLatin1(p.row), QString::fromLatin1(p.route), QString::fromLatin1(p.page));
    ASSERT_NE(page, nullptr);
    QTest::qWait(200);
    EXPECT_EQ(untranslated(), QStringList{});
    shotsAtBothWidths(QString::fromLatin1(p.page) + QStringLiteral("_zh"));
    if (QLatin1String(p.page) == QLatin1String("widgetSitesPage")) {
      // The form by keyboard: typed fields, Tab between them, the submit.
      QQuickItem* create = waitFind(QStringLiteral("widgetSitesCreate"));
      create->forceActiveFocus(Qt::TabFocusReason);
      QTest::keyClick(window, Qt::Key_Return);
      QQuickItem* name = waitFind(QStringLiteral("widgetSiteName"));
      ASSERT_TRUE(test::waitUntilAtRest(name, kSettingsWaitMs));
      ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasActiveFocus(); }, kSettingsWaitMs));
      typeText(QStringLiteral("Docs"));
      QTest::keyClick(window, Qt::Key_Tab);
      typeText(QStringLiteral("https://docs.example"));
      EXPECT_EQ(untranslated(), QStringList{});
      saveShot(QStringLiteral("widget_site_edit_1280_zh"));
      click(waitFind(QStringLiteral("widgetSiteSubmit")));
      ASSERT_TRUE(QTest::qWaitFor([&] { return server->widgetApi()->sites().size() == 1; }, kSettingsWaitMs));
      EXPECT_EQ(server->widgetApi()->sites().begin()->second.body["site_name"], "Docs");
      // The detail sheet with the new site's script.
      QQuickItem* detail = waitFind(QStringLiteral("widgetSiteScript"));
      ASSERT_NE(detail, nullptr);
      ASSERT_TRUE(test::waitUntilAtRest(detail, kSettingsWaitMs));
      EXPECT_EQ(untranslated(), QStringList{});
      shotsAtBothWidths(QStringLiteral("widgetSiteDetail_zh"));
      QTest::keyClick(window, Qt::Key_Escape);
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return find(QStringLiteral("widgetSiteScript")) == nullptr; }, kSettingsWaitMs));
      // The keys are back on the button that made the site.
      ASSERT_TRUE(QTest::qWaitFor([&] { return create->hasActiveFocus(); }, kSettingsWaitMs));
      // The site's switch is read as a switch with its state.
      const QString siteId = server->widgetApi()->sites().begin()->first;
      QQuickItem* toggle = waitFind(QStringLiteral("widgetSiteSwitch_") + siteId);
      ASSERT_NE(toggle, nullptr);
      const std::vector<test::AccessibleNode> nodes = test::accessibleTree(window);
      const test::AccessibleNode* node = nullptr;
      for (const test::AccessibleNode& n : nodes)
        if (n.object == toggle) node = &n;
      ASSERT_NE(node, nullptr) << test::describeTree(nodes).toStdString();
      EXPECT_EQ(node->role, QAccessible::CheckBox);
      EXPECT_TRUE(node->state.checked);
      EXPECT_EQ(node->name, QStringLiteral("Docs"));
      toggle->forceActiveFocus(Qt::TabFocusReason);
      QTest::keyClick(window, Qt::Key_Space);
      ASSERT_TRUE(QTest::qWaitFor([&] { return server->widgetApi()->sites().begin()->second.body["status"] == 2; },
                                  kSettingsWaitMs));
      // The reload changes the row in place: the same switch, off, with the keys.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !toggle->property("checked").toBool(); }, kSettingsWaitMs));
      ASSERT_TRUE(QTest::qWaitFor([&] { return !page->property("busy").toBool(); }, kSettingsWaitMs));
      EXPECT_TRUE(toggle->hasActiveFocus());
      shotsAtBothWidths(QStringLiteral("widgetSitesPage_list_zh"));
    }
    backTwice();
  }

  // The chat menu's webhook dialog by keyboard, in Chinese.
  container.find<HomeController>()->onTabTapped(0);
  openChatTitled(QStringLiteral("Demo Agent"));
  click(waitFind(QStringLiteral("chatMenuButton")));
  QQuickItem* entry = waitFind(QStringLiteral("chatMenuWebhooks"));
  ASSERT_TRUE(test::waitUntilAtRest(entry, kSettingsWaitMs));
  click(entry);
  ASSERT_NE(waitFind(QStringLiteral("chatWebhooksDialog")), nullptr);
  QQuickItem* permanent = waitFind(QStringLiteral("webhookPermanent"));
  ASSERT_TRUE(test::waitUntilAtRest(permanent, kSettingsWaitMs));
  permanent->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !permanent->property("checked").toBool(); }, kSettingsWaitMs));
  QQuickItem* pick = waitFind(QStringLiteral("webhookPickExpiry"));
  pick->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  QQuickItem* picker = waitFind(QStringLiteral("webhookExpiryPicker"));
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(test::waitUntilAtRest(picker, kSettingsWaitMs));
  EXPECT_EQ(untranslated(), QStringList{});
  saveShot(QStringLiteral("webhook_expiry_1280_zh"));
  // Escape closes the picker only; the keys go back to its button.
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("webhookExpiryPicker")) == nullptr; }, kSettingsWaitMs));
  ASSERT_NE(find(QStringLiteral("chatWebhooksDialog")), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pick->hasActiveFocus(); }, kSettingsWaitMs));
  // Again: Right picks the day after the offered one, Enter takes it (at 23:59).
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_NE(waitFind(QStringLiteral("webhookExpiryPicker")), nullptr);
  QTest::keyClick(window, Qt::Key_Right);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("webhookExpiryPicker")) == nullptr; }, kSettingsWaitMs));
  const QDateTime expected(QDate::currentDate().addDays(8), QTime(23, 59));
  EXPECT_EQ(pick->property("text").toString(), expected.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
  QQuickItem* createHook = waitFind(QStringLiteral("webhookCreate"));
  createHook->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->webhookApi()->webhooks().size() == 1; }, kSettingsWaitMs));
  EXPECT_EQ(server->webhookApi()->webhooks().begin()->second.sessionId, sessionId);
  const Json created = Json::parse(server->webhookApi()->lastCreateBody().toStdString());
  EXPECT_EQ(QString::fromStdString(created["expires_at"].get<std::string>()),
            expected.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
  ASSERT_NE(waitFind(QStringLiteral("webhookCard_") + server->webhookApi()->webhooks().begin()->first), nullptr);
  EXPECT_EQ(untranslated(), QStringList{});
  shotsAtBothWidths(QStringLiteral("chat_webhooks_zh"));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("chatWebhooksDialog")) == nullptr; }, kSettingsWaitMs));

  // The deletion dialog in Chinese.
  click(waitFind(QStringLiteral("chatBackButton")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kSettingsWaitMs));
  openSettingsTab();
  openEntry(QStringLiteral("meEntry_privacy"), QStringLiteral("/settings/privacy"), QStringLiteral("privacyPage"));
  QQuickItem* del = waitFind(QStringLiteral("privacyDeleteAccount"));
  del->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  QQuickItem* field = waitFind(QStringLiteral("accountDeleteField"));
  ASSERT_TRUE(test::waitUntilAtRest(field, kSettingsWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, kSettingsWaitMs));
  EXPECT_EQ(untranslated(), QStringList{});
  shotsAtBothWidths(QStringLiteral("account_delete_zh"));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("accountDeleteField")) == nullptr; }, kSettingsWaitMs));
  EXPECT_EQ(server->accountApi()->deletedUsers(), 0);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu

namespace nolu {
namespace {

// The chat settings' agent pickers list the user's agents from the agent
// service: the default agent picker every active agent, the two voice
// pickers the voice agents; a pick is stored on the server and shown.
TEST_F(SettingsProgram, TheAgentPickersListTheUsersAgentsAndAPickIsStored) {
  const QString me = server->startUserId();
  const QString helper = server->agents()->addAgent(me, QStringLiteral("Helper"), 1);
  const QString voice = server->agents()->addAgent(me, QStringLiteral("Voice helper"), 4);
  QStringList userFeatures = dev::DevServer::Settings().userFeatures;
  userFeatures << QStringLiteral("voice_delegate") << QStringLiteral("voice_brain");
  server->setFeatures(dev::DevServer::Settings().publicFeatures, userFeatures);
  showAndSignIn({1280, 800});
  openSettingsTab();
  openEntry(QStringLiteral("meEntry_account"), QStringLiteral("/settings"), QStringLiteral("accountSettingsPage"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !find(QStringLiteral("chatSettingsNotLoaded")); }, kSettingsWaitMs));

  struct Picker {
    const char* row;
    QStringList listed;
    QStringList absent;
  } pickers[] = {
      {"chatSettingsDefaultAgent", {helper, voice}, {}},
      {"chatSettingsVoiceDefaultAgent", {voice}, {helper}},
      {"chatSettingsVoiceBrain", {voice}, {helper}},
  };
  for (const Picker& p : pickers) {
    SCOPED_TRACE(p.row);
    click(waitFind(QString::fromLatin1(p.row)));
    for (const QString& id : p.listed)
      EXPECT_NE(waitFind(QStringLiteral("agentOption_") + id), nullptr) << id.toStdString();
    for (const QString& id : p.absent)
      EXPECT_EQ(find(QStringLiteral("agentOption_") + id), nullptr) << id.toStdString();
    // "None" is what is stored: the sheet closes with nothing sent.
    click(waitFind(QStringLiteral("agentOptionNone")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("agentOptionNone")) == nullptr; }, kSettingsWaitMs));
  }

  // The voice assistant picked by mouse: the server has it, the row names it.
  QQuickItem* brainRow = waitFind(QStringLiteral("chatSettingsVoiceBrain"));
  click(brainRow);
  click(waitFind(QStringLiteral("agentOption_") + voice));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto settings = server->settingsApi()->settingsOf(me);
        return settings.dump().find(voice.toStdString()) != std::string::npos;
      },
      kSettingsWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return brainRow->property("value").toString() == QStringLiteral("Voice helper"); },
                              kSettingsWaitMs));
}

// The set-up that starts the development back end hands its feed's key to
// the program (as `make run` does); the program's own folder updater then
// checks the signed feed when the user taps the version on the about page.
TEST_F(SettingsProgram, TheAboutPageOffersTheSignedReleaseOfTheBackEndAndRefusesATamperedOne) {
  struct EnvFor {
    QByteArray name, saved;
    bool wasSet;
    EnvFor(const char* n, const QByteArray& value) : name(n), saved(qgetenv(n)), wasSet(qEnvironmentVariableIsSet(n)) {
      qputenv(n, value);
    }
    ~EnvFor() { wasSet ? qputenv(name.constData(), saved) : qunsetenv(name.constData()); }
  };
  const EnvFor port("NOLU_DEV_PORT", QByteArray::number(server->port()));
  const EnvFor key("NOLU_DEV_UPDATE_KEY", server->updateFeed()->publicKeyBase64().toLatin1());
  QTemporaryDir downloads, installFolder;
  int installersStarted = 0;
  Platform::app().install<Updater>(folderUpdater({.downloadFolder = downloads.path(),
                                                  .installFolder = installFolder.path(),
                                                  .installerStarted = [&] { ++installersStarted; }}));
  QStringList toasts;
  showAndSignIn({1280, 800});
  QObject::connect(ToastService::app(), &QAbstractItemModel::rowsInserted, window,
                   [&](const QModelIndex&, int first, int last) {
                     for (int row = first; row <= last; ++row) toasts << ToastService::app()->messageAt(row);
                   });
  // The start's own check in the background has read the feed (empty then).
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->updateFeed()->feedReads() > 0; }, kSettingsWaitMs));
  ASSERT_TRUE(serverRoundTrip());
  const QByteArray installer = "#!/bin/sh\necho installed > \"$1/installed-marker\"\n";
  server->updateFeed()->publish(QStringLiteral("99.1.0"), installer);
  openSettingsTab();
  openEntry(QStringLiteral("meEntry_about"), QStringLiteral("/settings/about"), QStringLiteral("aboutPage"));

  // A release whose signature does not verify: refused with its reason,
  // nothing downloaded, nothing offered.
  server->updateFeed()->setSignatureBroken(true);
  click(waitFind(QStringLiteral("aboutVersionChip")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.contains(i18n("update_refused_signature")); }, kSettingsWaitMs))
      << toasts.join(u'|').toStdString();
  EXPECT_EQ(find(QStringLiteral("dialogMessage")), nullptr);
  EXPECT_EQ(server->updateFeed()->downloads(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("aboutChecking")) == nullptr; }, kSettingsWaitMs));

  // Signed as it should be: offered, and once accepted downloaded, checked
  // and its installer started on the program's folder.
  server->updateFeed()->setSignatureBroken(false);
  click(waitFind(QStringLiteral("aboutVersionChip")));
  QQuickItem* offer = waitFind(QStringLiteral("dialogMessage"));
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->property("text").toString(), i18n("update_offer").arg(QStringLiteral("99.1.0")));
  confirmDialog();
  ASSERT_TRUE(QTest::qWaitFor([&] { return installersStarted == 1; }, kSettingsWaitMs));
  EXPECT_EQ(server->updateFeed()->downloads(), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(installFolder.filePath(QStringLiteral("installed-marker"))); },
                              kSettingsWaitMs));
}

}  // namespace
}  // namespace nolu
