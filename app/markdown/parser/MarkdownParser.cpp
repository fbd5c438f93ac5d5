/*
 * Parses blocks first and inlines second, so that the references and footnote definitions gathered
 * from the whole text are at hand when the first inline is read. The eager road does both in one
 * call and appends the footnotes as a last section; the lazy one keeps the block result and the
 * inline state alive together and hands out pieces on demand. Both number footnotes by the state's
 * order list, which grows while inlines are parsed.
 */
#include "MarkdownParser.h"

#include "BlockParser.h"
#include "InlineParser.h"

namespace nolu::markdown {
namespace {

// A footnote's list item, numbered, with its link back to the reference.
void finishFootnoteItem(MdNode& li, std::size_t index) {
  // Numbers shown start at 1: index 0 gives the id "fn-1" and the link "#fnref-1".
  const QString number = QString::number(index + 1);
  li.setAttr(QStringLiteral("id"), QStringLiteral("fn-") + number);
  MdNode back = MdNode::element(QStringLiteral("a"));
  back.setAttr(QStringLiteral("href"), QStringLiteral("#fnref-") + number);
  back.setAttr(QStringLiteral("class"), QStringLiteral("footnote-backref"));
  back.children.push_back(MdNode::textNode(QStringLiteral("\u21A9")));
  // The link joins a closing paragraph so that it follows the text on its line; an item that is
  // empty or ends in something else gets it as a child of its own.
  if (!li.children.empty() && li.children.back().isElement() && li.children.back().tag == u"p") {
    li.children.back().children.push_back(MdNode::textNode(QStringLiteral(" ")));
    li.children.back().children.push_back(std::move(back));
  } else {
    li.children.push_back(std::move(back));
  }
}

}  // namespace

// Both tables are built from `options_`, which must therefore stay the first member declared.
MarkdownParser::MarkdownParser(MarkdownParserOptions options)
    : options_(std::move(options)),
      blockOpeners_(std::make_shared<const BlockOpeners>(options_.extensions.blockSyntaxes)),
      inlineTriggers_(makeInlineTriggers(options_)) {}

std::vector<MdNode> MarkdownParser::parse(QStringView text) const {
  BlockParseResult blocks = parseBlocks(text, options_, *blockOpeners_);
  InlineDocumentState state;
  // The state points into `blocks`, which has to stay in place until the last inline pass is done.
  state.references = &blocks.references;
  for (size_t i = 0; i < blocks.footnotes.size(); ++i) state.addFootnote(blocks.footnotes[i].first, int(i));
  parseInlines(blocks.nodes, state, options_, *inlineTriggers_);

  if (!blocks.footnotes.empty()) {
    // Footnotes may refer to further footnotes: parse them in the order they
    // were first referred to, which may grow while we go.
    MdNode ol = MdNode::element(QStringLiteral("ol"));
    // The size is read anew on each round, since parsing one item may append labels.
    for (size_t i = 0; i < state.footnoteOrder.size(); ++i) {
      const QString label = state.footnoteOrder[i];
      MdNode li = std::move(blocks.footnotes[size_t(state.footnote(label)->index)].second);
      // `parseInlines` takes a list of nodes, so the item is wrapped in one and taken out again.
      std::vector<MdNode> holder;
      holder.push_back(std::move(li));
      parseInlines(holder, state, options_, *inlineTriggers_);
      li = std::move(holder.front());
      finishFootnoteItem(li, i);
      ol.children.push_back(std::move(li));
    }
    if (!ol.children.empty()) {
      MdNode section = MdNode::element(QStringLiteral("section"));
      section.setAttr(QStringLiteral("class"), QStringLiteral("footnotes"));
      section.children.push_back(std::move(ol));
      blocks.nodes.push_back(std::move(section));
    }
  }
  // Comes last so that the footnotes, already nested in section, list and item, are measured too.
  limitTreeDepth(blocks.nodes);
  return std::move(blocks.nodes);
}

// `inlines` is built from `state`, so it must be declared after it. `state` points into `blocks`,
// so the three stay together at one address.
struct LazyMarkdownDocument::Parts {
  Parts(const MarkdownParser& parser, QStringView text, bool blocksToSink)
      : blocks(blocksToSink ? parseBlocksForSink(text, parser.options(), parser.blockOpeners())
                            : parseBlocks(text, parser.options(), parser.blockOpeners())),
        inlines(state, parser.options(), parser.inlineTriggers()) {
    state.references = &blocks.references;
    for (size_t i = 0; i < blocks.footnotes.size(); ++i) state.addFootnote(blocks.footnotes[i].first, int(i));
  }
  BlockParseResult blocks;
  InlineDocumentState state;
  InlinePass inlines;
};

LazyMarkdownDocument::LazyMarkdownDocument(const MarkdownParser& parser, QStringView text, bool blocksToSink)
    : parts_(std::make_unique<Parts>(parser, text, blocksToSink)), inlines_(&parts_->inlines) {}

// Defined here because `unique_ptr` needs the complete `Parts` to delete it.
LazyMarkdownDocument::~LazyMarkdownDocument() = default;

std::vector<MdNode>& LazyMarkdownDocument::blocks() { return parts_->blocks.nodes; }

bool LazyMarkdownDocument::readBlocks(BlockSink& sink) { return markdown::readBlocks(parts_->blocks, sink); }

bool LazyMarkdownDocument::hasFootnoteReferences() const { return !parts_->state.footnoteOrder.empty(); }

// Moves the item out, so each place can be asked for once. Its inline placeholders are still
// unparsed, and reading them may add further places. If the second definition is referred to
// first, place 0 yields `footnotes[1]` with the id "fn-1".
std::optional<MdNode> LazyMarkdownDocument::footnoteItem(std::size_t i) {
  InlineDocumentState& state = parts_->state;
  if (i >= state.footnoteOrder.size()) return std::nullopt;
  MdNode li = std::move(parts_->blocks.footnotes[size_t(state.footnote(state.footnoteOrder[i])->index)].second);
  finishFootnoteItem(li, i);
  return li;
}

}  // namespace nolu::markdown
