// The state diagram: box sizes, columns lined up on one centre, routes down,
// up along lanes, sideways and around loops; the node and edge painters.
#include "DiagramTestKit.h"
#include "mermaid/views/MermaidDiagramView.h"
#include "mermaid/views/MermaidStateDiagramView.h"
#include "mermaid/views/MermaidStatePainters.h"

#include <gtest/gtest.h>

namespace nolu {
namespace {

using test::fixedText;

const ChatMermaidStateTransition kPlain{"a", "b", std::nullopt};

TEST(StateLayout, BoxSizesAndColumnsSharingACentre) {
  ChatMermaidStateNode named{"Idle", "Waiting for work", ChatMermaidStateNodeKind::regular, 0};
  EXPECT_EQ(stateNodeSize(named, QFont(), fixedText()), QSizeF(16 * 5 + 24, 44));
  ChatMermaidStateNode start{kMermaidStateStartId, "", ChatMermaidStateNodeKind::start, 1};
  ChatMermaidStateNode end{kMermaidStateEndId, "", ChatMermaidStateNodeKind::end, 2};
  EXPECT_EQ(stateNodeSize(start, QFont(), fixedText()), QSizeF(18, 18));
  EXPECT_EQ(stateNodeSize(end, QFont(), fixedText()), QSizeF(24, 24));
  ChatMermaidStateNode longName{"L", QString(100, QChar('x')), ChatMermaidStateNodeKind::regular, 3};
  EXPECT_EQ(stateNodeSize(longName, QFont(), fixedText()), QSizeF(200 + 24, 3 * 20 + 20).boundedTo({220, 132}));

  const std::vector<QRectF> aligned =
      alignStateColumns({QRectF(100, 0, 90, 44), QRectF(100.8, 80, 130, 44), QRectF(103, 160, 90, 44)});
  EXPECT_DOUBLE_EQ(aligned[0].center().x(), aligned[1].center().x());
  EXPECT_DOUBLE_EQ(aligned[1].left(), 100.4);
  EXPECT_EQ(aligned[2], QRectF(103, 160, 90, 44));  // more than 1 from the column's last left edge
}

TEST(StateLayout, RoutesGoDownUpAlongLanesSidewaysAndAroundLoops) {
  const QSizeF label(40, 26);
  // Down to a box further right: through the middle, label above it.
  auto r = routeStateTransition(0, label, QRectF(0, 0, 100, 40), QRectF(200, 100, 100, 40), 300, kPlain);
  EXPECT_EQ(r.points, (std::vector<QPointF>{{50, 40}, {50, 70}, {250, 70}, {250, 100}}));
  EXPECT_EQ(r.labelCentre, QPointF(150, 70 - 13 - 6));
  // Straight down: label right of the middle.
  r = routeStateTransition(0, label, QRectF(0, 0, 100, 40), QRectF(0, 100, 100, 40), 300, kPlain);
  EXPECT_EQ(r.points, (std::vector<QPointF>{{50, 40}, {50, 100}}));
  EXPECT_EQ(r.labelCentre, QPointF(50 + 20 + 6, 70));
  // Up: out of the right side to the lane 44 + 30 per lane right of the drawing.
  r = routeStateTransition(1, label, QRectF(0, 100, 100, 40), QRectF(0, 0, 100, 40), 300, kPlain);
  EXPECT_EQ(r.points, (std::vector<QPointF>{{100, 120}, {374, 120}, {374, 20}, {100, 20}}));
  EXPECT_EQ(r.labelCentre, QPointF(374 + 26, 70));
  // One row, both ways: each leaves the side facing the other box.
  r = routeStateTransition(0, label, QRectF(0, 0, 100, 40), QRectF(200, 0, 100, 40), 300, kPlain);
  EXPECT_EQ(r.points, (std::vector<QPointF>{{100, 20}, {200, 20}}));
  EXPECT_EQ(r.labelCentre, QPointF(150, 20 - 19));
  r = routeStateTransition(0, label, QRectF(200, 0, 100, 40), QRectF(0, 5, 100, 40), 300, kPlain);
  EXPECT_EQ(r.points, (std::vector<QPointF>{{200, 20}, {150, 20}, {150, 25}, {100, 25}}));
  // Loops: the second 12 further right and 10 higher.
  const auto first = routeStateSelfLoop(label, QRectF(100, 100, 100, 40), 0, kPlain);
  const auto second = routeStateSelfLoop(label, QRectF(100, 100, 100, 40), 1, kPlain);
  EXPECT_EQ(first.points, (std::vector<QPointF>{{200, 116}, {242, 116}, {242, 74}, {164, 74}, {164, 100}}));
  EXPECT_DOUBLE_EQ(second.points[1].x(), first.points[1].x() + 12);
  EXPECT_DOUBLE_EQ(second.points[2].y(), first.points[2].y() - 10);
}

TEST(StateLayout, ParsedDiagramsKeepEverythingInsideAndTakeLanesInTurn) {
  const auto diagram =
      test::parsedAs<ChatMermaidStateDiagram>(QStringLiteral("stateDiagram-v2\n"
                                                             "  [*] --> Idle\n"
                                                             "  Idle --> Busy : start\n"
                                                             "  Busy --> Done : finish\n"
                                                             "  Done --> Idle : again\n"
                                                             "  Busy --> Idle : cancel\n"
                                                             "  Busy --> Busy : tick\n"
                                                             "  Busy --> Busy : tock\n"
                                                             "  Done --> [*]\n"));
  const ChatMermaidStateLayout l = layoutStateDiagram(*diagram, QFont(), QFont(), fixedText());
  ASSERT_EQ(l.routes.size(), diagram->transitions.size());
  const QRectF content(QPointF(), l.size);
  std::vector<qreal> lanes;
  for (const auto& r : l.routes) {
    for (const QPointF& p : r.points) EXPECT_TRUE(content.contains(p)) << r.transition->to.toStdString();
    if (!r.labelSize.isEmpty()) {
      const QRectF label(r.labelCentre - QPointF(r.labelSize.width(), r.labelSize.height()) / 2, r.labelSize);
      EXPECT_TRUE(content.contains(label));
    }
    // The ends sit on their boxes.
    const QRectF from = l.rects.value(r.transition->from).adjusted(-0.5, -0.5, 0.5, 0.5);
    const QRectF to = l.rects.value(r.transition->to).adjusted(-0.5, -0.5, 0.5, 0.5);
    EXPECT_TRUE(from.contains(r.points.front()));
    EXPECT_TRUE(to.contains(r.points.back()));
    if (r.points.size() == 4 && r.points[1].x() == r.points[2].x() && r.points[0].y() > r.points[3].y() + 12)
      lanes.push_back(r.points[1].x());
  }
  // Two routes up: the second lane at least 94 right of the first.
  ASSERT_EQ(lanes.size(), 2u);
  EXPECT_GE(lanes[1] - lanes[0], 94);
  for (auto a = l.rects.begin(); a != l.rects.end(); ++a) {
    for (auto b = std::next(a); b != l.rects.end(); ++b) EXPECT_FALSE(a->intersects(*b));
  }
  // Label-less transitions widen nothing: the same diagram without them is as wide.
  MermaidBlockLook look;
  const auto view =
      mermaidDiagramViewFor(parseMermaid(QStringLiteral("stateDiagram-v2\n  A --> B\n")), look, fixedText());
  const auto* state = dynamic_cast<const MermaidStateDiagramView*>(view.scene.get());
  ASSERT_NE(state, nullptr);
  EXPECT_DOUBLE_EQ(state->contentSize().width(), 20 + 90 + 20);
  EXPECT_DOUBLE_EQ(state->zoomLimits()->maxScale, 2.2);
}

TEST(StatePainters, NodesAndArrows) {
  RecordingDiagramCanvas canvas;
  const QColor ink(Qt::black);
  paintMermaidStateNode(canvas, ChatMermaidStateNodeKind::start, QRectF(0, 0, 30, 18), Qt::white, ink);
  ASSERT_EQ(canvas.fills.size(), 1u);
  EXPECT_EQ(canvas.fills[0].path.boundingRect(), QRectF(0, 0, 30, 18));  // an ellipse, not a circle
  EXPECT_EQ(canvas.fills[0].color, ink);
  canvas = {};
  paintMermaidStateNode(canvas, ChatMermaidStateNodeKind::end, QRectF(0, 0, 24, 24), Qt::white, ink);
  EXPECT_EQ(canvas.strokes.size(), 1u);
  ASSERT_EQ(canvas.fills.size(), 1u);
  EXPECT_EQ(canvas.fills[0].path.boundingRect(), QRectF(4, 4, 16, 16));
  canvas = {};
  paintMermaidStateNode(canvas, ChatMermaidStateNodeKind::end, QRectF(0, 0, 8, 8), Qt::white, ink);
  EXPECT_TRUE(canvas.fills.empty());  // too small for its dot

  ChatMermaidStateLayout layout;
  layout.routes = {{&kPlain, {{0, 0}, {0, 50}}, {}, {}}, {&kPlain, {{10, 0}, {10, 40}, {10, 40}}, {}, {}}};
  canvas = {};
  paintMermaidStateEdges(canvas, layout, ink);
  EXPECT_EQ(canvas.strokes.size(), 2u);
  ASSERT_EQ(canvas.fills.size(), 1u);  // the second ends on a repeated point: no head
  const QPainterPath& head = canvas.fills[0].path;
  EXPECT_EQ(QPointF(head.elementAt(0)), QPointF(0, 50));
  EXPECT_EQ(head.boundingRect(), QRectF(-5, 40, 10, 10));
}

}  // namespace
}  // namespace nolu
