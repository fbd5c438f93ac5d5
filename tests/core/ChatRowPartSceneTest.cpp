// A row's part made from its file only once the row needs it: in the call
// that asks for it, where it is declared (placing, keyboard order), bound to
// its host from the start, dropped or kept when no longer needed.
#include "QmlWarningCapture.h"
#include "core/views/ChatRowPart.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace nolu {
namespace {

// Three parts of one file between fixed fields of a column, their host the
// scene's root; `made` counts the parts' completions, each of which notes
// what it saw of its host and parent then.
constexpr char kScene[] = R"(
import QtQuick
import Nolu
FocusScope {
    id: page
    width: 200; height: 300
    focus: true
    property bool first: false
    property bool second: false
    property bool kept: false
    property bool broken: false
    property string label: "one"
    property int made: 0
    Column {
        objectName: "column"
        width: 120
        TextInput { objectName: "top"; width: 100; height: 10; activeFocusOnTab: true }
        ChatRowPart { objectName: "firstPart"; when: page.first; source: "Part.qml" }
        TextInput { objectName: "middle"; width: 100; height: 10; activeFocusOnTab: true }
        ChatRowPart { objectName: "secondPart"; when: page.second; source: "Part.qml" }
        ChatRowPart { objectName: "keptPart"; when: page.kept; keep: true; source: "Part.qml" }
        ChatRowPart { objectName: "brokenPart"; when: page.broken; source: "Missing.qml" }
        TextInput { objectName: "bottom"; width: 100; height: 10; activeFocusOnTab: true }
    }
}
)";

constexpr char kPart[] = R"(
import QtQuick
TextInput {
    required property Item host
    property string seenAtCompletion
    width: parent.width
    height: 10
    activeFocusOnTab: true
    text: host.label
    Component.onCompleted: {
        seenAtCompletion = text + "|" + width
        host.made++
    }
}
)";

class ChatRowPartScene : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    write("Scene.qml", kScene);
    write("Part.qml", kPart);
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine_.get(), QUrl::fromLocalFile(dir_.filePath(QStringLiteral("Scene.qml"))));
    page_.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(page_, nullptr) << component.errorString().toStdString();
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(200, 300);
    page_->setParentItem(window_->contentItem());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    column_ = find("column");
  }
  void TearDown() override {
    page_.reset();
    window_.reset();
    engine_.reset();
  }
  void write(const char* name, const char* text) {
    QFile file(dir_.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  QQuickItem* find(const char* name) const { return page_->findChild<QQuickItem*>(QString::fromLatin1(name)); }
  ChatRowPart* part(const char* name) const { return page_->findChild<ChatRowPart*>(QString::fromLatin1(name)); }
  // The column's shown children, top to bottom, by name ("part" for a
  // made part): declared order is the column's order.
  QStringList shownOrder() const {
    QMetaObject::invokeMethod(column_, "forceLayout");
    QStringList out;
    double lastY = -1;
    for (QQuickItem* child : column_->childItems()) {
      if (!child->isVisible()) continue;
      EXPECT_GT(child->y(), lastY) << "placed in order";
      lastY = child->y();
      out << (child->objectName().isEmpty() ? QStringLiteral("part") : child->objectName());
    }
    return out;
  }
  // Tab from the top field to the bottom one.
  QList<QQuickItem*> tabChain() const {
    QList<QQuickItem*> out;
    QQuickItem* at = find("top");
    for (int i = 0; i < 10 && at; ++i) {
      out << at;
      if (at == find("bottom")) break;
      at = at->nextItemInFocusChain(true);
    }
    return out;
  }

  QTemporaryDir dir_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQuickItem> page_;
  QQuickItem* column_ = nullptr;
};

TEST_F(ChatRowPartScene, APartIsMadeWhenFirstNeededWhereItIsDeclaredAndBoundToItsHost) {
  test::QmlWarningCapture warnings;
  EXPECT_EQ(page_->property("made").toInt(), 0);
  EXPECT_EQ(shownOrder(), (QStringList{"top", "middle", "bottom"}));

  // Made in the call that asks for it, before the later part that stands
  // below it in the file, and before any frame.
  page_->setProperty("kept", true);
  QSignalSpy secondMade(part("secondPart"), &ChatRowPart::itemChanged);
  page_->setProperty("second", true);
  QQuickItem* second = part("secondPart")->item();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(secondMade.count(), 1);
  EXPECT_EQ(second->parentItem(), column_);
  EXPECT_EQ(second->property("seenAtCompletion").toString(), QStringLiteral("one|120"))
      << "host and parent were there before its bindings ran";
  page_->setProperty("first", true);
  QQuickItem* first = part("firstPart")->item();
  QQuickItem* kept = part("keptPart")->item();
  ASSERT_TRUE(first && kept);
  EXPECT_EQ(shownOrder(), (QStringList{"top", "part", "middle", "part", "part", "bottom"}));
  EXPECT_EQ(column_->childItems().indexOf(second) + 1, column_->childItems().indexOf(kept));
  EXPECT_EQ(tabChain(), (QList<QQuickItem*>{find("top"), first, find("middle"), second, kept, find("bottom")}));

  page_->setProperty("label", QStringLiteral("two"));
  EXPECT_EQ(first->property("text").toString(), QStringLiteral("two")) << "it follows its host";
  EXPECT_EQ(page_->property("made").toInt(), 3);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(ChatRowPartScene, APartNoLongerNeededGoesUnlessKeptAndABrokenFileIsToldOnce) {
  page_->setProperty("first", true);
  page_->setProperty("kept", true);
  QPointer<QQuickItem> first = part("firstPart")->item();
  QQuickItem* kept = part("keptPart")->item();
  ASSERT_TRUE(first && kept);

  page_->setProperty("first", false);
  page_->setProperty("kept", false);
  EXPECT_EQ(part("firstPart")->item(), nullptr);
  EXPECT_FALSE(first && first->isVisible()) << "gone from the column at once";
  EXPECT_EQ(shownOrder(), (QStringList{"top", "middle", "part", "bottom"}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(part("keptPart")->item(), kept) << "a kept part stays";

  // Needed again: a dropped part is made anew, a kept one is the same.
  page_->setProperty("first", true);
  page_->setProperty("kept", true);
  EXPECT_NE(part("firstPart")->item(), nullptr);
  EXPECT_EQ(part("keptPart")->item(), kept);
  EXPECT_EQ(page_->property("made").toInt(), 3);

  test::QmlWarningCapture warnings;
  page_->setProperty("broken", true);
  page_->setProperty("broken", false);
  page_->setProperty("broken", true);
  EXPECT_EQ(part("brokenPart")->item(), nullptr);
  EXPECT_EQ(warnings.warnings.size(), 1) << warnings.warnings.join('\n').toStdString();
  EXPECT_EQ(shownOrder(), (QStringList{"top", "part", "middle", "part", "bottom"}));
}

}  // namespace
}  // namespace nolu
