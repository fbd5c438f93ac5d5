#pragma once

#include "mermaid/parser/models/ChatMermaidSequences.h"
#include "mermaid/parser/models/ChatMermaidTrees.h"
#include "mermaid/views/MermaidChartKit.h"

#include <array>

namespace nolu {

// A timeline as a card: section bands, and per period its label, a dot on a
// line that joins the section's periods, and one box per event.
class MermaidTimelineView final : public MermaidCardScene {
 public:
  MermaidTimelineView(std::shared_ptr<const ChatMermaidTimeline> timeline, const MermaidBlockLook& look,
                      const DiagramTextMeasurer& measurer);
  void paint(DiagramCanvas& canvas) const override;
  static QColor sectionColor(int index);

  struct Period {
    int section = 0;
    QRectF row;
    QRectF label;  // the label's box
    QRectF dot;
    QRectF line;  // empty: the section's last period
    std::vector<QRectF> events;
    const ChatMermaidTimelinePeriod* period = nullptr;
  };
  const std::vector<Period>& periods() const { return periods_; }
  const std::vector<std::pair<int, QRectF>>& bands() const { return bands_; }

 private:
  std::shared_ptr<const ChatMermaidTimeline> timeline_;
  DiagramCardLook look_;
  const DiagramTextMeasurer& measurer_;
  QRectF title_;
  std::vector<std::pair<int, QRectF>> bands_;  // section index, band
  std::vector<Period> periods_;
  DiagramTextStyle titleStyle_;
  DiagramTextStyle bandStyle_;
  DiagramTextStyle labelStyle_;
  DiagramTextStyle eventStyle_;
};

// One node of a laid-out mindmap: its box and the places of its children's
// subtrees.
struct MermaidMindmapLayoutNode {
  const ChatMermaidMindmapNode* node = nullptr;
  int depth = 0;
  qreal boxWidth = 0;
  qreal boxHeight = 0;
  qreal subtreeWidth = 0;
  qreal subtreeHeight = 0;
  std::vector<MermaidMindmapLayoutNode> children;
  std::vector<qreal> childOffsets;  // top of each child's subtree in this one
};

MermaidMindmapLayoutNode layoutMindmapNode(const ChatMermaidMindmapNode& node, const QFont& nodeFont,
                                           const QFont& rootFont, const DiagramTextMeasurer& measurer, int depth = 0);

extern const std::array<QColor, 8> mermaidMindmapPalette;

// Draws a laid-out mindmap from its origin: tinted boxes by depth and curved
// connectors from each parent to each child.
struct MermaidMindmapPainter {
  std::shared_ptr<const MermaidMindmapLayoutNode> root;
  QPointF origin{24, 24};
  QFont font;  // the node style
  std::optional<qreal> fontSize;
  QColor lineColor;
  QColor background;
  const DiagramTextMeasurer* measurer = &DiagramTextMeasurer::standard();
  void paint(DiagramCanvas& canvas) const;
  bool repaints(const MermaidMindmapPainter& old) const { return root != old.root || lineColor != old.lineColor; }

 private:
  void paintNode(DiagramCanvas& canvas, const MermaidMindmapLayoutNode& n, QPointF at, bool dark) const;
};

class MermaidMindmapView final : public MermaidCardScene {
 public:
  MermaidMindmapView(std::shared_ptr<const ChatMermaidMindmap> mindmap, const MermaidBlockLook& look,
                     const DiagramTextMeasurer& measurer);
  std::optional<DiagramZoomLimits> zoomLimits() const override { return DiagramZoomLimits{0.5, 2.5}; }
  void paint(DiagramCanvas& canvas) const override { painter_.paint(canvas); }
  const MermaidMindmapLayoutNode& layout() const { return *painter_.root; }

 private:
  std::shared_ptr<const ChatMermaidMindmap> mindmap_;
  MermaidMindmapPainter painter_;
};

}  // namespace nolu
