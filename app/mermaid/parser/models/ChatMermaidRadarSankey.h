#pragma once

#include <QString>
#include <vector>

#include "core/AppEnums.h"
#include "mermaid/parser/ChatMermaidDiagram.h"

namespace nolu {

struct ChatMermaidRadarAxis {
  QString id;
  QString label;  // the id when none was given
};

struct ChatMermaidRadarCurve {
  QString label;               // the curve's id when none was given
  std::vector<double> values;  // one per axis, in axis order
  int order = 0;
};

struct ChatMermaidRadarChart final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::radar> {
  QString title;
  std::vector<ChatMermaidRadarAxis> axes;     // at least 3, ids unique
  std::vector<ChatMermaidRadarCurve> curves;  // at least 1
  double min = 0;
  double max = 1;
  int ticks = 5;  // 1..100
  ChatMermaidRadarGraticule graticule = ChatMermaidRadarGraticule::circle;
  bool showLegend = true;
};

struct ChatMermaidSankeyNode {
  QString name;
  int order = 0;  // rank of first appearance
};

struct ChatMermaidSankeyLink {
  QString source;
  QString target;
  double value = 0;  // above 0
};

struct ChatMermaidSankeyDiagram final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::sankey> {
  std::vector<ChatMermaidSankeyNode> nodes;  // ascending by order
  std::vector<ChatMermaidSankeyLink> links;  // source order; repeats and loops kept
};

}  // namespace nolu
