#pragma once

#include "audit_skills/audit/AuditTokenChart.h"
#include "core/paint/DiagramCanvas.h"

#include <memory>
#include <vector>

namespace nolu {

// A token count as the chart's axis shows it: plain below 1000, else with
// one decimal and K, M or B ("1.5K", "2.5M", "1000.0K" for 999,999).
QString formatTokenAxisValue(qint64 value);

// The token chart in content coordinates: grid, axis labels and the bars of
// the slots inside [scrollOffset, scrollOffset + viewportWidth] only, so a
// turn of thousands of steps costs what its visible part does.
struct AuditTokenChartPainter {
  std::shared_ptr<const std::vector<AuditTokenPoint>> points;
  bool showInput = true;
  bool showOutput = true;
  QColor inputColor;
  QColor outputColor = QColor::fromRgba(AuditTokenChartState::kOutputArgb);
  QColor gridColor;
  QColor labelColor;
  qreal slotWidth = 34;
  qint64 maxValue = 0;
  qreal scrollOffset = 0;
  qreal viewportWidth = 0;
  qreal textScale = 1;
  bool rightToLeft = false;
  const DiagramTextMeasurer* measurer = &DiagramTextMeasurer::standard();

  // `size`: the whole content (its width the chart's content width).
  void paint(DiagramCanvas& canvas, QSizeF size) const;
  bool repaints(const AuditTokenChartPainter& old) const;
};

// The rail piece of one timeline row: the lines to the rows above and
// below (left out on the first and last) and the dot with its halo.
struct AuditTimelineRailPainter {
  QColor color;
  bool isFirst = false;
  bool isLast = false;

  void paint(DiagramCanvas& canvas, QSizeF size) const;
  bool repaints(const AuditTimelineRailPainter& old) const {
    return color != old.color || isFirst != old.isFirst || isLast != old.isLast;
  }
};

}  // namespace nolu
