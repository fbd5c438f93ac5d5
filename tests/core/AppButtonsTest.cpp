#include "CommonViewsTestScene.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/theme/AppTheme.h"
#include "core/theme/Theme.h"
#include "support/AccessibleTree.h"
#include "support/KeyboardButtons.h"

#include <gtest/gtest.h>
#include <QKeyEvent>

using namespace nolu;

namespace {

// A page with its own Return action (as the pages' and dialogs' Enter
// shortcuts) around the app's two button types and a checkable one.
constexpr char kButtons[] = R"(
Item {
    property int pageReturns: 0
    property int clicks: 0
    property int toggles: 0
    Keys.onReturnPressed: pageReturns++
    Keys.onEnterPressed: pageReturns++
    Column {
        AppButton { objectName: "text"; text: "Send code"; onClicked: clicks++ }
        AppToolButton { objectName: "tool"; text: "x"; onClicked: clicks++ }
        AppButton { objectName: "check"; text: "Chip"; checkable: true; onToggled: toggles++; onClicked: clicks++ }
    }
}
)";

// A marked control shows its mark under itself (the colour at `over`
// leaves `resting`) and, its fade over, nothing at the window's corner, where
// the software renderer drew the style's mark.
void expectMarkedUnderItselfOnly(test::ViewScene& scene, QPoint over, QColor resting, QColor page, const char* what) {
  QImage shot;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    shot = scene.grab();
    return shot.pixelColor(over) != resting;
  })) << what
      << " stays " << resting.name().toStdString();
  QTest::qWait(200);
  shot = scene.grab();
  EXPECT_EQ(shot.pixelColor(2, 2), page) << shot.pixelColor(2, 2).name().toStdString();
}

// The scene's menu named "menu", opened and wholly shown (null if it did not open).
QObject* openedMenu(test::ViewScene& scene) {
  QObject* menu = scene.root() ? scene.root()->findChild<QObject*>(QStringLiteral("menu")) : nullptr;
  if (!menu) return nullptr;
  QMetaObject::invokeMethod(menu, "open");
  const bool shown =
      QTest::qWaitFor([&] { return menu->property("opened").toBool() && menu->property("opacity").toDouble() == 1.0; });
  return shown ? menu : nullptr;
}

// Return and Enter press the button holding the keyboard once, as Space
// does, and stop there; with a modifier the key goes on to the page. A
// held key's repeats press nothing more.
TEST(AppButtonScene, ReturnAndEnterPressTheFocusedButtonOnceAndGoNoFurther) {
  test::ViewScene scene(kButtons, QSize(400, 300));
  QQuickItem* root = scene.root();
  ASSERT_NE(root, nullptr);
  struct Case {
    const char* button;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int clicks;
    int pageReturns;
  } cases[] = {
      {"text", Qt::Key_Return, Qt::NoModifier, 1, 0},      {"text", Qt::Key_Enter, Qt::KeypadModifier, 1, 0},
      {"tool", Qt::Key_Return, Qt::NoModifier, 1, 0},      {"tool", Qt::Key_Enter, Qt::KeypadModifier, 1, 0},
      {"text", Qt::Key_Return, Qt::ControlModifier, 0, 1}, {"tool", Qt::Key_Return, Qt::ShiftModifier, 0, 1},
      {"text", Qt::Key_Space, Qt::NoModifier, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " " + std::to_string(c.key) + " " + std::to_string(c.modifiers));
    root->setProperty("clicks", 0);
    root->setProperty("pageReturns", 0);
    test::pressOnFocused(&scene.window(), scene.find(c.button), c.key, c.modifiers);
    EXPECT_EQ(root->property("clicks").toInt(), c.clicks);
    EXPECT_EQ(root->property("pageReturns").toInt(), c.pageReturns);
  }

  root->setProperty("clicks", 0);
  scene.find("text")->forceActiveFocus(Qt::TabFocusReason);
  for (bool repeat : {false, true, true}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), repeat);
    QCoreApplication::sendEvent(&scene.window(), &press);
  }
  EXPECT_EQ(root->property("clicks").toInt(), 1);
  EXPECT_EQ(root->property("pageReturns").toInt(), 0);

  // A checkable button toggles, as with Space.
  QQuickItem* check = scene.find("check");
  test::pressOnFocused(&scene.window(), check, Qt::Key_Return);
  EXPECT_TRUE(check->property("checked").toBool());
  EXPECT_EQ(root->property("toggles").toInt(), 1);
  test::pressOnFocused(&scene.window(), check, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_FALSE(check->property("checked").toBool());
  EXPECT_EQ(root->property("toggles").toInt(), 2);
}

// The ring shows while the keyboard holds the button, not after a press by
// the pointer; drawn inside the face's bounds for the text button.
TEST(AppButtonScene, TheAccentRingMarksKeyboardFocusOnly) {
  test::ViewScene scene(kButtons, QSize(400, 300));
  ASSERT_NE(scene.root(), nullptr);
  for (const char* name : {"text", "tool"}) {
    SCOPED_TRACE(name);
    QQuickItem* button = scene.find(name);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(test::focusRingShown(button));
    button->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(test::focusRingShown(button));
    scene.root()->forceActiveFocus();
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(button));
    EXPECT_TRUE(button->hasActiveFocus());
    EXPECT_FALSE(test::focusRingShown(button));
  }
  QQuickItem* text = scene.find("text");
  text->forceActiveFocus(Qt::TabFocusReason);
  for (QQuickItem* ring : text->childItems()) {
    if (QString::fromLatin1(ring->metaObject()->className()).startsWith(QLatin1String("FocusRing"))) {
      EXPECT_TRUE(
          QRectF(0, 0, text->width(), text->height()).contains(ring->mapRectToItem(text, ring->boundingRect())));
    }
  }
}

// Modal and dimming popups lay the app's scrim over the page in both
// themes (the style's own veil is a light grey in the dark theme).
TEST(AppPopupScene, ModalAndDimmingPopupsVeilThePageWithTheAppScrim) {
  for (ThemeBrightness brightness : {ThemeBrightness::Dark, ThemeBrightness::Light}) {
    AppThemeState::instance().setBrightness(brightness);
    test::ViewScene scene(R"(
Item {
    AppPopup { objectName: "modal"; modal: true; width: 100; height: 100 }
    AppPopup { objectName: "dimming"; dim: true; width: 100; height: 100 }
})",
                          QSize(400, 300));
    ASSERT_NE(scene.root(), nullptr);
    const QColor scrim = Theme().scrim();
    for (const char* name : {"modal", "dimming"}) {
      SCOPED_TRACE(std::string(name) + (brightness == ThemeBrightness::Dark ? " dark" : " light"));
      QObject* popup = scene.root()->findChild<QObject*>(QString::fromLatin1(name));
      ASSERT_NE(popup, nullptr);
      QMetaObject::invokeMethod(popup, "open");
      ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }));
      EXPECT_EQ(test::popupVeilColours(&scene.window()), QList<QColor>{scrim});
      QMetaObject::invokeMethod(popup, "close");
      ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }));
    }
  }
  AppThemeState::instance().setBrightness(ThemeBrightness::Light);
}

// A menu is as wide as its widest shown entry, so no entry's text is cut
// (the style's menu stays 200 px whatever it holds); a hidden entry does not
// widen it, and a narrow window bounds it.
TEST(AppMenuScene, TheMenuIsAsWideAsItsWidestShownEntryWithinTheWindow) {
  for (const int windowWidth : {900, 260}) {
    SCOPED_TRACE(windowWidth);
    test::ViewScene scene(R"(
Item {
    AppMenu {
        objectName: "menu"
        MenuItem { objectName: "short"; text: "Open" }
        MenuItem { objectName: "long"; text: "Rename the category for every device"; icon.source: "qrc:/assets/icons/edit.svg" }
        MenuItem { objectName: "hidden"; visible: false; height: 0; text: "An entry that is not shown and is longer than any other here" }
    }
})",
                          QSize(windowWidth, 400));
    QObject* menu = openedMenu(scene);
    ASSERT_NE(menu, nullptr);
    QQuickItem* longEntry = scene.find(QStringLiteral("long"));
    QQuickItem* hidden = scene.find(QStringLiteral("hidden"));
    ASSERT_NE(longEntry, nullptr);
    ASSERT_NE(hidden, nullptr);
    const double width = menu->property("width").toDouble();
    if (windowWidth > longEntry->implicitWidth() + 40) {
      EXPECT_GE(longEntry->width(), longEntry->implicitWidth()) << "the entry's text is cut";
      EXPECT_LT(width, hidden->implicitWidth()) << "a hidden entry widened the menu";
    } else {
      EXPECT_LE(width, windowWidth);
      EXPECT_GE(width, 200);
    }
  }
}

// A menu the keyboard opens highlights its first entry that can be chosen
// (past a hidden and a disabled one), so the keyboard's place shows; one a
// click opens highlights none.
TEST(AppMenuScene, AMenuTheKeyboardOpensHighlightsItsFirstChoosableEntry) {
  FrameScheduler frames;
  Container container{frames};  // the keyboard's use is watched as in the program
  test::ViewScene scene(R"(
Item {
    AppToolButton {
        objectName: "opener"
        x: 20; y: 20
        text: "More"
        onClicked: menu.popup(this, 0, height)
        AppMenu {
            id: menu
            objectName: "menu"
            MenuItem { visible: false; height: 0; text: "Hidden" }
            MenuItem { enabled: false; text: "Pin" }
            MenuSeparator {}
            MenuItem { objectName: "mute"; text: "Mute" }
        }
    }
})",
                        QSize(600, 400), {}, &container);
  ASSERT_NE(scene.root(), nullptr);
  QQuickItem* opener = scene.find(QStringLiteral("opener"));
  QObject* menu = scene.root()->findChild<QObject*>(QStringLiteral("menu"));
  ASSERT_TRUE(opener && menu);
  test::pressOnFocused(&scene.window(), opener, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }));
  EXPECT_EQ(menu->property("currentIndex").toInt(), 3);
  QQuickItem* mute = scene.find(QStringLiteral("mute"));
  ASSERT_NE(mute, nullptr);
  EXPECT_TRUE(mute->property("highlighted").toBool());
  QTest::keyClick(&scene.window(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }));

  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(opener));
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }));
  EXPECT_EQ(menu->property("currentIndex").toInt(), -1);
}

// A screen reader meets the menu's entries and nothing else: the style's
// scroll indicator (no control, never named) is kept from it.
TEST(AppMenuScene, AReaderMeetsOnlyTheEntries) {
  test::ViewScene scene(R"(
Item {
    AppMenu {
        objectName: "menu"
        MenuItem { text: "Open" }
        MenuItem { text: "Rename" }
    }
})",
                        QSize(600, 400));
  QObject* menu = openedMenu(scene);
  ASSERT_NE(menu, nullptr);
  const auto nodes = test::accessibleTree(&scene.window());
  QStringList inMenu;
  bool under = false;
  int depth = 0;
  for (const test::AccessibleNode& node : nodes) {
    if (under && node.depth <= depth) under = false;
    if (under) inMenu << (node.role == QAccessible::MenuItem ? node.name : test::describe(node));
    if (node.role == QAccessible::PopupMenu) {
      under = true;
      depth = node.depth;
    }
  }
  EXPECT_EQ(inMenu, (QStringList{QStringLiteral("Open"), QStringLiteral("Rename")}))
      << test::describeTree(nodes).toStdString();
}

}  // namespace

namespace {

// A page whose middle buttons wait for a request of their own or of the
// page, between two plain ones.
constexpr char kBusyButtons[] = R"(
FocusScope {
    property bool busy: false
    property int clicks: 0
    property int pageReturns: 0
    Keys.onReturnPressed: pageReturns++
    Column {
        AppButton { objectName: "before"; text: "Before" }
        AppButton { objectName: "text"; text: "Send code"; busy: parent.parent.busy; onClicked: clicks++ }
        AppToolButton { objectName: "tool"; text: "x"; waiting: parent.parent.busy; onClicked: clicks++ }
        DialogButton { objectName: "dialog"; text: "Save"; waiting: parent.parent.busy; onClicked: clicks++ }
        AppButton { objectName: "after"; text: "After" }
    }
}
)";

// A button that waits keeps the keyboard and its place on the Tab chain
// (a disabled one gave it up, and Tab started over from the page's first
// control), looks disabled, and takes no press from a key or the pointer
// until it is free again.
// Tab and Shift+Tab move on from a multi-line field, in a dialog or on a
// page, and type nothing into it (the field took them as text and kept the
// keyboard).
TEST(TextAreaScene, TabMovesOnFromAMultiLineFieldAndTypesNothing) {
  for (const bool inDialog : {false, true}) {
    SCOPED_TRACE(inDialog ? "in a dialog" : "on a page");
    test::ViewScene scene(QByteArray(R"(
FocusScope {
    property bool keyboardTrap: )") +
                              (inDialog ? "true" : "false") + R"(
    Column {
        TextField { objectName: "before"; width: 200 }
        TextArea { objectName: "area"; width: 200; height: 80; text: "line" }
        AppButton { objectName: "after"; text: "Save" }
    }
})",
                          QSize(400, 300));
    QQuickItem* before = scene.find(QStringLiteral("before"));
    QQuickItem* area = scene.find(QStringLiteral("area"));
    QQuickItem* after = scene.find(QStringLiteral("after"));
    ASSERT_TRUE(before && area && after);
    before->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&scene.window(), Qt::Key_Tab);
    ASSERT_TRUE(area->hasActiveFocus());
    QTest::keyClick(&scene.window(), Qt::Key_Tab);
    EXPECT_TRUE(after->hasActiveFocus());
    QTest::keyClick(&scene.window(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(area->hasActiveFocus());
    QTest::keyClick(&scene.window(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasActiveFocus());
    EXPECT_EQ(area->property("text").toString(), QStringLiteral("line"));
  }
}

TEST(AppButtonScene, AWaitingButtonKeepsTheKeyboardAndTakesNoPress) {
  test::enableAccessibility();
  test::ViewScene scene(kBusyButtons, QSize(400, 400));
  QQuickItem* root = scene.root();
  ASSERT_NE(root, nullptr);
  QQuickWindow* window = &scene.window();
  for (const char* name : {"text", "tool", "dialog"}) {
    SCOPED_TRACE(name);
    QQuickItem* button = scene.find(name);
    ASSERT_NE(button, nullptr);
    root->setProperty("busy", false);
    root->setProperty("clicks", 0);
    button->forceActiveFocus(Qt::TabFocusReason);
    const QColor idleText = button->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>();
    root->setProperty("busy", true);
    EXPECT_TRUE(button->hasActiveFocus());
    EXPECT_TRUE(test::focusRingShown(button));
    EXPECT_FALSE(button->property("available").toBool());
    EXPECT_NE(button->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>(), idleText);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(iface, nullptr);
    EXPECT_FALSE(iface->text(QAccessible::Description).isEmpty());

    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(window, key);
    QTest::mouseClick(window, Qt::LeftButton, {}, test::ViewScene::centreOf(button));
    EXPECT_EQ(root->property("clicks").toInt(), 0);
    EXPECT_EQ(root->property("pageReturns").toInt(), 0);
    EXPECT_FALSE(button->property("pressed").toBool());

    // Tab goes on from its place, and back.
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_NE(window->activeFocusItem(), scene.find("before"));
    QTest::keyClick(window, Qt::Key_Backtab);
    EXPECT_TRUE(button->hasActiveFocus());

    root->setProperty("busy", false);
    EXPECT_TRUE(button->hasActiveFocus());
    EXPECT_TRUE(iface->text(QAccessible::Description).isEmpty());
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) QTest::keyClick(window, key);
    EXPECT_EQ(root->property("clicks").toInt(), 2);
  }
}

// Whether a shot shows the theme's surface at a point: the entry under it
// may tint it a shade, the page must not show through.
testing::AssertionResult showsSurfaceAt(const QImage& shot, const QPoint& at) {
  const QColor seen = shot.pixelColor(at);
  const QColor surface = Theme().surface();
  const int off = std::abs(seen.red() - surface.red()) + std::abs(seen.green() - surface.green()) +
                  std::abs(seen.blue() - surface.blue());
  if (off <= 12) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "at " << at.x() << "," << at.y() << ": " << seen.name().toStdString();
}

// An open menu covers the page with its surface in both themes: the
// software renderer leaves out what the style draws through a shader effect
// (its entries floated over the page).
TEST(AppMenuScene, TheOpenMenuCoversThePageWithItsSurface) {
  for (ThemeBrightness brightness : {ThemeBrightness::Dark, ThemeBrightness::Light}) {
    AppThemeState::instance().setBrightness(brightness);
    SCOPED_TRACE(brightness == ThemeBrightness::Dark ? "dark" : "light");
    test::ViewScene scene(R"(
Rectangle {
    color: "#00ff00"
    AppMenu {
        objectName: "menu"
        x: 20; y: 20
        MenuItem { text: "Open" }
        MenuItem { text: "Rename" }
    }
})",
                          QSize(400, 300));
    QObject* menu = openedMenu(scene);
    ASSERT_NE(menu, nullptr);
    const QImage shot = scene.grab();
    const QRect box(menu->property("x").toInt(), menu->property("y").toInt(), menu->property("width").toInt(),
                    menu->property("height").toInt());
    // Right of the entries' texts, a little inside the menu's edge.
    const QPoint inside(box.right() - 12, box.center().y());
    EXPECT_TRUE(showsSurfaceAt(shot, inside));
    QMetaObject::invokeMethod(menu, "close");
  }
  AppThemeState::instance().setBrightness(ThemeBrightness::Light);
}

// The entry under the pointer, and then the one the arrow keys reach, is
// tinted under itself and nothing shows at the window's corner (where the
// software renderer drew the style's mark of a highlighted entry).
TEST(AppMenuScene, TheHighlightedEntryIsMarkedUnderItself) {
  test::ViewScene scene(R"(
Rectangle {
    color: "#00ff00"
    AppMenu {
        objectName: "menu"
        x: 60; y: 60
        AppMenuItem { text: "Open"; hoverEnabled: true }
        AppMenuItem { text: "Rename"; hoverEnabled: true }
        AppMenu {
            title: "Move to"
            AppMenuItem { text: "Work" }
        }
    }
})",
                        QSize(400, 300));
  QObject* menu = openedMenu(scene);
  ASSERT_NE(menu, nullptr);
  const QColor page(0, 255, 0);
  // The last is the entry the menu makes for its submenu.
  struct Step {
    int entry;
    bool byKey;
  } steps[] = {{0, false}, {1, true}, {2, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.entry);
    QQuickItem* entry = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, step.entry));
    ASSERT_NE(entry, nullptr);
    // Right of the entry's text.
    const QRectF box = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
    const QPoint over(int(box.right()) - 12, int(box.center().y()));
    const QColor resting = scene.grab().pixelColor(over);
    if (step.byKey)
      QTest::keyClick(&scene.window(), Qt::Key_Down);
    else
      QTest::mouseMove(&scene.window(), over);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry->property("highlighted").toBool(); }));
    expectMarkedUnderItselfOnly(scene, over, resting, page, "the entry");
  }
}

}  // namespace

namespace {

// The choice box shows the keyboard's focus with the accent ring in both
// themes (the style's tint vanished on the dark theme's surfaces), and not
// after a press by the pointer.
TEST(AppComboBoxScene, TheRingMarksKeyboardFocusInBothThemes) {
  for (ThemeBrightness brightness : {ThemeBrightness::Dark, ThemeBrightness::Light}) {
    SCOPED_TRACE(brightness == ThemeBrightness::Dark ? "dark" : "light");
    AppThemeState::instance().setBrightness(brightness);
    test::ViewScene scene(R"(
Item {
    AppComboBox { objectName: "box"; model: ["One", "Two"]; Accessible.name: "Model" }
})",
                          QSize(400, 300));
    QQuickItem* box = scene.find("box");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(test::focusRingShown(box));
    box->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(test::focusRingShown(box));
    scene.root()->forceActiveFocus();
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, test::ViewScene::centreOf(box));
    EXPECT_FALSE(test::focusRingShown(box));
  }
  AppThemeState::instance().setBrightness(ThemeBrightness::Light);
}

// The open choice box lists its choices on its surface in both themes, not
// over the page's texts.
TEST(AppComboBoxScene, TheOpenListCoversThePageWithItsSurface) {
  for (ThemeBrightness brightness : {ThemeBrightness::Dark, ThemeBrightness::Light}) {
    SCOPED_TRACE(brightness == ThemeBrightness::Dark ? "dark" : "light");
    AppThemeState::instance().setBrightness(brightness);
    test::ViewScene scene(R"(
Rectangle {
    color: "#00ff00"
    AppComboBox { objectName: "box"; x: 20; y: 20; width: 240; model: ["One", "Two", "Three"] }
})",
                          QSize(400, 300));
    QQuickItem* box = scene.find("box");
    ASSERT_NE(box, nullptr);
    QObject* popup = box->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    QMetaObject::invokeMethod(popup, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }));
    auto* background = popup->property("background").value<QQuickItem*>();
    ASSERT_NE(background, nullptr);
    const QRectF list = background->mapRectToScene(QRectF(0, 0, background->width(), background->height()));
    ASSERT_GT(list.height(), 40);
    EXPECT_TRUE(showsSurfaceAt(scene.grab(), QPoint(int(list.right()) - 12, int(list.center().y()))));
  }
  AppThemeState::instance().setBrightness(ThemeBrightness::Light);
}

// The choice under the pointer shows its text and is tinted under itself;
// nothing shows at the window's corner (where the software renderer drew
// the style's mark).
TEST(AppComboBoxScene, TheChoiceUnderThePointerIsMarkedUnderItself) {
  test::ViewScene scene(R"(
Rectangle {
    color: "#00ff00"
    AppComboBox {
        objectName: "box"; x: 60; y: 40; width: 240; hoverEnabled: true
        textRole: "label"
        model: [{ label: "One" }, { label: "Two" }, { label: "Three" }]
    }
})",
                        QSize(400, 300));
  QQuickItem* box = scene.find("box");
  ASSERT_NE(box, nullptr);
  QObject* popup = box->property("popup").value<QObject*>();
  ASSERT_NE(popup, nullptr);
  QMetaObject::invokeMethod(popup, "open");
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opacity").toDouble() == 1.0; }));
  QQuickItem* list = popup->property("contentItem").value<QQuickItem*>();
  ASSERT_NE(list, nullptr);
  QQuickItem* entry = nullptr;
  QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, 1));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->property("text").toString(), QStringLiteral("Two"));
  const QRectF at = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
  const QPoint over(int(at.right()) - 12, int(at.center().y()));
  const QColor resting = scene.grab().pixelColor(over);
  QTest::mouseMove(&scene.window(), over);
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->property("highlightedIndex").toInt() == 1; }));
  expectMarkedUnderItselfOnly(scene, over, resting, QColor(0, 255, 0), "the choice");
}

// Whether a shot shows an item's own fill colour a few pixels inside its
// left edge, halfway down (left of any text), not the page under it.
testing::AssertionResult showsFillAt(const QImage& shot, QQuickItem* item) {
  const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  const QPoint at(int(box.left()) + 4, int(box.center().y()));
  const QColor fill = item->property("color").value<QColor>();
  const QColor seen = shot.pixelColor(at);
  const int off =
      std::abs(seen.red() - fill.red()) + std::abs(seen.green() - fill.green()) + std::abs(seen.blue() - fill.blue());
  if (fill.alpha() == 255 && off <= 12) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "at " << at.x() << "," << at.y() << ": " << seen.name().toStdString()
                                     << ", the face " << fill.name(QColor::HexArgb).toStdString();
}

// A raised button's and a choice box's faces cover the page: the software
// renderer draws nothing the style draws through its shadow effect (only
// their texts and the box's arrow showed).
TEST(AppButtonScene, RaisedFacesCoverThePage) {
  test::ViewScene scene(R"(
Rectangle {
    color: "#00ff00"
    Column {
        x: 20; y: 20; spacing: 20
        AppButton { objectName: "button"; text: "Send code" }
        AppComboBox { objectName: "box"; width: 240; model: ["One", "Two"] }
    }
})",
                        QSize(400, 300));
  const QImage shot = scene.grab();
  for (const char* name : {"button", "box"}) {
    SCOPED_TRACE(name);
    QQuickItem* control = scene.find(QString::fromLatin1(name));
    ASSERT_NE(control, nullptr);
    auto* face = control->property("background").value<QQuickItem*>();
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(showsFillAt(shot, face));
  }
}

// The hover mark lies under the control hovered, and nothing shows at the
// window's corner (where the software renderer moved the style's ripple).
TEST(AppButtonScene, TheHoverMarkLiesUnderTheControl) {
  test::ViewScene scene(R"(
Rectangle {
    color: "#00ff00"
    AppToolButton { objectName: "tool"; x: 60; y: 40; text: "x"; hoverEnabled: true }
    AppButton { objectName: "flat"; x: 60; y: 120; flat: true; text: "Later"; hoverEnabled: true }
    AppComboBox { objectName: "box"; x: 60; y: 200; width: 200; model: ["One", "Two"]; hoverEnabled: true }
    AppItemDelegate { objectName: "row"; x: 60; y: 270; width: 200; text: "Row"; hoverEnabled: true }
    CheckBox {
        id: check
        objectName: "check"
        x: 60; y: 340
        text: "Remember me"
        hoverEnabled: true
        indicator: CheckMarkIndicator { control: check }
    }
    AppSlider { objectName: "slider"; x: 60; y: 400; width: 200; value: 0.5; hoverEnabled: true }
    AppSpinBox { objectName: "spin"; x: 60; y: 440; hoverEnabled: true }
})",
                        QSize(400, 540));
  const QColor page(0, 255, 0);
  // Where to look: on the control or the part of it named (a path of
  // properties), from its middle or a little inside its left edge, off any
  // text, mark or line drawn there (a slider's handle, a number box's plus).
  struct Case {
    const char* name;
    const char* part;
    bool fromMiddle;
    QPoint offset;
  } cases[] = {
      {"tool", "", true, {0, 0}},
      {"flat", "", false, {12, 0}},
      {"box", "", false, {12, 0}},
      {"row", "", false, {12, 0}},
      {"check", "indicator", true, {0, 0}},
      {"slider", "handle", true, {0, 9}},
      {"spin", "up.indicator", false, {12, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QQuickItem* control = scene.find(QString::fromLatin1(c.name));
    ASSERT_NE(control, nullptr);
    QObject* part = control;
    for (const QString& step : QString::fromLatin1(c.part).split(u'.', Qt::SkipEmptyParts))
      part = part ? part->property(step.toLatin1().constData()).value<QObject*>() : nullptr;
    auto* marked = qobject_cast<QQuickItem*>(part);
    ASSERT_NE(marked, nullptr);
    const QRectF box = marked->mapRectToScene(QRectF(0, 0, marked->width(), marked->height()));
    const QPoint over =
        (c.fromMiddle ? box.center().toPoint() : QPoint(int(box.left()), int(box.center().y()))) + c.offset;
    const QColor resting = scene.grab().pixelColor(over);
    QTest::mouseMove(&scene.window(), over);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->property("hovered").toBool(); }));
    QImage shot;
    EXPECT_TRUE(QTest::qWaitFor([&] {
      shot = scene.grab();
      return shot.pixelColor(over) != resting;
    })) << "the face stays "
        << resting.name().toStdString();
    EXPECT_EQ(shot.pixelColor(2, 2), page) << shot.pixelColor(2, 2).name().toStdString();
    QTest::mouseMove(&scene.window(), QPoint(380, 530));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !control->property("hovered").toBool(); }));
  }
}

// Around a face in the accent colour (an avatar, a filled button) the ring
// keeps an edge in the surface colour between its outline and the face, so
// it shows; a plain ring lies straight against its face.
TEST(FocusRingScene, AContrastingRingShowsAnEdgeAgainstAnAccentFace) {
  for (ThemeBrightness brightness : {ThemeBrightness::Dark, ThemeBrightness::Light}) {
    SCOPED_TRACE(brightness == ThemeBrightness::Dark ? "dark" : "light");
    AppThemeState::instance().setBrightness(brightness);
    test::ViewScene scene(R"(
Rectangle {
    color: Theme.pageBackground
    Rectangle {
        objectName: "avatar"
        x: 100; y: 100; width: 64; height: 64
        color: Theme.accent
        activeFocusOnTab: true
        FocusRing { contrasting: true; radius: 0 }
    }
})",
                          QSize(300, 300));
    QQuickItem* avatar = scene.find("avatar");
    ASSERT_NE(avatar, nullptr);
    avatar->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::focusRingShown(avatar));
    const QImage shot = scene.grab();
    const Theme theme;
    // Left of the face's middle: the inner edge, then the outline.
    EXPECT_EQ(shot.pixelColor(99, 132).rgb(), theme.surface().rgb());
    EXPECT_EQ(shot.pixelColor(98, 132).rgb(), theme.surface().rgb());
    EXPECT_NE(shot.pixelColor(98, 132).rgb(), theme.accent().rgb());
    EXPECT_NE(shot.pixelColor(97, 132).rgb(), theme.surface().rgb()) << "the outline";
    EXPECT_EQ(shot.pixelColor(100, 132).rgb(), theme.accent().rgb()) << "the face itself";
  }
  AppThemeState::instance().setBrightness(ThemeBrightness::Light);
}

}  // namespace
