#include "mermaid/views/MermaidFlowchartView.h"

#include "mermaid/views/DiagramColors.h"
#include "mermaid/views/MermaidFlowPainters.h"
#include "mermaid/views/MermaidKindViews.h"
#include "mermaid/views/MermaidSequenceView.h"
#include "mermaid/views/MermaidStateDiagramView.h"

namespace nolu {

namespace {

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
  layout_ = ChatMermaidFlowLayoutConfig.layout(*chart_, styles, measurer);
}

void MermaidFlowchartView::paint(DiagramCanvas& canvas) const {
  const QColor frameBorder = withDiagramAlpha(accent, 0.28);
  const QColor chipBorder = withDiagramAlpha(accent, 0.32);
  for (const auto& f : layout_.frames) paintMermaidSubgraphFrame(canvas, f.frame, subgraphFill, frameBorder);
  paintMermaidFlowEdges(canvas, layout_, accent);
  for (const auto& node : chart_->nodes) {
    const QRectF* box = layout_.nodeBoxes.find(node.id);
    if (!box) continue;
    const QColor fill = node.fill ? QColor::fromRgba(*node.fill) : nodeFill;
    const QColor stroke = node.stroke ? QColor::fromRgba(*node.stroke) : accent;
    paintMermaidFlowNode(canvas, node.shape, *box, fill, stroke);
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
      if (layout_.nodeBoxes.find(id)) members.push_back(id);
    }
    g.frames.push_back({f.subgraph.id, f.frame, members});
  }
  for (const auto& r : layout_.edgeRoutes) {
    DiagramGeometry::Route route{r.edge.from, r.edge.to, r.points, std::nullopt};
    if (!r.labelSize.isEmpty())
      route.label = QRectF(r.labelCentre - QPointF(r.labelSize.width(), r.labelSize.height()) / 2, r.labelSize);
    g.routes.push_back(std::move(route));
  }
  return g;
}

MermaidDiagramViewResult mermaidDiagramViewFor(const ChatMermaidParseResult& result, const MermaidBlockLook& look,
                                               const DiagramTextMeasurer& measurer) {
  std::shared_ptr<const MermaidDiagramScene> scene;
  switch (result.diagram ? result.diagram->kind() : ChatMermaidDiagramKind::block) {
    case ChatMermaidDiagramKind::flowchart:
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
  const QSizeF size = scene->contentSize();
  if (!(size.width() <= kMermaidMaxCanvasSide && size.height() <= kMermaidMaxCanvasSide &&
        size.width() * size.height() <= kMermaidMaxCanvasArea)) {
    return {nullptr, true};
  }
  return {scene, false};
}

}  // namespace nolu
