/*
 * Places a block diagram on a column grid, filling rows from the left and starting a new one when
 * the next span no longer fits. A group lays out its children first, one depth deeper, because its
 * height follows from theirs. All levels append to one shared result in absolute coordinates. That
 * result points at the diagram's blocks, so the diagram must outlive it.
 */
#include "mermaid/views/MermaidBlockDiagramLayout.h"

#include <algorithm>
#include <cmath>

namespace nolu {

namespace {

constexpr qreal kBlockHeight = 42;
constexpr qreal kGap = 6;
constexpr qreal kGroupTitle = 20;

qreal layoutBlocks(const std::vector<ChatMermaidBlock>& blocks, int columns, int depth, qreal x0, qreal y0, qreal width,
                   BlockDiagramLayout& out) {
  columns = std::max(columns, 1);
  const qreal cw = width / columns;
  int used = 0;
  qreal rowTop = y0;
  qreal rowHeight = 0;
  for (const ChatMermaidBlock& block : blocks) {
    const int span = std::clamp(block.span, 1, columns);
    if (used + span > columns && used > 0) {
      rowTop += rowHeight + kGap;
      used = 0;
      rowHeight = 0;
    }
    // Half the gap goes on each side: with 3 columns in 360 px, a span of 2 after one used column
    // starts at 123 and is 234 wide.
    const qreal left = cw * used + x0 + kGap / 2;
    const qreal bw = cw * span - kGap;
    qreal h = kBlockHeight;
    // A group's children are placed before the group itself.
    if (block.composite) {
      h = layoutBlocks(block.children, block.columns, depth + 1, left + kGap, rowTop + kGroupTitle,
                       std::max<qreal>(bw - 2 * kGap, 10), out) +
          kGroupTitle + kGap;
    }
    out.placed.push_back({&block, QRectF(left, rowTop, bw, h), depth});
    if (!block.space) out.rectById.insert(block.id, QRectF(left, rowTop, bw, h));
    rowHeight = std::max(rowHeight, h);
    used += span;
  }
  return rowTop - y0 + rowHeight;
}

}  // namespace

BlockDiagramLayout layoutBlockDiagram(const ChatMermaidBlockDiagram& diagram, qreal width) {
  BlockDiagramLayout out;
  out.height = std::max(layoutBlocks(diagram.blocks, diagram.columns, 0, 0, 0, width, out), kBlockHeight);
  return out;
}

qreal blockDiagramViewWidth(qreal available) {
  // 0 is the look's "no width given".
  if (!std::isfinite(available) || available <= 0) return 360;
  return std::clamp<qreal>(available, 220, 360);
}

}  // namespace nolu
