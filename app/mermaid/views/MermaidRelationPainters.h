#pragma once

#include "mermaid/parser/models/ChatMermaidClassDiagram.h"
#include "mermaid/parser/models/ChatMermaidErDiagram.h"
#include "mermaid/views/DiagramCanvas.h"

#include <QHash>
#include <memory>

namespace nolu {

// Where the segment from the centre of `box` toward `target` leaves the box
// (the centre itself when the two coincide).
QPointF mermaidBoxExit(const QRectF& box, QPointF target);

// The relations of a class diagram between their boxes: a line from border
// to border (dashed for dependency and realization) with the relation's mark
// on the class the arrow points at.
struct MermaidClassRelationPainter {
  std::shared_ptr<const ChatMermaidClassDiagram> diagram;
  QHash<QString, QPointF> positions;  // class id -> top-left of its box
  QHash<QString, QSizeF> sizes;       // class id -> size of its box
  QColor lineColor;
  void paint(DiagramCanvas& canvas) const;
  bool repaints(const MermaidClassRelationPainter& old) const {
    return diagram != old.diagram || lineColor != old.lineColor;
  }
};

inline constexpr qreal kMermaidErBoxHeight = 42;

// The relations of an ER diagram between the middles of the entities' title
// rows, with cardinality marks near both ends and the label above the middle.
struct MermaidErRelationPainter {
  std::shared_ptr<const ChatMermaidErDiagram> diagram;
  QHash<QString, QPointF> positions;  // entity name -> top-left of its box
  QHash<QString, qreal> widths;       // entity name -> width (110 when missing)
  QColor lineColor;
  DiagramTextStyle labelStyle;
  QColor labelBackground;
  const DiagramTextMeasurer* measurer = &DiagramTextMeasurer::standard();
  void paint(DiagramCanvas& canvas) const;
  bool repaints(const MermaidErRelationPainter& old) const {
    return diagram != old.diagram || lineColor != old.lineColor;
  }
};

}  // namespace nolu
