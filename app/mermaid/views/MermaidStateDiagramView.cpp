/*
 * Lays out a state diagram once in the constructor and paints it from that result, which
 * geometry() also reports as plain boxes and routes. Both look boxes up by state id, while routes
 * carry a pointer to their transition inside the diagram the view holds on to.
 */
#include "mermaid/views/MermaidStateDiagramView.h"

#include "mermaid/views/DiagramColors.h"
#include "mermaid/views/DiagramText.h"
#include "mermaid/views/MermaidChartKit.h"
#include "mermaid/views/MermaidFlowPainters.h"
#include "mermaid/views/MermaidStatePainters.h"

namespace nolu {

MermaidStateDiagramView::MermaidStateDiagramView(std::shared_ptr<const ChatMermaidStateDiagram> diagram,
                                                 const MermaidBlockLook& look, const DiagramTextMeasurer& measurer)
    : diagram_(std::move(diagram)), measurer_(measurer) {
  ink = diagramInkColor(look.baseColor, 0.88);
  boxFill = diagramBoxFillColor(look.surfaceColor);
  chipBackground = diagramSurfaceColor(look.surfaceColor);
  const QColor text = look.baseColor.value_or(QColor(0x2A, 0x22, 0x14));
  nodeStyle = {diagramFont(look.baseFont, look.size() - 2, 700), text};
  labelStyle = {diagramFont(look.baseFont, look.size() - 1, 600), text};
  // The label font goes before the node font; both are QFont, so a swap would compile and only
  // show as wrong sizes.
  layout_ = layoutStateDiagram(*diagram_, labelStyle.font, nodeStyle.font, measurer_);
}

// Edges first, so boxes cover what runs beneath them, and chips last, so labels stay readable over
// both.
void MermaidStateDiagramView::paint(DiagramCanvas& canvas) const {
  paintMermaidStateEdges(canvas, layout_, ink);
  for (const auto& state : diagram_->states) {
    const auto box = layout_.rects.constFind(state.id);
    if (box == layout_.rects.constEnd()) continue;
    paintMermaidStateNode(canvas, state.kind, *box, boxFill, ink);
    if (state.kind != ChatMermaidStateNodeKind::regular) continue;
    // The inset matches stateNodeSize(): a text of the full 200 gets a box of 220, and 10 off each
    // side leaves the same 200 to fit it into again.
    const QRectF inset = box->adjusted(10, 8, -10, -8);
    canvas.text(inset, fitDiagramText(stateNodeLabel(state), nodeStyle.font, inset.width(), 3, measurer_).text,
                nodeStyle);
  }
  const QColor chipBorder = withDiagramAlpha(ink, 0.32);
  for (const auto& route : layout_.routes) {
    // The label is optional, so it is tested before it is read.
    if (!route.transition->label || route.transition->label->isEmpty() || route.labelSize.isEmpty()) continue;
    const QRectF rect(route.labelCentre - QPointF(route.labelSize.width(), route.labelSize.height()) / 2,
                      route.labelSize);
    paintMermaidLabelChip(canvas, rect, *route.transition->label, labelStyle, chipBackground, chipBorder, 4);
  }
}

DiagramGeometry MermaidStateDiagramView::geometry() const {
  DiagramGeometry g;
  for (const auto& state : diagram_->states) {
    if (const auto box = layout_.rects.constFind(state.id); box != layout_.rects.constEnd())
      g.boxes.push_back({state.id, *box});
  }
  for (const auto& r : layout_.routes) {
    DiagramGeometry::Route route{r.transition->from, r.transition->to, r.points, std::nullopt};
    // A route without a label has a 0 x 0 size and reports no label rectangle.
    if (!r.labelSize.isEmpty())
      route.label = QRectF(r.labelCentre - QPointF(r.labelSize.width(), r.labelSize.height()) / 2, r.labelSize);
    g.routes.push_back(std::move(route));
  }
  return g;
}

}  // namespace nolu
