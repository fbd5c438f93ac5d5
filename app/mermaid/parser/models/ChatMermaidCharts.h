#pragma once

#include <QString>
#include <vector>

#include "mermaid/parser/ChatMermaidDiagram.h"

namespace nolu {

// Bars and lines over categories. Series have no names; the x-axis title is
// read but not kept.
struct ChatMermaidXyChart final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::xyChart> {
  QString title;
  std::vector<QString> categories;  // x labels, one per data position
  QString yAxisTitle;
  double yMax = 0;  // above 0 after parsing unless no data said otherwise
  double yMin = 0;  // the explicit minimum of a ranged y axis, else 0
  bool horizontal = false;
  std::vector<std::vector<double>> barSeries;
  std::vector<std::vector<double>> lineSeries;
};

struct ChatMermaidQuadrantPoint {
  QString label;
  double x = 0;  // 0..1
  double y = 0;  // 0..1
  int order = 0;
};

struct ChatMermaidQuadrantChart final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::quadrant> {
  QString title;
  QString xAxisLeft;
  QString xAxisRight;
  QString yAxisBottom;
  QString yAxisTop;
  QString quadrant1;
  QString quadrant2;
  QString quadrant3;
  QString quadrant4;
  std::vector<ChatMermaidQuadrantPoint> points;
};

struct ChatMermaidPieSlice {
  QString label;
  double value = 0;  // above 0
  int order = 0;
};

struct ChatMermaidPieChart final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::pie> {
  QString title;
  std::vector<ChatMermaidPieSlice> slices;
};

}  // namespace nolu
