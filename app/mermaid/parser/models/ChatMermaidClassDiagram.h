#pragma once

#include <QString>
#include <vector>

#include "core/AppEnums.h"
#include "mermaid/parser/ChatMermaidDiagram.h"

namespace nolu {

struct ChatMermaidClass {
  QString id;                    // ASCII letters, digits and "_"
  QString name;                  // the id, or the id with its generic: "Animal<T>"
  std::vector<QString> members;  // member lines in source order, generics in angle brackets
};

struct ChatMermaidClassRelation {
  QString from;  // the class id left of the arrow
  QString to;
  ChatMermaidClassRelationType type = ChatMermaidClassRelationType::association;
  // The arrow is written pointing left ("<|--", "*--", "o--"): its mark
  // belongs to `from`.
  bool markAtFrom = false;
};

struct ChatMermaidClassDiagram final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::classDiagram> {
  std::vector<ChatMermaidClass> classes;            // first appearance anywhere; at least one
  std::vector<ChatMermaidClassRelation> relations;  // source order
};

}  // namespace nolu
