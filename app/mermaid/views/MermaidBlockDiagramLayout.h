#pragma once

#include "mermaid/parser/models/ChatMermaidGrids.h"

#include <QHash>
#include <QRectF>
#include <vector>

namespace nolu {

// A block diagram placed on its column grid: the blocks in placement order
// with their rectangles and nesting depths, the rectangle of each id (spaces
// have none; a later block of an id wins) and the height, at least 42.
struct BlockDiagramLayout {
  struct Placed {
    const ChatMermaidBlock* block = nullptr;
    QRectF rect;
    int depth = 0;
  };
  std::vector<Placed> placed;
  QHash<QString, QRectF> rectById;
  qreal height = 42;
};

// Rows of `columns` columns across `width`: a block takes its span (1 to
// columns), 6 px apart; a group holds its children's grid below a 20 px title.
BlockDiagramLayout layoutBlockDiagram(const ChatMermaidBlockDiagram& diagram, qreal width);

// The view's width for the room there is: 360 when unbounded, within 220 to 360.
qreal blockDiagramViewWidth(qreal available);

}  // namespace nolu
