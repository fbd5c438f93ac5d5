// The block diagram's column grid: rows, spans, groups and the minimum height.
#include "mermaid/views/MermaidBlockDiagramLayout.h"

#include <gtest/gtest.h>
#include <limits>

namespace nolu {
namespace {

// The id doubles as the label; tests look rectangles up by this id.
ChatMermaidBlock leaf(const QString& id, int span = 1) {
  ChatMermaidBlock b;
  b.id = id;
  b.label = id;
  b.span = span;
  return b;
}

TEST(BlockDiagramLayout, RowsSpansAndGroupsTakeTheirRoom) {
  ChatMermaidBlockDiagram three;
  three.columns = 2;
  three.blocks = {leaf("a"), leaf("b"), leaf("c")};
  // Each column is 300 / 2 = 150 wide with 3 kept free on both sides, leaving 144. Rows are 42
  // high and 6 apart, so c starts at 48.
  const BlockDiagramLayout rows = layoutBlockDiagram(three, 300);
  ASSERT_EQ(rows.placed.size(), 3u);
  EXPECT_EQ(rows.rectById.value("a"), QRectF(3, 0, 144, 42));
  EXPECT_EQ(rows.rectById.value("b"), QRectF(153, 0, 144, 42));
  EXPECT_EQ(rows.rectById.value("c"), QRectF(3, 48, 144, 42));
  EXPECT_DOUBLE_EQ(rows.height, 90);

  ChatMermaidBlockDiagram wide;
  wide.columns = 3;
  wide.blocks = {leaf("w", 5)};
  EXPECT_DOUBLE_EQ(layoutBlockDiagram(wide, 300).rectById.value("w").width(), 294);  // all 3 columns

  ChatMermaidBlockDiagram grouped;
  grouped.columns = 1;
  ChatMermaidBlock group = leaf("g");
  group.composite = true;
  group.columns = 1;
  group.children = {leaf("x"), leaf("y")};
  ChatMermaidBlock space = leaf("_space_1");
  space.space = true;
  grouped.blocks = {group, space};
  const BlockDiagramLayout nested = layoutBlockDiagram(grouped, 300);
  // Two child rows with their gap make 90; the other 26 is 20 above the children and 6 below.
  EXPECT_DOUBLE_EQ(nested.rectById.value("g").height(), 2 * 42 + 6 + 26);
  // The group starts at x = 3 and its child 9 further in, on both sides: 294 - 18 = 276.
  EXPECT_EQ(nested.rectById.value("x"), QRectF(12, 20, 276, 42));
  EXPECT_EQ(nested.placed[2].block->id, "g");  // after its children
  EXPECT_EQ(nested.placed[0].depth, 1);
  EXPECT_EQ(nested.placed.size(), 4u);  // the space is placed
  EXPECT_FALSE(nested.rectById.contains("_space_1"));

  // Without blocks the height is still that of one row.
  EXPECT_DOUBLE_EQ(layoutBlockDiagram(ChatMermaidBlockDiagram{}, 300).height, 42);
  // An unbounded width falls back to 360, and 100 is raised to 220.
  EXPECT_DOUBLE_EQ(blockDiagramViewWidth(std::numeric_limits<qreal>::infinity()), 360);
  EXPECT_DOUBLE_EQ(blockDiagramViewWidth(100), 220);
  EXPECT_DOUBLE_EQ(blockDiagramViewWidth(300), 300);
}

}  // namespace
}  // namespace nolu
