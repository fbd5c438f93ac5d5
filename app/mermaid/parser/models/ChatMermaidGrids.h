#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

#include "core/AppEnums.h"
#include "mermaid/parser/ChatMermaidDiagram.h"

namespace nolu {

// Composites nest at most kMaxMermaidTreeDepth deep (the parser refuses
// deeper text), so views may walk the tree recursively.
struct ChatMermaidBlock {
  QString id;     // a space: "_space_" and its item position
  QString label;  // the id when the item gives none; empty for a space
  ChatMermaidNodeShape shape = ChatMermaidNodeShape::rectangle;
  int span = 1;  // grid columns covered, at least 1
  bool space = false;
  bool composite = false;
  int columns = 1;  // inside a composite; 1 for leaves
  std::vector<ChatMermaidBlock> children;
};

struct ChatMermaidBlockLink {
  QString from;
  QString to;
  std::optional<QString> label;
};

struct ChatMermaidBlockDiagram final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::block> {
  int columns = 1;
  std::vector<ChatMermaidBlock> blocks;  // top level, source order
  std::vector<ChatMermaidBlockLink> links;
};

struct ChatMermaidPacketField {
  qint64 start = 0;
  qint64 end = 0;  // inclusive, not below start
  QString label;
  int order = 0;
};

// Fields may overlap, leave gaps or come in any bit order.
struct ChatMermaidPacketDiagram final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::packet> {
  QString title;
  std::vector<ChatMermaidPacketField> fields;
  int bitsPerRow = 32;  // 1..32
};

}  // namespace nolu
