#pragma once

#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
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

struct BlockOpeners;
struct InlineTriggers;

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
  // Tables of the options' syntaxes, made with the parser and only read
  // after: no parse makes, looks up or locks anything to find them.
  const BlockOpeners& blockOpeners() const { return *blockOpeners_; }
  const InlineTriggers& inlineTriggers() const { return *inlineTriggers_; }

 private:
  MarkdownParserOptions options_;
  std::shared_ptr<const BlockOpeners> blockOpeners_;
  std::shared_ptr<const InlineTriggers> inlineTriggers_;
};

struct BlockParseResult;
class BlockSink;
struct InlineDocumentState;
class InlinePass;

// A parsed document whose inline content is parsed as it is read, in
// document order: the blocks with `Inline` placeholders (each read through
// `inlines()`), then the list items of the footnotes, in the order they were
// first referred to. Nothing is made for content a reader skips. The text
// must outlive it.
class LazyMarkdownDocument {
 public:
  // With `blocksToSink`, `blocks()` stays empty: the blocks are read once
  // through `readBlocks` instead, before any footnote item.
  LazyMarkdownDocument(const MarkdownParser& parser, QStringView text, bool blocksToSink = false);
  ~LazyMarkdownDocument();
  LazyMarkdownDocument(const LazyMarkdownDocument&) = delete;
  LazyMarkdownDocument& operator=(const LazyMarkdownDocument&) = delete;

  std::vector<MdNode>& blocks();
  // The blocks into `sink` (see `BlockSink`); false when it stopped.
  bool readBlocks(BlockSink& sink);
  const InlinePass& inlines() const { return *inlines_; }
  // Whether a footnote was referred to in what was read so far.
  bool hasFootnoteReferences() const;
  // The list item of the footnote in place `i` (from 0) of the footnotes
  // list, once everything before it was read; none past the last.
  std::optional<MdNode> footnoteItem(std::size_t i);

 private:
  // The blocks, the inline state and the inline pass, made together.
  struct Parts;
  std::unique_ptr<Parts> parts_;
  const InlinePass* inlines_ = nullptr;
};

// Deepest container nesting (block quotes, lists, footnotes) the parser opens;
// markers beyond it are read as text.
inline constexpr int kMaxContainerDepth = 64;

}  // namespace nolu::markdown
