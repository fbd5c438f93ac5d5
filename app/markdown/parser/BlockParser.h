#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

#include "MarkdownElement.h"
#include "MarkdownParser.h"

namespace nolu::markdown {

struct LinkReference {
  QString destination;
  QString title;
  bool hasTitle = false;
};

// What the block phase hands to the inline phase.
struct BlockParseResult {
  std::vector<MdNode> nodes;                          // with Inline placeholders
  QHash<QString, LinkReference> references;           // by normalised label
  std::vector<std::pair<QString, MdNode>> footnotes;  // normalised label, "li" content (first wins)
};

BlockParseResult parseBlocks(QStringView text, const MarkdownParserOptions& options);

// The pipe-table pieces, shared with extension syntaxes that build tables.
std::vector<QString> splitTableRow(QStringView line);
// Alignments ("", "left", "center", "right") of a delimiter row, or none.
std::optional<std::vector<QString>> tableDelimiterAligns(QStringView line);
// A "table" element; cell texts are left for the inline pass.
MdNode buildTableElement(const std::vector<QString>& header, const std::vector<QString>& aligns,
                         const std::vector<std::vector<QString>>& rows);

}  // namespace nolu::markdown
