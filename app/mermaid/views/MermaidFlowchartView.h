#pragma once

#include "mermaid/views/ChatMermaidFlowLayout.h"
#include "mermaid/views/MermaidDiagramView.h"

#include <memory>

namespace nolu {

// A laid-out flowchart: frames, edges, nodes, edge label chips and subgraph
// titles, in that painting order, with the palette its surface picks.
class MermaidFlowchartView final : public MermaidDiagramScene {
 public:
  MermaidFlowchartView(std::shared_ptr<const ChatMermaidFlowchart> chart, const MermaidBlockLook& look,
                       const DiagramTextMeasurer& measurer);

  QSizeF contentSize() const override { return layout_.size; }
  // The viewport: the content height within 1 to 360.
  qreal viewHeight() const override { return std::clamp<qreal>(layout_.size.height(), 1, 360); }
  void paint(DiagramCanvas& canvas) const override;
  std::optional<DiagramZoomLimits> zoomLimits() const override { return DiagramZoomLimits{0.8, 2.2}; }
  const ChatMermaidFlowLayoutResult& layoutResult() const { return layout_; }
  DiagramGeometry geometry() const override;

  QColor accent;
  QColor nodeFill;
  QColor subgraphFill;
  QColor chipBackground;
  DiagramTextStyle nodeLabel;
  DiagramTextStyle edgeLabel;

 private:
  std::shared_ptr<const ChatMermaidFlowchart> chart_;
  ChatMermaidFlowLayoutResult layout_;
};

}  // namespace nolu
