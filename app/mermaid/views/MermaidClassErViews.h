#pragma once

#include "mermaid/views/MermaidChartKit.h"
#include "mermaid/views/MermaidRelationPainters.h"

namespace nolu {

// Class and ER diagrams: boxes on a grid of at most four columns in source
// order, the relations drawn behind them.

class MermaidClassDiagramView final : public MermaidCardScene {
 public:
  MermaidClassDiagramView(std::shared_ptr<const ChatMermaidClassDiagram> diagram, const MermaidBlockLook& look,
                          const DiagramTextMeasurer& measurer);
  std::optional<DiagramZoomLimits> zoomLimits() const override { return DiagramZoomLimits{0.6, 2.5}; }
  void paint(DiagramCanvas& canvas) const override;
  DiagramGeometry geometry() const override;
  // The box of each class, in source order (the drawn height).
  const std::vector<QRectF>& boxes() const { return boxes_; }

 private:
  std::shared_ptr<const ChatMermaidClassDiagram> diagram_;
  DiagramCardLook look_;
  const DiagramTextMeasurer& measurer_;
  QColor boxFill_;
  std::vector<QRectF> boxes_;
  std::vector<qreal> titleHeights_;
  MermaidClassRelationPainter relations_;
  DiagramTextStyle titleStyle_;
  DiagramTextStyle rowStyle_;
  qreal rowHeight_ = 0;
};

class MermaidErView final : public MermaidCardScene {
 public:
  MermaidErView(std::shared_ptr<const ChatMermaidErDiagram> diagram, const MermaidBlockLook& look,
                const DiagramTextMeasurer& measurer);
  std::optional<DiagramZoomLimits> zoomLimits() const override { return DiagramZoomLimits{0.6, 2.5}; }
  void paint(DiagramCanvas& canvas) const override;
  DiagramGeometry geometry() const override;
  const std::vector<QRectF>& boxes() const { return boxes_; }

 private:
  std::shared_ptr<const ChatMermaidErDiagram> diagram_;
  DiagramCardLook look_;
  QColor boxFill_;
  std::vector<QRectF> boxes_;
  MermaidErRelationPainter relations_;
  QHash<int, QRectF> labelBoxes_;  // by relation index
  DiagramTextStyle titleStyle_;
};

}  // namespace nolu
