// The program's filled buttons, as each page makes them: their labels read on
// their fills (4.5 : 1) in both themes: the dark theme's accent is lighter
// (white on it read at 3.0 : 1), and white on the light theme's read at 4.2.
#include "core/i18n/Translations.h"
#include "core/theme/AppTheme.h"
#include "core/theme/Theme.h"
#include "support/QtPrinters.h"
#include "support/SceneTexts.h"

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace nolu {
namespace {

// The colour of the first shown text with words in it.
std::optional<QColor> labelColour(const QQuickItem* item) {
  // A hidden or fully transparent item ends the search for its whole subtree, since its children
  // cannot be seen either.
  if (!item->isVisible() || qFuzzyIsNull(item->opacity())) return std::nullopt;
  // The text type is matched by its class name because Qt keeps the class private. An empty text
  // is passed over, but its children are still searched.
  if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty())
    return item->property("color").value<QColor>();
  // Depth first, in child order: the first match wins, and later siblings are not looked at.
  for (const QQuickItem* child : item->childItems())
    if (auto colour = labelColour(child)) return colour;
  return std::nullopt;
}

// Builds each of the eleven snippets once per theme, 22 buttons in all, and compares the colour of
// the button's background item with that of its first visible label.
TEST(FilledButtonsScene, EveryFilledButtonsLabelReadsOnItsFillInBothThemes) {
  Translations texts;
  test::useSceneStyleAndTexts(texts);
  // Each snippet is completed below with the QtQuick and Nolu imports. Those that set a fill or
  // tone check the label on a colour other than the button's default.
  const struct {
    const char* what;
    const char* qml;
  } cases[] = {
      {"sign-in button", "import Nolu.Auth\nSignInButton { text: \"Sign in\" }"},
      {"contacts button", "import Nolu.Social\nFilledButton { text: \"Add friend\" }"},
      {"contacts button on green", "import Nolu.Social\nFilledButton { text: \"Accept\"; fill: Theme.successFill }"},
      {"settings button", "import Nolu.Settings\nSettingsFilledButton { text: \"Save\" }"},
      {"settings button on red",
       "import Nolu.Settings\nSettingsFilledButton { text: \"Delete\"; fill: Theme.dangerFill }"},
      {"agent button", "import Nolu.Agents\nAgentFilledButton { text: \"Create\" }"},
      {"card button", "import Nolu.AgentChat\nCardButton { text: \"Allow once\" }"},
      {"agents quick access", "import Nolu.Conversations\nAgentQuickAccessButton { text: \"Agents\" }"},
      {"card button in another's tone",
       "import Nolu.AgentChat\nCardButton { text: \"Send\"; tone: Theme.cardSecondary }"},
      {"card button in the running tone",
       "import Nolu.AgentChat\nCardButton { text: \"Stop\"; tone: Theme.cardRunning }"},
      {"card button in the error tone", "import Nolu.AgentChat\nCardButton { text: \"Deny\"; tone: Theme.error }"},
  };
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQuickWindow window;
  window.resize(400, 200);
  window.show();
  for (const ThemeBrightness brightness : {ThemeBrightness::Light, ThemeBrightness::Dark})
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(brightness == ThemeBrightness::Dark ? "dark" : "light");
      // Set before the button is created, so its colours start out in this theme and none is read
      // halfway through a change.
      AppThemeState::instance().setBrightness(brightness);
      QQmlComponent component(&engine);
      component.setData(QByteArray("import QtQuick\nimport Nolu\n") + c.qml, QUrl());
      // The caller owns what create() returns. The pointer is null both when the snippet fails to
      // load and when its root is not an item; the assertion prints the component's errors.
      std::unique_ptr<QQuickItem> button(qobject_cast<QQuickItem*>(component.create()));
      ASSERT_NE(button, nullptr) << component.errorString().toStdString();
      // Sets the visual parent only, the unique_ptr still owns the button. Without a shown parent
      // the button would not count as visible and labelColour would find nothing.
      button->setParentItem(window.contentItem());
      auto* background = button->property("background").value<QQuickItem*>();
      ASSERT_NE(background, nullptr);
      const QColor fill = background->property("color").value<QColor>();
      const std::optional<QColor> ink = labelColour(button.get());
      ASSERT_TRUE(ink.has_value());
      EXPECT_GE(Theme::contrastRatio(fill, *ink), 4.5) << fill.name().toStdString() << " " << ink->name().toStdString();
    }
  // The theme state is shared by the whole process, so later tests get the light theme back.
  AppThemeState::instance().setBrightness(ThemeBrightness::Light);
  Translations::setApp(nullptr);
}

// A ring the face draws: a shown, unfilled outline at least 2 px wide.
bool ringShown(const QQuickItem* item) {
  // The search starts at the children, so an outline on the passed item itself does not count.
  for (const QQuickItem* child : item->childItems()) {
    if (!child->isVisible()) continue;
    const auto* border = child->inherits("QQuickRectangle") ? child->property("border").value<QObject*>() : nullptr;
    // A 1 px outline or a filled rectangle with a border is no ring. The border's colour is not
    // looked at, so a face has to hide its ring by visibility or width.
    if (border && border->property("width").toInt() >= 2 && child->property("color").value<QColor>().alpha() == 0)
      return true;
    if (ringShown(child)) return true;
  }
  return false;
}

// The faces that draw their own ring show it for the keyboard only, as the
// app's other controls do: a click on a button Tab reached takes it away.
TEST(FilledButtonsScene, AFaceOfItsOwnRingsForTheKeyboardOnly) {
  // Each face gets focus as if by Tab and must show its ring, then is clicked and must lose the
  // ring but keep the focus.
  Translations texts;
  test::useSceneStyleAndTexts(texts);
  const struct {
    const char* what;
    const char* qml;
  } cases[] = {
      {"sign-in button", "import Nolu.Auth\nSignInButton { text: \"Sign in\" }"},
      {"contacts button", "import Nolu.Social\nFilledButton { text: \"Add friend\" }"},
      {"agent button", "import Nolu.Agents\nAgentFilledButton { text: \"Create\" }"},
      {"agent text button", "import Nolu.Agents\nAgentTextButton { text: \"Skip\" }"},
      {"agent quick access", "import Nolu.Conversations\nAgentQuickAccessButton { text: \"Agents\" }"},
  };
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQuickWindow window;
  window.resize(400, 200);
  window.show();
  // The click below is sent through the window, so it has to be on screen first; the contrast test
  // only reads properties and does not wait.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\nimport Nolu\n") + c.qml, QUrl());
    // Destroyed at the end of its turn, so no earlier button lies under the next one's click.
    std::unique_ptr<QQuickItem> button(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(button, nullptr) << component.errorString().toStdString();
    button->setParentItem(window.contentItem());
    // With this place and size the button covers x 20 to 180 and y 20 to 64, so the click at (100,
    // 42) hits its centre.
    button->setPosition({20, 20});
    button->setSize({160, 44});
    // The reason passed along is what lets a face tell the keyboard from the mouse.
    button->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(ringShown(button.get())) << "reached by Tab";
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(100, 42));
    // Without this check, a button that merely lost the focus would also pass the next one.
    EXPECT_TRUE(button->hasActiveFocus());
    EXPECT_FALSE(ringShown(button.get())) << "after a click";
  }
  // Cleared while the local texts still exist, so the app is not left pointing at a destroyed
  // object.
  Translations::setApp(nullptr);
}

}  // namespace
}  // namespace nolu
