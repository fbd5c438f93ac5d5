#pragma once

#include "mermaid/parser/models/ChatMermaidCharts.h"
#include "mermaid/parser/models/ChatMermaidGrids.h"
#include "mermaid/views/MermaidBlockDiagramLayout.h"
#include "mermaid/views/MermaidChartKit.h"

#include <QHash>

namespace nolu {

// 10 to the integer power `exponent`.
double powerOfTen(int exponent);
// The value step of an XY chart's grid for the maximum `m` (0 when m is not
// positive): 115 gives 30, 3.45 gives 1, 1000 gives 200.
double xyNiceStep(double m);
// "0", "12", "2.5", "-3", "3万", "2.5万".
QString formatXyChartNumber(double x);

// A bar chart card: one vertical bar per value of every bar series, a
// horizontal grid, category and value labels.
class MermaidXyChartView final : public MermaidCardScene {
 public:
  MermaidXyChartView(std::shared_ptr<const ChatMermaidXyChart> chart, const MermaidBlockLook& look,
                     const DiagramTextMeasurer& measurer);
  void paint(DiagramCanvas& canvas) const override;
  QRectF chartRect() const { return chart_; }
  const std::vector<QRectF>& bars() const { return bars_; }
  // Over a bar: its category (empty when it has none), a line break and its value.
  std::optional<DiagramToolTip> toolTipAt(QPointF p) const override;
  // What the tips tell, for those who cannot hover: the title, then each
  // bar's category and value.
  QString accessibilityLabel() const override;
  // Changed values move the bars from where the earlier chart had them.
  std::optional<DiagramTransition> transitionFrom(const MermaidDiagramScene& previous) const override;
  void paintTransition(DiagramCanvas& canvas, const MermaidDiagramScene& previous, qreal progress) const override;
  static constexpr int kTransitionMs = 150;

 private:
  QString barText(std::size_t i) const;
  void paintWith(DiagramCanvas& canvas, const std::vector<QRectF>& bars) const;
  // Where the bars of `previous` stood, in this chart's plot; a bar it did
  // not have grows from this chart's baseline.
  std::vector<QRectF> barsOf(const MermaidXyChartView& previous) const;

  struct Label {
    QRectF rect;
    QString text;
  };
  std::shared_ptr<const ChatMermaidXyChart> model_;
  DiagramCardLook look_;
  bool empty_ = false;
  QRectF title_;
  QRectF chart_;
  QRectF yTitle_;
  std::vector<QRectF> bars_;
  std::vector<double> values_;
  QPointF plotOrigin_;  // the plot's bottom left
  qreal baseline_ = 0;  // where the bars start
  double top_ = 0;
  double bottom_ = 0;
  std::vector<qreal> gridYs_;
  std::vector<Label> labels_;
  DiagramTextStyle titleStyle_;
  DiagramTextStyle labelStyle_;
  DiagramTextStyle tipStyle_;
  QColor gridColor_;
};

QPainterPath mermaidBlockShapePath(ChatMermaidNodeShape shape, const QRectF& rect);
QPointF mermaidRectBorderPoint(const QRectF& rect, QPointF target);

// Blocks, group frames and links, all in one blue whatever the theme.
struct MermaidBlockDiagramPainter {
  std::shared_ptr<const ChatMermaidBlockDiagram> diagram;
  std::shared_ptr<const BlockDiagramLayout> layout;
  QFont font;
  std::optional<qreal> fontSize;  // 13 when none
  QColor textColor;
  const DiagramTextMeasurer* measurer = &DiagramTextMeasurer::standard();
  // Links (by index) whose straight line would run through another block:
  // the way round, from border to border, the arrowhead along its last leg
  // and the label halfway along it.
  QHash<int, std::vector<QPointF>> detours;
  void paint(DiagramCanvas& canvas) const;
  bool repaints(const MermaidBlockDiagramPainter& old) const {
    return diagram != old.diagram || layout != old.layout || font != old.font || textColor != old.textColor;
  }
};

class MermaidBlockDiagramView final : public MermaidCardScene {
 public:
  MermaidBlockDiagramView(std::shared_ptr<const ChatMermaidBlockDiagram> diagram, const MermaidBlockLook& look,
                          const DiagramTextMeasurer& measurer);
  void paint(DiagramCanvas& canvas) const override;
  DiagramGeometry geometry() const override;
  const BlockDiagramLayout& layout() const { return *painter_.layout; }

 private:
  DiagramCardLook look_;
  MermaidBlockDiagramPainter painter_;
};

}  // namespace nolu
