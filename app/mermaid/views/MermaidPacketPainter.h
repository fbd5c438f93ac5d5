#pragma once

#include "core/paint/DiagramCanvas.h"
#include "mermaid/parser/models/ChatMermaidGrids.h"

#include <array>
#include <memory>
#include <optional>

namespace nolu {

// Field colours by the field's order, modulo 8.
extern const std::array<QColor, 8> mermaidPacketPalette;

inline constexpr qreal kMermaidPacketRowHeight = 42;
inline constexpr qint64 kMermaidPacketMaxRows = 1000;

// The rows a packet takes: up to its largest end bit, 1 to 1000.
qint64 mermaidPacketRows(const ChatMermaidPacketDiagram& diagram);

// Rows of bit cells: each field one tinted, labelled box per row it touches,
// with its first and last bit numbers above the box ends. Only the rows the
// canvas holds are drawn, however far a field reaches.
struct MermaidPacketPainter {
  std::shared_ptr<const ChatMermaidPacketDiagram> model;
  DiagramTextStyle style;
  std::optional<qreal> styleSize;  // the style's own size; 13 when none
  const DiagramTextMeasurer* measurer = &DiagramTextMeasurer::standard();
  void paint(DiagramCanvas& canvas, QSizeF size) const;
  bool repaints(const MermaidPacketPainter& old) const;
};

}  // namespace nolu
