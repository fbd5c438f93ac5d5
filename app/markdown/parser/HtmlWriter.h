#pragma once

#include <QString>
#include <vector>

#include "MarkdownElement.h"

namespace nolu::markdown {

// The HTML of an element tree, laid out as CommonMark's reference output
// (block tags on their own lines); text is escaped, raw HTML passes through.
QString renderHtml(const std::vector<MdNode>& nodes);

}  // namespace nolu::markdown
