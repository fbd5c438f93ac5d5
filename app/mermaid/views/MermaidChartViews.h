/*
 * Declares four card scenes that pair a shared, read-only model with the rectangles and styles
 * worked out from it. The constructor does the whole layout, and paint() is const and only draws
 * from the stored results, so a changed model or width needs a new view. Rectangles and legend
 * positions are in card coordinates.
 */
#pragma once

#include "mermaid/parser/models/ChatMermaidCharts.h"
#include "mermaid/parser/models/ChatMermaidGrids.h"
#include "mermaid/parser/models/ChatMermaidRadarSankey.h"
#include "mermaid/views/MermaidChartKit.h"
#include "mermaid/views/MermaidChartPainters.h"
#include "mermaid/views/MermaidPacketPainter.h"

namespace nolu {

// The chart kinds shown as cards of a fixed plot size (no zoom): pie,
// quadrant, radar and packet. Each lays itself out once, from the model and
// the width the block gives it.

class MermaidPieView final : public MermaidCardScene {
 public:
  MermaidPieView(std::shared_ptr<const ChatMermaidPieChart> chart, const MermaidBlockLook& look,
                 const DiagramTextMeasurer& measurer);
  void paint(DiagramCanvas& canvas) const override;
  // "label (12.5%)" of each slice, in order.
  std::vector<QString> legendTexts() const;
  // A null rectangle when the slices add up to nothing that can be drawn.
  QRectF pieRect() const { return pie_; }

 private:
  std::shared_ptr<const ChatMermaidPieChart> chart_;
  DiagramCardLook look_;
  // Held by reference and used again in paint(), so it must outlive the view.
  const DiagramTextMeasurer& measurer_;
  // Sum of the slice values; unless it is positive, the view lays out and paints nothing.
  double total_ = 0;
  QRectF title_;
  QRectF pie_;
  // Top left corner of each entry, at the same index as its slice.
  std::vector<QPointF> legend_;
  DiagramTextStyle titleStyle_;
  DiagramTextStyle legendStyle_;
};

class MermaidQuadrantView final : public MermaidCardScene {
 public:
  MermaidQuadrantView(std::shared_ptr<const ChatMermaidQuadrantChart> chart, const MermaidBlockLook& look,
                      const DiagramTextMeasurer& measurer);
  void paint(DiagramCanvas& canvas) const override;
  QRectF plotRect() const { return plot_; }

 private:
  std::shared_ptr<const ChatMermaidQuadrantChart> chart_;
  DiagramCardLook look_;
  const DiagramTextMeasurer& measurer_;
  QRectF title_;
  QRectF yLabel_;  // empty: no y-axis label
  QRectF plot_;
  QRectF xRow_;  // empty: no x-axis row
  DiagramTextStyle titleStyle_;
  DiagramTextStyle axisStyle_;
};

class MermaidRadarView final : public MermaidCardScene {
 public:
  MermaidRadarView(std::shared_ptr<const ChatMermaidRadarChart> chart, const MermaidBlockLook& look,
                   const DiagramTextMeasurer& measurer);
  void paint(DiagramCanvas& canvas) const override;
  QRectF plotRect() const { return plot_; }
  bool hasLegend() const { return !legend_.empty(); }

 private:
  std::shared_ptr<const ChatMermaidRadarChart> chart_;
  DiagramCardLook look_;
  const DiagramTextMeasurer& measurer_;
  QRectF title_;
  QRectF plot_;
  // Runs parallel to the chart's curves, or is empty when no legend is shown.
  std::vector<QPointF> legend_;
  // Set up once in the constructor; shares the model with chart_ and points to the same measurer.
  MermaidRadarPainter painter_;
  DiagramTextStyle titleStyle_;
  DiagramTextStyle legendStyle_;
};

class MermaidPacketView final : public MermaidCardScene {
 public:
  MermaidPacketView(std::shared_ptr<const ChatMermaidPacketDiagram> diagram, const MermaidBlockLook& look,
                    const DiagramTextMeasurer& measurer);
  void paint(DiagramCanvas& canvas) const override;
  QRectF painterRect() const { return area_; }

 private:
  std::shared_ptr<const ChatMermaidPacketDiagram> diagram_;
  DiagramCardLook look_;
  const DiagramTextMeasurer& measurer_;
  QRectF title_;
  QRectF area_;
  // Paints from its own origin, which paint() moves to the corner of area_.
  MermaidPacketPainter painter_;
  DiagramTextStyle titleStyle_;
};

}  // namespace nolu
