#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "core/AppEnums.h"
#include "mermaid/parser/ChatMermaidDiagram.h"

namespace nolu {

// Trees nest at most this deep (deeper text is refused), so views and
// painters may walk them recursively.
inline constexpr int kMaxMermaidTreeDepth = 64;

struct ChatMermaidMindmapNode {
  QString label;
  ChatMermaidNodeShape shape = ChatMermaidNodeShape::rounded;  // circle, rounded, rectangle or hexagon
  std::vector<ChatMermaidMindmapNode> children;
};

struct ChatMermaidMindmap final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::mindmap> {
  ChatMermaidMindmapNode root;
};

struct ChatMermaidTreemapNode {
  QString name;
  double value = 0;  // a leaf's own value (0 when none); a branch's sum of its children
  bool leaf = true;
  std::vector<ChatMermaidTreemapNode> children;
};

struct ChatMermaidTreemap final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::treemap> {
  std::vector<ChatMermaidTreemapNode> roots;
};

struct ChatMermaidKanbanCard {
  QString text;
  std::optional<QString> assigned;
  std::optional<QString> ticket;
  std::optional<QString> priority;  // as written
};

struct ChatMermaidKanbanColumn {
  QString title;
  std::vector<ChatMermaidKanbanCard> cards;
};

struct ChatMermaidKanbanBoard final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::kanban> {
  std::vector<ChatMermaidKanbanColumn> columns;
};

}  // namespace nolu
