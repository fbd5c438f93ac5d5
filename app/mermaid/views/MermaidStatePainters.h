#pragma once

#include "core/AppEnums.h"
#include "core/paint/DiagramCanvas.h"
#include "mermaid/views/MermaidStateLayout.h"

namespace nolu {

// A state's body in its box: a rounded box for a named state, a disc for
// the start, a ring around a dot for the end.
void paintMermaidStateNode(DiagramCanvas& canvas, ChatMermaidStateNodeKind kind, const QRectF& box, const QColor& fill,
                           const QColor& border);

// Every route as a polyline 1.8 wide with a filled arrowhead at its end.
void paintMermaidStateEdges(DiagramCanvas& canvas, const ChatMermaidStateLayout& layout, const QColor& color);

}  // namespace nolu
