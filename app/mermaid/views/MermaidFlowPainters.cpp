/*
 * Draws the pieces of a flowchart on a DiagramCanvas: node outlines, subgraph frames, routed edges
 * with their end marks, and label chips. The functions keep no state, so boxes, routes and colours
 * come in with the call, and the caller's order decides what covers what. Node outlines are built
 * at the origin and then moved to their box, while edge ends are worked out from a unit vector
 * along the last segment and its normal. The chip font has a function of its own so that a layout
 * can measure text at the size the chip draws.
 */
#include "mermaid/views/MermaidFlowPainters.h"

#include "mermaid/views/ChatMermaidFlowLayout.h"

#include <QLineF>
#include <cmath>

namespace nolu {

QPainterPath mermaidNodeShapePath(ChatMermaidNodeShape shape, const QSizeF& size) {
  const qreal w = size.width();
  const qreal h = size.height();
  const QRectF all(0, 0, w, h);
  // Caps the corner radii so that opposite corners never overlap: in a 60 x 12 box it is 6, and
  // the rectangle's radius of 10 drops to 6.
  const qreal shorterHalf = std::min(w, h) / 2;
  QPainterPath path;
  switch (shape) {
    case ChatMermaidNodeShape::rectangle:
      path.addRoundedRect(all, std::min<qreal>(10, shorterHalf), std::min<qreal>(10, shorterHalf));
      break;
    case ChatMermaidNodeShape::rounded:
      // A radius past half the shorter side is reduced to it: fully round ends.
      path.addRoundedRect(all, shorterHalf, shorterHalf);
      break;
    case ChatMermaidNodeShape::stadium:
      path.addRoundedRect(all, std::min(h / 2, shorterHalf), std::min(h / 2, shorterHalf));
      break;
    case ChatMermaidNodeShape::diamond:
      path.moveTo(w / 2, 0);
      path.lineTo(w, h / 2);
      path.lineTo(w / 2, h);
      path.lineTo(0, h / 2);
      path.closeSubpath();
      break;
    case ChatMermaidNodeShape::circle:
      path.addEllipse(all);
      break;
    case ChatMermaidNodeShape::subroutine:
      // The inner verticals stand 6 in from each side. They are open subpaths without area, so
      // they show when the path is stroked and add nothing to its fill.
      path.moveTo(6, 0);
      path.lineTo(w - 6, 0);
      path.moveTo(6, h);
      path.lineTo(w - 6, h);
      path.addRoundedRect(all, std::min<qreal>(8, shorterHalf), std::min<qreal>(8, shorterHalf));
      path.moveTo(6, 0);
      path.lineTo(6, h);
      path.moveTo(w - 6, 0);
      path.lineTo(w - 6, h);
      break;
    case ChatMermaidNodeShape::cylindrical: {
      // The ends bulge over a fifth of the height: at h = 50 the straight sides run from 10 to 40,
      // and two quadratic curves meet at the middle of each end.
      const qreal e = 0.2 * h;
      path.moveTo(0, e);
      path.lineTo(0, h - e);
      path.quadTo(0, h, w / 2, h);
      path.quadTo(w, h, w, h - e);
      path.lineTo(w, e);
      path.quadTo(w, 0, w / 2, 0);
      path.quadTo(0, 0, 0, e);
      path.closeSubpath();
      break;
    }
    case ChatMermaidNodeShape::hexagon: {
      // The slanted ends take 15% of the width each, so at w = 100 the flat top runs from 15 to
      // 85.
      const qreal e = 0.15 * w;
      path.moveTo(e, 0);
      path.lineTo(w - e, 0);
      path.lineTo(w, h / 2);
      path.lineTo(w - e, h);
      path.lineTo(e, h);
      path.lineTo(0, h / 2);
      path.closeSubpath();
      break;
    }
  }
  return path;
}

void paintMermaidFlowNode(DiagramCanvas& canvas, ChatMermaidNodeShape shape, const QRectF& box, const QColor& fill,
                          const QColor& stroke) {
  const QPainterPath path = mermaidNodeShapePath(shape, box.size()).translated(box.topLeft());
  canvas.fillPath(path, fill);
  canvas.strokePath(path, stroke, 1.35);
}

void paintMermaidSubgraphFrame(DiagramCanvas& canvas, const QRectF& rect, const QColor& fill, const QColor& border) {
  QPainterPath path;
  const qreal r = std::min<qreal>(16, std::min(rect.width(), rect.height()) / 2);
  path.addRoundedRect(rect, r, r);
  canvas.fillPath(path, fill);
  canvas.strokePath(path, border, 1.1);
}

namespace {

void paintEndMark(DiagramCanvas& canvas, ChatMermaidEdgeStyle style, QPointF p, QPointF q, qreal width,
                  const QColor& color) {
  const QPointF d = q - p;
  const qreal len = std::hypot(d.x(), d.y());
  // Coinciding points give no direction to turn the mark to, and dividing by the length would
  // fail.
  if (len <= 0) return;
  const QPointF u = d / len;
  const QPointF n(-u.y(), u.x());
  // Marks grow with the line but keep a minimum: a width of 1.8 gives a length of 9.9 and a half
  // width of 5.04, a width of 2.6 gives 14.3 and 7.28.
  const qreal markLength = std::max<qreal>(5.5 * width, 8);
  const qreal half = std::max<qreal>(2.8 * width, 5);
  const QPointF b = q - markLength * u;
  const qreal r = half / 2;
  QPainterPath path;
  switch (style) {
    case ChatMermaidEdgeStyle::circle:
      // Turned with the edge: the circle sits on the line just before the base.
      path.addEllipse(b + r * u, r, r);
      canvas.fillPath(path, color);
      return;
    case ChatMermaidEdgeStyle::cross: {
      // The two strokes of an X centred on the line, turned with the edge.
      const QPointF c = b + r * u;
      path.moveTo(c - r * u - r * n);
      path.lineTo(c + r * u + r * n);
      path.moveTo(c - r * u + r * n);
      path.lineTo(c + r * u - r * n);
      canvas.strokePath(path, color, width);
      return;
    }
    // Every style that is neither circle nor cross gets the filled triangle with its tip on q.
    // Plain lines must be filtered out by the caller, as paintMermaidFlowEdges does.
    default:
      path.moveTo(q);
      path.lineTo(b + half * n);
      path.lineTo(b - half * n);
      path.closeSubpath();
      canvas.fillPath(path, color);
      return;
  }
}

}  // namespace

void paintMermaidFlowEdges(DiagramCanvas& canvas, const ChatMermaidFlowLayoutResult& layout, const QColor& color) {
  for (const ChatMermaidEdgeRoute& route : layout.edgeRoutes) {
    // A route needs two points to have a last segment; the end mark below reads the point at
    // size() - 2.
    if (route.points.size() < 2) continue;
    const qreal width = route.edge.style == ChatMermaidEdgeStyle::thickArrow ? 2.6 : 1.8;
    QPainterPath path(route.points.front());
    for (std::size_t i = 1; i < route.points.size(); ++i) path.lineTo(route.points[i]);
    std::vector<qreal> dash;
    if (route.edge.style == ChatMermaidEdgeStyle::dashedArrow) dash = {8, 6};
    canvas.strokePath(path, color, width, dash);
    if (route.edge.style == ChatMermaidEdgeStyle::solidLine) continue;
    paintEndMark(canvas, route.edge.style, route.points[route.points.size() - 2], route.points.back(), width, color);
  }
}

QFont mermaidLabelChipFont(QFont style) {
  // pixelSize() is -1 for a font sized in points, which then counts as 12 and gives 11. A size of
  // 10 stays at 10.
  const int size = style.pixelSize() > 0 ? style.pixelSize() : 12;
  style.setPixelSize(std::max(10, size - 1));
  return style;
}

void paintMermaidLabelChip(DiagramCanvas& canvas, const QRectF& rect, const QString& text,
                           const DiagramTextStyle& style, const QColor& background, const QColor& border,
                           qreal padding) {
  QPainterPath pill;
  const qreal r = std::min(rect.width(), rect.height()) / 2;
  pill.addRoundedRect(rect, r, r);
  canvas.fillPath(pill, background);
  canvas.strokePath(pill, border, 1);
  // The font is reduced here, so callers pass the unreduced style; passing mermaidLabelChipFont's
  // result would shrink the text twice.
  canvas.text(rect.adjusted(padding, 2, -padding, -2), text, {mermaidLabelChipFont(style.font), style.color});
}

QPainterPath mermaidArrowheadPath(const QPointF& from, const QPointF& to, qreal length, qreal halfWidth) {
  const QPointF v = to - from;
  const qreal d = std::hypot(v.x(), v.y());
  if (d <= 0) return {};
  const QPointF u = v / d;
  // From (0, 0) to (10, 0) with length 4 and half width 3, the base centre is (6, 0) and the back
  // corners are (6, 3) and (6, -3).
  const QPointF base = to - length * u;
  const QPointF n(-u.y(), u.x());
  QPainterPath head(to);
  head.lineTo(base + halfWidth * n);
  head.lineTo(base - halfWidth * n);
  head.closeSubpath();
  return head;
}

}  // namespace nolu
