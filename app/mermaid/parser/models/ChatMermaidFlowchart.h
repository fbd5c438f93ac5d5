#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

#include "core/AppEnums.h"
#include "mermaid/parser/ChatMermaidDiagram.h"

namespace nolu {

// A 32-bit ARGB colour (#AARRGGBB) from a style or class statement.
using ChatMermaidColor = quint32;

struct ChatMermaidNode {
  QString id;     // unique within the diagram
  QString label;  // the last label written; the id when none was; may be empty
  ChatMermaidNodeShape shape = ChatMermaidNodeShape::rectangle;
  int order = 0;  // first mention: 0, 1, 2, ...; never changes
  std::optional<ChatMermaidColor> fill;
  std::optional<ChatMermaidColor> stroke;
  std::optional<ChatMermaidColor> textColor;
};

struct ChatMermaidEdge {
  QString from;  // a node id, or a subgraph id
  QString to;
  std::optional<QString> label;
  ChatMermaidEdgeStyle style = ChatMermaidEdgeStyle::solidArrow;
};

// A subgraph's parent is not stored: it is the nearest earlier subgraph (by
// order) with a smaller depth. Nested member lists overlap.
struct ChatMermaidSubgraph {
  QString id;  // as written, or "_subgraph_" and the order
  QString title;
  int order = 0;                 // position of its statement among the counted statements
  int depth = 0;                 // subgraphs open around it; 0 at the top level
  std::vector<QString> nodeIds;  // nodes mentioned while it was open, first mention first
};

struct ChatMermaidFlowchart final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::flowchart> {
  ChatMermaidFlowDirection direction = ChatMermaidFlowDirection::topDown;
  std::vector<ChatMermaidNode> nodes;          // ascending by order
  std::vector<ChatMermaidEdge> edges;          // in the order the statements made them; may repeat and loop
  std::vector<ChatMermaidSubgraph> subgraphs;  // ascending by order
};

}  // namespace nolu
