// The flowchart layout and its painters without a window: box sizes, the
// refinement passes, routes, lanes and label places reproduce their numbers;
// over a corpus of real sources no two boxes overlap and every route starts
// and ends on its boxes; the end marks turn with the edge.
#include "mermaid/parser/MermaidParser.h"
#include "mermaid/views/ChatMermaidFlowLayout.h"
#include "mermaid/views/DiagramColors.h"
#include "mermaid/views/DiagramRouter.h"
#include "mermaid/views/MermaidDiagramView.h"
#include "mermaid/views/MermaidFlowPainters.h"
#include "mermaid/views/MermaidFlowchartView.h"

#include <gtest/gtest.h>
#include <cmath>

namespace nolu {
namespace {

// Text of 5 px per character and 20 px per line: the sizes the rules are
// stated in, independent of the installed fonts.
class FixedMeasurer final : public DiagramTextMeasurer {
 public:
  QSizeF measure(const QString& text, const QFont&, qreal) const override {
    qreal width = 0;
    const auto lines = text.split(QLatin1Char('\n'));
    for (const auto& l : lines) width = std::max<qreal>(width, 5.0 * l.size());
    return QSizeF(width, 20.0 * lines.size());
  }
};
const FixedMeasurer kFixed;

ChatMermaidFlowLayout::Styles styles() { return {QFont(), QFont(), QFont()}; }

std::shared_ptr<const ChatMermaidFlowchart> chart(const QString& source) {
  auto result = parseMermaid(source);
  EXPECT_TRUE(result.as<ChatMermaidFlowchart>()) << source.toStdString();
  return std::static_pointer_cast<const ChatMermaidFlowchart>(result.diagram);
}

ChatMermaidFlowLayoutResult layOut(const QString& source, const DiagramTextMeasurer& m = kFixed) {
  return ChatMermaidFlowLayoutConfig.layout(*chart(source), styles(), m);
}

FlowBoxMap boxes(std::initializer_list<std::pair<const char*, QRectF>> list) {
  FlowBoxMap m;
  for (const auto& [id, r] : list) m.boxes.push_back({QString::fromLatin1(id), r});
  return m;
}

bool onBorder(QPointF p, const QRectF& r) {
  const bool inX = p.x() >= r.left() - 0.01 && p.x() <= r.right() + 0.01;
  const bool inY = p.y() >= r.top() - 0.01 && p.y() <= r.bottom() + 0.01;
  const bool onSide = std::abs(p.x() - r.left()) < 0.01 || std::abs(p.x() - r.right()) < 0.01 ||
                      std::abs(p.y() - r.top()) < 0.01 || std::abs(p.y() - r.bottom()) < 0.01;
  return inX && inY && onSide;
}

TEST(FlowLayout, NodeBoxesFollowTheirShapeRules) {
  const qreal circle = std::sqrt(120.0 * 120.0 + 36.0 * 36.0) + 4;
  struct Case {
    ChatMermaidNodeShape shape;
    QString label;
    QSizeF size;
  } cases[] = {
      {ChatMermaidNodeShape::diamond, QString(20, u'x'), {256, 72}},  // 100 x 20: w0 128, h0 36
      {ChatMermaidNodeShape::circle, QString(20, u'x'), {circle, circle}},
      {ChatMermaidNodeShape::rectangle, QString(), {76, 46}},
      {ChatMermaidNodeShape::rectangle, QString(20, u'x'), {120, 46}},
      {ChatMermaidNodeShape::rounded, QString(20, u'x'), {132, 46}},
      {ChatMermaidNodeShape::cylindrical, QString(20, u'x'), {128, 46}},
      {ChatMermaidNodeShape::hexagon, QString(20, u'x'), {180, 46}},
      {ChatMermaidNodeShape::subroutine, QStringLiteral("a\nb\nc"), {76, 76}},
  };
  for (const auto& c : cases) {
    ChatMermaidNode node;
    node.label = c.label;
    node.shape = c.shape;
    const QSizeF got = ChatMermaidFlowLayoutConfig.mermaidNodeBoxSize(node, QFont(), kFixed);
    EXPECT_NEAR(got.width(), c.size.width(), 1e-9) << int(c.shape);
    EXPECT_NEAR(got.height(), c.size.height(), 1e-9) << int(c.shape);
  }
}

TEST(FlowLayout, ASingleNodeSitsInThePadding) {
  const auto result = layOut(QStringLiteral("flowchart TD\nA[Start]"));
  ASSERT_EQ(result.nodeBoxes.boxes.size(), 1u);
  const QRectF box = result.nodeBoxes.boxes.front().second;
  EXPECT_EQ(box.topLeft(), QPointF(42, 22));
  EXPECT_EQ(result.size, QSizeF(box.width() + 84, box.height() + 44));
}

TEST(FlowLayout, RefinementPassesKeepTheirGaps) {
  using L = ChatMermaidFlowLayout;
  // Overlapping by 10 across and 30 along: the right one moves to a gap of 28.
  auto moved = L::resolveNodeOverlaps(boxes({{"a", QRectF(0, 0, 100, 46)}, {"b", QRectF(90, 16, 100, 46)}}));
  EXPECT_EQ(moved.boxes[0].second, QRectF(0, 0, 100, 46));
  EXPECT_EQ(moved.boxes[1].second.left() - moved.boxes[0].second.right(), 28);
  // 200 apart with nothing between: 72.
  auto compact = L::compactCrossAxisGaps(ChatMermaidFlowDirection::topDown,
                                         boxes({{"a", QRectF(0, 0, 100, 46)}, {"b", QRectF(300, 0, 100, 46)}}));
  EXPECT_EQ(compact.boxes[1].second.left() - compact.boxes[0].second.right(), 72);
  // Side by side in one row, too close: spread to 28.
  auto spread = L::spreadWithinLayers(ChatMermaidFlowDirection::topDown,
                                      boxes({{"a", QRectF(0, 0, 100, 46)}, {"b", QRectF(110, 0, 100, 46)}}));
  EXPECT_EQ(spread.boxes[1].second.left(), 128);
  // A wide box under two of a row overlaps both: the row's two keep their
  // order and their own centres (one column would stack them and swap them).
  auto aligned = L::alignLayerCentres(
      ChatMermaidFlowDirection::topDown,
      boxes({{"a", QRectF(0, 0, 100, 46)}, {"b", QRectF(172, 0, 100, 46)}, {"w", QRectF(60, 100, 160, 46)}}));
  EXPECT_LT(aligned.boxes[0].second.right(), aligned.boxes[1].second.left());
  EXPECT_NE(aligned.boxes[0].second.center().x(), aligned.boxes[1].second.center().x());
}

TEST(FlowLayout, RoutesLanesAndSelfLoopsKeepTheirNumbers) {
  // A self-loop on a box of right edge r and centre y c.
  const auto loop = layOut(QStringLiteral("flowchart TD\nA --> A"));
  ASSERT_EQ(loop.edgeRoutes.size(), 1u);
  const QRectF a = loop.nodeBoxes.boxes[0].second;
  const qreal r = a.right(), c = a.center().y();
  EXPECT_EQ(loop.edgeRoutes[0].points,
            (std::vector<QPointF>{{r, c - 8}, {r + 30, c - 8}, {r + 30, c + 8}, {r, c + 8}}));

  // Two back edges with overlapping spans run 46 and 80 beyond the rightmost edge.
  const auto back = layOut(QStringLiteral("flowchart TD\nA --> B\nB --> C\nC --> D\nC --> A\nD --> B"));
  qreal right = 0;
  for (const auto& [id, box] : back.nodeBoxes.boxes) right = std::max(right, box.right());
  std::vector<qreal> detours;
  for (const auto& route : back.edgeRoutes) {
    if (route.points.size() == 4 && route.points[1].x() > right) detours.push_back(route.points[1].x() - right);
  }
  EXPECT_EQ(detours, (std::vector<qreal>{46, 80}));

  // Spans 24 or more apart share lane 0.
  QHash<QString, QRectF> routing{{"a", QRectF(0, 0, 10, 10)},
                                 {"b", QRectF(0, 100, 10, 10)},
                                 {"c", QRectF(0, 129, 10, 10)},
                                 {"d", QRectF(0, 300, 10, 10)}};
  ChatMermaidFlowchart lanes;
  lanes.edges = {{"b", "a", {}, ChatMermaidEdgeStyle::solidArrow}, {"d", "c", {}, ChatMermaidEdgeStyle::solidArrow}};
  EXPECT_EQ(ChatMermaidFlowLayout::assignBackEdgeLanes(routing, lanes), (std::vector<int>{0, 0}));
  lanes.edges[1].from = QStringLiteral("c");
  lanes.edges[1].to = QStringLiteral("a");
  EXPECT_EQ(ChatMermaidFlowLayout::assignBackEdgeLanes(routing, lanes), (std::vector<int>{0, 1}));
}

TEST(FlowLayout, LabelsSitHalfwayAlongTheirRoutesAndMoveAlongThemWhenTaken) {
  // Two labels on one stretch: the first halfway, the second the nearest
  // step along its route that is free of it (earlier steps win ties).
  ChatMermaidEdgeRoute route;
  route.points = {{0, 0}, {0, 400}};
  route.labelSize = QSizeF(60, 20);
  const auto placed = ChatMermaidFlowLayout::placeEdgeLabels({route, route}, {});
  EXPECT_EQ(placed[0].labelCentre, QPointF(0, 200));
  EXPECT_EQ(placed[1].labelCentre, QPointF(0, 160));
  // A box over the middle: the label keeps 6 off it.
  const auto clear = ChatMermaidFlowLayout::placeEdgeLabels({route}, {QRectF(-50, 150, 100, 100)});
  EXPECT_GE(std::abs(clear[0].labelCentre.y() - 200), 50 + 6 + 10);
  // The decision's two labels stand on their own edges, so "yes" reads
  // nearer the branch it names than "no" does.
  const auto chart = layOut(QStringLiteral("flowchart TD\nB{Ready?} -->|yes| C[Run]\nB -->|no| D[Notes]"));
  ASSERT_EQ(chart.edgeRoutes.size(), 2u);
  for (const auto& r : chart.edgeRoutes) EXPECT_LT(diagramDistanceToPolyline(r.labelCentre, r.points), 0.5);
  const QPointF yes = chart.edgeRoutes[0].labelCentre, no = chart.edgeRoutes[1].labelCentre;
  const QPointF c = chart.nodeBoxes.find("C")->center();
  EXPECT_LT(QLineF(yes, c).length(), QLineF(no, c).length());
}

TEST(FlowLayout, NestedFramesEncloseTheirInnerFrames) {
  const auto result =
      layOut(QStringLiteral("flowchart LR\nsubgraph outer [Outer]\n  subgraph inner [Inner]\n    A --> B\n  end\n  "
                            "C\nend\nsubgraph empty\nend"));
  ASSERT_EQ(result.frames.size(), 2u);  // the empty subgraph has no frame
  const QRectF outer = result.frames[0].frame, inner = result.frames[1].frame;
  EXPECT_GE(inner.left() - outer.left(), 16);
  EXPECT_GE(outer.right() - inner.right(), 16);
  EXPECT_GE(outer.bottom() - inner.bottom(), 16);
  EXPECT_GE(inner.top() - outer.top(), 38);
}

// Over real sources: no two node boxes overlap, and every route starts on
// the box (or frame) of its source and ends on that of its target.
TEST(FlowLayout, CorpusLayoutsHaveDisjointBoxesAndRoutesOnTheirEnds) {
  const QString sources[] = {
      QStringLiteral(
          "flowchart TD\nA[Start] --> B{Is it?}\nB -->|Yes| C[OK]\nC --> D[Rethink]\nD --> B\nB ---->|No| E[End]"),
      QStringLiteral("graph LR\na --> b & c --> d\nd -.-> a\nb ==> e((circle))\ne --o f[(db)]\nf --x a"),
      QStringLiteral("flowchart BT\nsubgraph one\na1-->a2\nend\nsubgraph two\nb1-->b2\nend\none --> two\nc1-->a2"),
      QStringLiteral("flowchart RL\nA-->B\nA-->C\nA-->D\nB-->E\nC-->E\nD-->E\nE-->A\nE-->E"),
      QStringLiteral("flowchart TD\nx{{hex}} --> y>flag] --> z[[sub]]\nz --> x\nsubgraph s [Group]\nx\nend\ny --> s"),
  };
  for (const QString& source : sources) {
    const auto model = chart(source);
    for (const auto* m : {static_cast<const DiagramTextMeasurer*>(&kFixed), &DiagramTextMeasurer::standard()}) {
      const auto result = ChatMermaidFlowLayoutConfig.layout(*model, styles(), *m);
      const auto& b = result.nodeBoxes.boxes;
      for (std::size_t i = 0; i < b.size(); ++i) {
        for (std::size_t j = i + 1; j < b.size(); ++j) {
          EXPECT_FALSE(b[i].second.intersected(b[j].second).isValid())
              << source.toStdString() << ": " << b[i].first.toStdString() << " / " << b[j].first.toStdString();
        }
      }
      QHash<QString, QRectF> ends;
      for (const auto& [id, r] : b) ends.insert(id, r);
      for (const auto& f : result.frames) ends.insert(f.subgraph.id, f.frame);
      for (const auto& route : result.edgeRoutes) {
        ASSERT_GE(route.points.size(), 2u);
        EXPECT_TRUE(onBorder(route.points.front(), ends.value(route.edge.from))) << source.toStdString();
        EXPECT_TRUE(onBorder(route.points.back(), ends.value(route.edge.to))) << source.toStdString();
      }
      const QRectF content(QPointF(), result.size);
      for (const auto& [id, r] : b) EXPECT_TRUE(content.contains(r)) << source.toStdString();
    }
  }
}

TEST(FlowPainters, EdgesTakeTheirWidthDashAndATurnedEndMark) {
  auto layoutWith = [](ChatMermaidEdgeStyle style, std::vector<QPointF> points) {
    ChatMermaidFlowLayoutResult r;
    ChatMermaidEdgeRoute route;
    route.edge.style = style;
    route.points = std::move(points);
    r.edgeRoutes.push_back(route);
    return r;
  };
  const std::vector<QPointF> down{{50, 0}, {50, 100}};
  struct Case {
    ChatMermaidEdgeStyle style;
    qreal width;
    std::vector<qreal> dash;
    int fills;    // end marks filled
    int strokes;  // the line, and a cross's strokes
  } cases[] = {
      {ChatMermaidEdgeStyle::solidArrow, 1.8, {}, 1, 1},      {ChatMermaidEdgeStyle::thickArrow, 2.6, {}, 1, 1},
      {ChatMermaidEdgeStyle::dashedArrow, 1.8, {8, 6}, 1, 1}, {ChatMermaidEdgeStyle::solidLine, 1.8, {}, 0, 1},
      {ChatMermaidEdgeStyle::circle, 1.8, {}, 1, 1},          {ChatMermaidEdgeStyle::cross, 1.8, {}, 0, 2},
  };
  for (const auto& c : cases) {
    RecordingDiagramCanvas canvas;
    paintMermaidFlowEdges(canvas, layoutWith(c.style, down), Qt::black);
    ASSERT_EQ(int(canvas.strokes.size()), c.strokes) << int(c.style);
    EXPECT_EQ(canvas.strokes[0].width, c.width);
    EXPECT_EQ(canvas.strokes[0].dash, c.dash);
    ASSERT_EQ(int(canvas.fills.size()), c.fills) << int(c.style);
    // Every end mark is centred on the line of a vertical edge.
    const QRectF mark = c.fills ? canvas.fills[0].path.boundingRect()
                                : (c.strokes > 1 ? canvas.strokes[1].path.boundingRect() : QRectF(49, 0, 2, 1));
    EXPECT_NEAR(mark.center().x(), 50, 1e-6) << int(c.style);
  }
  // The thick arrow head is 14.3 long, ending at the last point.
  RecordingDiagramCanvas thick;
  paintMermaidFlowEdges(thick, layoutWith(ChatMermaidEdgeStyle::thickArrow, down), Qt::black);
  EXPECT_NEAR(thick.fills[0].path.boundingRect().height(), 14.3, 1e-6);
  EXPECT_NEAR(thick.fills[0].path.boundingRect().bottom(), 100, 1e-6);
  // Coincident last points: no mark; a single point: nothing.
  RecordingDiagramCanvas still;
  paintMermaidFlowEdges(still, layoutWith(ChatMermaidEdgeStyle::solidArrow, {{0, 0}, {5, 5}, {5, 5}}), Qt::black);
  EXPECT_EQ(still.fills.size(), 0u);
  RecordingDiagramCanvas one;
  paintMermaidFlowEdges(one, layoutWith(ChatMermaidEdgeStyle::solidArrow, {{0, 0}}), Qt::black);
  EXPECT_TRUE(one.strokes.empty() && one.fills.empty());
}

TEST(FlowPainters, ShapesFitTheirBoxes) {
  const QPainterPath diamond = mermaidNodeShapePath(ChatMermaidNodeShape::diamond, {100, 50});
  for (const QPointF p : {QPointF(50, 0), QPointF(100, 25), QPointF(50, 50), QPointF(0, 25)}) {
    EXPECT_TRUE(diamond.contains(p) || diamond.intersects(QRectF(p - QPointF(0.5, 0.5), QSizeF(1, 1))));
  }
  const QPainterPath rounded = mermaidNodeShapePath(ChatMermaidNodeShape::rounded, {120, 46});
  EXPECT_FALSE(rounded.contains(QPointF(3, 3)));  // a corner of radius 23 leaves it out
  EXPECT_TRUE(rounded.contains(QPointF(23, 2)));  // the top edge starts at x = 23
  const QPainterPath ellipse = mermaidNodeShapePath(ChatMermaidNodeShape::circle, {120, 46});
  EXPECT_EQ(ellipse.boundingRect(), QRectF(0, 0, 120, 46));
  for (int s = 0; s <= int(ChatMermaidNodeShape::hexagon); ++s) {
    const QRectF bounds = mermaidNodeShapePath(ChatMermaidNodeShape(s), {90, 50}).boundingRect();
    EXPECT_TRUE(QRectF(0, 0, 90, 50).adjusted(-0.01, -0.01, 0.01, 0.01).contains(bounds)) << s;
  }
}

TEST(MermaidDispatch, KindsPickTheirViewOrTheSource) {
  MermaidBlockLook look;
  struct Case {
    QString source;
    bool scene;
    bool tooLarge;
  } cases[] = {
      {QStringLiteral("flowchart TD\nA --> B"), true, false},
      {QStringLiteral("sequenceDiagram\nA->>B: hi"), true, false},
      {QStringLiteral("not a diagram"), false, false},
      {QString(), false, false},
  };
  for (const auto& c : cases) {
    const auto view = mermaidDiagramViewFor(parseMermaid(c.source), look, kFixed);
    EXPECT_EQ(view.scene != nullptr, c.scene) << c.source.toStdString();
    EXPECT_EQ(view.tooLarge, c.tooLarge) << c.source.toStdString();
  }
  // A chain taller than the canvas cap is refused, not drawn.
  QString chain = QStringLiteral("flowchart TD\n");
  for (int i = 0; i < 260; ++i) chain += QStringLiteral("n%1 --> n%2\n").arg(i).arg(i + 1);
  const auto tall = mermaidDiagramViewFor(parseMermaid(chain), look, kFixed);
  EXPECT_EQ(tall.scene, nullptr);
  EXPECT_TRUE(tall.tooLarge);
}

TEST(MermaidDispatch, TheFlowchartViewTakesItsPaletteFromTheSurface) {
  MermaidBlockLook look;
  const auto model = chart(QStringLiteral("flowchart TD\nA --> B\nstyle A fill:#ff0000\nsubgraph s\nB\nend"));
  for (const auto& [surface, fill, frame] :
       {std::tuple{QColor(0xFF, 0xFC, 0xF5), QColor(Qt::white), QColor(0xF7, 0xF4, 0xEC)},
        std::tuple{QColor(0x1E, 0x1E, 0x1E), QColor(0x1F, 0x29, 0x37), QColor(0x11, 0x18, 0x27)}}) {
    look.surfaceColor = surface;
    const MermaidFlowchartView view(model, look, kFixed);
    EXPECT_EQ(view.nodeFill, fill);
    EXPECT_EQ(view.subgraphFill, frame);
    EXPECT_EQ(view.accent.rgba(), qRgba(0x2A, 0x22, 0x14, 0xE0));
    RecordingDiagramCanvas canvas;
    view.paint(canvas);
    // Frame fill, then node A in its own fill with the accent stroke, then B.
    ASSERT_GE(canvas.fills.size(), 3u);
    EXPECT_EQ(canvas.fills[0].color, frame);
    bool ownFill = false;
    for (const auto& f : canvas.fills) ownFill = ownFill || f.color == QColor(0xFF, 0, 0);
    EXPECT_TRUE(ownFill);
  }
  EXPECT_EQ(diagramInkColor(std::nullopt, 0.86).rgba(), qRgba(0x2A, 0x22, 0x14, 219));
  EXPECT_EQ(diagramPanelColor(Qt::white).rgba(), qRgba(255, 255, 255, 230));
  EXPECT_EQ(diagramBoxFillColor(QColor(0x10, 0x10, 0x10)).rgba(), qRgba(255, 255, 255, 20));
  EXPECT_EQ(diagramSurfaceColor(QColor(0x10, 0x10, 0x10)).rgba(), qRgba(0x11, 0x18, 0x27, 245));
}

}  // namespace
}  // namespace nolu
