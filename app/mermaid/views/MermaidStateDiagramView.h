#pragma once

#include "mermaid/views/MermaidDiagramView.h"
#include "mermaid/views/MermaidStateLayout.h"

#include <memory>

namespace nolu {

// States as boxes (the start a dot, the end a ring), transitions as
// orthogonal arrows under them, labels as chips on top; zooms 0.8 to 2.2.
class MermaidStateDiagramView final : public MermaidDiagramScene {
 public:
  MermaidStateDiagramView(std::shared_ptr<const ChatMermaidStateDiagram> diagram, const MermaidBlockLook& look,
                          const DiagramTextMeasurer& measurer);

  QSizeF contentSize() const override { return layout_.size; }
  qreal viewHeight() const override { return std::clamp<qreal>(layout_.size.height(), 1, 360); }
  void paint(DiagramCanvas& canvas) const override;
  std::optional<DiagramZoomLimits> zoomLimits() const override { return DiagramZoomLimits{0.8, 2.2}; }
  const ChatMermaidStateLayout& layoutResult() const { return layout_; }
  DiagramGeometry geometry() const override;

  QColor ink;
  QColor boxFill;
  QColor chipBackground;
  DiagramTextStyle nodeStyle;
  DiagramTextStyle labelStyle;

 private:
  std::shared_ptr<const ChatMermaidStateDiagram> diagram_;
  const DiagramTextMeasurer& measurer_;
  ChatMermaidStateLayout layout_;
};

}  // namespace nolu
