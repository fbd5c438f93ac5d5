#pragma once

#include <QStringList>
#include <optional>

#include "core/AppEnums.h"
#include "mermaid/parser/ChatMermaidDiagram.h"
#include "mermaid/parser/models/ChatMermaidFlowchart.h"

namespace nolu::mermaid {

// "^(flowchart|graph)\s+(TD|TB|BT|LR|RL)\s*$", any letter case: the
// direction of a flowchart header statement.
std::optional<ChatMermaidFlowDirection> parseFlowDirection(QStringView statement);

// The statements from the header statement on.
ChatMermaidParseResult parseMermaidFlowchart(const QStringList& statements);

// Colours as style and class statements write them: "#rgb", "#rrggbb",
// "#rrggbbaa" or a name of the small table; absent otherwise.
std::optional<ChatMermaidColor> parseMermaidColor(QStringView value);

// Opened subgraphs beyond this depth fail the diagram: every node mention is
// added to each open subgraph, so unbounded nesting is quadratic memory.
inline constexpr int kMaxMermaidSubgraphDepth = 64;

}  // namespace nolu::mermaid
