#pragma once

#include <QString>
#include <QStringView>
#include <vector>

#include "MarkdownElement.h"
#include "MarkdownSyntax.h"

namespace nolu::markdown {

struct MarkdownParserOptions {
  // The GitHub-flavoured extensions: pipe tables, task lists, footnotes,
  // strikethrough and extended autolinks.
  bool gfm = true;
  MarkdownExtensions extensions;
};

// A CommonMark parser (block structure line by line, then inlines with the
// delimiter-run algorithm) that returns the element tree of a text. Every
// pass is linear in the text; nesting is bounded. Immutable: one instance
// serves any number of threads.
class MarkdownParser {
 public:
  explicit MarkdownParser(MarkdownParserOptions options = {});

  // The top-level nodes of the document.
  std::vector<MdNode> parse(QStringView text) const;

  const MarkdownParserOptions& options() const { return options_; }

 private:
  MarkdownParserOptions options_;
};

// Deepest container nesting (block quotes, lists, footnotes) the parser opens;
// markers beyond it are read as text.
inline constexpr int kMaxContainerDepth = 64;

}  // namespace nolu::markdown
