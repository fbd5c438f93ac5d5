// A part made the first time it is shown: from a bound inline component (what
// Qt 6.4's Loader refuses), into its parent, once, then kept.
#include "CommonViewsTestScene.h"
#include "QmlWarningCapture.h"
#include "core/views/FirstShowPart.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

namespace nolu {
namespace {

// `made` counts the part's completions; the part reads an outer id (bound
// component behaviour) and its parent's width (set before its bindings run),
// and asks for the keyboard as a made popup's field does.
QByteArray sceneWithPartShown(bool shownAtFirst) {
  return QByteArrayLiteral(R"(
    FocusScope {
      id: page
      property bool shown: %1
      property int made: 0
      property string label: "draft"
      focus: true
      Rectangle { objectName: "sibling"; width: 10; height: 10 }
      FirstShowPart {
        objectName: "part"
        id: part
        when: page.shown
        into: page
        TextInput {
          objectName: "made"
          focus: true
          width: parent.width / 2
          text: page.label
          Component.onCompleted: page.made++
        }
      }
    })")
      .replace("%1", shownAtFirst ? "true" : "false");
}

TEST(FirstShowPartScene, NothingIsMadeUntilShownThenOnceAndKeptWithTheKeyboard) {
  test::QmlWarningCapture warnings;
  {
    test::ViewScene scene("pragma ComponentBehavior: Bound\n" + sceneWithPartShown(false), QSize(200, 100));
    QQuickItem* page = scene.root();
    ASSERT_TRUE(page);
    auto* part = page->findChild<FirstShowPart*>();
    ASSERT_TRUE(part);
    QSignalSpy itemChanged(part, &FirstShowPart::itemChanged);
    EXPECT_EQ(page->property("made").toInt(), 0);
    EXPECT_EQ(scene.find("made"), nullptr);
    EXPECT_EQ(part->item(), nullptr);

    page->setProperty("shown", true);
    QQuickItem* made = scene.find("made");
    ASSERT_TRUE(made) << "made in the event that shows it";
    EXPECT_EQ(part->item(), made);
    EXPECT_EQ(itemChanged.count(), 1);
    EXPECT_EQ(made->parentItem(), page);
    EXPECT_EQ(made->parent(), page) << "it belongs to its parent";
    EXPECT_EQ(made->width(), 100) << "its parent was set before its bindings ran";
    EXPECT_EQ(made->property("text").toString(), QStringLiteral("draft"));
    EXPECT_TRUE(made->hasActiveFocus()) << "it takes the keyboard as a part made by createObject does";

    // Hidden and shown again: the same part, not a second one.
    page->setProperty("label", QStringLiteral("typed"));
    page->setProperty("shown", false);
    EXPECT_EQ(scene.find("made"), made);
    page->setProperty("shown", true);
    EXPECT_EQ(page->property("made").toInt(), 1);
    EXPECT_EQ(scene.findAll("made").size(), 1);
    EXPECT_EQ(part->item(), made);
    EXPECT_EQ(itemChanged.count(), 1);
    EXPECT_EQ(made->property("text").toString(), QStringLiteral("typed"));
  }
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST(FirstShowPartScene, APartShownFromTheStartIsMadeWithItsPage) {
  test::QmlWarningCapture warnings;
  {
    test::ViewScene scene("pragma ComponentBehavior: Bound\n" + sceneWithPartShown(true), QSize(200, 100));
    QQuickItem* page = scene.root();
    ASSERT_TRUE(page);
    QQuickItem* made = scene.find("made");
    ASSERT_TRUE(made);
    EXPECT_EQ(page->property("made").toInt(), 1);
    EXPECT_EQ(page->findChild<FirstShowPart*>()->item(), made);
    EXPECT_EQ(made->width(), 100);
    EXPECT_TRUE(made->hasActiveFocus());
  }
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
