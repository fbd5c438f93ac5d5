#pragma once
// Finding items of a running scene by object name, through the visual tree
// (items that a StackView or a Loader made have no QObject parent to search).
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QTest>
#include <QtNumeric>

namespace nolu::test {

inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

}  // namespace nolu::test

namespace nolu::test {

// Waits until `item` rests: no list above it is moving (a press on a moving
// list only stops it, as it would for a user), no page stack above it is in
// a transition (which holds input back) and its place in the scene has not
// changed over three checks in a row. True once at rest.
inline bool waitUntilAtRest(QQuickItem* target, int timeoutMs) {
  const QPointer<QQuickItem> item(target);  // a delegate may go while waiting
  QPointF last(qQNaN(), qQNaN());
  int still = 0;
  return QTest::qWaitFor(
      [&] {
        if (!item) return false;
        for (QQuickItem* up = item->parentItem(); up; up = up->parentItem())
          if (up->property("moving").toBool() || up->property("busy").toBool()) {
            still = 0;
            return false;
          }
        const QPointF now = item->mapToScene({0, 0});
        still = now == last ? still + 1 : 0;
        last = now;
        return still >= 3;
      },
      timeoutMs);
}

}  // namespace nolu::test
