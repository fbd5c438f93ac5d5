#pragma once

#include "mermaid/views/MermaidDiagramView.h"

namespace nolu {

// The view of every kind but the flowchart, or null for a kind still
// without one (its source shows).
std::shared_ptr<const MermaidDiagramScene> mermaidKindViewFor(const ChatMermaidParseResult& result,
                                                              const MermaidBlockLook& look,
                                                              const DiagramTextMeasurer& measurer);

}  // namespace nolu
