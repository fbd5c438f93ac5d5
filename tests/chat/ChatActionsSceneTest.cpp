// The message actions in a real QML scene offscreen: the keyboard picks a
// message, Ctrl+C copies its text, Shift+F10 opens its menu with named
// entries, "select several" swaps the composer for the selection bar, and
// the forward picker and the option sheet lay out. With NOLU_SHOTS_DIR set,
// the frames are saved there as PNG files.
#include "DevDelegates.h"
#include "QuietChatMenuDeps.h"
#include "agent_chat/cards/ChatCard.h"
#include "chat/ChatGroupCtrl.h"
#include "chat/ChatNamesCtrl.h"
#include "chat/ChatPageScene.h"
#include "chat/FakeDirectories.h"
#include "chat/actions/ChatActionsCtrl.h"
#include "chat/actions/ChatSelectionCtrl.h"
#include "chat/menu/ChatMenuActions.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/theme/AppTheme.h"
#include "core/theme/Theme.h"
#include "markdown/views/ChatMarkdownView.h"
#include "platform/FakePlatform.h"
#include "sessions/actions/SessionActionsClient.h"
#include "support/KeyboardButtons.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickScene.h"
#include "support/SceneTexts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace nolu {
namespace {

QObject* actionsFind(QObject* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QObject* child : root->children())
    if (QObject* found = actionsFind(child, name)) return found;
  if (auto* item = qobject_cast<QQuickItem*>(root)) {
    for (QQuickItem* child : item->childItems())
      if (QObject* found = actionsFind(child, name)) return found;
  }
  return nullptr;
}

class ChatActionsScene : public test::ChatPageSceneFixture {
 protected:
  void SetUp() override {
    ChatPageSceneFixture::SetUp();
    if (HasFatalFailure()) return;
    clipboard_ = platform.clipboard;
  }
  void TearDown() override {
    closePage();
    chatMenu.reset();
    ChatPageSceneFixture::TearDown();
  }

  ChatCtrl& openPage(const QString& sessionId, QSize size, bool waitForMessages = true, bool withMenu = false,
                     const QString& type = QStringLiteral("group")) {
    ChatCtrl& ctrl = openChat(sessionId, type, QStringLiteral("Design review"));
    if (withMenu) {
      ChatMenuDeps deps = test::quietChatMenuDeps(
          sessionId, std::make_shared<SessionActionsClient>([this] { return sessions_->httpClient(); }));
      deps.sessionType = [&ctrl] { return ctrl.sessionType(); };
      deps.sessionTitle = [&ctrl] { return ctrl.names().sessionTitle(); };
      deps.myRole = [&ctrl] { return ctrl.group().myRole(); };
      deps.isMuted = [this](const QString&) { return mutedHere; };
      deps.applyMuted = [this](QString, bool muted) -> QCoro::Task<> {
        mutedHere = muted;
        ++mutesApplied;
        co_return;
      };
      deps.toast = [this](const QString& text, bool) { menuToasts << text; };
      chatMenu = std::make_unique<ChatMenuActions>(std::move(deps));
    }
    showPage(ctrl, size, withMenu ? chatMenu.get() : nullptr);
    if (waitForMessages) {
      loadWindow();
    } else {
      clock_.advance(ChatCtrl::kEnterDelayMs);
    }
    for (int i = 0; i < 10; ++i) {
      settle();
      EXPECT_TRUE(test::waitForFrame(view.get()));
    }
    return ctrl;
  }

  void saveShot(const QString& name) { test::saveSceneShot(view.get(), name, 10); }

  // The list's row at `index` once the list has made it; null when it does
  // not in time.
  QQuickItem* rowOnceMade(QQuickItem* list, int index) {
    QQuickItem* row = nullptr;
    const bool made = QTest::qWaitFor(
        [&] {
          settle(1);
          QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
          return row != nullptr;
        },
        kWaitMs);
    return made ? row : nullptr;
  }

  test::FakePlatform platform;
  std::unique_ptr<ChatMenuActions> chatMenu;
  test::FakeAgentDirectory fakeAgents;
  bool mutedHere = false;
  int mutesApplied = 0;
  QStringList menuToasts;
};

// The header's menu lists the entries of a group the user owns, and its
// card entry goes through the target picker, by keyboard, to a message in
// the target.
TEST_F(ChatActionsScene, TheChatMenuForwardsTheConversationAsACardThroughThePicker) {
  test::QmlWarningCapture warnings;
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Design review"));
  ChatCtrl& ctrl = openPage(group, {1280, 720}, false, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ctrl.group().myRole() == 3; }, kWaitMs));
  auto* button = qobject_cast<QQuickItem*>(actionsFind(page.get(), QStringLiteral("chatMenuButton")));
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible());
  QMetaObject::invokeMethod(button, "clicked");
  QObject* menu = actionsFind(page.get(), QStringLiteral("chatSessionMenu"));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, kWaitMs));
  settle();
  QStringList shown;
  for (const char* name : {"chatMenuDelete", "chatMenuNotifications", "chatMenuFavorite", "chatMenuRename",
                           "chatMenuConvert", "chatMenuDissolve", "chatMenuForwardCard"}) {
    auto* item = qobject_cast<QQuickItem*>(actionsFind(menu, QString::fromLatin1(name)));
    ASSERT_NE(item, nullptr) << name;
    if (item->isVisible()) shown << name;
    EXPECT_FALSE(item->property("text").toString().isEmpty()) << name;
  }
  EXPECT_EQ(shown, (QStringList{"chatMenuDelete", "chatMenuNotifications", "chatMenuRename", "chatMenuDissolve",
                                "chatMenuForwardCard"}));
  // The destructive entries' red reads on the menu (the error colour itself
  // read at 4.3 : 1 on white).
  for (const char* name : {"chatMenuDelete", "chatMenuDissolve"}) {
    auto* item = qobject_cast<QQuickItem*>(actionsFind(menu, QString::fromLatin1(name)));
    const QColor ink = item->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>();
    EXPECT_GE(Theme::contrastRatio(ink, Theme().surface()), 4.5) << name;
  }
  // Under its button at the window's right edge, it keeps the window's margin.
  const auto* popupItem = qvariant_cast<QQuickItem*>(menu->property("contentItem"))->parentItem();
  EXPECT_LE(popupItem->mapToScene({popupItem->width(), 0}).x(), view->width() - 8);
  saveShot(QStringLiteral("chat-menu-1280-en"));

  // The keyboard walks the shown entries, each once and in order: an entry
  // hidden for this chat is never the current one (Return would run it).
  auto entryAt = [&](int index) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
    return item;
  };
  QStringList visibleEntries;
  const int entries = menu->property("count").toInt();
  for (int k = 0; k < entries; ++k) {
    QQuickItem* item = entryAt(k);
    if (item && item->inherits("QQuickMenuItem") && item->isVisible()) visibleEntries << item->objectName();
  }
  // The walk starts above the first entry, whatever a pointer left over the
  // menu made current while it opened.
  menu->setProperty("currentIndex", -1);
  QStringList walked;
  for (int k = 0; k < entries; ++k) {
    QTest::keyClick(view.get(), Qt::Key_Down);
    QQuickItem* current = entryAt(menu->property("currentIndex").toInt());
    ASSERT_NE(current, nullptr) << "Down " << k + 1;
    EXPECT_TRUE(current->isVisible()) << current->objectName().toStdString() << " is hidden";
    if (walked.isEmpty() || walked.last() != current->objectName()) walked << current->objectName();
  }
  EXPECT_EQ(walked, visibleEntries);

  QMetaObject::invokeMethod(actionsFind(menu, QStringLiteral("chatMenuForwardCard")), "triggered");
  QMetaObject::invokeMethod(menu, "close");
  QObject* picker = actionsFind(page.get(), QStringLiteral("forwardTargetPicker"));
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker->property("opened").toBool(); }, kWaitMs));
  // By keyboard: Tab from the search into the list, whose current row is
  // ringed while the list has the keyboard; Space picks the current row,
  // Tab to the ringed confirm button, Return sends.
  auto* search = qobject_cast<QQuickItem*>(actionsFind(picker, QStringLiteral("forward_target_search")));
  auto* targets = qobject_cast<QQuickItem*>(actionsFind(picker, QStringLiteral("forward_target_list")));
  auto* confirm = qobject_cast<QQuickItem*>(actionsFind(picker, QStringLiteral("forward_target_confirm")));
  ASSERT_TRUE(search && targets && confirm);
  const auto ringShown = [](QQuickItem* item) {
    for (QQuickItem* ring : item ? item->childItems() : QList<QQuickItem*>())
      if (QString::fromLatin1(ring->metaObject()->className()).startsWith(QLatin1String("FocusRing")))
        return ring->isVisible();
    return false;
  };
  const auto currentRow = [&] { return targets->property("currentItem").value<QQuickItem*>(); };
  search->forceActiveFocus(Qt::TabFocusReason);
  settle();
  EXPECT_FALSE(ringShown(currentRow()));
  QTest::keyClick(view.get(), Qt::Key_Tab);
  ASSERT_TRUE(targets->hasActiveFocus());
  EXPECT_TRUE(ringShown(currentRow()));
  const QVariantList rows = picker->property("visibleEntries").toList();
  const auto currentId = [&] {
    return rows.value(targets->property("currentIndex").toInt()).toMap().value(QStringLiteral("sessionId")).toString();
  };
  // The scene's list holds the chats it has loaded: the first one takes
  // the card.
  const QString picked = currentId();
  ASSERT_FALSE(picked.isEmpty());
  QTest::keyClick(view.get(), Qt::Key_Space);
  QTest::keyClick(view.get(), Qt::Key_Tab);
  auto* cancel = qobject_cast<QQuickItem*>(actionsFind(picker, QStringLiteral("forward_target_cancel")));
  ASSERT_TRUE(cancel && cancel->hasActiveFocus()) << "Cancel comes before the confirm button";
  QTest::keyClick(view.get(), Qt::Key_Tab);
  ASSERT_TRUE(confirm->hasActiveFocus());
  EXPECT_TRUE(ringShown(confirm));
  EXPECT_FALSE(ringShown(currentRow()));
  QTest::keyClick(view.get(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const Json& m : msg().messagesOf(picked)) {
          const auto card = parseChatMessageCard(text(m["content"]));
          if (card && card->text("session_id") == group) return true;
        }
        return false;
      },
      kWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The menu's notifications entry opens a sheet of two rows, the one in
// effect checked: the keyboard mutes the chat; choosing the row in effect
// only closes the sheet. The rename prompt is answered by keyboard too.
TEST_F(ChatActionsScene, TheNotificationSheetMutesTheRowInEffectSendsNothingAndTheRenamePromptRenamesByKeyboard) {
  test::QmlWarningCapture warnings;
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Design review"));
  openPage(group, {700, 720}, false, true);
  // The menu and its sheets are made when first asked for, not with the page.
  EXPECT_EQ(actionsFind(page.get(), QStringLiteral("chatSessionMenu")), nullptr);
  EXPECT_EQ(actionsFind(page.get(), QStringLiteral("chatNotificationSheet")), nullptr);
  QObject* menu = nullptr;
  QObject* sheet = nullptr;
  auto openSheet = [&] {
    QMetaObject::invokeMethod(actionsFind(page.get(), QStringLiteral("chatMenuButton")), "clicked");
    menu = actionsFind(page.get(), QStringLiteral("chatSessionMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, kWaitMs));
    auto* entry = qobject_cast<QQuickItem*>(actionsFind(menu, QStringLiteral("chatMenuNotifications")));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isVisible());
    EXPECT_EQ(entry->property("text").toString(), i18n("me_notification"));
    QMetaObject::invokeMethod(entry, "triggered");
    QMetaObject::invokeMethod(menu, "close");
    sheet = actionsFind(page.get(), QStringLiteral("chatNotificationSheet"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, kWaitMs));
    settle();
  };
  auto checked = [&](const char* row) {
    auto* item = qobject_cast<QQuickItem*>(actionsFind(sheet, QString::fromLatin1(row)));
    auto* check =
        item ? qobject_cast<QQuickItem*>(actionsFind(item, QStringLiteral("chatNotificationCheck"))) : nullptr;
    return check && check->isVisible();
  };
  ASSERT_NO_FATAL_FAILURE(openSheet());
  EXPECT_TRUE(checked("chatNotificationEnableRow"));
  EXPECT_FALSE(checked("chatNotificationDisableRow"));
  saveShot(QStringLiteral("chat-notification-sheet-700-en"));
  // In Chinese the rows read their own texts.
  texts.setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  settle();
  saveShot(QStringLiteral("chat-notification-sheet-700-zh"));
  texts.setLocale(parseSupportedLocale(QStringLiteral("en_US")));
  settle();
  QTest::keyClick(view.get(), Qt::Key_Down);
  QTest::keyClick(view.get(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return mutesApplied == 1; }, kWaitMs));
  EXPECT_TRUE(mutedHere);
  EXPECT_EQ(msg().sessionMuted(alice_, group), true) << "the server was told";
  EXPECT_FALSE(sheet->property("opened").toBool());
  EXPECT_EQ(menuToasts, QStringList{i18n("chat_notification_disable_success")});

  ASSERT_NO_FATAL_FAILURE(openSheet());
  EXPECT_TRUE(checked("chatNotificationDisableRow"));
  auto* disable = qobject_cast<QQuickItem*>(actionsFind(sheet, QStringLiteral("chatNotificationDisableRow")));
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, disable->mapToScene({20, disable->height() / 2}).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->property("visible").toBool(); }, kWaitMs));
  settle();
  EXPECT_EQ(mutesApplied, 1) << "muted already: nothing sent";
  EXPECT_EQ(menuToasts.size(), 1);

  // The rename prompt opens from the menu too, holding the title.
  QMetaObject::invokeMethod(actionsFind(page.get(), QStringLiteral("chatMenuButton")), "clicked");
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, kWaitMs));
  QMetaObject::invokeMethod(actionsFind(menu, QStringLiteral("chatMenuRename")), "triggered");
  QMetaObject::invokeMethod(menu, "close");
  QObject* rename = actionsFind(page.get(), QStringLiteral("chatRenameDialog"));
  ASSERT_NE(rename, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rename->property("opened").toBool(); }, kWaitMs));
  EXPECT_EQ(actionsFind(rename, QStringLiteral("chatRenameField"))->property("text").toString(),
            QStringLiteral("Design review"));
  // Its face covers the page between its title and its buttons (the
  // software renderer drew none through the style's shadow effect); the
  // dimmed page differs from it by far more than a shade.
  auto* face = rename->property("background").value<QQuickItem*>();
  ASSERT_NE(face, nullptr);
  const QRectF faceBox = face->mapRectToScene(QRectF(0, 0, face->width(), face->height()));
  const QColor seen = view->grabWindow().pixelColor(QPoint(int(faceBox.left()) + 6, int(faceBox.center().y())));
  const QColor faceColour = face->property("color").value<QColor>();
  EXPECT_LE(std::abs(seen.red() - faceColour.red()) + std::abs(seen.green() - faceColour.green()) +
                std::abs(seen.blue() - faceColour.blue()),
            12)
      << seen.name().toStdString() << ", the face " << faceColour.name().toStdString();
  // Its buttons read the app's own words and show which holds the
  // keyboard; Return on the confirm button renames.
  auto* cancel = qobject_cast<QQuickItem*>(actionsFind(rename, QStringLiteral("chatRenameCancel")));
  auto* confirm = qobject_cast<QQuickItem*>(actionsFind(rename, QStringLiteral("chatRenameConfirm")));
  ASSERT_TRUE(cancel && confirm);
  EXPECT_EQ(cancel->property("text").toString(), i18n("common_cancel"));
  EXPECT_EQ(confirm->property("text").toString(), i18n("common_confirm"));
  const auto ringed = [](QQuickItem* button) {
    for (QQuickItem* ring : button->childItems())
      if (QString::fromLatin1(ring->metaObject()->className()).startsWith(QLatin1String("FocusRing")))
        return ring->isVisible();
    return false;
  };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return actionsFind(rename, QStringLiteral("chatRenameField"))->property("activeFocus").toBool(); },
      kWaitMs));
  QTest::keyClick(view.get(), Qt::Key_End);
  for (char c : std::string(" 2")) QTest::keyClick(view.get(), c);
  QTest::keyClick(view.get(), Qt::Key_Tab);
  EXPECT_TRUE(cancel->hasActiveFocus());
  EXPECT_TRUE(ringed(cancel));
  QTest::keyClick(view.get(), Qt::Key_Tab);
  ASSERT_TRUE(confirm->hasActiveFocus());
  EXPECT_TRUE(ringed(confirm));
  EXPECT_FALSE(ringed(cancel));
  // The server refuses the first time: the prompt comes back holding the
  // name typed, and Return on it tries again.
  server_->overrideRoute(QStringLiteral("/sessions/rename"),
                         dev::DevHttpResponse::json(500, R"({"code":50001,"msg":"busy"})"));
  QTest::keyClick(view.get(), Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return menuToasts.size() == 2; }, kWaitMs));
  EXPECT_EQ(menuToasts.value(1), i18n("chat_rename_failed"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return rename->property("opened").toBool(); }, kWaitMs));
  QQuickItem* field = qobject_cast<QQuickItem*>(actionsFind(rename, QStringLiteral("chatRenameField")));
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("Design review 2"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, kWaitMs));
  server_->clearRouteOverride(QStringLiteral("/sessions/rename"));
  QTest::keyClick(view.get(), Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !rename->property("visible").toBool(); }, kWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return menuToasts.size() == 3; }, kWaitMs));
  EXPECT_EQ(menuToasts.value(2), i18n("chat_rename_success"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// "Let an agent answer for me": the sheet lists my agents, then the shared
// ones not among them; the keyboard picks one, the server's acknowledgement
// turns the entry into its cancel, which takes the chat back.
TEST_F(ChatActionsScene, AnAgentPickedFromTheMenuAnswersForMeUntilTheMenuStopsIt) {
  test::QmlWarningCapture warnings;
  test::FakeAgentDirectory& agents = fakeAgents;
  AgentModel writer = test::FakeAgentDirectory::agent(QStringLiteral("a1"), QStringLiteral("Writer"));
  writer.provider_type = 3;
  AgentModel helper = test::FakeAgentDirectory::agent(QStringLiteral("a2"), QStringLiteral("Helper"));
  helper.model_provider = QStringLiteral("openai");
  agents.own = {writer};
  agents.shared = {helper, writer};
  agents_ = &agents;
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Design review"));
  ChatCtrl& ctrl = openPage(group, {700, 720}, false, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return im_->isAuthenticated(); }, kWaitMs));
  QObject* menu = nullptr;
  QObject* sheet = nullptr;
  auto triggerEntry = [&](const QString& expectedText) {
    QMetaObject::invokeMethod(actionsFind(page.get(), QStringLiteral("chatMenuButton")), "clicked");
    menu = actionsFind(page.get(), QStringLiteral("chatSessionMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, kWaitMs));
    auto* entry = qobject_cast<QQuickItem*>(actionsFind(menu, QStringLiteral("chatMenuAiDelegate")));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isVisible());
    EXPECT_EQ(entry->property("text").toString(), expectedText);
    QMetaObject::invokeMethod(entry, "triggered");
    QMetaObject::invokeMethod(menu, "close");
    sheet = actionsFind(page.get(), QStringLiteral("chatDelegateAgentSheet"));
    ASSERT_NE(sheet, nullptr);
  };
  const int loadsBefore = agents.loads;
  ASSERT_NO_FATAL_FAILURE(triggerEntry(i18n("ai_delegate_start")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, kWaitMs));
  settle();
  EXPECT_EQ(agents.loads, loadsBefore + 1) << "the list is reloaded as the sheet opens";
  const QVariantList choices = ctrl.delegateAgentChoices();
  ASSERT_EQ(choices.size(), 2);
  EXPECT_EQ(choices[0].toMap().value("provider").toString(), i18n("ai_provider_agent_api"));
  EXPECT_EQ(choices[1].toMap().value("name").toString(), QStringLiteral("Helper"));
  EXPECT_EQ(choices[1].toMap().value("provider").toString(), QStringLiteral("openai"));
  saveShot(QStringLiteral("chat-delegate-sheet-700-en"));
  texts.setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  settle();
  saveShot(QStringLiteral("chat-delegate-sheet-700-zh"));
  texts.setLocale(parseSupportedLocale(QStringLiteral("en_US")));
  settle();
  QTest::keyClick(view.get(), Qt::Key_Down);
  QTest::keyClick(view.get(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ctrl.hasDelegate(); }, kWaitMs)) << "the server acknowledged";
  EXPECT_EQ(msg().delegates().agentOf(alice_, group), QStringLiteral("a2"));
  EXPECT_EQ(msg().delegates().maxRepliesOf(alice_, group), 10);
  EXPECT_EQ(ctrl.maxConsecutiveReplies(), 10);
  EXPECT_FALSE(sheet->property("opened").toBool());

  ASSERT_NO_FATAL_FAILURE(triggerEntry(i18n("ai_delegate_cancel")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ctrl.hasDelegate(); }, kWaitMs));
  EXPECT_EQ(msg().delegates().agentOf(alice_, group), QString());
  EXPECT_FALSE(sheet->property("opened").toBool()) << "stopping asks nothing";
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// "Let a voice agent answer my calls": the sheet lists voice agents only;
// the pick goes out and the entry turns into its cancel once the server
// acknowledges it. With the link down nothing changes and the user is told.
TEST_F(ChatActionsScene, AVoiceAgentPickedFromTheMenuAnswersMyCallsUntilTheMenuStopsIt) {
  test::QmlWarningCapture warnings;
  AgentModel writer = test::FakeAgentDirectory::agent(QStringLiteral("a1"), QStringLiteral("Writer"));
  writer.provider_type = 3;
  AgentModel voice = test::FakeAgentDirectory::agent(QStringLiteral("a4"), QStringLiteral("Receptionist"));
  voice.provider_type = 4;
  fakeAgents.own = {writer, voice};
  agents_ = &fakeAgents;
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Design review"));
  ChatCtrl& ctrl = openPage(group, {700, 720}, false, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return im_->isAuthenticated(); }, kWaitMs));
  QObject* sheet = nullptr;
  auto triggerEntry = [&](const QString& expectedText) {
    QMetaObject::invokeMethod(actionsFind(page.get(), QStringLiteral("chatMenuButton")), "clicked");
    QObject* menu = actionsFind(page.get(), QStringLiteral("chatSessionMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, kWaitMs));
    auto* entry = qobject_cast<QQuickItem*>(actionsFind(menu, QStringLiteral("chatMenuVoiceDelegate")));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isVisible());
    EXPECT_EQ(entry->property("text").toString(), expectedText);
    QMetaObject::invokeMethod(entry, "triggered");
    QMetaObject::invokeMethod(menu, "close");
    sheet = actionsFind(page.get(), QStringLiteral("chatVoiceDelegateAgentSheet"));
  };
  ASSERT_NO_FATAL_FAILURE(triggerEntry(i18n("chat_voice_delegate_start")));
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, kWaitMs));
  settle();
  const QVariantList choices = sheet->property("agents").toList();
  ASSERT_EQ(choices.size(), 1) << "voice agents only";
  EXPECT_EQ(choices[0].toMap().value("id").toString(), QStringLiteral("a4"));
  saveShot(QStringLiteral("chat-voice-delegate-sheet-700-en"));

  // Picked with the link down: nothing is handed over, the user is told.
  dropLink();
  toasts_.clear();
  QTest::keyClick(view.get(), Qt::Key_Return);
  EXPECT_FALSE(sheet->property("opened").toBool());
  ASSERT_EQ(toasts_.size(), 1);
  EXPECT_TRUE(toasts_[0].second);
  EXPECT_FALSE(ctrl.hasVoiceDelegate());
  ASSERT_TRUE(awaitReconnect());

  ASSERT_NO_FATAL_FAILURE(triggerEntry(i18n("chat_voice_delegate_start")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, kWaitMs));
  QTest::keyClick(view.get(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ctrl.hasVoiceDelegate(); }, kWaitMs)) << "the server acknowledged";
  EXPECT_EQ(msg().delegates().voiceAgentOf(alice_, group), QStringLiteral("a4"));
  EXPECT_FALSE(ctrl.hasDelegate()) << "the text delegate is another entry";

  ASSERT_NO_FATAL_FAILURE(triggerEntry(i18n("chat_voice_delegate_cancel")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ctrl.hasVoiceDelegate(); }, kWaitMs));
  EXPECT_EQ(msg().delegates().voiceAgentOf(alice_, group), QString());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The delegate panel under the header: the stepper stays within 1..50, Save
// is enabled only while the number differs from the saved one and sends it,
// a save or a start the link dropped keeps the edit unsaved and says so,
// and Stop closes the panel once the server confirms.
TEST_F(ChatActionsScene, TheDelegatePanelStepsSavesAndStopsTheRepliesInARow) {
  test::QmlWarningCapture warnings;
  fakeAgents.own = {test::FakeAgentDirectory::agent(QStringLiteral("a2"), QStringLiteral("Helper"))};
  agents_ = &fakeAgents;
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Design review"));
  ChatCtrl& ctrl = openPage(group, {700, 720}, false, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return im_->isAuthenticated(); }, kWaitMs));
  auto find = [&](const char* name) { return qobject_cast<QQuickItem*>(actionsFind(page.get(), QLatin1String(name))); };
  QQuickItem* panel = find("aiDelegatePanel");
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->isVisible()) << "no delegate, no panel";

  ctrl.startDelegate(QStringLiteral("a2"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ctrl.hasDelegate(); }, kWaitMs));
  QQuickItem* toggle = find("chatDelegateToggle");
  ASSERT_NE(toggle, nullptr);
  QMetaObject::invokeMethod(toggle, "clicked");
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, kWaitMs));
  EXPECT_FALSE(find("aiDelegateChannelWarning")->isVisible());
  QQuickItem* minus = find("aiDelegateRoundsMinus");
  QQuickItem* plus = find("aiDelegateRoundsPlus");
  QQuickItem* save = find("aiDelegateSave");
  ASSERT_TRUE(minus && plus && save);
  auto press = [](QQuickItem* button, int times) {
    for (int i = 0; i < times; ++i) QMetaObject::invokeMethod(button, "clicked");
  };
  auto value = [&] { return find("aiDelegateRoundsValue")->property("text").toString().toInt(); };

  struct Step {
    QQuickItem* button;
    int times;
    int value;
    bool saveEnabled;
  };
  const Step steps[] = {
      {plus, 1, 11, true}, {minus, 1, 10, false}, {minus, 12, 1, true}, {plus, 60, 50, true}, {minus, 38, 12, true}};
  for (const Step& s : steps) {
    press(s.button, s.times);
    EXPECT_EQ(value(), s.value);
    EXPECT_EQ(save->isEnabled(), s.saveEnabled) << s.value;
  }
  saveShot(QStringLiteral("chat-delegate-panel-700-en"));

  QMetaObject::invokeMethod(save, "clicked");
  ASSERT_TRUE(QTest::qWaitFor([&] { return msg().delegates().maxRepliesOf(alice_, group) == 12; }, kWaitMs));
  EXPECT_FALSE(save->isEnabled());
  EXPECT_EQ(value(), 12);

  // With the link down neither a save nor a new start counts as done.
  press(plus, 1);
  dropLink();
  toasts_.clear();
  QMetaObject::invokeMethod(save, "clicked");
  EXPECT_TRUE(save->isEnabled()) << "still unsaved";
  EXPECT_EQ(value(), 13);
  ctrl.startDelegate(QStringLiteral("a2"));
  EXPECT_EQ(value(), 13) << "a start that never left keeps the edit";
  EXPECT_TRUE(ctrl.maxConsecutiveRepliesDirty());
  ASSERT_EQ(toasts_.size(), 2);
  EXPECT_TRUE(toasts_[0].second && toasts_[1].second);
  EXPECT_EQ(msg().delegates().maxRepliesOf(alice_, group), 12);
  ASSERT_TRUE(awaitReconnect());

  QMetaObject::invokeMethod(find("aiDelegateStop"), "clicked");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, kWaitMs));
  EXPECT_FALSE(ctrl.hasDelegate());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(ChatActionsScene, KeyboardCopiesAndOpensTheMenuAndMultiSelectShowsTheBar) {
  test::QmlWarningCapture warnings;
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Design review"));
  msg().postMessage(group, bob_, 1, QStringLiteral("First **plan**"));
  msg().postMessage(group, carol_, 1, QStringLiteral("Second text to copy"));
  ChatCtrl& ctrl = openPage(group, {1280, 720});
  auto* list = qobject_cast<QQuickItem*>(actionsFind(page.get(), QStringLiteral("chatMessageList")));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == 2; }, kWaitMs));

  list->forceActiveFocus();
  QTest::keyClick(view.get(), Qt::Key_Up);  // the newest message
  QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(platform.clipboard->text(), QStringLiteral("Second text to copy"));

  QTest::keyClick(view.get(), Qt::Key_F10, Qt::ShiftModifier);
  QObject* menu = actionsFind(page.get(), QStringLiteral("chatMessageMenu"));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, kWaitMs));
  QStringList shown;
  for (const char* name :
       {"chat_menu_forward", "chat_menu_select", "chat_menu_copy", "chat_menu_reply", "chat_menu_revoke"}) {
    auto* item = qobject_cast<QQuickItem*>(actionsFind(menu, QString::fromLatin1(name)));
    ASSERT_NE(item, nullptr) << name;
    if (item->isVisible()) shown << item->property("text").toString();
  }
  // Another member's message: the user owns the group, so may recall it.
  EXPECT_EQ(shown, (QStringList{i18n("chat_forward"), i18n("chat_forward_select_multiple"), i18n("chat_copy"),
                                i18n("chat_reply"), i18n("chat_revoke")}));
  saveShot(QStringLiteral("actions-menu-1280-en"));

  QMetaObject::invokeMethod(actionsFind(menu, QStringLiteral("chat_menu_select")), "triggered");
  QMetaObject::invokeMethod(menu, "close");
  ASSERT_TRUE(ctrl.selectionMode());
  EXPECT_EQ(ctrl.selectedCount(), 1);
  auto* bar = qobject_cast<QQuickItem*>(actionsFind(page.get(), QStringLiteral("chatForwardSelectionBar")));
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, kWaitMs));
  // Space on the other message selects it too.
  list->forceActiveFocus();
  QTest::keyClick(view.get(), Qt::Key_Up);
  QTest::keyClick(view.get(), Qt::Key_Space);
  EXPECT_EQ(ctrl.selectedCount(), 2);
  settle();
  saveShot(QStringLiteral("actions-selection-1280-en"));

  view->resize(700, 720);
  page->setSize({700, 720});
  settle();
  texts.setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  settle();
  saveShot(QStringLiteral("actions-selection-700-zh"));
  texts.setLocale(parseSupportedLocale(QStringLiteral("en_US")));

  QMetaObject::invokeMethod(page.get(), "pickForwardTarget", Q_ARG(QVariant, QStringLiteral("merged")),
                            Q_ARG(QVariant, QString()));
  QObject* picker = actionsFind(page.get(), QStringLiteral("forwardTargetPicker"));
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker->property("opened").toBool(); }, kWaitMs));
  EXPECT_GE(picker->property("entries").toList().size(), 1);
  // A dialog clear of the window's edges, not a sheet on its bottom edge.
  const double top = picker->property("y").toDouble();
  EXPECT_GE(top, 8);
  EXPECT_LE(top + picker->property("height").toDouble(), 720 - 8);
  saveShot(QStringLiteral("actions-forward-picker-700-en"));
  // A row picked by a click on its mark becomes the current row too, so
  // that Return on the list sends to the row marked, not the one the
  // keyboard left.
  const auto entry = [](const char* id, const char* title) {
    return QVariantMap{{QStringLiteral("sessionId"), QString::fromLatin1(id)},
                       {QStringLiteral("key"), QString::fromLatin1(id)},
                       {QStringLiteral("title"), QString::fromLatin1(title)},
                       {QStringLiteral("preview"), QString()},
                       {QStringLiteral("avatarUrl"), QString()}};
  };
  picker->setProperty("entries", QVariantList{entry("s1", "First"), entry("s2", "Second")});
  auto* targets = qobject_cast<QQuickItem*>(actionsFind(picker, QStringLiteral("forward_target_list")));
  ASSERT_NE(targets, nullptr);
  settle();
  targets->forceActiveFocus(Qt::TabFocusReason);
  targets->setProperty("currentIndex", 0);
  QQuickItem* second = nullptr;
  QMetaObject::invokeMethod(targets, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, second), Q_ARG(int, 1));
  ASSERT_NE(second, nullptr);
  QQuickItem* mark = nullptr;
  std::function<void(QQuickItem*)> findMark = [&](QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
      if (!mark && child->inherits("QQuickRadioButton")) mark = child;
      findMark(child);
    }
  };
  findMark(second);
  ASSERT_NE(mark, nullptr);
  QTest::mouseClick(view.get(), Qt::LeftButton, {},
                    mark->mapToScene(QPointF(mark->width() / 2, mark->height() / 2)).toPoint());
  EXPECT_EQ(picker->property("selectedSessionId").toString(), QStringLiteral("s2"));
  EXPECT_EQ(targets->property("currentIndex").toInt(), 1);
  EXPECT_TRUE(targets->hasActiveFocus());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The Menu key or Shift+F10 opens the current message's menu over its
// bubble, from the bubble's outer edge (an own message's right, another's
// left) and at its top, inside the window: own and others' messages, texts
// written left to right and right to left, wide and narrow windows, and the
// interface laid out either way. The mouse's menu opens at the pointer.
TEST_F(ChatActionsScene, TheKeyboardMenuOpensOverTheCurrentMessagesBubble) {
  test::QmlWarningCapture warnings;
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Design review"));
  // Oldest first; the keyboard reaches them newest first.
  const QStringList texts = {QStringLiteral("Short note from Bob"), QStringLiteral("My reply, a little longer"),
                             QStringLiteral("مرحبا، هذه رسالة"), QStringLiteral("ردي على الرسالة")};
  for (int i = 0; i < texts.size(); ++i) msg().postMessage(group, i % 2 == 0 ? bob_ : alice_, 1, texts[i]);
  openPage(group, {1280, 720});
  auto* list = qobject_cast<QQuickItem*>(actionsFind(page.get(), QStringLiteral("chatMessageList")));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == texts.size(); }, kWaitMs));

  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    QGuiApplication::setLayoutDirection(direction);
    for (const QSize size : {QSize(1280, 720), QSize(700, 720)}) {
      view->resize(size);
      page->setSize(size);
      settle();
      for (int index = texts.size() - 1; index >= 0; --index) {
        const bool own = index % 2 == 1;
        SCOPED_TRACE(testing::Message() << "message " << index << (own ? " (own)" : "") << ", " << size.width() << " px"
                                        << (direction == Qt::RightToLeft ? ", right to left" : ""));
        list->forceActiveFocus();
        list->setProperty("currentIndex", index);
        settle(2);
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        ASSERT_NE(row, nullptr);
        auto* bubble = qobject_cast<QQuickItem*>(actionsFind(row, QStringLiteral("chatRowBubble")));
        ASSERT_NE(bubble, nullptr);
        QTest::keyClick(view.get(), Qt::Key_F10, Qt::ShiftModifier);
        QObject* menu = actionsFind(page.get(), QStringLiteral("chatMessageMenu"));
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, kWaitMs));
        EXPECT_EQ(menu->property("msgId").toString(), row->property("msgId").toString());
        settle(2);
        auto* background = menu->property("background").value<QQuickItem*>();
        ASSERT_NE(background, nullptr);
        const QRectF box = background->mapRectToScene(background->boundingRect());
        const QRectF at = bubble->mapRectToScene(bubble->boundingRect());
        const auto where = [&] {
          return QStringLiteral("menu %1..%2 x %3..%4, bubble %5..%6 x %7..%8")
              .arg(box.left())
              .arg(box.right())
              .arg(box.top())
              .arg(box.bottom())
              .arg(at.left())
              .arg(at.right())
              .arg(at.top())
              .arg(at.bottom())
              .toStdString();
        };
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(size)).contains(box)) << where();
        // From the bubble's outer edge, over the bubble.
        if (own) {
          EXPECT_NEAR(box.right(), at.right(), 1.0) << where();
        } else {
          EXPECT_NEAR(box.left(), at.left(), 1.0) << where();
        }
        EXPECT_GE(box.top(), at.top()) << where();
        EXPECT_LE(box.top(), at.bottom()) << where();
        QTest::keyClick(view.get(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, kWaitMs));
      }
    }
  }
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// In multi-select the bar's and the header's buttons run on Return as on
// Space, ringed while they hold the keyboard (the key no longer reaches the
// list under them); the forward picker they open dims the page with the
// app's scrim in the dark theme.
TEST_F(ChatActionsScene, TheSelectionButtonsAnswerReturnAndTheForwardPickerDimsWithTheScrim) {
  test::QmlWarningCapture warnings;
  AppThemeState::instance().setBrightness(ThemeBrightness::Dark);
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Design review"));
  msg().postMessage(group, bob_, 1, QStringLiteral("First plan"));
  ChatCtrl& ctrl = openPage(group, {1280, 720});
  auto* list = qobject_cast<QQuickItem*>(actionsFind(page.get(), QStringLiteral("chatMessageList")));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == 1; }, kWaitMs));
  QQuickItem* row = nullptr;
  QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, 0));
  ASSERT_NE(row, nullptr);
  ctrl.selection().enterSelection(row->property("msgId").toString());
  ASSERT_TRUE(ctrl.selectionMode());
  settle();

  auto button = [&](const char* name) {
    return qobject_cast<QQuickItem*>(actionsFind(page.get(), QString::fromLatin1(name)));
  };
  QQuickItem* merge = button("chat_forward_merge");
  ASSERT_NE(merge, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return merge->isVisible() && merge->isEnabled(); }, kWaitMs));
  // The picker is left by Escape, by its Cancel and by its close button,
  // forwarding nothing (the selection stays).
  for (const char* way : {"Escape", "forward_target_cancel", "forward_target_close"}) {
    SCOPED_TRACE(way);
    merge->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(test::focusRingShown(merge));
    QTest::keyClick(view.get(), Qt::Key_Return);
    QObject* picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          picker = actionsFind(page.get(), QStringLiteral("forwardTargetPicker"));
          return picker && picker->property("opened").toBool();
        },
        kWaitMs));
    EXPECT_EQ(test::popupVeilColours(view.get()), QList<QColor>{Theme().scrim()});
    if (QString::fromLatin1(way) == QLatin1String("Escape")) {
      QTest::keyClick(view.get(), Qt::Key_Escape);
    } else {
      auto* leave = qobject_cast<QQuickItem*>(actionsFind(picker, QString::fromLatin1(way)));
      ASSERT_TRUE(leave && leave->isVisible());
      QTest::mouseClick(view.get(), Qt::LeftButton, {}, leave->mapToScene(QPointF(leave->width() / 2, 10)).toPoint());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->property("visible").toBool(); }, kWaitMs));
    EXPECT_TRUE(ctrl.selectionMode());
  }

  QQuickItem* cancel = button("chatSelectionCancel");
  ASSERT_NE(cancel, nullptr);
  ASSERT_TRUE(cancel->isVisible());
  cancel->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_TRUE(test::focusRingShown(cancel));
  QTest::keyClick(view.get(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_FALSE(ctrl.selectionMode());
  EXPECT_EQ(ctrl.selectedCount(), 0);
  AppThemeState::instance().setBrightness(ThemeBrightness::Light);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// In multi-select every message row shows its check circle: the user's own,
// another person's, and an agent's reply that streamed in while the chat
// was open (its row was made while the text still came in, when it could
// not be picked yet).
TEST_F(ChatActionsScene, MultiSelectShowsTheCheckCircleOnEveryRowAnAgentsStreamedReplyIncluded) {
  test::QmlWarningCapture warnings;
  msg().setDemoAgentEnabled(true);
  msg().setDemoAgentStreaming(true);
  msg().setAgentDelays(0, 0);
  // A group of the user, a person and the demo agent, which answers every
  // text: the person's note gets its answer before the chat opens.
  const QString group = msg().createSession("group", {alice_, bob_, msg().agentUserId()}, QStringLiteral("Agents"));
  msg().postMessage(group, bob_, 1, QStringLiteral("A note from a person"));
  ChatCtrl& ctrl = openPage(group, {1280, 720});
  ASSERT_TRUE(QTest::qWaitFor([&] { return im_->isAuthenticated(); }, kWaitMs));
  auto* list = qobject_cast<QQuickItem*>(actionsFind(page.get(), QStringLiteral("chatMessageList")));
  ASSERT_NE(list, nullptr);
  send(QStringLiteral("Hello agent"), std::nullopt, group);
  // The agent's two replies, the second streamed in, finished and shown.
  auto agentRowDone = [&] {
    int done = 0;
    for (int i = 0; i < list->property("count").toInt(); ++i) {
      QQuickItem* row = nullptr;
      QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
      if (row && row->property("senderType").toInt() == 2 && !row->property("streaming").toBool() &&
          row->property("text").toString().contains(QStringLiteral("Hello agent")))
        ++done;
    }
    return done == 1 && list->property("count").toInt() == 4;
  };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return agentRowDone();
      },
      kWaitMs));
  settle();
  const int count = list->property("count").toInt();

  // Multi-select from the menu of the agent's row.
  QQuickItem* agentRow = nullptr;
  for (int i = 0; i < count && !agentRow; ++i) {
    QQuickItem* row = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
    if (row && row->property("senderType").toInt() == 2 && i == count - 1) agentRow = row;
  }
  ASSERT_NE(agentRow, nullptr);
  ctrl.selection().enterSelection(agentRow->property("msgId").toString());
  ASSERT_TRUE(ctrl.selectionMode());
  settle();
  EXPECT_TRUE(test::waitForFrame(view.get()));
  saveShot(QStringLiteral("actions-selection-agent-1280-en"));
  for (int i = 0; i < count; ++i) {
    QQuickItem* row = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
    ASSERT_NE(row, nullptr) << i;
    const std::string who = row->property("senderName").toString().toStdString() + " (sender type " +
                            std::to_string(row->property("senderType").toInt()) + ")";
    auto* check = qobject_cast<QQuickItem*>(actionsFind(row, QStringLiteral("chatSelectionCheck")));
    ASSERT_NE(check, nullptr) << "no check circle on row " << i << ", of " << who << " selectable "
                              << row->property("selectable").toBool() << " streaming "
                              << row->property("streaming").toBool() << " isSelectable "
                              << ctrl.selection().isSelectable(row->property("msgId").toString());
    EXPECT_TRUE(check->isVisible()) << who;
    EXPECT_EQ(check->property("selected").toBool(), row == agentRow) << who;
    // A tap on the row marks it, as on every other row.
    if (row != agentRow) {
      const int before = ctrl.selectedCount();
      QTest::mouseClick(view.get(), Qt::LeftButton, {}, row->mapToScene(QPointF(row->width() / 2, 12)).toPoint());
      EXPECT_EQ(ctrl.selectedCount(), before + 1) << who;
    }
  }
  EXPECT_EQ(ctrl.selectedCount(), count);
  view->resize(700, 720);
  page->setSize({700, 720});
  settle();
  EXPECT_TRUE(test::waitForFrame(view.get()));
  saveShot(QStringLiteral("actions-selection-agent-700-en"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A right click on the text of a bubble or on a card opens the message's
// menu, and that menu holds the keyboard: Down moves in it, not in the list.
TEST_F(ChatActionsScene, ARightClickOnABubblesTextOrCardOpensTheMenuWhichTakesTheKeyboard) {
  test::QmlWarningCapture warnings;
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Design review"));
  msg().postMessage(group, bob_, 1, QStringLiteral("A **bold** plan with a [link](https://example.com/a)"));
  msg().postMessage(
      group, carol_, 1,
      QStringLiteral("[Carol](nolu://card/user_profile?user_id=%1&nickname=Carol&peer_type=1)").arg(carol_));
  openPage(group, {1280, 720});
  auto* list = qobject_cast<QQuickItem*>(actionsFind(page.get(), QStringLiteral("chatMessageList")));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == 2; }, kWaitMs));
  EXPECT_EQ(actionsFind(page.get(), QStringLiteral("chatMessageMenu")), nullptr) << "made with the page";
  QObject* menu = nullptr;

  for (int index : {0, 1}) {
    QQuickItem* row = rowOnceMade(list, index);
    ASSERT_NE(row, nullptr);
    // The text's body, or the card a card message shows in its place.
    auto* body = qobject_cast<QQuickItem*>(
        actionsFind(row, index == 0 ? QStringLiteral("chatMarkdownView") : QStringLiteral("chatMessageCardView")));
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(body->isVisible());
    const QPointF at = body->mapToScene(QPointF(std::min(20.0, body->width() / 2), body->height() / 2));
    QTest::mouseClick(view.get(), Qt::RightButton, {}, at.toPoint());
    menu = actionsFind(page.get(), QStringLiteral("chatMessageMenu"));
    ASSERT_NE(menu, nullptr) << "row " << index;
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, kWaitMs)) << "row " << index;
    EXPECT_EQ(menu->property("msgId").toString(), row->property("msgId").toString());
    // At the pointer, in compact rows, with no entry of its own to leave
    // it; the row it acts on is marked while it is open.
    auto* menuItem = menu->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(menuItem, nullptr);
    const QPointF corner = menuItem->mapToScene(QPointF(0, 0));
    EXPECT_NEAR(corner.x(), at.x(), 16);
    EXPECT_NEAR(corner.y(), at.y(), 16);
    auto* copy = qobject_cast<QQuickItem*>(actionsFind(menu, QStringLiteral("chat_menu_copy")));
    ASSERT_NE(copy, nullptr);
    EXPECT_LE(copy->height(), 36);
    EXPECT_EQ(actionsFind(menu, QStringLiteral("chat_menu_cancel")), nullptr);
    EXPECT_TRUE(row->property("marked").toBool());
    auto* mark = qobject_cast<QQuickItem*>(actionsFind(row, QStringLiteral("chatRowFocusRing")));
    ASSERT_TRUE(mark && mark->isVisible()) << "the row it acts on is not marked";
    const int listIndex = list->property("currentIndex").toInt();
    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(list->property("currentIndex").toInt(), listIndex) << "Down moved the list behind the menu";
    EXPECT_GE(menu->property("currentIndex").toInt(), 0) << "the menu did not take the key";
    QTest::keyClick(view.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, kWaitMs));
    EXPECT_FALSE(row->property("marked").toBool());
  }
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The menu a right click opened, closed by Escape, gives the keyboard back to
// its message, ringed; Tab then goes on as from that message: to a link in
// it, else on to the composer, never into a text with nothing to stop on.
TEST_F(ChatActionsScene, EscapeFromTheMessageMenuGivesTheMessageTheKeyboardAndTabGoesOn) {
  test::QmlWarningCapture warnings;
  const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Design review"));
  struct Case {
    const char* text;
    const char* body;  // the row's text item
    bool link;         // Tab stops on its link
  };
  const Case cases[] = {
      {"A plain note", "chatPlainText", false},
      {"A **bold** plan", "chatMarkdownView", false},
      {"See [the plan](https://example.com/a)", "chatMarkdownView", true},
  };
  for (const Case& c : cases) msg().postMessage(group, bob_, 1, QString::fromUtf8(c.text));
  openPage(group, {1280, 720});
  auto* list = qobject_cast<QQuickItem*>(actionsFind(page.get(), QStringLiteral("chatMessageList")));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == 3; }, kWaitMs));

  for (int index = 0; index < 3; ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.text);
    QQuickItem* row = rowOnceMade(list, index);
    ASSERT_NE(row, nullptr);
    auto* body = qobject_cast<QQuickItem*>(actionsFind(row, QString::fromLatin1(c.body)));
    ASSERT_TRUE(body && body->isVisible());
    QTest::mouseClick(view.get(), Qt::RightButton, {}, body->mapToScene(QPointF(10, body->height() / 2)).toPoint());
    QObject* menu = actionsFind(page.get(), QStringLiteral("chatMessageMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, kWaitMs));
    QTest::keyClick(view.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, kWaitMs));
    settle(2);
    EXPECT_EQ(view->activeFocusItem(), row);
    auto* ring = qobject_cast<QQuickItem*>(actionsFind(row, QStringLiteral("chatRowFocusRing")));
    ASSERT_TRUE(ring && ring->isVisible());
    EXPECT_TRUE(ring->property("ringed").toBool()) << "the message holds the keyboard without its ring";

    QTest::keyClick(view.get(), Qt::Key_Tab);
    settle(2);
    QQuickItem* now = view->activeFocusItem();
    ASSERT_NE(now, nullptr);
    if (c.link) {
      EXPECT_EQ(now, body);
      QString link;
      QMetaObject::invokeMethod(body, "focusedLink", Q_RETURN_ARG(QString, link));
      EXPECT_EQ(link, QStringLiteral("https://example.com/a"));
    } else {
      EXPECT_EQ(now->objectName(), QStringLiteral("chat_attachment_menu_toggle_button"))
          << "Tab stopped in " << now->metaObject()->className() << " " << now->objectName().toStdString();
    }
  }
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A right click on a drawing opens the drawing's own menu, not the
// message's; the keyboard opens it too (Menu on the drawing's button). Its
// entries copy the source, save the drawing as a new PNG file in the
// downloads and open it over the whole window.
TEST_F(ChatActionsScene, ADrawingHasItsOwnMenuByMouseAndKeyboard) {
  test::QmlWarningCapture warnings;
  QTemporaryDir config, downloads;
  ASSERT_TRUE(config.isValid() && downloads.isValid());
  {
    QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + downloads.path().toUtf8() + "\"\n");
  }
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  const QString source = QStringLiteral("flowchart TD\n  A[Ask] --> B{Ready?}\n  B -->|yes| C[Run]");
  const QString group = msg().createSession("group", {alice_, bob_}, QStringLiteral("Design review"));
  msg().postMessage(group, bob_, 1, QStringLiteral("The plan:\n\n```mermaid\n") + source + QStringLiteral("\n```\n"));
  openPage(group, {1280, 720});
  auto* list = qobject_cast<QQuickItem*>(actionsFind(page.get(), QStringLiteral("chatMessageList")));
  ASSERT_NE(list, nullptr);
  ChatMarkdownView* body = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        body = qobject_cast<ChatMarkdownView*>(actionsFind(list, QStringLiteral("chatMarkdownView")));
        return body && body->diagramBlockCount() == 1;
      },
      kWaitMs));
  const QRectF area = body->bodyLayout().boxes()[std::size_t(body->bodyLayout().diagramBlocks()[0].box)].viewport;
  QTest::mouseClick(view.get(), Qt::RightButton, {}, body->mapToScene(area.center()).toPoint());
  QObject* menu = actionsFind(page.get(), QStringLiteral("chatDiagramMenu"));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, kWaitMs));
  EXPECT_EQ(actionsFind(page.get(), QStringLiteral("chatMessageMenu")), nullptr) << "the message's menu opened too";
  for (const char* key : {"chat_diagram_copy_source", "chat_diagram_save_png", "chat_diagram_open_full"}) {
    auto* entry = qobject_cast<QQuickItem*>(actionsFind(menu, QString::fromLatin1(key)));
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_FALSE(entry->property("text").toString().startsWith(QLatin1String("chat_"))) << key;
  }
  QMetaObject::invokeMethod(actionsFind(menu, QStringLiteral("chat_diagram_copy_source")), "triggered");
  EXPECT_EQ(platform.clipboard->text(), source);

  QSignalSpy saved(body, &ChatMarkdownView::diagramSaveFinished);
  QMetaObject::invokeMethod(actionsFind(menu, QStringLiteral("chat_diagram_save_png")), "triggered");
  ASSERT_TRUE(saved.wait(kWaitMs));
  const QString path = saved.takeFirst().at(1).toString();
  EXPECT_TRUE(path.startsWith(downloads.path())) << path.toStdString();
  QImage png(path);
  EXPECT_FALSE(png.isNull());
  EXPECT_GT(png.width(), int(body->bodyLayout().diagramContentSize(0).width()));  // at the export's ratio

  QMetaObject::invokeMethod(actionsFind(menu, QStringLiteral("chat_diagram_open_full")), "triggered");
  EXPECT_TRUE(body->diagramBlockExporting(0)) << "the full-window view did not start";

  // The keyboard: the message's body in focus on the drawing's button, Menu.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, kWaitMs));
  body->forceActiveFocus(Qt::TabFocusReason);
  for (int i = 0; i < 4 && body->focusedDiagram() < 0; ++i) QTest::keyClick(view.get(), Qt::Key_Tab);
  ASSERT_EQ(body->focusedDiagram(), 0);
  QTest::keyClick(view.get(), Qt::Key_Menu);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, kWaitMs));
  QTest::keyClick(view.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, kWaitMs));
  qputenv("XDG_CONFIG_HOME", oldConfig);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(ChatActionsScene, AnEmptyChatInvitesToWriteUntilTheFirstMessage) {
  test::QmlWarningCapture warnings;
  const QString group = msg().createSession("group", {alice_, bob_}, QStringLiteral("Quiet"));
  openPage(group, {700, 720}, false);
  auto* empty = qobject_cast<QQuickItem*>(actionsFind(page.get(), QStringLiteral("chatEmptyView")));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isVisible());
  EXPECT_FALSE(
      qobject_cast<QQuickItem*>(actionsFind(empty, QStringLiteral("chat_quick_bind_directory_panel")))->isVisible())
      << "a group never offers the quick bind";
  EXPECT_EQ(actionsFind(empty, QStringLiteral("chat_quick_bind_pick_button")), nullptr) << "nor makes its panel";
  saveShot(QStringLiteral("actions-empty-700-en"));
  msg().postMessage(group, bob_, 1, QStringLiteral("hello"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return !empty->isVisible();
      },
      kWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A private chat with an agent that works in a folder: the quick bind panel
// shows half a second after the chat turns out empty, also with no folder
// remembered yet, and its browse button picks a folder on the agent's host,
// binds it and lists it.
TEST_F(ChatActionsScene, QuickBindShowsAfterItsDelayWithoutRecordsAndBindsABrowsedFolder) {
  test::QmlWarningCapture warnings;
  test::FakeAgentDirectory agents;
  AgentModel agent = test::FakeAgentDirectory::agent(QStringLiteral("a1"), QStringLiteral("Helper"));
  agent.agent_client_type = QStringLiteral("claude");
  agent.host_name = QStringLiteral("box");
  agents.own = {agent};
  agents_ = &agents;
  prefs_ = platform.prefs;
  SessionModel record;
  record.session_id = session_;
  record.type = QStringLiteral("private");
  record.peer_id = QStringLiteral("a1");
  record.peer_type = 2;
  ChatCtrl& ctrl = openPage(session_, {700, 720}, false, false, QStringLiteral("private"));
  // The session list names the peer an agent once the chat is open; the
  // store holds the record too, as after a sync (the list reloads from the
  // store after the link is up, which may be now).
  ASSERT_TRUE(QCoro::waitFor(db_->upsertSessionRow(record.toMap())).hasValue());
  QElapsedTimer since;
  since.start();
  im_->features().sessions.publishSessions({record});
  ASSERT_EQ(ctrl.actions().quickBindAgentId(), QStringLiteral("a1"));
  auto* panel = qobject_cast<QQuickItem*>(actionsFind(page.get(), QStringLiteral("chat_quick_bind_directory_panel")));
  ASSERT_NE(panel, nullptr);
  if (since.elapsed() < 400) {
    EXPECT_FALSE(panel->isVisible()) << "hidden during the reveal delay";
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, kWaitMs))
      << "shown with no folder remembered; loading older " << ctrl.loadingOlder() << ", activity \""
      << ctrl.activityText().toStdString() << "\", paging " << ctrl.lifecycle().pagingBusy() << ", agent \""
      << ctrl.actions().quickBindAgentId().toStdString() << "\", empty view shown "
      << actionsFind(page.get(), QStringLiteral("chatEmptyView"))->property("visible").toBool() << ", revealed "
      << actionsFind(page.get(), QStringLiteral("chatEmptyView"))->property("revealed").toBool();
  // A coarse timer may fire up to 5 % early.
  EXPECT_GE(since.elapsed(), 475);
  EXPECT_EQ(actionsFind(panel, QStringLiteral("chat_quick_bind_entry_/home/u/proj")), nullptr);
  saveShot(QStringLiteral("quick-bind-empty-700-en"));

  // The host's picker, for a folder: it lists through the agent, files are
  // shown but cannot be picked, and the folder shown is chosen.
  QList<Json> listed;
  ims().setRequestHandler(QStringLiteral("agent_file_list"), [&](const dev::ImRequest& r) -> std::optional<Json> {
    listed.append(r.payload);
    if (!r.payload.contains("parent_id")) {
      return Json{{"current_path", "/home/u"},
                  {"files", Json::array({Json{{"id", "/home/u/proj"}, {"name", "proj"}, {"is_directory", true}},
                                         Json{{"id", "/home/u/a.txt"}, {"name", "a.txt"}, {"is_directory", false}}})}};
    }
    return Json{{"current_path", r.payload["parent_id"]}, {"files", Json::array()}};
  });
  auto* browse = qobject_cast<QQuickItem*>(actionsFind(panel, QStringLiteral("chat_quick_bind_pick_button")));
  ASSERT_NE(browse, nullptr);
  EXPECT_TRUE(browse->isEnabled());
  EXPECT_EQ(actionsFind(page.get(), QStringLiteral("remote_file_picker")), nullptr)
      << "the picker is made by its first open";
  // By keyboard: the button shows it holds the keyboard, and Return opens the picker.
  browse->forceActiveFocus(Qt::TabFocusReason);
  bool ringed = false;
  for (QQuickItem* ring : browse->childItems())
    if (QString::fromLatin1(ring->metaObject()->className()).startsWith(QLatin1String("FocusRing")))
      ringed = ring->isVisible();
  EXPECT_TRUE(ringed);
  QTest::keyClick(view.get(), Qt::Key_Return);
  RemoteFilePicker* picker = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        picker = ctrl.actions().remotePicker();
        return picker && !picker->model()->loading() && picker->model()->entries().size() == 2;
      },
      kWaitMs));
  EXPECT_FALSE(picker->model()->filesPickable());
  EXPECT_TRUE(picker->baseUrl().isEmpty()) << "a folder choice offers no transfers";
  QObject* dialog = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        dialog = actionsFind(page.get(), QStringLiteral("remote_file_picker"));
        return dialog && dialog->property("opened").toBool();
      },
      kWaitMs));
  ASSERT_EQ(listed.size(), 1);
  EXPECT_EQ(listed[0]["agent_id"], "a1");
  EXPECT_FALSE(listed[0].contains("parent_id")) << "no folder chosen before: the host's default folder";
  auto* file =
      qobject_cast<QQuickItem*>(actionsFind(view->contentItem(), QStringLiteral("remote_file_picker_row_a.txt")));
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->isEnabled()) << "a file cannot be the folder";
  settle(2);
  EXPECT_TRUE(test::waitForFrame(view.get()));
  saveShot(QStringLiteral("quick-bind-browser-700-en"));
  picker->model()->openFolder(QStringLiteral("/home/u/proj"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return picker->model()->currentPath() == QStringLiteral("/home/u/proj") && !picker->model()->loading(); },
      kWaitMs));
  EXPECT_EQ(listed.last()["parent_id"], "/home/u/proj");
  auto* choose =
      qobject_cast<QQuickItem*>(actionsFind(view->contentItem(), QStringLiteral("remote_file_picker_use_current")));
  ASSERT_NE(choose, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return choose->isEnabled() && choose->isVisible(); }, kWaitMs));
  QTest::mouseClick(view.get(), Qt::LeftButton, {},
                    choose->mapToScene(QPointF(choose->width() / 2, choose->height() / 2)).toPoint());

  // The bind sends the open-session link and remembers the folder, which the panel then lists.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return actionsFind(panel, QStringLiteral("chat_quick_bind_entry_/home/u/proj")) != nullptr;
      },
      kWaitMs));
  EXPECT_EQ(ctrl.actions().remotePicker(), nullptr);
  EXPECT_FALSE(ctrl.actions().binding());
  // The open-session link went to the agent, with the folder as its cwd.
  QStringList sent;
  for (const Json& row : storedMessages(session_)) sent.append(text(row["content"]));
  EXPECT_TRUE(sent.size() == 1 && sent[0].startsWith(QStringLiteral("nolu://open/session?cwd=")) &&
              QUrl::fromPercentEncoding(sent[0].toUtf8()).contains(QStringLiteral("/home/u/proj")))
      << sent.join('|').toStdString();
  const auto last = platform.prefs->value(ChatActionsCtrl::lastOutputDirectoryKey(QStringLiteral("a1")));
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(std::get<QString>(*last), QStringLiteral("/home/u/proj"));
  saveShot(QStringLiteral("quick-bind-bound-700-en"));

  // Space on the listed folder binds it again; meanwhile the entry keeps the
  // keyboard (a disabled one dropped it) and takes no second press.
  auto* entry = qobject_cast<QQuickItem*>(actionsFind(panel, QStringLiteral("chat_quick_bind_entry_/home/u/proj")));
  ASSERT_NE(entry, nullptr);
  entry->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(view.get(), Qt::Key_Space);
  ASSERT_TRUE(ctrl.actions().binding());
  EXPECT_TRUE(entry->hasActiveFocus());
  EXPECT_FALSE(entry->property("available").toBool());
  QTest::keyClick(view.get(), Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ctrl.actions().binding(); }, kWaitMs));
  EXPECT_TRUE(entry->hasActiveFocus());
  settle(1);
  EXPECT_EQ(storedMessages(session_).size(), 2u) << "bound once more, not twice";
  agents_ = nullptr;
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(ChatActionsScene, OptionSheetFiltersMarksTheCurrentAndReportsAChoice) {
  test::QmlWarningCapture warnings;
  engine = std::make_unique<QQmlEngine>();
  engine->addImportPath(QStringLiteral("qrc:/"));
  view = std::make_unique<QQuickWindow>();
  view->resize(700, 720);
  view->show();
  QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/Nolu/Chat/qml/ToolbarSelectSheet.qml")));
  ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
  QVariantList options;
  for (int i = 0; i < 10; ++i)
    options.append(QVariantMap{
        {"id", QStringLiteral("model-%1").arg(i)}, {"label", QStringLiteral("Model %1").arg(i)}, {"disabled", i == 3}});
  std::unique_ptr<QObject> sheet(component.createWithInitialProperties(
      {{"title", QStringLiteral("Model")}, {"options", options}, {"currentValue", QStringLiteral("model 2")}}));
  ASSERT_NE(sheet, nullptr) << component.errorString().toStdString();
  sheet->setProperty("parent", QVariant::fromValue<QObject*>(view->contentItem()));
  QMetaObject::invokeMethod(sheet.get(), "open");
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, kWaitMs));
  saveShot(QStringLiteral("option-sheet-700-en"));

  auto* state = sheet->property("sheetState").value<QObject*>();
  ASSERT_NE(state, nullptr);
  const QVariantList all = state->property("visibleOptions").toList();
  ASSERT_EQ(all.size(), 10);
  EXPECT_TRUE(all[2].toMap().value("selected").toBool()) << "the label names the current option";
  QObject* search =
      actionsFind(sheet->property("contentItem").value<QObject*>(), QStringLiteral("toolbar_select_search"));
  ASSERT_NE(search, nullptr);
  search->setProperty("text", QStringLiteral(" MODEL-7 "));
  EXPECT_EQ(state->property("visibleOptions").toList().size(), 1);
  search->setProperty("text", QStringLiteral("MODEL-7x"));
  EXPECT_TRUE(state->property("visibleOptions").toList().isEmpty());

  QSignalSpy chosen(sheet.get(), SIGNAL(optionSelected(QString)));
  bool ok = true;
  QMetaObject::invokeMethod(state, "choose", Q_RETURN_ARG(bool, ok), Q_ARG(QString, QStringLiteral("model-3")));
  EXPECT_FALSE(ok) << "a disabled option";
  QMetaObject::invokeMethod(state, "choose", Q_RETURN_ARG(bool, ok), Q_ARG(QString, QStringLiteral("model-5")));
  EXPECT_TRUE(ok);
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("model-5"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->property("opened").toBool(); }, kWaitMs)) << "closed";
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu

#include "SceneWaits.h"
