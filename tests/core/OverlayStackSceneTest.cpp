// The one stack of overlays: dialogs, sheets, menus and tooltips in one
// order, the topmost taking the keyboard and the pointer, pages closing
// what was opened from them.
#include "CommonViewsTestScene.h"
#include "SceneWaits.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/dialogs/DialogService.h"
#include "core/views/OverlayStack.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

template <class T>
QCoro::Task<> captureAnswer(QCoro::Task<T> task, std::optional<T>& out) {
  out = co_await std::move(task);
}

// Asks for a confirmation when a scene's signal fires, within its handler
// (as a button's or a menu entry's handler does in the program).
class Asker : public QObject {
  Q_OBJECT
 public:
  std::optional<bool> answer;
  QCoro::Task<> waiting;
 public slots:
  void ask() {
    answer.reset();
    waiting = captureAnswer(DialogService::instance().showConfirmDialog("Clear the queue?", "Clear"), answer);
  }
};

// The program's dialog host: made while a dialog is open.
constexpr const char* kDialogHost = R"(
    Loader {
        anchors.fill: parent
        z: 900
        active: CoreViews.dialogs.count > 0
        source: "qrc:/Nolu/qml/DialogHost.qml"
    }
)";

// A modal bottom sheet, as the app's sheets are: it closes on a press
// beside it and on Escape.
constexpr const char* kSheet = R"(
    AppPopup {
        id: sheet
        objectName: "sheet"
        parent: Overlay.overlay
        modal: true
        dim: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        x: 0; y: parent.height - height
        width: parent.width; height: 200
        property int clicks: 0
        AppButton {
            id: sheetButton
            objectName: "sheetButton"
            x: 20; y: 20
            text: "Clear"
            onClicked: { sheet.clicks++; scene.asked() }
        }
        AppButton {
            id: rowButton
            objectName: "rowButton"
            x: 20; y: 100
            text: "Member"
            onClicked: memberMenu.popup(rowButton, 0, rowButton.height)
            AppMenu {
                id: memberMenu
                objectName: "memberMenu"
                MenuItem { objectName: "removeEntry"; text: "Remove"; onTriggered: scene.asked() }
            }
        }
    }
)";

QByteArray sceneWith(const char* body) {
  return QByteArray("import QtQuick.Controls\nItem {\n    id: scene\n    signal asked()\n") + body + kSheet +
         kDialogHost + "}\n";
}

bool opened(QObject* popup) { return popup && popup->property("opened").toBool(); }
bool shown(QObject* popup) { return popup && popup->property("visible").toBool(); }

class OverlayStackScene : public ::testing::Test {
 protected:
  void TearDown() override {
    // A dialog a failed step left open would reach the next scene.
    DialogService& dialogs = DialogService::instance();
    while (dialogs.count() > 0) dialogs.dismiss(dialogs.topDialogId());
  }
  FrameScheduler frames;
  Container container{frames};
};

// A confirmation asked for from a sheet's button opens over the sheet and
// takes the first click; the sheet (whose policy closes it on a press beside
// it) stays as it was.
TEST_F(OverlayStackScene, AConfirmationOverASheetTakesItsFirstClick) {
  test::ViewScene scene(sceneWith(""), QSize(800, 600), {}, &container);
  QObject* sheet = scene.root()->findChild<QObject*>("sheet");
  ASSERT_TRUE(sheet);
  Asker asker;
  QObject::connect(scene.root(), SIGNAL(asked()), &asker, SLOT(ask()));
  QMetaObject::invokeMethod(sheet, "open");
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened(sheet); }));
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(scene.find("sheetButton")));
  QQuickItem* confirm = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = scene.find("dialogConfirm")) && confirm->isVisible(); }));
  ASSERT_TRUE(test::waitForFrames(&scene.window(), 2));
  EXPECT_EQ(OverlayStack::instance().depth(scene.root()), 2);

  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(confirm));
  EXPECT_EQ(asker.answer, std::optional<bool>(true)) << "the first click was lost";
  EXPECT_TRUE(opened(sheet)) << "the click on the dialog closed the sheet under it";
}

// The dialog is over the sheet: a press on the sheet's button where the
// dialog's scrim covers it never reaches the button; it dismisses the
// dialog only (the topmost), and the sheet stays.
TEST_F(OverlayStackScene, ADialogOpenedFromASheetIsOverItAndThePressBesideItClosesOnlyTheDialog) {
  test::ViewScene scene(sceneWith(""), QSize(800, 600), {}, &container);
  QObject* sheet = scene.root()->findChild<QObject*>("sheet");
  ASSERT_TRUE(sheet);
  Asker asker;
  QObject::connect(scene.root(), SIGNAL(asked()), &asker, SLOT(ask()));
  QMetaObject::invokeMethod(sheet, "open");
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened(sheet); }));
  QQuickItem* button = scene.find("sheetButton");
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(button));
  ASSERT_TRUE(QTest::qWaitFor([&] { return scene.find("dialogConfirm") != nullptr; }));
  ASSERT_TRUE(test::waitForFrames(&scene.window(), 2));
  ASSERT_EQ(sheet->property("clicks").toInt(), 1);

  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(button));
  EXPECT_EQ(sheet->property("clicks").toInt(), 1) << "the sheet under the dialog took the click";
  EXPECT_EQ(asker.answer, std::optional<bool>(false)) << "a press beside the dialog dismisses it";
  EXPECT_TRUE(QTest::qWaitFor([&] { return DialogService::instance().count() == 0; }));
  EXPECT_TRUE(opened(sheet));
}

// A menu opened from a sheet's row: a press beside both closes the menu
// only; Escape then closes the sheet, one overlay per key.
TEST_F(OverlayStackScene, APressBesideAMenuOverASheetClosesOnlyTheMenu) {
  test::ViewScene scene(sceneWith(""), QSize(800, 600), {}, &container);
  QObject* sheet = scene.root()->findChild<QObject*>("sheet");
  QObject* menu = scene.root()->findChild<QObject*>("memberMenu");
  ASSERT_TRUE(sheet && menu);
  for (const bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape ? "Escape" : "a press beside");
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened(sheet); }));
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(scene.find("rowButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened(menu); }));
    EXPECT_EQ(OverlayStack::instance().topmost(scene.root()), menu);
    if (byEscape)
      QTest::keyClick(&scene.window(), Qt::Key_Escape);
    else
      QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(700, 100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(menu); }));
    EXPECT_TRUE(opened(sheet)) << "the sheet under the menu closed too";
    QTest::keyClick(&scene.window(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(sheet); }));
  }
}

// A member's menu entry asks for a confirmation while the menu is still
// open: the confirmation keeps the keyboard once the menu has gone (Qt
// gives it to the sheet under it), so Return answers it instead of opening
// the member's menu again.
TEST_F(OverlayStackScene, AConfirmationFromAMenuInASheetKeepsTheKeyboard) {
  test::ViewScene scene(sceneWith(""), QSize(800, 600), {}, &container);
  QObject* sheet = scene.root()->findChild<QObject*>("sheet");
  QObject* menu = scene.root()->findChild<QObject*>("memberMenu");
  ASSERT_TRUE(sheet && menu);
  Asker asker;
  QObject::connect(scene.root(), SIGNAL(asked()), &asker, SLOT(ask()));
  QMetaObject::invokeMethod(sheet, "open");
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened(sheet); }));
  QQuickItem* row = scene.find("rowButton");
  row->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&scene.window(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened(menu); }));
  QTest::keyClick(&scene.window(), Qt::Key_Down);
  QTest::keyClick(&scene.window(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scene.find("dialogConfirm") != nullptr && !shown(menu); }));
  ASSERT_TRUE(test::waitForFrames(&scene.window(), 2));

  QTest::keyClick(&scene.window(), Qt::Key_Return);
  EXPECT_EQ(asker.answer, std::optional<bool>(true)) << "the keyboard is on " << scene.window().activeFocusItem();
  EXPECT_FALSE(shown(menu)) << "Return opened the member's menu behind the dialog";
  EXPECT_TRUE(QTest::qWaitFor([&] { return row->hasActiveFocus(); }, 1000)) << "back to the row it came from";
}

// While a dialog is open nothing under it hears the keyboard: the page's
// shortcuts stay quiet and a page's field that takes the keyboard by its
// own code (a search field on a timer) gives it back.
TEST_F(OverlayStackScene, NothingUnderADialogHearsTheKeyboard) {
  test::ViewScene scene(sceneWith(R"(
    property int searches: 0
    function focusSearch() { search.forceActiveFocus() }
    Shortcut { sequence: "Ctrl+F"; onActivated: scene.searches++ }
    TextField { id: search; objectName: "search"; x: 300; y: 20; width: 200 }
)"),
                        QSize(800, 600), {}, &container);
  Asker asker;
  asker.ask();
  ASSERT_TRUE(QTest::qWaitFor([&] { return scene.find("dialogConfirm") != nullptr; }));
  ASSERT_TRUE(test::waitForFrames(&scene.window(), 2));
  QTest::keyClick(&scene.window(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(scene.root()->property("searches").toInt(), 0);
  QMetaObject::invokeMethod(scene.root(), "focusSearch");
  QTest::keyClick(&scene.window(), Qt::Key_A);
  QTest::keyClick(&scene.window(), Qt::Key_B);
  EXPECT_EQ(scene.find("search")->property("text").toString(), QString());
  QTest::keyClick(&scene.window(), Qt::Key_Escape);
  EXPECT_EQ(asker.answer, std::optional<bool>(false));
}

// Two pages in a host, as the root stack and the home's tabs are. A sheet
// and its menu opened from the first page close when the host shows the
// other one; so do a sheet and the confirmation it asked for (whose caller
// hears no answer). A dialog kept across pages stays.
TEST_F(OverlayStackScene, NavigationClosesTheOverlaysOfThePageLeft) {
  QTemporaryDir dir;
  QFile body(dir.filePath("Body.qml"));
  ASSERT_TRUE(body.open(QIODevice::WriteOnly));
  body.write("import QtQuick\nItem { implicitWidth: 200; implicitHeight: 40 }\n");
  body.close();

  test::ViewScene scene(sceneWith(R"(
    Item {
        id: host
        objectName: "host"
        anchors.fill: parent
        Item { id: pageA; objectName: "pageA"; anchors.fill: parent
            AppButton { id: opener; objectName: "opener"; text: "Queue"; onClicked: sheet.open() }
        }
        Item { id: pageB; objectName: "pageB"; anchors.fill: parent }
    }
)"),
                        QSize(800, 600), {}, &container);
  OverlayStack& stack = OverlayStack::instance();
  QQuickItem* host = scene.find("host");
  QQuickItem* pageA = scene.find("pageA");
  QQuickItem* pageB = scene.find("pageB");
  QObject* sheet = scene.root()->findChild<QObject*>("sheet");
  QObject* menu = scene.root()->findChild<QObject*>("memberMenu");
  Asker asker;
  QObject::connect(scene.root(), SIGNAL(asked()), &asker, SLOT(ask()));
  auto click = [&](const char* name) {
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(scene.find(name)));
  };

  stack.showPages(host, QList<QQuickItem*>{pageA});
  click("opener");
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened(sheet); }));
  click("rowButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened(menu); }));
  stack.showPages(host, QList<QQuickItem*>{pageB});
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(menu) && !shown(sheet); }));

  stack.showPages(host, QList<QQuickItem*>{pageA});
  click("opener");
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened(sheet); }));
  click("sheetButton");
  std::optional<std::optional<QVariant>> kept;
  auto keeping = captureAnswer(DialogService::instance().showRootDialog(QUrl::fromLocalFile(body.fileName())), kept);
  ASSERT_TRUE(QTest::qWaitFor([&] { return stack.depth(scene.root()) == 3; }));
  stack.showPages(host, QList<QQuickItem*>{pageB});
  EXPECT_TRUE(QTest::qWaitFor([&] { return asker.answer.has_value() && !shown(sheet); }));
  EXPECT_EQ(asker.answer, std::optional<bool>(false));
  EXPECT_EQ(DialogService::instance().count(), 1) << "the dialog kept across pages closed";
  EXPECT_FALSE(kept.has_value());
  EXPECT_EQ(stack.depth(scene.root()), 1);
  DialogService::instance().dismiss(DialogService::instance().topDialogId());
  EXPECT_TRUE(kept.has_value());
}

// A tip bound to something that stays true (a tile's name while it holds
// the keyboard) goes when its page is left and stays away while the page
// is not shown, however often its binding shows it again; a button's tip
// goes when the button opens another page, though the pointer rests on it.
TEST_F(OverlayStackScene, TipsOfAPageLeftGoAndStayAway) {
  test::ViewScene scene(sceneWith(R"(
    property bool named: false
    readonly property string tipShown: ToolTip.toolTip.visible ? ToolTip.toolTip.text : ""
    readonly property bool nameShown: nameTip.visible
    Item {
        id: host
        objectName: "host"
        anchors.fill: parent
        Item { id: pageA; objectName: "pageA"; anchors.fill: parent
            Rectangle { id: tile; objectName: "tile"; x: 40; y: 300; width: 80; height: 40; color: Theme.surface }
            ToolTip { id: nameTip; parent: tile; visible: scene.named; text: "A long agent name" }
            AppToolButton {
                objectName: "openPage"
                x: 40; y: 40
                text: "Open"
                hoverEnabled: true
                ToolTip.text: "Open the settings"
                ToolTip.visible: hovered
            }
        }
        Item { id: pageB; objectName: "pageB"; anchors.fill: parent }
    }
)"),
                        QSize(800, 600), {}, &container);
  OverlayStack& stack = OverlayStack::instance();
  QQuickItem* host = scene.find("host");
  QQuickItem* pageA = scene.find("pageA");
  QQuickItem* pageB = scene.find("pageB");
  QQuickItem* root = scene.root();
  stack.showPages(host, QList<QQuickItem*>{pageA});

  root->setProperty("named", true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("nameShown").toBool(); }));
  stack.showPages(host, QList<QQuickItem*>{pageB});
  EXPECT_TRUE(QTest::qWaitFor([&] { return !root->property("nameShown").toBool(); }));
  root->setProperty("named", false);
  root->setProperty("named", true);
  ASSERT_TRUE(test::waitForFrames(&scene.window(), 2));
  EXPECT_FALSE(root->property("nameShown").toBool()) << "the tip showed again over the other page";
  stack.showPages(host, QList<QQuickItem*>{pageA});
  root->setProperty("named", false);
  root->setProperty("named", true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return root->property("nameShown").toBool(); }));
  root->setProperty("named", false);

  QQuickItem* button = scene.find("openPage");
  const QPoint centre = test::ViewScene::centreOf(button);
  QTest::mouseMove(&scene.window(), centre - QPoint(1, 1));
  QTest::mouseMove(&scene.window(), centre);
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("tipShown").toString() == "Open the settings"; }));
  stack.showPages(host, QList<QQuickItem*>{pageB});
  EXPECT_TRUE(QTest::qWaitFor([&] { return root->property("tipShown").toString().isEmpty(); }));
  QTest::mouseMove(&scene.window(), centre + QPoint(1, 0));
  ASSERT_TRUE(test::waitForFrames(&scene.window(), 2));
  EXPECT_EQ(root->property("tipShown").toString(), QString());
}

// A tool button's tip, shown or still waiting out its delay, goes when the
// button's menu or sheet opens under the pointer resting on the button, and
// stays away while it is open; a control in the sheet shows its own tip,
// and the button's comes back once the pointer leaves and returns.
TEST_F(OverlayStackScene, ATipGoesWhenItsButtonsMenuOrSheetOpens) {
  test::ViewScene scene(R"(
Item {
    readonly property string tipShown: ToolTip.toolTip.visible ? ToolTip.toolTip.text : ""
    readonly property bool menuOpen: menu.opened
    readonly property bool sheetOpen: sheet.opened
    // The buttons hover as on a desktop (the offscreen platform's hint
    // leaves controls' hover off).
    AppToolButton {
        id: menuButton
        objectName: "menuButton"
        x: 40; y: 40
        text: "More"
        hoverEnabled: true
        ToolTip.text: "Chat menu"
        ToolTip.visible: hovered || visualFocus
        onClicked: menu.popup(menuButton, 0, menuButton.height)
        AppMenu {
            id: menu
            MenuItem { text: "Pin" }
            MenuItem { text: "Mute" }
        }
    }
    AppToolButton {
        id: sheetButton
        objectName: "sheetButton"
        x: 300; y: 40
        text: "Pick"
        hoverEnabled: true
        ToolTip.text: "Choose a model"
        ToolTip.delay: 400
        ToolTip.visible: hovered
        onClicked: sheet.open()
    }
    AppPopup {
        id: sheet
        x: 250; y: 150
        width: 200; height: 120
        AppToolButton {
            objectName: "clear"
            text: "Clear"
            hoverEnabled: true
            ToolTip.text: "Clear the choice"
            ToolTip.visible: hovered
        }
    }
}
)",
                        QSize(640, 480), {}, &container);
  QQuickWindow& window = scene.window();
  QQuickItem* root = scene.root();
  ASSERT_NE(root, nullptr);
  auto tip = [&] { return root->property("tipShown").toString(); };
  auto hover = [&](QQuickItem* item) {
    const QPoint centre = test::ViewScene::centreOf(item);
    QTest::mouseMove(&window, centre - QPoint(1, 1));
    QTest::mouseMove(&window, centre);
  };
  QQuickItem* menuButton = scene.find("menuButton");
  QQuickItem* sheetButton = scene.find("sheetButton");
  ASSERT_TRUE(menuButton && sheetButton);

  hover(menuButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tip() == QLatin1String("Chat menu"); }));
  QTest::mouseClick(&window, Qt::LeftButton, {}, test::ViewScene::centreOf(menuButton));
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("menuOpen").toBool(); }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return tip().isEmpty(); }, 1000)) << "the tip stayed over the menu";
  QTest::mouseMove(&window, test::ViewScene::centreOf(menuButton) + QPoint(1, 0));
  QTest::qWait(300);
  EXPECT_EQ(tip(), QString());
  QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(5, 400));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !root->property("menuOpen").toBool(); }));
  hover(menuButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return tip() == QLatin1String("Chat menu"); })) << "it came back";

  // Pressed before its tip showed: the tip does not show over the sheet.
  QTest::mouseMove(&window, QPoint(5, 400));
  ASSERT_TRUE(QTest::qWaitFor([&] { return tip().isEmpty(); }));
  hover(sheetButton);
  QTest::mouseClick(&window, Qt::LeftButton, {}, test::ViewScene::centreOf(sheetButton));
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("sheetOpen").toBool(); }));
  QQuickItem* clear = scene.find("clear");
  ASSERT_NE(clear, nullptr);
  QTest::qWait(700);
  EXPECT_EQ(tip(), QString());
  hover(clear);
  EXPECT_TRUE(QTest::qWaitFor([&] { return tip() == QLatin1String("Clear the choice"); }))
      << "a control in the sheet shows its tip";
}

}  // namespace
}  // namespace nolu

#include "OverlayStackSceneTest.moc"
