/*
 * Checks dialogs at three levels: the plain layout and key rules, DialogService as a list model,
 * and the QML host in a real window driven by key and mouse events. A caller's wait runs through
 * captureAnswer, which fills an optional once the dialog is answered, so an empty optional means
 * the caller still waits. Scene tests that open dialogs share DialogService::instance(), the one
 * the QML host shows, so each dialog has to be closed before later code counts or searches for
 * dialogs.
 */
#include "CommonViewsTestScene.h"
#include "QtPrinters.h"
#include "core/dialogs/DialogLayout.h"
#include "core/dialogs/DialogService.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <cmath>
#include <limits>
#include <utility>

using namespace nolu;

namespace {

// Turns an awaited result into something a plain test can look at. The task is taken by value, so
// it lives in the coroutine's frame across the suspension; out is a reference, so the caller's
// variable must live until the answer comes.
template <class T>
QCoro::Task<> captureAnswer(QCoro::Task<T> task, std::optional<T>& out) {
  out = co_await std::move(task);
}

// Asks for a confirm dialog when a scene's signal fires, within its handler
// (as a menu entry's handler does in the program).
class ConfirmAsker : public QObject {
  Q_OBJECT
 public:
  // Empty until the dialog that ask() opened has been answered.
  std::optional<bool> answer;
  QCoro::Task<> waiting;
 public slots:
  // A slot, so that it can be connected by name to signals declared in QML. It returns while the
  // dialog is still open; the answer arrives later through the coroutine kept in waiting.
  void ask() {
    waiting = captureAnswer(DialogService::instance().showConfirmDialog("Leave the group?", "Leave"), answer);
  }
};

// The expected widths show two regimes. At 599 the window is compact and a standard dialog gets
// 599 - 32 = 567, more than its usual 480; from 600 on the cap of the size class holds. A window
// of 20 gives 0, not 20 - 32 = -12.
TEST(DialogLayout, ContentWidthFollowsSizeClassAndCompactWindows) {
  // A width that is not a number must fall back to the cap of the class, here 640. Were NaN passed
  // through, the comparison would fail, since NaN equals nothing.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    AppDialogSize size;
    double windowWidth;
    double width;
  } cases[] = {
      {AppDialogSize::standard, 599, 567}, {AppDialogSize::standard, 600, 480}, {AppDialogSize::compact, 1280, 360},
      {AppDialogSize::wide, 1000, 640},    {AppDialogSize::wide, 20, 0},        {AppDialogSize::wide, nan, 640},
  };
  for (const Case& c : cases) {
    const DialogConstraints box = dialogSizeConstraints(c.size, QSizeF(c.windowWidth, 700));
    EXPECT_EQ(box.maxWidth, c.width) << int(c.size) << " at " << c.windowWidth;
    // The height does not depend on the size class: 560 is 0.8 of the window's 700 in each case.
    EXPECT_EQ(box.maxHeight, 560);
  }
  EXPECT_TRUE(isCompactScreen(599));
  EXPECT_FALSE(isCompactScreen(600));
  EXPECT_EQ(dialogButtonMinSize(true), QSizeF(64, 48));
  EXPECT_EQ(dialogButtonMinSize(false), QSizeF(0, 0));
}

TEST(DialogLayout, DialogTextIsOnePixelSmallerWithinTenToSixtyFour) {
  // The clamp comes after the subtraction: 10 gives 9, raised to 10, and 90 gives 89, lowered to
  // 64. Zero is the exception: it yields 13, not the lower bound of 10.
  const std::pair<int, int> cases[] = {{13, 12}, {10, 10}, {11, 10}, {0, 13}, {17, 16}, {65, 64}, {90, 64}};
  for (auto [in, out] : cases) EXPECT_EQ(compactDialogTextSize(in), out) << in;
}

// Qt sets KeypadModifier for keys of the numeric pad, so that one modifier has to be ignored or
// the pad's Enter would never confirm. Any other modifier listed here turns the shortcut off, even
// together with the keypad one. Return needs a confirm action to exist, while Escape cancels
// without one.
TEST(DialogLayout, ShortcutsFireOnlyWithoutModifiersAndIgnoreNumLock) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    bool hasConfirm;
    DialogKeyAction action;
  } cases[] = {
      {Qt::Key_Return, {}, true, DialogKeyAction::confirm},
      {Qt::Key_Enter, Qt::KeypadModifier, true, DialogKeyAction::confirm},
      {Qt::Key_Escape, {}, true, DialogKeyAction::cancel},
      {Qt::Key_Escape, Qt::KeypadModifier, false, DialogKeyAction::cancel},
      {Qt::Key_Return, Qt::ShiftModifier, true, DialogKeyAction::none},
      {Qt::Key_Return, Qt::ControlModifier, true, DialogKeyAction::none},
      {Qt::Key_Escape, Qt::AltModifier, true, DialogKeyAction::none},
      {Qt::Key_Enter, Qt::KeypadModifier | Qt::MetaModifier, true, DialogKeyAction::none},
      {Qt::Key_Return, {}, false, DialogKeyAction::none},
      {Qt::Key_Space, {}, true, DialogKeyAction::none},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dialogKeyAction(c.key, c.mods, c.hasConfirm), c.action) << c.key << " " << int(c.mods);
}

TEST(DialogLayout, BottomSheetKeepsItsBodyAboveTheKeyboard) {
  // With a keyboard of 300 the bottom inset is 300 + 8 = 308. The height limit is 0.75 of the full
  // 800, which is 600, and does not shrink with the keyboard.
  const SheetInsets s = bottomSheetInsets(800, 0.75, 300);
  EXPECT_EQ(s.top, 8);
  EXPECT_EQ(s.bottom, 308);
  EXPECT_EQ(s.maxHeight, 600);
  EXPECT_EQ(bottomSheetInsets(800, 0.75, 0).bottom, 8);
}

class DialogServiceTest : public ::testing::Test {
 protected:
  DialogService dialogs;
  // Checks the model's signals and indexes on each change of rows and aborts the program on a
  // violation. Declared after dialogs, so it is made after the model and destroyed before it.
  QAbstractItemModelTester tester{&dialogs, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(DialogServiceTest, ConfirmDialogReturnsTheUsersAnswerToItsCaller) {
  // Each answer goes through the same entries the QML host calls.
  struct Case {
    const char* name;
    // Gets the dialog's id, because the service's entries address a dialog by id and not by its
    // place in the stack.
    std::function<void(DialogService&, int)> answer;
    bool expected;
  } cases[] = {
      {"confirm button", [](DialogService& d, int id) { d.closeWithTrue(id); }, true},
      {"cancel button", [](DialogService& d, int id) { d.closeWithFalse(id); }, false},
      {"tap beside", [](DialogService& d, int id) { d.barrierTapped(id); }, false},
      {"Escape", [](DialogService& d, int id) { d.handleKey(id, Qt::Key_Escape, 0); }, false},
      {"Enter", [](DialogService& d, int id) { d.handleKey(id, Qt::Key_Return, 0); }, true},
      {"Numpad Enter", [](DialogService& d, int id) { d.handleKey(id, Qt::Key_Enter, Qt::KeypadModifier); }, true},
  };
  for (const Case& c : cases) {
    std::optional<bool> answer;
    // The last argument marks the dialog as destructive, which the model hands on through
    // DestructiveRole below.
    auto waiting = captureAnswer(dialogs.showConfirmDialog("Delete the chat?", "Delete", {}, "Delete", true), answer);
    ASSERT_EQ(dialogs.count(), 1) << c.name;
    const QModelIndex top = dialogs.index(0);
    EXPECT_EQ(top.data(DialogService::MessageRole).toString(), "Delete the chat?");
    EXPECT_TRUE(top.data(DialogService::DestructiveRole).toBool());
    // Opening the dialog must leave the caller suspended; an answer here would have come without
    // the user.
    EXPECT_FALSE(answer.has_value()) << c.name;
    c.answer(dialogs, dialogs.topDialogId());
    // No event loop runs between the answer and this check, so the caller must have been resumed
    // before the service's call returned.
    ASSERT_TRUE(answer.has_value()) << c.name;
    EXPECT_EQ(*answer, c.expected) << c.name;
    EXPECT_EQ(dialogs.count(), 0) << c.name;
  }
}

TEST_F(DialogServiceTest, ShiftEnterAndLateSecondAnswersChangeNothing) {
  std::optional<bool> answer;
  auto waiting = captureAnswer(dialogs.showConfirmDialog("Leave?", "Leave"), answer);
  const int id = dialogs.topDialogId();
  // False tells that the key was not used as a shortcut; the dialog stays open and its caller
  // keeps waiting.
  EXPECT_FALSE(dialogs.handleKey(id, Qt::Key_Return, Qt::ShiftModifier));
  EXPECT_FALSE(answer.has_value());
  dialogs.closeWithFalse(id);
  dialogs.closeWithTrue(id);  // a second click on a closing dialog
  // The first answer stands: the later closeWithTrue finds nothing left to answer.
  EXPECT_EQ(answer, std::optional<bool>(false));
}

TEST_F(DialogServiceTest, AppDialogsCompleteWithTheirValueOrNoneAndHonourTheBarrierFlag) {
  // Two layers of optional keep three states apart: the outer one empty means still open, the
  // inner one empty means dismissed without a value, and both filled means closed with a value.
  std::optional<std::optional<QVariant>> picked, dismissed, locked;
  auto a = captureAnswer(dialogs.showAppDialog(QUrl("qrc:/x/Picker.qml")), picked);
  auto b = captureAnswer(dialogs.showRootDialog(QUrl("qrc:/x/Confirm.qml"), {}, /*barrierDismissible=*/false), locked);
  auto c =
      captureAnswer(dialogs.showSizedAppDialog("Title", QUrl("qrc:/x/Body.qml"), {}, AppDialogSize::wide), dismissed);
  // Rows follow the order of opening: the picker is row 0, the locked dialog row 1 and the sized
  // one row 2.
  ASSERT_EQ(dialogs.count(), 3);
  // An alpha of 0x8A, 138 of 255, is black at about 54 percent.
  EXPECT_EQ(dialogs.index(1).data(DialogService::BarrierColorRole).value<QColor>().rgba(), 0x8A000000u);
  EXPECT_EQ(dialogs.index(1).data(DialogService::TransitionMsRole).toInt(), 300);
  // The ids are read before anything closes, because closing a lower dialog moves the rows above
  // it down, while ids stay valid.
  const int first = dialogs.index(0).data(DialogService::DialogIdRole).toInt();
  const int root = dialogs.index(1).data(DialogService::DialogIdRole).toInt();
  const int sized = dialogs.index(2).data(DialogService::DialogIdRole).toInt();

  dialogs.close(first, QStringLiteral("blue"));  // a lower dialog may close first
  EXPECT_EQ(picked, std::optional<std::optional<QVariant>>(QVariant("blue")));
  dialogs.barrierTapped(root);
  dialogs.handleKey(root, Qt::Key_Escape, 0);
  EXPECT_FALSE(locked.has_value());  // not dismissible: still open
  dialogs.barrierTapped(sized);
  ASSERT_TRUE(dismissed.has_value());
  EXPECT_FALSE(dismissed->has_value());  // dismissed: none
  // The barrier flag blocks only tapping beside and Escape; an explicit close still goes through
  // and carries its value.
  dialogs.close(root, 7);
  EXPECT_EQ(locked->value_or(QVariant()).toInt(), 7);
}

TEST(DialogHostScene, CompactWindowGivesLargeButtonsAndAClickAnswersTheCaller) {
  DialogService& dialogs = DialogService::instance();
  // 599 is the widest window that still counts as compact, so the minimum button size of 64 by 48
  // applies.
  test::ViewScene scene("Item { Material.accent: \"#E63946\"; DialogHost {} }", QSize(599, 700));
  std::optional<bool> answer;
  auto waiting = captureAnswer(dialogs.showConfirmDialog("Remove this account?", "Remove", {}, "Remove", true), answer);
  // Runs the event loop once, so that the host can build the items for the new dialog before they
  // are searched for.
  QTest::qWait(0);

  auto* confirm = scene.find("dialogConfirm");
  auto* cancel = scene.find("dialogCancel");
  auto* message = scene.find("dialogMessage");
  ASSERT_TRUE(confirm && cancel && message);
  EXPECT_GE(confirm->width(), 64);
  EXPECT_GE(confirm->height(), 48);
  EXPECT_EQ(message->property("font").value<QFont>().pixelSize(), 13);
  // The destructive label is drawn in the error red, the other one is not.
  auto labelColour = [](QQuickItem* button) {
    // Reads the colour from the label item that draws the text, not from a property of the button
    // itself.
    return button->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>();
  };
  EXPECT_EQ(labelColour(confirm), QColor(0xD6, 0x49, 0x49));
  EXPECT_NE(labelColour(cancel), QColor(0xD6, 0x49, 0x49));

  // The same rule as in the service test, now through the real window: the key has to pass the
  // focused item and the host to get there.
  QTest::keyClick(&scene.window(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_FALSE(answer.has_value());
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(confirm));
  EXPECT_EQ(answer, std::optional<bool>(true));
  EXPECT_EQ(dialogs.count(), 0);

  // On a window 600 wide the content is the standard 480 and Escape answers no.
  scene.resize(QSize(600, 700));
  // A variable of its own, since the first answer is already filled and would hide a missing
  // second one.
  std::optional<bool> second;
  auto again = captureAnswer(dialogs.showConfirmDialog("Sign out?", "Sign out"), second);
  QTest::qWait(0);
  auto* card = scene.find("dialogCard");
  ASSERT_TRUE(card);
  // The size class limits the content, not the card: the card is 48 wider, 528 in all.
  EXPECT_EQ(card->width(), 480 + 48);
  QTest::keyClick(&scene.window(), Qt::Key_Escape);
  EXPECT_EQ(second, std::optional<bool>(false));
}

// The style marks a flat button's keyboard focus with a faint tint only:
// the dialog's buttons are ringed while they hold the keyboard, and a press
// marks nothing. Return on a focused button runs that button, not the
// dialog's Enter shortcut (which would confirm from "Cancel").
TEST(DialogHostScene, TheButtonHoldingTheKeyboardIsRingedAndAnswersReturn) {
  DialogService& dialogs = DialogService::instance();
  test::ViewScene scene("Item { Material.accent: \"#E63946\"; DialogHost {} }", QSize(800, 700));
  // Names the buttons that show a ring, in the order given. Types defined in QML files get
  // generated class names that begin with the file's name, hence the prefix test. Only direct
  // children are looked at, and isVisible() also counts a hidden ancestor.
  auto ringed = [&](const QList<QQuickItem*>& buttons) {
    QStringList out;
    for (QQuickItem* button : buttons)
      for (QQuickItem* ring : button->childItems())
        if (QString::fromLatin1(ring->metaObject()->className()).startsWith(QLatin1String("FocusRing")) &&
            ring->isVisible())
          out << button->objectName();
    return out;
  };
  // The two Enter keys arrive as different key codes, and the pad's one with a modifier, so both
  // are tried.
  const std::pair<Qt::Key, Qt::KeyboardModifier> keys[] = {{Qt::Key_Return, Qt::NoModifier},
                                                           {Qt::Key_Enter, Qt::KeypadModifier}};
  for (const auto& [key, modifiers] : keys) {
    SCOPED_TRACE(key);
    std::optional<bool> answer;
    auto waiting =
        captureAnswer(dialogs.showConfirmDialog("Remove this account?", "Remove", {}, "Remove", true), answer);
    QTest::qWait(0);
    auto* confirm = scene.find("dialogConfirm");
    auto* cancel = scene.find("dialogCancel");
    ASSERT_TRUE(confirm && cancel);
    // Focus is given as if by Tab; the focus reason is part of what tells keyboard focus from a
    // mouse press.
    cancel->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_EQ(ringed({cancel, confirm}), QStringList{"dialogCancel"});
    QTest::keyClick(&scene.window(), Qt::Key_Tab);
    ASSERT_TRUE(confirm->hasActiveFocus());
    EXPECT_EQ(ringed({cancel, confirm}), QStringList{"dialogConfirm"});
    // Back to Cancel, because only there do the two possible outcomes differ: the button answers
    // false, the dialog's shortcut would answer true.
    QTest::keyClick(&scene.window(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(cancel->hasActiveFocus());
    QTest::keyClick(&scene.window(), key, modifiers);
    EXPECT_EQ(answer, std::optional<bool>(false));
    // The next pass uses the same scene and service, so this dialog must be gone or the lookups
    // could find its buttons.
    EXPECT_EQ(dialogs.count(), 0);
  }

  std::optional<bool> answer;
  auto waiting = captureAnswer(dialogs.showConfirmDialog("Leave the group?", "Leave"), answer);
  QTest::qWait(0);
  auto* confirm = scene.find("dialogConfirm");
  ASSERT_TRUE(confirm);
  QTest::mousePress(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(confirm));
  // Checked between press and release, while the button is held down: the click that answers the
  // dialog comes only with the release.
  EXPECT_EQ(ringed({confirm}), QStringList());
  QTest::mouseRelease(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(confirm));
  EXPECT_EQ(answer, std::optional<bool>(true));
}

// The program makes its dialog host only while a dialog is open.
constexpr const char* kLazyHost = R"(
    Loader {
        anchors.fill: parent
        z: 900
        active: CoreViews.dialogs.count > 0
        source: "qrc:/Nolu/qml/DialogHost.qml"
    }
})";

// When a dialog closes the keyboard goes back to the control it came from:
// straight from a button; from a menu entry whose dialog opens while the
// menu still holds the keyboard (as the chat menu's entries do); and from
// one whose dialog is asked for once the menu has closed (the caller
// awaited first). There it is the control the menu was opened from. A
// closing dialog never takes the keyboard back.
TEST(DialogHostScene, AClosedDialogGivesTheKeyboardBackToTheControlItCameFrom) {
  DialogService& dialogs = DialogService::instance();
  // The cases differ in who holds the keyboard when the dialog opens: the button, a menu still
  // open, or whatever has it once the menu is gone.
  enum class From { button, menuEntryAtOnce, menuEntryAfterItClosed };
  for (const From from : {From::button, From::menuEntryAtOnce, From::menuEntryAfterItClosed}) {
    SCOPED_TRACE(int(from));
    // Each case gets a fresh scene, so no focus is left from the one before. The text leaves its
    // Item open, and the closing brace comes at the end of kLazyHost. The QByteArray makes the +
    // possible, as two string literals cannot be added.
    test::ViewScene scene(QByteArray(R"(
Item {
    id: scene
    signal entryTriggered()
    AppButton {
        id: opener
        objectName: "opener"
        text: "More"
        onClicked: menu.popup(opener, 0, height)
        AppMenu {
            id: menu
            objectName: "menu"
            MenuItem { text: "Members"; onTriggered: scene.entryTriggered() }
        }
    }
)") + kLazyHost,
                          QSize(800, 700));
    auto* opener = scene.find("opener");
    ASSERT_TRUE(opener);
    opener->forceActiveFocus(Qt::TabFocusReason);
    // Declared after the scene, so it is destroyed first, and Qt drops its connection with it.
    ConfirmAsker asker;
    // Connected by name, because a signal declared in QML has no C++ member to point to. In the
    // case of the closed menu the signal stays unconnected, and ask() is called by hand further
    // down.
    if (from == From::menuEntryAtOnce) QObject::connect(scene.root(), SIGNAL(entryTriggered()), &asker, SLOT(ask()));
    if (from != From::button) {
      // A menu is a popup and not an item, so ViewScene::find, which walks items, cannot return
      // it.
      QObject* menu = scene.root()->findChild<QObject*>("menu");
      ASSERT_TRUE(menu);
      QTest::keyClick(&scene.window(), Qt::Key_Space);
      // "opened" turns true only when the menu has finished opening; keys sent sooner could miss
      // it.
      ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }));
      QTest::keyClick(&scene.window(), Qt::Key_Down);
      QTest::keyClick(&scene.window(), Qt::Key_Return);
      if (from == From::menuEntryAfterItClosed) {
        // "visible" stays true while the menu is still closing, so false means it is fully gone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }));
      }
    }
    if (from != From::menuEntryAtOnce) asker.ask();
    // Opening takes more than one step: the count changes, the Loader makes the host, and the host
    // makes the dialog.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.find("dialogConfirm") != nullptr; }));
    // Escape at once: the menu may still be on its way out.
    QTest::keyClick(&scene.window(), Qt::Key_Escape);
    EXPECT_EQ(asker.answer, std::optional<bool>(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.count() == 0; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return opener->hasActiveFocus(); }, 1000));
    // Having the keyboard once is not enough: a dialog still on its way out could take it later,
    // so the check is repeated after 50 ms.
    QTest::qWait(50);
    EXPECT_TRUE(opener->hasActiveFocus()) << "the closing dialog took the keyboard back";
  }
}

// A menu closed by Escape, or by a click beside it, gives the keyboard back
// to the control it was opened from (the style leaves it on the window).
TEST(DialogHostScene, AMenuThatClosesGivesTheKeyboardBackToItsOpener) {
  test::ViewScene scene(R"(
Item {
    AppButton {
        id: opener
        objectName: "opener"
        text: "More"
        onClicked: menu.popup(opener, 0, height)
        AppMenu {
            id: menu
            objectName: "menu"
            MenuItem { text: "Members" }
        }
    }
})",
                        QSize(800, 700));
  auto* opener = scene.find("opener");
  ASSERT_TRUE(opener);
  QObject* menu = scene.root()->findChild<QObject*>("menu");
  ASSERT_TRUE(menu);
  // Both ways run in one scene, which also shows that the menu can be opened again after closing.
  for (const bool byEscape : {true, false}) {
    SCOPED_TRACE(byEscape ? "Escape" : "a click beside");
    opener->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&scene.window(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }));
    // Without this the last check could pass trivially, with the keyboard never having left the
    // opener.
    ASSERT_FALSE(opener->hasActiveFocus());
    // The point (600, 600) is far from the opener in the top left corner and from the menu that
    // opens under it.
    if (byEscape)
      QTest::keyClick(&scene.window(), Qt::Key_Escape);
    else
      QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(600, 600));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return opener->hasActiveFocus(); }, 1000))
        << "the keyboard is on " << scene.window().activeFocusItem();
  }
}

// Focus rings mark the keyboard's place only while the keyboard is in use:
// a click, or focus handed on after one, shows none; Tab, Backtab, arrows
// and focus handed on after a key show it. A control
// that opened a dialog gets its ring back with the keyboard when the dialog
// closes, if it had it or a key closed the dialog; not after mouse alone.
TEST(FocusRingScene, RingsShowForKeyboardFocusOnlyAndComeBackWithTheKeyboardAfterADialog) {
  // The column sets the Tab order: first, opener, plain, handOver. The plain rectangle carries a
  // FocusRing of its own, so the rule is tested on the ring itself and not only through AppButton.
  test::ViewScene scene(QByteArray(R"(
Item {
    Column {
        spacing: 20
        AppButton { objectName: "first"; text: "First" }
        AppButton { objectName: "opener"; text: "Ask" }
        Rectangle {
            id: plain
            objectName: "plain"
            width: 80; height: 30
            activeFocusOnTab: true
            color: Theme.surface
            FocusRing { objectName: "plainRing" }
        }
        // Hands the keyboard on, as a sheet does to its first option.
        AppButton { objectName: "handOver"; text: "Pick"; onClicked: plain.forceActiveFocus() }
    }
)") + kLazyHost,
                        QSize(800, 700));
  auto* first = scene.find("first");
  auto* opener = scene.find("opener");
  auto* plain = scene.find("plain");
  auto* plainRing = scene.find("plainRing");
  auto* handOver = scene.find("handOver");
  ASSERT_TRUE(first && opener && handOver && plain && plainRing);
  // An AppButton exposes its ring as a property; the ring of the plain rectangle is found by its
  // object name instead.
  auto ringOf = [](QQuickItem* button) { return qvariant_cast<QQuickItem*>(button->property("focusRing")); };
  QQuickWindow& window = scene.window();
  auto clickOn = [&](QQuickItem* item) {
    QTest::mouseClick(&window, Qt::LeftButton, {}, test::ViewScene::centreOf(item));
  };

  clickOn(opener);
  ASSERT_TRUE(opener->hasActiveFocus()) << "a click gives the button the keyboard";
  EXPECT_FALSE(ringOf(opener)->isVisible()) << "but no ring";
  QTest::keyClick(&window, Qt::Key_Tab);
  ASSERT_TRUE(plain->hasActiveFocus());
  EXPECT_TRUE(plainRing->isVisible());
  QTest::keyClick(&window, Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_TRUE(opener->hasActiveFocus());
  EXPECT_TRUE(ringOf(opener)->isVisible());
  // The click moves focus away from a ringed control: the old ring must go and no new one may
  // appear.
  clickOn(first);
  ASSERT_TRUE(first->hasActiveFocus());
  EXPECT_FALSE(ringOf(first)->isVisible());
  EXPECT_FALSE(ringOf(opener)->isVisible());
  // forceActiveFocus() without a reason says nothing about mouse or keyboard, so the ring has to
  // go by the input that came before. The same handler runs after Space further down and must then
  // show the ring.
  clickOn(handOver);
  ASSERT_TRUE(plain->hasActiveFocus());
  EXPECT_FALSE(plainRing->isVisible()) << "handed on after a click: no ring";
  // Down does not need to move focus here; the key press alone brings up the ring of the item that
  // already has it.
  QTest::keyClick(&window, Qt::Key_Down);
  EXPECT_TRUE(plainRing->isVisible()) << "an arrow key is the keyboard in use";
  handOver->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&window, Qt::Key_Space);
  ASSERT_TRUE(plain->hasActiveFocus());
  EXPECT_TRUE(plainRing->isVisible()) << "handed on after a key: ringed";

  // ringAfter is true when openByKey or closeByKey is. Only the case with the mouse at both ends
  // comes back without a ring.
  struct Case {
    const char* name;
    bool openByKey;
    bool closeByKey;
    bool ringAfter;
  } cases[] = {
      {"keyboard, Escape", true, true, true},
      {"mouse, tap beside", false, false, false},
      {"keyboard, tap beside", true, false, true},
      {"mouse, Escape", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfirmAsker asker;
    // The asker lives for one pass, so the connection is made anew each time. clicked() fires for
    // Return as well as for the mouse, which lets one slot serve both ways of opening.
    QMetaObject::Connection asking = QObject::connect(opener, SIGNAL(clicked()), &asker, SLOT(ask()));
    if (c.openByKey) {
      // Starts from the neighbour with a mouse reason, so that it is the Tab that puts the
      // keyboard in use and leads to the opener.
      first->forceActiveFocus(Qt::MouseFocusReason);
      QTest::keyClick(&window, Qt::Key_Tab);
      ASSERT_TRUE(opener->hasActiveFocus());
      QTest::keyClick(&window, Qt::Key_Return);
    } else {
      clickOn(opener);
    }
    // The dialog has been asked for; nothing later in this pass may open another.
    QObject::disconnect(asking);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.find("dialogConfirm") != nullptr; }));
    EXPECT_FALSE(ringOf(opener)->isVisible()) << "the keyboard is in the dialog";
    // The point (20, 680) lies 20 pixels from the left and bottom edges of the 800 by 700 window,
    // beside the dialog.
    if (c.closeByKey)
      QTest::keyClick(&window, Qt::Key_Escape);
    else
      QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(20, 680));
    ASSERT_TRUE(QTest::qWaitFor([&] { return DialogService::instance().count() == 0; }));
    // Both ways of closing count as a no, so the cases differ only in the input used.
    EXPECT_EQ(asker.answer, std::optional<bool>(false));
    // The ring is worth reading only once the keyboard is back, since a control without focus
    // shows none in either case.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener->hasActiveFocus(); }, 1000));
    EXPECT_EQ(ringOf(opener)->isVisible(), c.ringAfter);
  }
}

}  // namespace

#include "DialogTest.moc"
