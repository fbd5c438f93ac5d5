#pragma once

#include "core/paint/DiagramCanvas.h"
#include "mermaid/parser/models/ChatMermaidClassDiagram.h"
#include "mermaid/parser/models/ChatMermaidErDiagram.h"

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
  // Relations (by index) whose straight line would run through another box:
  // the way round, from border to border; the mark turns with its last leg.
  QHash<int, std::vector<QPointF>> detours;
  void paint(DiagramCanvas& canvas) const;
  bool repaints(const MermaidClassRelationPainter& old) const {
    return diagram != old.diagram || lineColor != old.lineColor;
  }
};

inline constexpr qreal kMermaidErBoxHeight = 42;

// The line a relation between two boxes takes when nothing is in its way:
// from where the line between their centres leaves the one to where it
// enters the other.
std::vector<QPointF> mermaidStraightRelation(const QRectF& from, const QRectF& to);

// The middle of an entity's title row, where its relation lines start.
QPointF mermaidErAnchor(const QRectF& box);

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
  // Relations (by index) whose line would run through another box: the way
  // round, from border to border, the marks along its first and last legs.
  QHash<int, std::vector<QPointF>> detours;
  // Label centres by relation index (missing: 12 above the line's middle).
  QHash<int, QPointF> labelCentres;
  void paint(DiagramCanvas& canvas) const;
  bool repaints(const MermaidErRelationPainter& old) const {
    return diagram != old.diagram || lineColor != old.lineColor;
  }
};

}  // namespace nolu
