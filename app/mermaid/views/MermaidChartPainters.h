#pragma once

#include "core/paint/DiagramCanvas.h"
#include "mermaid/parser/models/ChatMermaidCharts.h"
#include "mermaid/parser/models/ChatMermaidRadarSankey.h"

#include <array>
#include <memory>

namespace nolu {

// Slice colours by the slice's order, modulo 10.
extern const std::array<QColor, 10> mermaidPiePalette;
// Curve colours by the curve's order, modulo 8.
extern const std::array<QColor, 8> mermaidRadarPalette;

QColor mermaidPieColor(int order);
QColor mermaidRadarColor(int order);

// The wedges of a pie, clockwise from twelve o'clock, in the square of the
// smaller side centred in the canvas.
struct MermaidPiePainter {
  const std::vector<ChatMermaidPieSlice>* slices = nullptr;
  double total = 0;
  void paint(DiagramCanvas& canvas, QSizeF size) const;
  bool repaints(const MermaidPiePainter& old) const;
};

// The four tinted quadrants (the same in both themes), the centre cross and
// the frame.
struct MermaidQuadrantBackgroundPainter {
  QColor lineColor;
  void paint(DiagramCanvas& canvas, QSizeF size) const;
  bool repaints(const MermaidQuadrantBackgroundPainter& old) const { return lineColor != old.lineColor; }
};

// Rings beyond this many would sit closer than a pixel or two apart.
inline constexpr int kMermaidRadarMaxRings = 20;

qreal radarAxisAngle(int index, int count);
QPointF radarAxisPoint(QPointF centre, qreal angle, qreal distance);

// Rings, spokes, axis labels and one closed curve per series.
struct MermaidRadarPainter {
  std::shared_ptr<const ChatMermaidRadarChart> model;
  DiagramTextStyle labelStyle;
  QColor gridColor;
  const DiagramTextMeasurer* measurer = &DiagramTextMeasurer::standard();
  void paint(DiagramCanvas& canvas, QSizeF size) const;
  bool repaints(const MermaidRadarPainter& old) const;
  // The rings drawn for the model's ticks: never negative, at most the cap.
  static int ringCount(int ticks) { return std::clamp(ticks, 0, kMermaidRadarMaxRings); }
};

}  // namespace nolu
