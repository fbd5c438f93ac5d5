#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <array>
#include <memory>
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

// The finished blocks of a document one at a time, in document order, for
// a reader that builds its own tree instead of reading `MdNode`s: each call
// stands for the element the block phase would have made (named beside
// it), inline content as its placeholder's text. A call that returns false
// stops the reading.
class BlockSink {
 public:
  virtual ~BlockSink() = default;
  // About as many blocks come next at the level now open (room to keep).
  virtual void expectBlocks(std::size_t count) = 0;
  // "p" holding the placeholder, or the placeholder alone in a tight item.
  virtual bool paragraph(QString text, bool tight) = 0;
  // "h1" to "h6", with the placeholder when the text is not empty.
  virtual bool heading(int level, QString text) = 0;
  virtual bool thematicBreak() = 0;  // "hr"
  // "pre" holding "code" and the text; the code's class is "language-"
  // and the first word of a fenced block's info string (`infoWord`), none
  // when that is empty.
  virtual bool codeBlock(QStringView infoWord, QString text) = 0;
  virtual bool htmlBlock(QString text) = 0;  // raw HTML
  // "table" as `buildTableElement` makes it of these cells.
  virtual bool table(const std::vector<QString>& header, const std::vector<QString>& aligns,
                     const std::vector<std::vector<QString>>& rows) = 0;
  // Any other element (extension blocks), as the element tree has it.
  virtual bool element(MdNode& node) = 0;
  virtual bool openQuote() = 0;  // "blockquote"
  virtual bool closeQuote() = 0;
  // "ol" or "ul"; `start` is the "start" attribute's number when it has one.
  virtual bool openList(bool ordered, std::optional<int> start) = 0;
  virtual bool closeList(bool anyTask) = 0;
  // "li"; a task item's check box and its state.
  virtual bool openItem(std::optional<bool> task) = 0;
  virtual bool closeItem() = 0;
};

// Blocks kept by `parseBlocksForSink` until they are read.
struct BlockTree {
  virtual ~BlockTree() = default;
  virtual bool read(BlockSink& sink) = 0;
};

// What the block phase hands to the inline phase.
struct BlockParseResult {
  std::vector<MdNode> nodes;                          // with Inline placeholders
  QHash<QString, LinkReference> references;           // by normalised label
  std::vector<std::pair<QString, MdNode>> footnotes;  // normalised label, "li" content (first wins)
  // The blocks not turned into `nodes`, for `readBlocks` (`parseBlocksForSink`).
  std::shared_ptr<BlockTree> pending;
};

// Which block syntaxes a line may open, by the line's first character
// after blanks when that is printable ASCII: bit k for syntax k, from their
// `openers` (for at most 32 syntaxes; more are each asked for theirs). Made
// once with the parser of those syntaxes and only read after.
struct BlockOpeners {
  std::array<quint32, 128> offeredAt{};
  explicit BlockOpeners(const std::vector<std::shared_ptr<const BlockSyntax>>& syntaxes);
};

// `openers` are those of `options`' block syntaxes.
BlockParseResult parseBlocks(QStringView text, const MarkdownParserOptions& options, const BlockOpeners& openers);
// The same but the blocks are kept for `readBlocks` (only the footnotes
// are made, as `parseBlocks` makes them); `nodes` stays empty.
BlockParseResult parseBlocksForSink(QStringView text, const MarkdownParserOptions& options,
                                    const BlockOpeners& openers);
// The kept blocks into `sink`, once: false when the sink stopped.
bool readBlocks(BlockParseResult& blocks, BlockSink& sink);

// The pipe-table pieces, shared with extension syntaxes that build tables.
std::vector<QString> splitTableRow(QStringView line);
// Alignments ("", "left", "center", "right") of a delimiter row, or none.
std::optional<std::vector<QString>> tableDelimiterAligns(QStringView line);
// A "table" element; cell texts are left for the inline pass.
MdNode buildTableElement(const std::vector<QString>& header, const std::vector<QString>& aligns,
                         const std::vector<std::vector<QString>>& rows);

}  // namespace nolu::markdown
