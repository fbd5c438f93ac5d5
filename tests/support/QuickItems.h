#pragma once
// Finding items of a running scene by object name, through the visual tree
// (items that a StackView or a Loader made have no QObject parent to search).
#include <QQuickItem>
#include <QString>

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
