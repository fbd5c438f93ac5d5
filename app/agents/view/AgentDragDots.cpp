/*
 * Draws a fixed grip of six dots through the scene graph, centred in the item whatever its size. A
 * colour change only schedules a repaint, and updatePaintNode then refreshes the nodes it made
 * before.
 */
#include "agents/view/AgentDragDots.h"

#include <QQuickWindow>
#include <QSGRectangleNode>

namespace nolu {

AgentDragDots::AgentDragDots(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
  setImplicitSize(14, 14);
}

void AgentDragDots::setColor(const QColor& color) {
  if (color_ == color) return;
  color_ = color;
  Q_EMIT colorChanged();
  update();
}

QSGNode* AgentDragDots::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  QSGNode* root = old ? old : new QSGNode;
  // Six dots of 2 x 2 in a 6 x 10 block, centred.
  const double dot = 2;
  // In the default 14 x 14 item the columns start at x 4 and 8 and the rows at y 2, 6 and 10.
  const double left = (width() - 6) / 2;
  const double top = (height() - 10) / 2;
  int i = 0;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 2; ++col, ++i) {
      // Child nodes are created on the first paint and reused by position later.
      auto* node = static_cast<QSGRectangleNode*>(root->childCount() > i ? root->childAtIndex(i) : nullptr);
      if (!node) {
        node = window()->createRectangleNode();
        root->appendChildNode(node);
      }
      node->setRect(QRectF(left + col * 4, top + row * 4, dot, dot));
      node->setColor(color_);
    }
  }
  return root;
}

}  // namespace nolu
