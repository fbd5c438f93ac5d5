#include "mermaid/views/MermaidStatePainters.h"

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
      canvas.fillPath(outline, border);
      return;
    case ChatMermaidStateNodeKind::end: {
      outline.addEllipse(box);
      canvas.strokePath(outline, border, 1.6);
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
    if (route.points.size() < 2) continue;
    QPainterPath line(route.points.front());
    for (std::size_t i = 1; i < route.points.size(); ++i) line.lineTo(route.points[i]);
    canvas.strokePath(line, color, 1.8);
    const QPointF q = route.points.back();
    const QPointF v = q - route.points[route.points.size() - 2];
    const qreal length = std::hypot(v.x(), v.y());
    if (length <= 0) continue;
    const QPointF u = v / length;
    const QPointF base = q - 10 * u;
    const QPointF n(-u.y(), u.x());
    QPainterPath head(q);
    head.lineTo(base + 5 * n);
    head.lineTo(base - 5 * n);
    head.closeSubpath();
    canvas.fillPath(head, color);
  }
}

}  // namespace nolu
