#pragma once

#include <QHash>
#include <QString>
#include <vector>

#include "BlockParser.h"
#include "MarkdownElement.h"
#include "MarkdownParser.h"

namespace nolu::markdown {

// State shared by the inline passes of one document: link references and
// the footnotes in the order of their first reference.
struct InlineDocumentState {
  const QHash<QString, LinkReference>* references = nullptr;
  QHash<QString, int> footnoteIndex;   // normalised label → index in footnotes (definitions)
  std::vector<QString> footnoteOrder;  // labels in order of first reference
  QHash<QString, int> footnoteNumber;  // label → its 1-based place in footnoteOrder
  QHash<QString, int> footnoteRefCount;
};

// Replaces every `Inline` placeholder below `nodes` with its parsed content.
void parseInlines(std::vector<MdNode>& nodes, InlineDocumentState& state, const MarkdownParserOptions& options);

// Literal GitHub-style autolinks (www., http(s)://, e-mail addresses) inside
// a plain text run, appended as text and "a" nodes.
void appendAutolinkedText(const QString& text, std::vector<MdNode>& out);

}  // namespace nolu::markdown
