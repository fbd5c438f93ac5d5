// The audit every scene test runs over its accessibility tree flags what a
// screen reader user cannot make sense of: an unnamed popup menu, dialog,
// panel or scroll bar, and a control named by the markup it was written in.
#include "support/AccessibleTree.h"

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

namespace nolu::test {
namespace {

struct AuditCase {
  const char* what;
  const char* qml;    // the content of an Item filling the window
  const char* fault;  // the start of the one fault expected; empty: none
};

class AccessibilityAudit : public ::testing::TestWithParam<AuditCase> {};

TEST_P(AccessibilityAudit, FlagsUnnamedContainersAndRawMarkdown) {
  const AuditCase& c = GetParam();
  enableAccessibility();
  QQmlEngine engine;
  QQuickWindow window;
  window.resize(400, 300);
  QQmlComponent component(&engine);
  // The case is made once the root stands in the shown window, as a page's
  // items are: accessibility marks an item's ancestors when it is made.
  component.setData(QByteArray("import QtQuick\nimport QtQuick.Controls\nItem { width: 400; height: 300\n"
                               "property bool made: false\n"
                               "Loader { anchors.fill: parent; active: parent.made; sourceComponent: Component {\n"
                               "Item {\n") +
                        c.qml + "\n} } } }",
                    QUrl());
  // Made in the shown window, so that its popups have one to open in.
  std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
  auto* root = qobject_cast<QQuickItem*>(made.get());
  ASSERT_NE(root, nullptr) << component.errorString().toStdString();
  root->setParentItem(window.contentItem());
  component.completeCreate();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  root->setProperty("made", true);
  for (QObject* popup : root->findChildren<QObject*>(QStringLiteral("popup"))) QMetaObject::invokeMethod(popup, "open");
  QTest::qWait(100);
  // Controls build their accessible side when a screen reader comes on
  // (the offscreen platform reports none running): as one that starts now.
  QAccessible::setActive(false);
  enableAccessibility();
  QTest::qWait(20);
  const auto nodes = accessibleTree(&window);
  const QStringList faults = accessibilityFaults(&window, nodes);
  if (QByteArray(c.fault).isEmpty()) {
    EXPECT_EQ(faults, QStringList{}) << describeTree(nodes).toStdString();
  } else {
    ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString() << "\n" << describeTree(nodes).toStdString();
    EXPECT_TRUE(faults[0].startsWith(QString::fromLatin1(c.fault))) << faults[0].toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessibilityAudit,
    ::testing::Values(
        AuditCase{"named button", R"q(Button { text: "Send" })q", ""},
        AuditCase{
            "plain message",
            R"q(Text { text: "Alice: a_b and c_d cost $5 or $6"; Accessible.role: Accessible.ListItem; Accessible.name: text })q",
            ""},
        AuditCase{"strong markers", R"q(Button { text: "Short and **sweet**" })q", "named by its markup"},
        AuditCase{"image link", R"q(Button { text: "![image](http://x/a.png)" })q", "named by its markup"},
        AuditCase{"inline math",
                  R"q(Text { text: "x"; Accessible.role: Accessible.ListItem; Accessible.name: "Bob: $e^{i\\pi}$" })q",
                  "named by its markup"},
        AuditCase{"table row",
                  R"q(Text { text: "x"; Accessible.role: Accessible.ListItem; Accessible.name: "| a | b |" })q",
                  "named by its markup"},
        AuditCase{"unnamed menu", R"q(Menu { objectName: "popup"; MenuItem { text: "Copy" } })q", "no name: PopupMenu"},
        AuditCase{
            "named popup",
            R"q(Popup { objectName: "popup"; width: 200; height: 100; Component.onCompleted: contentItem.parent.Accessible.name = "Picker" })q",
            ""},
        AuditCase{"unnamed dialog", R"q(Dialog { objectName: "popup"; width: 200; height: 100 })q", "no name: Dialog"},
        AuditCase{"unnamed scroll bar", R"q(ScrollBar { height: 100; size: 0.5; policy: ScrollBar.AlwaysOn })q",
                  "no name: ScrollBar"},
        AuditCase{"named scroll bar",
                  R"q(ScrollBar { height: 100; size: 0.5; policy: ScrollBar.AlwaysOn; Accessible.name: "Messages" })q",
                  ""},
        AuditCase{"unnamed panel", R"q(Pane { width: 100; height: 100 })q", "no name: Pane"}),
    [](const ::testing::TestParamInfo<AuditCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

}  // namespace
}  // namespace nolu::test
