#pragma once

#include <QString>

#include "markdown/parser/MarkdownElement.h"
#include "markdown/parser/MarkdownParser.h"
#include "markdown/text/ChatMarkdownSegmenter.h"
#include "markdown/tree/ChatMarkdownNode.h"

namespace nolu {

// Nodes one message's tree holds at most: enough for any real message (a
// table of 400 rows and 10 columns), while a hostile one (100 KB of `*a`)
// neither takes seconds to store nor megabytes of render JSON. Past it the
// rest of each level is kept as its text.
inline constexpr int kMaxMarkdownTreeNodes = 8192;

// The client's node for one parser node.
ChatMarkdownNode convertMarkdownElement(const markdown::MdNode& node);
// The nodes of a parsed document, within one node budget.
std::vector<ChatMarkdownNode> convertMarkdownElements(const std::vector<markdown::MdNode>& nodes,
                                                      int nodeBudget = kMaxMarkdownTreeNodes);
// The same nodes for a text the parser reads, made without parsing or
// building what the budget leaves out (a hostile paragraph's tens of
// thousands of nodes): inline content is parsed as the tree reaches it.
std::vector<ChatMarkdownNode> buildMarkdownTree(const markdown::MarkdownParser& parser, QStringView text,
                                                int nodeBudget = kMaxMarkdownTreeNodes);

// A copy without code blocks whose text is blank, at any depth.
ChatMarkdownDocument pruneEmptyCodeBlocks(ChatMarkdownDocument document);

// Character references replaced: amp, lt, gt, quot, apos by name (any letter
// case), and decimal or hexadecimal numbers; a number that is 0, a surrogate
// or beyond U+10FFFF becomes U+FFFD (never a lone surrogate).
QString decodeHtmlEntities(const QString& text);

struct ChatMarkdownStructureCounts {
  int fences = 0;
  int unclosedFences = 0;
  int strongMarkers = 0;
  int strikeMarkers = 0;
  int tableLines = 0;
  int headingLines = 0;
  static ChatMarkdownStructureCounts of(const QString& text);
  static ChatMarkdownStructureCounts of(const QString& text, const std::vector<ChatMarkdownSegment>& segments);
};

ChatMarkdownValidationReport validateNormalization(const QString& normalized, const QString& source);
// The same with each text's segments, when the caller has them already.
ChatMarkdownValidationReport validateNormalization(const ChatMarkdownSegmentation& normalized,
                                                   const ChatMarkdownSegmentation& source);
bool hasMalformedFences(const QString& text);

}  // namespace nolu
