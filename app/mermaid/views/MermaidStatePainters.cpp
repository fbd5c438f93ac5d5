/*
 * Draws the state bodies and the transition lines straight from finished rectangles and points,
 * keeping nothing between calls.
 */
#include "mermaid/views/MermaidStatePainters.h"

#include "mermaid/views/MermaidFlowPainters.h"

#include <cmath>

namespace nolu {

void paintMermaidStateNode(DiagramCanvas& canvas, ChatMermaidStateNodeKind kind, const QRectF& box, const QColor& fill,
                           const QColor& border) {
  QPainterPath outline;
  switch (kind) {
    case ChatMermaidStateNodeKind::regular:
      outline.addRoundedRect(box, 14, 14);
      canvas.fillPath(outline, fill);
      canvas.strokePath(outline, border, 1.35);
      return;
    case ChatMermaidStateNodeKind::start:
      outline.addEllipse(box);
      // The start disc is filled with the border colour; the fill colour serves regular states
      // only.
      canvas.fillPath(outline, border);
      return;
    case ChatMermaidStateNodeKind::end: {
      outline.addEllipse(box);
      canvas.strokePath(outline, border, 1.6);
      // The dot lies 4 inside the ring, so the usual 24 x 24 box holds one of 16. A box of 8 or
      // less keeps the ring alone.
      const QRectF inner(box.topLeft() + QPointF(4, 4), box.bottomRight() - QPointF(4, 4));
      if (inner.width() <= 0 || inner.height() <= 0) return;
      QPainterPath dot;
      dot.addEllipse(inner);
      canvas.fillPath(dot, border);
      return;
    }
  }
}

void paintMermaidStateEdges(DiagramCanvas& canvas, const ChatMermaidStateLayout& layout, const QColor& color) {
  for (const auto& route : layout.routes) {
    // The head below reads the last two points, so a shorter route must be skipped first.
    if (route.points.size() < 2) continue;
    QPainterPath line(route.points.front());
    for (std::size_t i = 1; i < route.points.size(); ++i) line.lineTo(route.points[i]);
    canvas.strokePath(line, color, 1.8);
    // The last stretch gives the head its direction, whatever bends come before it.
    const QPainterPath head = mermaidArrowheadPath(route.points[route.points.size() - 2], route.points.back(), 10, 5);
    if (!head.isEmpty()) canvas.fillPath(head, color);
  }
}

}  // namespace nolu
