#include "support/QmlComponentFaults.h"

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QStringList>
#include <memory>

using namespace nolu;

namespace {

QStringList& caught() {
  static QStringList messages;
  return messages;
}

bool hasItemNamed(QQuickItem* item, const QString& name) {
  if (!item) return false;
  if (item->objectName() == name) return true;
  for (QQuickItem* child : item->childItems())
    if (hasItemNamed(child, name)) return true;
  return false;
}

// Keeps the reports from the handler that fails tests on them.
void catchMessage(QtMsgType, const QMessageLogContext&, const QString& message) { caught() << message; }

// Every test fails on the engine's reports of parts it could not make. The
// two ways this client met them under Qt 6.4, each in a bound file: a list's
// inline footer, and the days of a month grid (which hands each day its
// context properties). The same parts from an unbound file are made.
TEST(QmlComponentFaults, TheEnginesReportsOfPartsNotMadeAreFaultsAndUnboundPartsAreMade) {
  struct Case {
    const char* name;
    const char* body;
  };
  const Case cases[] = {
      {"list footer",
       "ListView { width: 100; height: 100; model: 3\n"
       "  delegate: Item { width: 10; height: 10 }\n"
       "  footer: Item { objectName: 'made'; width: 10; height: 10 } }"},
      {"month grid days",
       "MonthGrid { width: 200; height: 200; month: 0; year: 2027\n"
       "  delegate: Text { objectName: 'made'; required property var model; text: model.day } }"},
  };
  for (const Case& c : cases) {
    for (const bool bound : {true, false}) {
      const QByteArray qml = QByteArray(bound ? "pragma ComponentBehavior: Bound\n" : "") +
                             "import QtQuick\nimport QtQuick.Controls\nItem { width: 200; height: 200\n" + c.body +
                             " }\n";
      caught().clear();
      const QtMessageHandler previous = qInstallMessageHandler(&catchMessage);
      QQmlEngine engine;
      QQmlComponent component(&engine);
      component.setData(qml, QUrl(QStringLiteral("qrc:/faults/Scene.qml")));
      std::unique_ptr<QObject> root(component.create());
      qInstallMessageHandler(previous);
      ASSERT_NE(root, nullptr) << c.name << ": " << component.errorString().toStdString();
      bool faulted = false;
      for (const QString& m : caught()) faulted = faulted || test::isQmlComponentFault(m);
      EXPECT_EQ(faulted, bound) << c.name << (bound ? " (bound)" : " (not bound)") << ": "
                                << caught().join(u'|').toStdString();
      if (!bound) {
        EXPECT_TRUE(hasItemNamed(qobject_cast<QQuickItem*>(root.get()), QStringLiteral("made"))) << c.name;
      }
    }
  }
}

}  // namespace
