#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "BlockParser.h"
#include "MarkdownElement.h"
#include "MarkdownParser.h"

namespace nolu::markdown {

struct InlineNode;

// State shared by the inline passes of one document: link references, the
// footnotes in the order of their first reference, and the storage one
// inline parser leaves to the next (a document's paragraphs are parsed one
// after another, on one thread).
struct InlineDocumentState {
  InlineDocumentState();
  ~InlineDocumentState();
  InlineDocumentState(const InlineDocumentState&) = delete;
  InlineDocumentState& operator=(const InlineDocumentState&) = delete;

  // A footnote definition: its place among the definitions, its 1-based
  // place in `footnoteOrder` once referred to (0 before), its references.
  struct Footnote {
    QString label;  // normalised
    int index = 0;
    int number = 0;
    int refCount = 0;
  };

  const QHash<QString, LinkReference>* references = nullptr;
  std::vector<QString> footnoteOrder;  // labels in order of first reference

  // The definitions (labels are unique), in order.
  void addFootnote(const QString& label, int index);
  // The definition of `label`, or null.
  Footnote* footnote(const QString& label);
  const Footnote* footnote(const QString& label) const {
    return const_cast<InlineDocumentState*>(this)->footnote(label);
  }

  // A parser's block and node list, kept for the next parser of the
  // document: each paragraph is spared two allocations, one of them of its
  // worst-case size. Only a few short lists are kept (a paragraph of some
  // hundred characters fits).
  struct Spares {
    static constexpr int kMax = 2;
    Spares() = default;
    ~Spares();
    Spares(const Spares&) = delete;
    Spares& operator=(const Spares&) = delete;
    void* parsers[kMax] = {};
    int parserCount = 0;
    std::vector<InlineNode> nodeLists[kMax];
    int nodeListCount = 0;
  };
  Spares spares;

 private:
  // A message has a few footnotes, if any: they are searched in order,
  // and by label once there are many.
  static constexpr std::size_t kListedFootnotes = 16;
  std::vector<Footnote> footnotes_;
  QHash<QString, int> footnoteAt_;  // label → place in footnotes_, past kListedFootnotes
};

struct InlineTriggers;

// The trigger tables of `options`' inline syntaxes, made once with their
// parser and only read after.
std::shared_ptr<const InlineTriggers> makeInlineTriggers(const MarkdownParserOptions& options);

// Replaces every `Inline` placeholder below `nodes` with its parsed content,
// in document order; `triggers` are those of `options`.
void parseInlines(std::vector<MdNode>& nodes, InlineDocumentState& state, const MarkdownParserOptions& options,
                  const InlineTriggers& triggers);

// How a tree with a node budget takes parsed nodes (the chat tree's rules):
// nodes are counted in document order, each once, and where none are left
// the rest of each level is kept as its text. Inline content built against
// it makes only the nodes the tree keeps and the text of the rest, instead
// of every node of a hostile paragraph. Depths are tree depths (the top
// level is 1), and the tree's depth bound (`kMaxTreeDepth`) applies.
class TreeBudget {
 public:
  virtual ~TreeBudget() = default;
  int left = 0;  // nodes the tree still takes
  // Whether a node flows as text: a kept rest that starts with one is
  // joined without line breaks.
  virtual bool flowsInline(const MdNode& node) const = 0;
  // Counts a finished subtree at `depth` as the tree takes it.
  virtual void take(const MdNode& node, int depth) = 0;
  // The text a kept rest has of a subtree at `depth`.
  virtual void appendText(const MdNode& node, int depth, QString& out) = 0;
  // The text a kept rest has of raw HTML.
  virtual QString htmlText(const QString& raw) const = 0;
};

// Takes one placeholder's inline content as it is built, for a tree of
// another node type, in document order: text nodes, containers opened and
// closed around their content, and every other node finished (at its tree
// depth).
class InlineSink {
 public:
  enum class Container : unsigned char { emphasis, strong, strike, link, autolink };
  virtual ~InlineSink() = default;
  // About how many nodes the content's top level holds (before any).
  virtual void expectInline(std::size_t) {}
  virtual void inlineText(QStringView text) = 0;
  virtual void inlineNode(MdNode& node, int depth) = 0;
  // A link's destination, and its title when it has one.
  virtual void openInline(Container kind, const QString* href, const QString* title) = 0;
  virtual void closeInline() = 0;
};

class InlineParser;

// Ends a parser and keeps its storage for the document's next one.
struct InlineParserRelease {
  void operator()(InlineParser* parser) const;
};

// One placeholder's inline content, parsed once: built into nodes, or read
// as text where a tree keeps only the text.
class ParsedInlines {
 public:
  ParsedInlines(ParsedInlines&&) noexcept;
  ParsedInlines& operator=(ParsedInlines&&) noexcept;
  ~ParsedInlines();

  // All nodes (no budget), or those the tree keeps when they go in at
  // `depth`, the rest of each level as its text. Once only.
  std::vector<MdNode> build(TreeBudget* budget = nullptr, int depth = 0);
  // The same nodes into `sink`, when they certainly fit in `left` nodes of
  // a tree at `depth` with no level cut short; false (and nothing built)
  // when they may not. Once only, instead of `build`.
  bool buildInto(InlineSink& sink, int depth, int left);
  // Whether the content makes no node at all.
  bool empty() const;
  // Its first node, without children (when not empty).
  MdNode firstShell() const;
  // The text of its nodes at `depth`; when `separated`, a line break goes
  // before each node but the first of the whole rest (`first` tells, and
  // is cleared once a node was written).
  void appendText(TreeBudget& budget, int depth, bool separated, bool& first, QString& out) const;
  // Its text as the parser's raw text content (no references decoded).
  void appendRawText(QString& out) const;

 private:
  friend class InlinePass;
  explicit ParsedInlines(std::unique_ptr<InlineParser, InlineParserRelease> parser);
  std::unique_ptr<InlineParser, InlineParserRelease> parser_;
};

// The inline phase of one document, one placeholder at a time. Callers go
// in document order: footnotes are numbered in the order they are first
// referred to.
class InlinePass {
 public:
  // `triggers` are those of `options`.
  InlinePass(InlineDocumentState& state, const MarkdownParserOptions& options, const InlineTriggers& triggers);
  ~InlinePass();
  InlinePass(const InlinePass&) = delete;
  InlinePass& operator=(const InlinePass&) = delete;

  // The placeholder must outlive the result.
  ParsedInlines parse(const MdNode& placeholder) const;
  // The placeholder's text when nothing in it is markup, so that its text
  // is known without a parse (it may still hold autolinks).
  std::optional<QStringView> plainText(const MdNode& placeholder) const;
  std::optional<QStringView> plainText(QStringView placeholderText) const;
  // For a placeholder with that text and no markup, what
  // `parse(placeholder).buildInto(sink, depth, left)` returns and builds,
  // without a parser; none (and nothing built) when it holds markup.
  std::optional<bool> buildPlainInto(QStringView placeholderText, InlineSink& sink, int depth, int left) const;

 private:
  InlineDocumentState& state_;
  const MarkdownParserOptions& options_;
  const InlineTriggers& triggers_;
};

// Literal GitHub-style autolinks (www., http(s)://, e-mail addresses) inside
// a plain text run, appended as text and "a" nodes.
void appendAutolinkedText(const QString& text, std::vector<MdNode>& out);

}  // namespace nolu::markdown
