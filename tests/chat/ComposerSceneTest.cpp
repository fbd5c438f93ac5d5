// The composer in a real offscreen QML scene over a chat controller of the
// real assembly and the development back end: typing through an input
// method (synthetic QInputMethodEvents), picking a mention by mouse and by
// keyboard, sending with Ctrl+Enter, the context bars, and the accessible
// tree. With NOLU_SHOTS_DIR set, the frames are saved there as PNG files.
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/composer/ChatMentionCtrl.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "im/LinkRoundTrip.h"
#include "support/AccessibleTree.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"
#include "support/QuickScene.h"

#include "ChatTestFixture.h"
#include "SceneWaits.h"
#include "support/SceneTexts.h"

#include <QDir>
#include <QInputMethodEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

namespace nolu::test {
namespace {

// Runs the real chat page in a window with synthetic keys, clicks and input-method events, then
// compares the shown text, the controller's state and the frames the server got. A test opens a
// chat first and then calls load, which builds the scene around that controller; the lookup and
// typing helpers need that scene. Typed keys go through the window to whichever item has the
// focus, so tests focus the input beforehand, while composition events go straight to the inline
// input. Each test ends by requiring that QML raised no warnings.
class ComposerSceneTest : public ChatEndToEnd {
 protected:
  void SetUp() override {
    test::useSceneStyleAndTexts(texts_);
    ChatEndToEnd::SetUp();
    connectLink();
    group_ = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Team"));
  }

  void TearDown() override {
    // The scene goes first, the item before the window and the engine last, because its bindings
    // refer to the controller that the base fixture looks after. The application's translations
    // pointer is cleared at the end, since texts_ dies with this fixture.
    root_.reset();
    window_.reset();
    engine_.reset();
    ChatEndToEnd::TearDown();
    Translations::setApp(nullptr);
  }

  ChatCtrl& openGroup() {
    ChatCtrl& chat = openChat(group_, QStringLiteral("group"), QStringLiteral("Team"));
    // The members arrive in steps that wait on the manual clock, so every poll moves it by 50 ms
    // and pumps a frame. Real waiting alone would not bring them. Three is the number of users the
    // group was created with.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          clock_.advance(50);
          frames_.pumpFrame();
          return chat.groupMembers().size() == 3;
        },
        kWaitMs));
    // Puts a full send interval behind the test, so that the spacing guard cannot be what refuses
    // its first send.
    clock_.advance(ChatComposerCtrl::kSendIntervalMs);
    return chat;
  }

  void load(ChatCtrl& chat, QSize size = {700, 420}) {
    test::showComponent(engine_, root_, window_, QUrl(QStringLiteral("qrc:/Nolu/Chat/qml/ChatPageBody.qml")),
                        {{QStringLiteral("ctrl"), QVariant::fromValue<QObject*>(&chat)}}, size);
    // A failed assertion here returns only from this helper, not from the test. That is why
    // callers check HasFatalFailure() right after load, before they touch an input that may not
    // exist.
    ASSERT_TRUE(test::waitForFrame(window_.get()));
  }

  // Searches below the page's root item only and gives null when nothing has that name. Items in a
  // popup are outside this tree and have to be looked up from the window's content item.
  QQuickItem* find(const QString& name) const { return test::findItem(root_.get(), name); }

  void typeKeys(const QString& text) {
    // Only Latin-1 characters can be typed this way, as toLatin1() turns others into 0. Chinese
    // text goes through compose and commit instead.
    for (QChar c : text) QTest::keyClick(window_.get(), char(c.toLatin1()));
  }

  QQuickItem* input() const { return find(QStringLiteral("chat_input_field")); }
  QString shownText() const { return input()->property("text").toString(); }

  // Each event replaces the whole preedit, so "ni" followed by "nihao" leaves "nihao" and not
  // both. The cursor attribute puts a visible caret at its end. With no commit string, the input's
  // text property does not change.
  void compose(const QString& preedit) {
    QList<QInputMethodEvent::Attribute> attrs;
    attrs << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(preedit.size()), 1);
    QInputMethodEvent event(preedit, attrs);
    QCoreApplication::sendEvent(input(), &event);
  }
  // An event with a commit string and an empty preedit inserts the text and ends the composition
  // in one step.
  void commit(const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(input(), &event);
  }

  void saveShot(const QString& name) { test::saveSceneShot(window_.get(), name, 2); }

  std::vector<Json> sentPayloads() {
    std::vector<Json> out;
    for (const Json& f : sendFrames()) out.push_back(f["payload"]);
    return out;
  }

  QmlWarningCapture warnings_;
  Translations texts_;
  QString group_;
  // Members are destroyed in reverse order, so the item goes before its window and the window
  // before the engine, as in TearDown, and the warning capture and the texts outlive all three.
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQuickItem> root_;
};

// A pick made during a composition has to wait: rewriting the text under an open preedit would
// break it. The test follows that pick from the click, which changes nothing yet, to the commit,
// after which both the picked name and the composed text are in the input.
TEST_F(ComposerSceneTest, TypingThroughAnInputMethodWithAMentionPickedMidCompositionSendsItOnce) {
  ChatCtrl& chat = openGroup();
  load(chat);
  ASSERT_FALSE(HasFatalFailure());
  input()->forceActiveFocus();
  typeKeys(QStringLiteral("hi @ca"));
  ASSERT_EQ(shownText(), QStringLiteral("hi @ca"));
  ASSERT_TRUE(chat.mention().pickerVisible());

  compose(QStringLiteral("ni"));
  compose(QStringLiteral("nihao"));
  ASSERT_TRUE(input()->property("inputMethodComposing").toBool());
  // The composing state has to reach the controller as well as the QML input, because the
  // controller decides whether an edit may run now.
  EXPECT_TRUE(chat.composer().isInputComposing());

  // A click on the picker's row while the composition is open, once the list
  // has laid that row out and a frame has laid out the column above the input
  // (the picker's showing moves the rows up in the next polish: on a loaded
  // machine a click before it lands where the row was and hits nothing).
  QQuickItem* list = find(QStringLiteral("chat_mention_list_scrollable"));
  ASSERT_NE(list, nullptr);
  QQuickItem* carolRow = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        auto* content = list->property("contentItem").value<QQuickItem*>();
        // Rows that are hidden or still have no height are passed over, since a click needs a row
        // with a real place in the scene.
        for (QQuickItem* item : content ? content->childItems() : QList<QQuickItem*>())
          if (item->isVisible() && item->height() > 0 && item->property("text").toString() == QStringLiteral("carol"))
            carolRow = item;
        return carolRow != nullptr;
      },
      kWaitMs));
  ASSERT_TRUE(test::waitForFrames(window_.get(), 2));
  const QPointF row = carolRow->mapToScene(QPointF(carolRow->width() / 2, carolRow->height() / 2));
  QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, row.toPoint());
  EXPECT_EQ(shownText(), QStringLiteral("hi @ca")) << "the composition is not broken";
  EXPECT_TRUE(input()->property("inputMethodComposing").toBool());

  commit(QStringLiteral("你好"));
  // The queued pick replaces "@ca" with "@carol " in the text as it stands after the commit, so
  // the composed characters stay behind the name. It need not run inside the commit event, hence
  // the wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownText() == QStringLiteral("hi @carol 你好"); }, kWaitMs))
      << shownText().toStdString();
  EXPECT_EQ(chat.composer().text(), shownText());

  QTest::keyClick(window_.get(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sendFrames().size() == 1; }, kWaitMs));
  // A second send still on its way would escape the count below, so the frames already sent have
  // to arrive first.
  ASSERT_TRUE(test::clientFramesArrived(*im_, ims()));
  const auto sent = sentPayloads();
  ASSERT_EQ(sent.size(), 1u);
  // The name is only for the eye: the content carries the member's id after "@", and the extra
  // data lists the same id as a number.
  EXPECT_EQ(text(sent[0]["content"]), QStringLiteral("hi @") + carol_ + QStringLiteral(" 你好"));
  EXPECT_EQ(sent[0]["extra"]["mention_user_ids"], Json::array({carol_.toLongLong()}));
  EXPECT_EQ(shownText(), QString());
  EXPECT_TRUE(input()->hasActiveFocus());
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join('\n').toStdString();
}

TEST_F(ComposerSceneTest, TheKeyboardAlonePicksAMentionAndSends) {
  enableAccessibility();
  ChatCtrl& chat = openGroup();
  load(chat);
  ASSERT_FALSE(HasFatalFailure());
  saveShot(QStringLiteral("composer-empty-en"));
  input()->forceActiveFocus();
  typeKeys(QStringLiteral("@"));
  ASSERT_TRUE(chat.mention().pickerVisible());
  saveShot(QStringLiteral("mention-picker-en"));
  // The rows are made at the next polish; a screen reader finds them by name.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return findNode(accessibleTree(window_.get()), QAccessible::ListItem, QStringLiteral("bob")) != nullptr; },
      kWaitMs))
      << describeTree(accessibleTree(window_.get())).toStdString();
  // The highlight starts on the entry for everyone, so one Down reaches bob. While the picker is
  // open, Return picks the row and types no line break.
  QTest::keyClick(window_.get(), Qt::Key_Down);
  QTest::keyClick(window_.get(), Qt::Key_Return);
  EXPECT_EQ(shownText(), QStringLiteral("@bob "));
  typeKeys(QStringLiteral("look"));
  QTest::keyClick(window_.get(), Qt::Key_Return);  // a line break, no send
  typeKeys(QStringLiteral("here"));
  EXPECT_EQ(shownText(), QStringLiteral("@bob look\nhere"));
  EXPECT_EQ(find(QStringLiteral("chat_input_expand_button")), nullptr) << "one line break is not multi-line";
  QTest::keyClick(window_.get(), Qt::Key_Return);
  typeKeys(QStringLiteral("now"));
  // This is the second line feed, which makes the text multi-line. Only now does the lookup find
  // the button; with one line feed it gave null.
  EXPECT_TRUE(find(QStringLiteral("chat_input_expand_button"))->isVisible());
  QTest::keyClick(window_.get(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sendFrames().size() == 1; }, kWaitMs));
  // Only the mention is rewritten for the server; the line breaks go out as typed.
  EXPECT_EQ(text(sentPayloads()[0]["content"]), QStringLiteral("@") + bob_ + QStringLiteral(" look\nhere\nnow"));
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join('\n').toStdString();
}

// Tab leaves the field for the next control and Shift+Tab comes back, with
// no tab character typed: the keyboard alone is never held in the field.
TEST_F(ComposerSceneTest, TabLeavesTheInputWithoutTypingATab) {
  ChatCtrl& chat = openChat(session_);
  load(chat);
  ASSERT_FALSE(HasFatalFailure());
  input()->forceActiveFocus();
  typeKeys(QStringLiteral("hi"));
  QTest::keyClick(window_.get(), Qt::Key_Tab);
  EXPECT_FALSE(input()->hasActiveFocus());
  EXPECT_EQ(shownText(), QStringLiteral("hi"));
  // Qt reports Shift+Tab as Key_Backtab, so that is the key to send for the way back.
  QTest::keyClick(window_.get(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(input()->hasActiveFocus());
  // A second step back starts inside the field, which shows that it lets go in this direction too.
  QTest::keyClick(window_.get(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_FALSE(input()->hasActiveFocus());
  EXPECT_EQ(shownText(), QStringLiteral("hi"));
  EXPECT_EQ(chat.composer().text(), QStringLiteral("hi"));
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join('\n').toStdString();
}

// The keyboard alone reaches the attachment panel (its entries come after the
// send button and leaving the input closes it), picks who sees the next
// message, and comes back to the input; nothing it left stays focused while
// hidden. The mouse moves no focus.
TEST_F(ComposerSceneTest, TheKeyboardAloneOpensThePanelPicksWhoSeesTheMessageAndComesBack) {
  ChatCtrl& chat = openGroup();
  load(chat);
  ASSERT_FALSE(HasFatalFailure());
  ChatComposerCtrl& composer = chat.composer();
  auto focused = [&] {
    QQuickItem* item = window_->activeFocusItem();
    // The placeholder keeps a comparison from dereferencing null and makes a failure readable when
    // nothing has the focus.
    return item ? item->objectName() : QStringLiteral("(none)");
  };
  QQuickItem* toggle = find(QStringLiteral("chat_attachment_menu_toggle_button"));
  ASSERT_NE(toggle, nullptr);
  // The click takes window coordinates, so the point inside the button is mapped to the scene
  // first.
  QTest::mouseClick(window_.get(), Qt::LeftButton, {}, toggle->mapToScene({18, 18}).toPoint());
  ASSERT_TRUE(composer.attachmentPanelOpen());
  EXPECT_NE(focused(), QStringLiteral("chat_attachment_menu_hide_send_button")) << "a click moves no focus";
  // The keyboard part has to start from a closed panel, because Space is then expected to open it.
  composer.closeAttachmentPanel();

  input()->forceActiveFocus();
  QTest::keyClick(window_.get(), Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_EQ(focused(), QStringLiteral("chat_attachment_menu_toggle_button"));
  QTest::keyClick(window_.get(), Qt::Key_Space);
  ASSERT_TRUE(composer.attachmentPanelOpen());
  // Opened by a key, the panel moves the focus to its first entry, unlike after the click above.
  // Without this the keyboard user would still be on the button, outside the panel.
  EXPECT_EQ(focused(), QStringLiteral("chat_attachment_menu_hide_send_button"));
  QTest::keyClick(window_.get(), Qt::Key_Tab);
  EXPECT_EQ(focused(), QStringLiteral("chat_attachment_menu_image_button"));
  EXPECT_TRUE(composer.attachmentPanelOpen());
  QTest::keyClick(window_.get(), Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_EQ(focused(), QStringLiteral("chat_attachment_menu_hide_send_button"));

  // The visible-to list takes the keyboard: Down picks a row, Space ticks it,
  // and the keyboard stays on that row while the rows are made again.
  QTest::keyClick(window_.get(), Qt::Key_Return);
  ASSERT_TRUE(test::waitForFrame(window_.get()));
  EXPECT_FALSE(composer.attachmentPanelOpen());
  ASSERT_TRUE(composer.visibleToPickerShown());
  QQuickItem* list = find(QStringLiteral("chat_visible_to_list"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->hasActiveFocus());
  // The current item is read afresh on every call and never kept, because a tick makes the rows
  // again and an old row pointer would no longer be valid.
  auto currentName = [&] {
    auto* row = list->property("currentItem").value<QQuickItem*>();
    return row ? row->property("text").toString() : QString();
  };
  auto currentHighlighted = [&] {
    auto* row = list->property("currentItem").value<QQuickItem*>();
    return row && row->property("highlighted").toBool();
  };
  const QString first = currentName();
  EXPECT_FALSE(first.isEmpty());
  EXPECT_TRUE(currentHighlighted()) << "the keyboard's row shows";
  QTest::keyClick(window_.get(), Qt::Key_Space);
  ASSERT_EQ(composer.visibleToIds().size(), 1);
  // Down moves only the keyboard's row; ticking is left to Space. The first row therefore stays
  // ticked, and the next Space brings the count to two.
  QTest::keyClick(window_.get(), Qt::Key_Down);
  const QString second = currentName();
  EXPECT_NE(second, first);
  QTest::keyClick(window_.get(), Qt::Key_Space);
  EXPECT_EQ(composer.visibleToIds().size(), 2);
  // If making the rows again reset the current row, the name would fall back to the first one and
  // the next Space would untick the wrong member.
  EXPECT_EQ(currentName(), second);
  EXPECT_TRUE(currentHighlighted());
  QTest::keyClick(window_.get(), Qt::Key_Space);
  EXPECT_EQ(composer.visibleToIds().size(), 1) << "the second row ticked off again, the first kept";
  EXPECT_EQ(currentName(), second);
  QTest::keyClick(window_.get(), Qt::Key_Tab);
  EXPECT_FALSE(list->hasActiveFocus()) << "Tab leaves the list";
  QTest::keyClick(window_.get(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(list->hasActiveFocus());
  EXPECT_EQ(currentName(), second);

  // Closed (as Escape does): the input has the keyboard, not a hidden row.
  composer.setVisibleToPickerOpen(false);
  EXPECT_EQ(focused(), QStringLiteral("chat_input_field"));
  // Closing the picker keeps the choice: one member is still ticked, as the ids are held by the
  // composer and not by the list.
  EXPECT_EQ(composer.visibleToIds().size(), 1);

  // The panel closed with the keyboard in it: back to its button.
  QTest::keyClick(window_.get(), Qt::Key_Backtab, Qt::ShiftModifier);
  QTest::keyClick(window_.get(), Qt::Key_Space);
  ASSERT_EQ(focused(), QStringLiteral("chat_attachment_menu_hide_send_button"));
  composer.closeAttachmentPanel();
  EXPECT_EQ(focused(), QStringLiteral("chat_attachment_menu_toggle_button"));
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join('\n').toStdString();
}

TEST_F(ComposerSceneTest, TheExpandedInputEditsTheSameTextAndClosesWhenItSends) {
  ChatCtrl& chat = openChat(session_);
  load(chat, {900, 600});
  ASSERT_FALSE(HasFatalFailure());
  input()->forceActiveFocus();
  typeKeys(QStringLiteral("first"));
  QTest::keyClick(window_.get(), Qt::Key_Return);
  typeKeys(QStringLiteral("more"));
  QTest::keyClick(window_.get(), Qt::Key_Return);
  QQuickItem* expand = find(QStringLiteral("chat_input_expand_button"));
  ASSERT_TRUE(expand->isVisible());
  EXPECT_EQ(root_->property("expandedInput").value<QObject*>(), nullptr) << "made by its first open";
  // The second call comes while the first opening may still be under way. It has to leave the
  // popup usable: it still ends up open, and no warning is raised.
  QMetaObject::invokeMethod(root_.get(), "openExpandedInput");
  QMetaObject::invokeMethod(root_.get(), "openExpandedInput");
  auto* popup = root_->property("expandedInput").value<QObject*>();
  ASSERT_NE(popup, nullptr);
  // A popup is visible before it counts as opened, which is reported once its enter transition has
  // finished, so the focus is looked at only after this.
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, kWaitMs));
  EXPECT_TRUE(chat.composer().expandedInputOpen());
  ASSERT_TRUE(window_->activeFocusItem());
  EXPECT_EQ(window_->activeFocusItem()->objectName(), QStringLiteral("chat_expanded_input_field"));
  saveShot(QStringLiteral("expanded-input-en"));

  // An edit that asks for the keyboard while the expanded input is open
  // gives it to the expanded input, never to the inline one under it.
  QQuickItem* sendButton = test::findItem(window_->contentItem(), QStringLiteral("chat_expanded_input_send_button"));
  ASSERT_NE(sendButton, nullptr);
  // Takes the keyboard away from the expanded field, so that the insertion below has to give it
  // back.
  sendButton->forceActiveFocus(Qt::TabFocusReason);
  int inlineFocused = 0;
  // Counts each time the inline input gains the focus. Looking only at the final focus would miss
  // a short visit there, which could disturb a composition or move the caret.
  QObject::connect(input(), &QQuickItem::activeFocusChanged, window_.get(), [&](bool on) { inlineFocused += on; });
  chat.composer().insertAtCaret(QStringLiteral("\n"));
  ASSERT_TRUE(window_->activeFocusItem());
  EXPECT_EQ(window_->activeFocusItem()->objectName(), QStringLiteral("chat_expanded_input_field"));
  EXPECT_EQ(inlineFocused, 0);
  typeKeys(QStringLiteral("second"));
  // The inline text ended with a line feed ("first", "more", each followed by Return); the
  // insertion adds another, which makes the empty line before "second".
  EXPECT_EQ(chat.composer().text(), QStringLiteral("first\nmore\n\nsecond"));
  EXPECT_EQ(shownText(), QStringLiteral("first\nmore\n\nsecond")) << "the inline input follows";
  QTest::keyClick(window_.get(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sendFrames().size() == 1; }, kWaitMs));
  EXPECT_EQ(text(sentPayloads()[0]["content"]), QStringLiteral("first\nmore\n\nsecond"));
  // The popup stays visible until its exit transition is over, so its closing is waited for and
  // not read at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, kWaitMs));
  EXPECT_FALSE(chat.composer().expandedInputOpen());
  EXPECT_EQ(shownText(), QString());
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join('\n').toStdString();
}

TEST_F(ComposerSceneTest, ContextBarsAndEveryControlAreNamedInEnglishAndChinese) {
  // Posted before the chat opens and its messages load, since the reply further down names this
  // message by its id.
  const Json question = msg().postMessage(group_, bob_, 1, QStringLiteral("Shall we ship **today**?"));
  ChatCtrl& chat = openGroup();
  loadWindow();
  enableAccessibility();
  for (const char* locale : {"en", "zh"}) {
    // The language is set before the scene is built, so each pass makes its whole page in one
    // language. The chat controller is the same in both passes.
    texts_.setLocale(parseSupportedLocale(
        QString::fromLatin1(locale) == QLatin1String("en") ? QStringLiteral("en_US") : QStringLiteral("zh_CN")));
    load(chat);
    ASSERT_FALSE(HasFatalFailure());
    ChatComposerCtrl& composer = chat.composer();
    ASSERT_TRUE(composer.replyTo(text(question["msg_id"])));
    ASSERT_TRUE(test::waitForFrame(window_.get()));
    QQuickItem* reply = find(QStringLiteral("chat_reply_preview_container"));
    ASSERT_NE(reply, nullptr);
    EXPECT_TRUE(reply->isVisible());
    saveShot(QStringLiteral("reply-bar-") + QLatin1String(locale));
    EXPECT_TRUE(accessibilityFaults(window_.get(), accessibleTree(window_.get())).isEmpty())
        << accessibilityFaults(window_.get(), accessibleTree(window_.get())).join('\n').toStdString();

    // One member has to be ticked, or the indicator bar checked after the picker closes would have
    // nothing to show.
    composer.toggleVisibleToMember(bob_);
    composer.setVisibleToPickerOpen(true);
    ASSERT_TRUE(test::waitForFrame(window_.get()));
    EXPECT_TRUE(find(QStringLiteral("visible_to_picker_container"))->isVisible());
    saveShot(QStringLiteral("visible-to-picker-") + QLatin1String(locale));
    const auto nodes = accessibleTree(window_.get());
    EXPECT_TRUE(accessibilityFaults(window_.get(), nodes).isEmpty())
        << accessibilityFaults(window_.get(), nodes).join('\n').toStdString();
    composer.setVisibleToPickerOpen(false);
    ASSERT_TRUE(test::waitForFrame(window_.get()));
    EXPECT_TRUE(find(QStringLiteral("visible_to_indicator_bar"))->isVisible());
    saveShot(QStringLiteral("visible-to-bar-") + QLatin1String(locale));

    input()->forceActiveFocus();
    typeKeys(QStringLiteral("@"));
    saveShot(QStringLiteral("mention-picker-") + QLatin1String(locale));
    // The controller outlives the pass, so its state is undone by hand. Left ticked, bob would be
    // unticked by the toggle in the second pass, and the indicator bar would be missing; the "@"
    // would also still stand in the input.
    composer.resetVisibleTo();
    composer.clearReplyTarget();
    chat.composer().setValueFromEditor(EditingValue::collapsedAt(QString(), 0));
    // Only the scene is thrown away, the item before its window; the next load builds both again.
    root_.reset();
    window_.reset();
  }
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu::test
