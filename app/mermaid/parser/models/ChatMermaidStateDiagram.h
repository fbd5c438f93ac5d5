#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "core/AppEnums.h"
#include "mermaid/parser/ChatMermaidDiagram.h"

namespace nolu {

inline constexpr char kMermaidStateStartId[] = "__state_start__";
inline constexpr char kMermaidStateEndId[] = "__state_end__";

struct ChatMermaidStateNode {
  QString id;     // the state's name; the two markers have the ids above
  QString label;  // the last label given; empty for the markers
  ChatMermaidStateNodeKind kind = ChatMermaidStateNodeKind::regular;
  int order = 0;  // first mention: 0, 1, 2, ...
};

struct ChatMermaidStateTransition {
  QString from;
  QString to;
  std::optional<QString> label;  // absent when none or empty
};

// Composite states are flattened: their inner states stand at the top level,
// and every "[*]" is the one start (as a source) or end (as a target) marker.
struct ChatMermaidStateDiagram final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::state> {
  std::vector<ChatMermaidStateNode> states;             // ascending by order; at least one
  std::vector<ChatMermaidStateTransition> transitions;  // source order
};

}  // namespace nolu
