#pragma once

#include "mermaid/parser/models/ChatMermaidRadarSankey.h"
#include "mermaid/parser/models/ChatMermaidTrees.h"
#include "mermaid/views/MermaidChartKit.h"

#include <array>

namespace nolu {

extern const std::array<QColor, 10> mermaidSankeyPalette;
extern const std::array<QColor, 8> mermaidTreemapPalette;

// Lays a sankey diagram out and draws it in one pass: nodes in columns by
// their links, bars as high as their flow, ribbons between them, names
// beside the bars.
struct MermaidSankeyPainter {
  std::shared_ptr<const ChatMermaidSankeyDiagram> model;
  DiagramTextStyle labelStyle;
  const DiagramTextMeasurer* measurer = &DiagramTextMeasurer::standard();
  void paint(DiagramCanvas& canvas, QSizeF size) const;
  bool repaints(const MermaidSankeyPainter& old) const {
    return model != old.model || labelStyle.font != old.labelStyle.font || labelStyle.color != old.labelStyle.color;
  }
  // The column of each node, in node order (a cycle stops after one pass per node).
  static std::vector<int> columns(const ChatMermaidSankeyDiagram& model);
};

// "12" for 12.0, "2.5", "0.25": whole numbers without decimals, others in
// the shortest text that reads back the same.
QString formatTreemapValue(double value);

// Nested squarified tiles, areas by value; each root's colour passes to its
// descendants.
struct MermaidTreemapPainter {
  std::shared_ptr<const ChatMermaidTreemap> model;
  QFont font;
  std::optional<qreal> fontSize;  // 13 when none
  const DiagramTextMeasurer* measurer = &DiagramTextMeasurer::standard();
  void paint(DiagramCanvas& canvas, QSizeF size) const;
  bool repaints(const MermaidTreemapPainter& old) const {
    return model != old.model || font != old.font || fontSize != old.fontSize;
  }
};

// A painter of fixed size centred in a card.
class MermaidSankeyView final : public MermaidCardScene {
 public:
  MermaidSankeyView(std::shared_ptr<const ChatMermaidSankeyDiagram> model, const MermaidBlockLook& look,
                    const DiagramTextMeasurer& measurer);
  void paint(DiagramCanvas& canvas) const override;
  QRectF plotRect() const { return plot_; }

 private:
  DiagramCardLook look_;
  QRectF plot_;
  MermaidSankeyPainter painter_;
};

class MermaidTreemapView final : public MermaidCardScene {
 public:
  MermaidTreemapView(std::shared_ptr<const ChatMermaidTreemap> model, const MermaidBlockLook& look,
                     const DiagramTextMeasurer& measurer);
  void paint(DiagramCanvas& canvas) const override;
  QRectF plotRect() const { return plot_; }

 private:
  DiagramCardLook look_;
  QRectF plot_;
  MermaidTreemapPainter painter_;
};

}  // namespace nolu
