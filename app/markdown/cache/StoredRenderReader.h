#pragma once

#include <QStringView>
#include <optional>

#include "markdown/tree/ChatMarkdownNode.h"

namespace nolu {

// A stored render read back: the same result as
// ChatMarkdownRenderResult::fromJson(payload) for every payload. The form
// the render writer gives (compact, every value of the kind it writes) is
// read straight from the UTF-16 text into the tree, with no JSON document
// and no UTF-8 copy of the whole; anything else (a value of another kind, a
// key it never writes, a bad escape) goes through fromJson.
std::optional<ChatMarkdownRenderResult> readStoredRender(QStringView payload);

// The fast reader alone: none where it leaves the payload to fromJson.
std::optional<ChatMarkdownRenderResult> readStoredRenderFastForm(QStringView payload);

}  // namespace nolu
