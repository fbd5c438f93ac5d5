#pragma once

#include "core/AppEnums.h"
#include "core/paint/DiagramCanvas.h"

#include <QPainterPath>
#include <QSizeF>

namespace nolu {

struct ChatMermaidFlowLayoutResult;

// The closed outline of a node of `shape` inside (0, 0)-(size).
QPainterPath mermaidNodeShapePath(ChatMermaidNodeShape shape, const QSizeF& size);

// A node's outline at `at`: filled, then stroked 1.35 wide.
void paintMermaidFlowNode(DiagramCanvas& canvas, ChatMermaidNodeShape shape, const QRectF& box, const QColor& fill,
                          const QColor& stroke);

// A subgraph's frame: a rectangle with corners of 16, filled, stroked 1.1 wide.
void paintMermaidSubgraphFrame(DiagramCanvas& canvas, const QRectF& rect, const QColor& fill, const QColor& border);

// Every routed edge of the layout: its line, then its end mark (an arrow
// head, a circle or a cross, turned along the last segment).
void paintMermaidFlowEdges(DiagramCanvas& canvas, const ChatMermaidFlowLayoutResult& layout, const QColor& color);

// A closed arrowhead pointing from `from` onto `to`: its tip at `to`,
// `length` long and 2 x `halfWidth` across; empty when the two coincide.
QPainterPath mermaidArrowheadPath(const QPointF& from, const QPointF& to, qreal length, qreal halfWidth);

// The font a label chip draws its text in: the style's, one pixel smaller
// (12 when it has no size), never below 10.
QFont mermaidLabelChipFont(QFont style);

// A label chip: the text in a pill with a one-colour border, `padding` in
// from its sides, in mermaidLabelChipFont.
void paintMermaidLabelChip(DiagramCanvas& canvas, const QRectF& rect, const QString& text,
                           const DiagramTextStyle& style, const QColor& background, const QColor& border,
                           qreal padding);

}  // namespace nolu
