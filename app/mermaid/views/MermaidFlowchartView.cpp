/*
 * Lays out and paints flowcharts, and picks the scene for a parsed diagram of whatever kind. The
 * flowchart view does its measuring and layout in the constructor; paint and geometry then only
 * read that result together with the shared chart. The selection runs in two stages around the
 * canvas cap: a cheap lower bound taken from the model refuses hopeless diagrams before any
 * layout, and the real content size is checked once the scene exists. A null scene without the
 * tooLarge flag means that no view was made.
 */
#include "mermaid/views/MermaidFlowchartView.h"

#include "mermaid/parser/models/ChatMermaidClassDiagram.h"
#include "mermaid/parser/models/ChatMermaidErDiagram.h"
#include "mermaid/parser/models/ChatMermaidGanttChart.h"
#include "mermaid/parser/models/ChatMermaidSequenceDiagram.h"
#include "mermaid/parser/models/ChatMermaidSequences.h"
#include "mermaid/parser/models/ChatMermaidTrees.h"
#include "mermaid/views/DiagramColors.h"
#include "mermaid/views/MermaidFlowPainters.h"
#include "mermaid/views/MermaidKindViews.h"
#include "mermaid/views/MermaidSequenceView.h"
#include "mermaid/views/MermaidStateDiagramView.h"

namespace nolu {

namespace {

// The horizontal inset of a node's label; the vertical one is 8 for all shapes.
qreal shapePadding(ChatMermaidNodeShape s) {
  switch (s) {
    case ChatMermaidNodeShape::rounded:
    case ChatMermaidNodeShape::stadium:
      return 12;
    case ChatMermaidNodeShape::diamond:
      return 14;
    default:
      return 10;
  }
}

QFont sized(QFont font, qreal size, int weight) {
  // QFont takes only pixel sizes above zero, so a tiny message font is held at 1.
  font.setPixelSize(std::max(1, qRound(size)));
  font.setWeight(QFont::Weight(weight));
  return font;
}

}  // namespace

MermaidFlowchartView::MermaidFlowchartView(std::shared_ptr<const ChatMermaidFlowchart> chart,
                                           const MermaidBlockLook& look, const DiagramTextMeasurer& measurer)
    : chart_(std::move(chart)) {
  const bool dark = isDarkDiagramSurface(look.surfaceColor);
  accent = diagramInkColor(look.baseColor, 0.88);
  nodeFill = dark ? QColor(0x1F, 0x29, 0x37) : QColor(Qt::white);
  subgraphFill = dark ? QColor(0x11, 0x18, 0x27) : QColor(0xF7, 0xF4, 0xEC);
  chipBackground = diagramSurfaceColor(look.surfaceColor);
  const QColor base = look.baseColor.value_or(QColor(0x2A, 0x22, 0x14));
  // Pixel sizes: text is drawn as the message's, without scaling.
  nodeLabel = {sized(look.baseFont, look.size() - 2, 600), base};
  edgeLabel = {sized(look.baseFont, look.size() - 1, 600), base};
  // Titles are measured in the font their chip draws them in, so they fit it.
  ChatMermaidFlowLayout::Styles styles{nodeLabel.font, edgeLabel.font, mermaidLabelChipFont(edgeLabel.font)};
  // The layout measures with these fonts, so they must be set before it runs. With the default
  // size of 13, node labels are 11, edge labels 12 and chips 11.
  layout_ = ChatMermaidFlowLayoutConfig.layout(*chart_, styles, measurer);
}

void MermaidFlowchartView::paint(DiagramCanvas& canvas) const {
  const QColor frameBorder = withDiagramAlpha(accent, 0.28);
  const QColor chipBorder = withDiagramAlpha(accent, 0.32);
  // Later calls cover earlier ones: edges cross over the frames, node fills hide any line beneath
  // them, and the chips come last so that no line runs through their text.
  for (const auto& f : layout_.frames) paintMermaidSubgraphFrame(canvas, f.frame, subgraphFill, frameBorder);
  paintMermaidFlowEdges(canvas, layout_, accent);
  for (const auto& node : chart_->nodes) {
    // Only nodes the layout placed have a box; the others are skipped.
    const QRectF* box = layout_.nodeBoxes.find(node.id);
    if (!box) continue;
    const QColor fill = node.fill ? QColor::fromRgba(*node.fill) : nodeFill;
    const QColor stroke = node.stroke ? QColor::fromRgba(*node.stroke) : accent;
    paintMermaidFlowNode(canvas, node.shape, *box, fill, stroke);
    // A copy for each node, so that one node's text colour does not carry over to the next.
    DiagramTextStyle style = nodeLabel;
    if (node.textColor) style.color = QColor::fromRgba(*node.textColor);
    const qreal h = shapePadding(node.shape);
    canvas.text(box->adjusted(h, 8, -h, -8), node.label, style);
  }
  for (const auto& route : layout_.edgeRoutes) {
    if (!route.edge.label || route.edge.label->isEmpty() || route.labelSize.isEmpty()) continue;
    const QRectF rect(route.labelCentre - QPointF(route.labelSize.width(), route.labelSize.height()) / 2,
                      route.labelSize);
    paintMermaidLabelChip(canvas, rect, *route.edge.label, edgeLabel, chipBackground, chipBorder, 4);
  }
  for (const auto& f : layout_.frames) {
    paintMermaidLabelChip(canvas, f.title, f.subgraph.title, edgeLabel, chipBackground, chipBorder, 5);
  }
}

DiagramGeometry MermaidFlowchartView::geometry() const {
  DiagramGeometry g;
  for (const auto& [id, box] : layout_.nodeBoxes.boxes) g.boxes.push_back({id, box});
  for (const auto& f : layout_.frames) {
    QStringList members;
    for (const QString& id : f.subgraph.nodeIds) {
      // Lists only members that have a box, so each id in a frame can be found among g.boxes.
      if (layout_.nodeBoxes.find(id)) members.push_back(id);
    }
    g.frames.push_back({f.subgraph.id, f.frame, members});
  }
  for (const auto& r : layout_.edgeRoutes) {
    DiagramGeometry::Route route{r.edge.from, r.edge.to, r.points, std::nullopt};
    // The same rectangle the chip is painted in; an edge without a label size keeps nullopt.
    if (!r.labelSize.isEmpty())
      route.label = QRectF(r.labelCentre - QPointF(r.labelSize.width(), r.labelSize.height()) / 2, r.labelSize);
    g.routes.push_back(std::move(route));
  }
  return g;
}

namespace {

bool pastCanvasCap(QSizeF size) {
  // Written as a negated "fits" so that a NaN size counts as too large. Both limits matter: 16384
  // x 2048 is exactly the allowed area and passes, while 6000 x 6000 fails on area though each
  // side fits.
  return !(size.width() <= kMermaidMaxCanvasSide && size.height() <= kMermaidMaxCanvasSide &&
           size.width() * size.height() <= kMermaidMaxCanvasArea);
}

// Integer division rounded up: 5 items in rows of 4 give 2, and 0 items give 0. The divisor is
// held at 1 or more.
qreal ceilDiv(qsizetype n, qsizetype d) { return qreal((n + d - 1) / std::max<qsizetype>(d, 1)); }

int mindmapLeaves(const ChatMermaidMindmapNode& root) {
  int leaves = 0;
  // An explicit stack instead of recursion, so a deeply nested map cannot exhaust the call stack.
  // A root without children counts as one leaf.
  std::vector<const ChatMermaidMindmapNode*> stack{&root};
  while (!stack.empty()) {
    const auto* n = stack.back();
    stack.pop_back();
    if (n->children.empty()) ++leaves;
    for (const auto& c : n->children) stack.push_back(&c);
  }
  return leaves;
}

}  // namespace

// The numbers must stay at or below what the views really lay out, since too high an estimate
// would refuse a diagram that fits. A side of 0 means that nothing is known about it; the area is
// then 0 too, and only the other side can trip the cap. Changing a view's smallest row or box
// means changing its case here.
QSizeF mermaidDiagramSizeAtLeast(const ChatMermaidDiagram& diagram, const MermaidBlockLook& look) {
  using K = ChatMermaidDiagramKind;
  switch (diagram.kind()) {
    case K::gitGraph: {
      const auto& g = static_cast<const ChatMermaidGitGraph&>(diagram);
      // With 292 commits the height is 292 x 56 + 72 = 16424, just past the side limit; 291 still
      // pass.
      return {qreal(g.branches.size()) * 36 + 176, qreal(g.commits.size()) * 56 + 72};
    }
    case K::sequence: {
      // Every message takes a row of 44 at least.
      const auto& d = static_cast<const ChatMermaidSequenceDiagram&>(diagram);
      qsizetype messages = 0;
      // Adds 1 for a message and 0 for any other item, so 373 messages reach 16412 and are
      // refused.
      for (const auto& item : d.items) messages += std::holds_alternative<ChatMermaidSequenceMessage>(item);
      return {0, qreal(messages) * 44};
    }
    case K::gantt: {
      // A task's row is 56 at the view's scale, 0.8 at the least.
      const auto& g = static_cast<const ChatMermaidGanttChart&>(diagram);
      qsizetype tasks = 0;
      for (const auto& s : g.sections) tasks += qsizetype(s.tasks.size());
      const qreal scale = look.scale > 0 ? look.scale : 0.8;
      return {0, qreal(tasks) * 56 * scale};
    }
    case K::classDiagram: {
      // Boxes 140 x 36 at the least on a grid of four columns, 56 and 48 apart.
      const auto n = qsizetype(static_cast<const ChatMermaidClassDiagram&>(diagram).classes.size());
      // Five classes make 2 rows and 4 columns, which gives 4 x 196 - 56 + 24 = 752 by 2 x 84 - 48
      // + 24 = 144.
      const qreal rows = ceilDiv(n, 4), columns = qreal(std::min<qsizetype>(n, 4));
      return {columns * 196 - 56 + 24, rows * 84 - 48 + 24};
    }
    case K::er: {
      const auto n = qsizetype(static_cast<const ChatMermaidErDiagram&>(diagram).entities.size());
      // The same four-column grid with other sizes: six entities give 3 x 190 + 110 + 24 = 704 by
      // 98 + 42 + 24 = 164.
      const qreal rows = ceilDiv(n, 4), columns = qreal(std::min<qsizetype>(n, 4));
      return {(columns - 1) * 190 + 110 + 24, (rows - 1) * 98 + 42 + 24};
    }
    case K::flowchart: {
      // Boxes of 76 x 46 at the least, none over another.
      const auto n = qreal(static_cast<const ChatMermaidFlowchart&>(diagram).nodes.size());
      // The square root on both sides makes their product the summed box area, so it is the area
      // limit that decides: 9598 nodes of 3496 each are the first count past it.
      return {std::sqrt(n * 76 * 46), std::sqrt(n * 76 * 46)};
    }
    case K::state: {
      qreal area = 0;
      for (const auto& st : static_cast<const ChatMermaidStateDiagram&>(diagram).states)
        area += st.kind == ChatMermaidStateNodeKind::regular ? 90 * 44 : 18 * 18;
      return {std::sqrt(area), std::sqrt(area)};
    }
    case K::mindmap:
      // Leaves stack one under another, 30 a leaf at the least.
      return {0, qreal(mindmapLeaves(static_cast<const ChatMermaidMindmap&>(diagram).root)) * 30};
    case K::kanban:
      // Columns stand side by side, so only the width is bounded: 92 columns give 16390 and are
      // refused.
      return {qreal(static_cast<const ChatMermaidKanbanBoard&>(diagram).columns.size()) * 178 + 14, 0};
    default:
      // Kinds without an estimate pass here and are checked only after their layout.
      return {0, 0};
  }
}

bool mermaidDiagramRefusedUnlaidOut(const ChatMermaidParseResult& result, const MermaidBlockLook& look) {
  // Without a diagram there is nothing to refuse; the first test also guards the dereference.
  return result.diagram && pastCanvasCap(mermaidDiagramSizeAtLeast(*result.diagram, look));
}

MermaidDiagramViewResult mermaidDiagramViewFor(const ChatMermaidParseResult& result, const MermaidBlockLook& look,
                                               const DiagramTextMeasurer& measurer) {
  if (mermaidDiagramRefusedUnlaidOut(result, look)) return {nullptr, true};
  std::shared_ptr<const MermaidDiagramScene> scene;
  // A result without a diagram is sent down the default branch by standing in as a block.
  switch (result.diagram ? result.diagram->kind() : ChatMermaidDiagramKind::block) {
    case ChatMermaidDiagramKind::flowchart:
      // The static cast checks nothing itself, so as<>() has to confirm the type first. If it does
      // not, the scene stays null and the source shows.
      if (result.as<ChatMermaidFlowchart>()) {
        scene = std::make_shared<MermaidFlowchartView>(
            std::static_pointer_cast<const ChatMermaidFlowchart>(result.diagram), look, measurer);
      }
      break;
    case ChatMermaidDiagramKind::sequence:
      if (result.as<ChatMermaidSequenceDiagram>()) {
        scene = std::make_shared<MermaidSequenceView>(
            std::static_pointer_cast<const ChatMermaidSequenceDiagram>(result.diagram), look, measurer);
      }
      break;
    case ChatMermaidDiagramKind::state:
      if (result.as<ChatMermaidStateDiagram>()) {
        scene = std::make_shared<MermaidStateDiagramView>(
            std::static_pointer_cast<const ChatMermaidStateDiagram>(result.diagram), look, measurer);
      }
      break;
    default:
      scene = mermaidKindViewFor(result, look, measurer);
      break;
  }
  if (!scene) return {};
  // The earlier estimate is only a lower bound, so a diagram can pass it and still come out too
  // large once laid out.
  if (pastCanvasCap(scene->contentSize())) return {nullptr, true};
  return {scene, false};
}

}  // namespace nolu
