#pragma once

#include <QString>
#include <vector>

#include "core/AppEnums.h"
#include "mermaid/parser/ChatMermaidDiagram.h"

namespace nolu {

struct ChatMermaidErEntity {
  QString name;  // ASCII letters, digits, "_" and "-"
  int order = 0;
};

struct ChatMermaidErRelation {
  QString from;  // the entity written left
  QString to;
  ChatMermaidErCardinality fromCardinality = ChatMermaidErCardinality::exactlyOne;
  ChatMermaidErCardinality toCardinality = ChatMermaidErCardinality::exactlyOne;
  QString label;  // trimmed, quotes kept
};

// Attribute blocks are read only to be skipped.
struct ChatMermaidErDiagram final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::er> {
  std::vector<ChatMermaidErEntity> entities;     // first appearance; at least one
  std::vector<ChatMermaidErRelation> relations;  // source order
};

}  // namespace nolu
