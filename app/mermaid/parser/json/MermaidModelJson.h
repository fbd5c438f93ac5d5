#pragma once

#include <string>

#include "mermaid/parser/ChatMermaidDiagram.h"

namespace nolu {

// A model as JSON: a "kind" member (the kind's name) and the model's fields
// in declaration order; colours as "#AARRGGBB", dates as "yyyy-MM-dd",
// absent values as null. For checking a diagram from outside and golden dumps.
std::string mermaidModelJson(const ChatMermaidDiagram& diagram, int indent = 2);

}  // namespace nolu
