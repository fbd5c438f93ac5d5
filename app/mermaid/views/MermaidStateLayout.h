#pragma once

#include "core/paint/DiagramCanvas.h"
#include "mermaid/parser/models/ChatMermaidStateDiagram.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <vector>

namespace nolu {

struct ChatMermaidStateRoute {
  const ChatMermaidStateTransition* transition = nullptr;
  std::vector<QPointF> points;  // at least 2
  QPointF labelCentre;
  QSizeF labelSize;  // 0 x 0 without a label
};

struct ChatMermaidStateLayout {
  QSizeF size;
  QHash<QString, QRectF> rects;
  std::vector<ChatMermaidStateRoute> routes;  // in transition order
};

// A state's box: the end marker 24 x 24, the start 18 x 18, a named state
// its label (up to 3 lines of 200) with 24 x 20 around it, within 90..220 x 44..132.
QSizeF stateNodeSize(const ChatMermaidStateNode& state, const QFont& font, const DiagramTextMeasurer& measurer);
// The label a named state shows.
QString stateNodeLabel(const ChatMermaidStateNode& state);

// Layered top to bottom (92 across, 42 between levels), columns lined up on
// their centres, then orthogonal routes: down through the middle, up along
// lanes right of the drawing, sideways between boxes of one row, and
// loops above the right side for a state's own transitions.
ChatMermaidStateLayout layoutStateDiagram(const ChatMermaidStateDiagram& diagram, const QFont& labelFont,
                                          const QFont& nodeFont, const DiagramTextMeasurer& measurer);
ChatMermaidStateRoute routeStateTransition(int lane, const QSizeF& labelSize, const QRectF& source,
                                           const QRectF& target, qreal contentRight,
                                           const ChatMermaidStateTransition& transition);
ChatMermaidStateRoute routeStateSelfLoop(const QSizeF& labelSize, const QRectF& box, int loopIndex,
                                         const ChatMermaidStateTransition& transition);
// Boxes whose left edges lie within 1 of the last of a column share its centre line.
std::vector<QRectF> alignStateColumns(const std::vector<QRectF>& rects);

}  // namespace nolu
