#pragma once

#include "core/paint/DiagramCanvas.h"
#include "mermaid/parser/models/ChatMermaidFlowchart.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <vector>

namespace nolu {

// Node boxes by node id, in the model's node order.
struct FlowBoxMap {
  std::vector<std::pair<QString, QRectF>> boxes;
  const QRectF* find(const QString& id) const;
  QRectF* find(const QString& id);

 private:
  // Positions by id, made on the first look-up after the list grew.
  mutable QHash<QString, std::size_t> index_;
  mutable std::size_t indexed_ = 0;
  std::size_t positionOf(const QString& id) const;
};

struct ChatMermaidSubgraphFrame {
  ChatMermaidSubgraph subgraph;
  QRectF frame;
  QRectF title;
};

struct ChatMermaidEdgeRoute {
  ChatMermaidEdge edge;
  std::vector<QPointF> points;  // two or more, from the source's box to the target's
  QPointF labelCentre;
  QSizeF labelSize;  // 0 x 0 without a label
};

struct ChatMermaidFlowLayoutResult {
  QSizeF size;
  FlowBoxMap nodeBoxes;
  std::vector<ChatMermaidSubgraphFrame> frames;  // in declaration order
  std::vector<ChatMermaidEdgeRoute> edgeRoutes;  // model edge order; edges without both boxes are absent
};

// Lays a flowchart out: node boxes sized from their labels, a layered layout
// with subgraphs as entry and exit anchors, refinement passes, frames, edge
// routes with back-edge lanes, label placement and a final move to the padding.
class ChatMermaidFlowLayout {
 public:
  qreal padLeft = 40, padTop = 20, padRight = 40, padBottom = 20;
  qreal nodeLabelWidthLimit = 200;
  qreal tolerance = 1.0;
  qreal labelGap = 6.0;
  qreal edgeLabelWidthLimit = 220;
  qreal subgraphTitleWidthLimit = 280;
  int nodeSeparation = 72;
  int levelSeparation = 28;

  struct Styles {
    QFont nodeLabel;
    QFont edgeLabel;
    QFont subgraphTitle;  // the font the title chips draw in
  };

  ChatMermaidFlowLayoutResult layout(const ChatMermaidFlowchart& chart, const Styles& styles,
                                     const DiagramTextMeasurer& measurer) const;

  QSizeF mermaidNodeBoxSize(const ChatMermaidNode& node, const QFont& font, const DiagramTextMeasurer& m) const;
  static int flowDirectionToLayoutOrientation(ChatMermaidFlowDirection direction);

  // Refinement passes (pure).
  static FlowBoxMap alignLayerCentres(ChatMermaidFlowDirection d, const FlowBoxMap& boxes);
  static FlowBoxMap spreadWithinLayers(ChatMermaidFlowDirection d, const FlowBoxMap& boxes);
  static FlowBoxMap resolveNodeOverlaps(const FlowBoxMap& boxes);
  static FlowBoxMap compactCrossAxisGaps(ChatMermaidFlowDirection d, const FlowBoxMap& boxes);
  static QHash<QString, int> subgraphNestingLevels(const ChatMermaidFlowchart& chart);
  qreal subgraphTitleBand(const ChatMermaidFlowchart& chart, const Styles& s, const DiagramTextMeasurer& m) const;
  static FlowBoxMap separateSiblingSubgraphs(const ChatMermaidFlowchart& chart, const FlowBoxMap& boxes,
                                             qreal titleBand);
  // Moves every box that would stand inside the frame of a subgraph it is not
  // a member of out across the flow (a sibling subgraph's members together).
  static FlowBoxMap keepOutsidersOutOfFrames(const ChatMermaidFlowchart& chart, const FlowBoxMap& boxes,
                                             qreal titleBand);
  std::vector<ChatMermaidSubgraphFrame> buildSubgraphFrames(const ChatMermaidFlowchart& chart, const FlowBoxMap& boxes,
                                                            const Styles& s, const DiagramTextMeasurer& m,
                                                            qreal titleBand) const;

  // Routing and labels (pure).
  static bool isBackEdge(ChatMermaidFlowDirection d, const QRectF& from, const QRectF& to);
  static std::vector<int> assignBackEdgeLanes(const QHash<QString, QRectF>& routing, const ChatMermaidFlowchart& chart);
  static qreal labelOverlapArea(const QRectF& rect, const std::vector<QRectF>& others, qreal margin);
  // Every label on its route (placeDiagramRouteLabels).
  static std::vector<ChatMermaidEdgeRoute> placeEdgeLabels(std::vector<ChatMermaidEdgeRoute> routes,
                                                           const std::vector<QRectF>& obstacles);
  static ChatMermaidFlowLayoutResult normalizeToPadding(std::vector<ChatMermaidEdgeRoute> routes, FlowBoxMap boxes,
                                                        std::vector<ChatMermaidSubgraphFrame> frames);
};

// The one configuration the flowchart view uses.
inline const ChatMermaidFlowLayout ChatMermaidFlowLayoutConfig{};

}  // namespace nolu
