#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "core/AppEnums.h"
#include "mermaid/parser/ChatMermaidDiagram.h"

namespace nolu {

struct ChatMermaidRequirement {
  QString name;
  ChatMermaidRequirementKind kind = ChatMermaidRequirementKind::requirement;
  QString id;                           // "" when not given
  QString text;                         // "" when not given
  std::optional<QString> risk;          // absent when not given or empty
  std::optional<QString> verifyMethod;  // absent when not given or empty
};

struct ChatMermaidRequirementElement {
  QString name;
  std::optional<QString> type;
  std::optional<QString> docRef;  // the document reference
};

// Names are not checked against the blocks.
struct ChatMermaidRequirementRelation {
  QString source;  // the tail side
  QString target;  // the arrow side
  QString type;    // contains, copies, derives, satisfies, verifies, refines or traces
};

struct ChatMermaidRequirementDiagram final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::requirement> {
  std::vector<ChatMermaidRequirement> requirements;       // in the order their blocks close
  std::vector<ChatMermaidRequirementElement> elements;    // in the order their blocks close
  std::vector<ChatMermaidRequirementRelation> relations;  // source order
};

}  // namespace nolu
