/*
 * Turns Markdown text into a tree of blocks, line by line, and then hands that tree on as nodes or
 * as calls to a sink. The parser cuts the text into line views; `incorporateLine` matches each
 * line against the open blocks, starts new ones and adds text, while `finalize` closes blocks from
 * the inside out. All steps share one cursor in the current line and `tip_`, the innermost open
 * block, so their order matters. Inline content is passed on unparsed. Making nodes or feeding the
 * sink moves the texts out of the blocks, so a tree can be read one time.
 */
#include "BlockParser.h"

#include <QRegularExpression>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <bit>
#include <memory>

#include "CharBlocks.h"
#include "LinkSyntax.h"
#include "MarkdownText.h"

// The block phase follows the CommonMark reference algorithm: each line first
// continues the open containers it matches, then may open new blocks, then
// goes to the innermost open block (or lazily continues a paragraph).
namespace nolu::markdown {
namespace {

// Three groups behave alike: Paragraph, CodeBlock and HtmlBlock gather raw lines in `content`;
// Document, BlockQuote, List, Item and FootnoteDef hold child blocks; the others take their
// content when they open, or keep it in `BlockExtra`.
enum class BT {
  Document,
  BlockQuote,
  List,
  Item,
  Paragraph,
  Heading,
  ThematicBreak,
  CodeBlock,
  HtmlBlock,
  Table,
  FootnoteDef,
  Extension
};

// Held by a List and by each of its Items, the list taking a copy of its first item's data. For "
// - a" the marker offset is 2 and the padding 2 (the bullet and one blank), so a later line
// belongs to the item from 4 columns of indentation on.
struct ListData {
  bool ordered = false;
  QChar bulletChar;
  QChar delimiter;
  int start = 1;
  int markerOffset = 0;
  int padding = 0;
  // Worked out for the List when it is closed; the copy in an Item is not updated, so readers must
  // ask the list.
  bool tight = true;
};

// What only fenced code, tables, footnote definitions and extension blocks
// hold: apart, so that the many paragraphs, items and headings stay small.
struct BlockExtra {
  QString info;
  std::vector<QString> headerCells;
  // One entry per column, empty for no alignment. Its size is the table's width, to which header
  // and body rows are fitted.
  std::vector<QString> aligns;
  std::vector<std::vector<QString>> rows;
  QString footnoteLabel;
  // Takes the lines of an open extension block; when the block closes, its `finish` fills
  // `extResult`.
  std::unique_ptr<OpenBlockSyntax> ext;
  std::vector<MdNode> extResult;
};

// Blocks live in the parser's arena and link to their children (first, last,
// next): a message of 20,000 items makes as many blocks, and neither adding
// nor taking them apart costs an allocation each.
struct Block {
  BT type = BT::Document;
  Block* parent = nullptr;
  Block* firstChild = nullptr;
  Block* lastChild_ = nullptr;
  Block* next = nullptr;
  Block* prev = nullptr;
  int childCount = 0;
  // `incorporateLine` walks down through last children while they are open, so a closed block
  // takes no further lines.
  bool open = true;
  // Read when a list is closed, to tell whether blank lines part its items.
  bool lastLineBlank = false;
  int startLine = 0;
  int endLine = 0;
  // Distance from the document, compared with `kMaxContainerDepth` before another container is
  // opened.
  int depth = 0;
  // The lines of a leaf, each ended by one line feed whatever line end the source had.
  QString content;
  ListData list;
  int level = 0;
  bool fenced = false;
  QChar fenceChar;
  int fenceLength = 0;
  // The opening fence's indentation in columns; up to that many blank columns are taken off each
  // body line.
  int fenceOffset = 0;
  // 1 to 7 in an HTML block. Types 1 to 5 end on a line that holds their closing pattern, 6 and 7
  // before a blank line.
  int htmlBlockType = 0;
  std::unique_ptr<BlockExtra> extra_;

  // Creates the extra part on first use. Tables, footnote definitions and extension blocks get it
  // as they are opened, which is why later code reads `extra_` directly for them.
  BlockExtra& extra() {
    if (!extra_) extra_ = std::make_unique<BlockExtra>();
    return *extra_;
  }
  Block* lastChild() const { return lastChild_; }
  bool hasChildren() const { return firstChild != nullptr; }
  // The child must not be linked elsewhere: its sibling links are overwritten without mending the
  // old neighbours.
  void append(Block* child) {
    child->parent = this;
    child->prev = lastChild_;
    child->next = nullptr;
    if (lastChild_)
      lastChild_->next = child;
    else
      firstChild = child;
    lastChild_ = child;
    ++childCount;
  }
  // The conditional expressions pick the link to patch: the neighbour's, or this block's own first
  // or last pointer when there is no neighbour. The removed child keeps its `parent` and its
  // memory, since the arena owns it.
  void remove(Block* child) {
    (child->prev ? child->prev->next : firstChild) = child->next;
    (child->next ? child->next->prev : lastChild_) = child->prev;
    child->prev = child->next = nullptr;
    --childCount;
  }
  // `child` takes the place of the last child.
  void replaceLast(Block* child) {
    // There must be a last child, as `remove` reads through the pointer.
    Block* old = lastChild_;
    remove(old);
    append(child);
  }
};

// Children in order, for range loops.
struct ChildRange {
  Block* first;
  struct It {
    Block* b;
    Block& operator*() const { return *b; }
    It& operator++() {
      // The next link is read after the loop body has run, so a body must not unlink the block it
      // is looking at: that clears the link and would end the loop early.
      b = b->next;
      return *this;
    }
    bool operator!=(const It& o) const { return b != o.b; }
  };
  It begin() const { return {first}; }
  It end() const { return {nullptr}; }
};
ChildRange children(const Block& b) { return {b.firstChild}; }

// Blocks made in chunks and freed together with the parser. Chunks grow
// from a few blocks (most messages have a handful; a first chunk within the
// allocator's small sizes is several times cheaper to get) to a few hundred.
class BlockArena {
 public:
  // Pointers stay valid as the arena grows, because a new chunk is added and no block is moved.
  // Sizes double up to 256: a first chunk of 4 would be followed by 8, 16 and so on. A block taken
  // out of the tree is not reused.
  Block* make(BT type) {
    if (used_ == size_) {
      size_ = size_ == 0 ? kFirstChunk : std::min<std::size_t>(size_ * 2, 256);
      chunks_.emplace_back(new Block[size_]);
      used_ = 0;
    }
    Block* b = &chunks_.back()[used_++];
    b->type = type;
    return b;
  }

 private:
  static constexpr std::size_t kFirstChunk = std::max<std::size_t>(2, 960 / sizeof(Block));
  std::vector<std::unique_ptr<Block[]>> chunks_;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
};

bool acceptsLines(BT t) { return t == BT::Paragraph || t == BT::CodeBlock || t == BT::HtmlBlock; }

// `addChild` closes blocks until this says yes. A List takes nothing but Items, so a paragraph
// after a list closes the list and lands beside it.
bool canContain(BT parent, BT child) {
  switch (parent) {
    case BT::Document:
    case BT::BlockQuote:
    case BT::Item:
    case BT::FootnoteDef:
      return child != BT::Item;
    case BT::List:
      return child == BT::Item;
    default:
      return false;
  }
}

// Block openers that are not scanned by hand (ATX headings and thematic
// breaks are: they start many lines).
const QRegularExpression& re(int which) {
  static const QRegularExpression patterns[] = {
      // 0 code fence opener
      QRegularExpression(QStringLiteral("^`{3,}(?!.*`)|^~{3,}")),
      // 1 setext underline
      QRegularExpression(QStringLiteral("^(?:=+|-+)[ \\t]*$")),
      // 2 closing fence
      QRegularExpression(QStringLiteral("^(?:`{3,}|~{3,})(?=[ \\t]*$)")),
      // 3 HTML block type 7: a complete open or closing tag alone on its line
      QRegularExpression(QStringLiteral(
          "^(?:<[A-Za-z][A-Za-z0-9-]*(?:\\s+[a-zA-Z_:][a-zA-Z0-9_.:-]*(?:\\s*=\\s*(?:[^\"'=<>`\\x00-\\x20]+|'[^']*'|"
          "\"[^\"]*\"))?)*\\s*/?>|</[A-Za-z][A-Za-z0-9-]*\\s*>)\\s*$")),
  };
  return patterns[which];
}

// Characters the fence patterns' "." and "$" may read differently from a
// plain scan (line terminators PCRE may know, surrogates it reads as code
// points or refuses): lines holding one keep the patterns.
bool needsFencePattern(QStringView line) {
  for (const QChar ch : line) {
    const char16_t c = ch.unicode();
    // A tab is let through, since the scans below treat it as a blank just as the patterns do.
    if ((c < 0x20 && c != u'\t') || c == 0x85 || c == 0x2028 || c == 0x2029 || ch.isSurrogate()) return true;
  }
  return false;
}

// The length of the run of `c` that starts `line`.
qsizetype leadingRun(QStringView line, QChar c) {
  qsizetype n = 0;
  while (n < line.size() && line[n] == c) ++n;
  return n;
}

// A fence opener at the start of `line` (pattern 0 of `re`): the fence's
// length, or 0 when there is none.
qsizetype fenceOpenerLength(QStringView line) {
  if (needsFencePattern(line)) {
    const auto m = re(0).match(line);
    return m.hasMatch() ? m.capturedLength() : 0;
  }
  if (line.isEmpty() || (line[0] != u'`' && line[0] != u'~')) return 0;
  // "```cpp" gives 3, and "~~~ a`b" gives 3 as well, but "``` a`b" gives 0: with a backtick in the
  // rest it may be a code span inside a paragraph.
  const qsizetype run = leadingRun(line, line[0]);
  if (run < 3) return 0;
  // A backtick fence's info string holds no backtick.
  if (line[0] == u'`' && line.mid(run).contains(u'`')) return 0;
  return run;
}

// A closing fence at the start of `line` (pattern 2 of `re`): its length,
// or 0 when the line is none.
qsizetype closingFenceLength(QStringView line) {
  if (needsFencePattern(line)) {
    const auto m = re(2).match(line);
    return m.hasMatch() ? m.capturedLength() : 0;
  }
  if (line.isEmpty() || (line[0] != u'`' && line[0] != u'~')) return 0;
  // Tells only that the line is a fence of some length; `continueBlock` compares its character and
  // length with those of the opening fence.
  const qsizetype run = leadingRun(line, line[0]);
  if (run < 3) return 0;
  for (qsizetype i = run; i < line.size(); ++i)
    if (line[i] != u' ' && line[i] != u'\t') return 0;
  return run;
}

// A setext heading's underline (pattern 1 of `re`): a run of "=" or of
// "-", then only blanks.
bool isSetextUnderline(QStringView line) {
  if (needsFencePattern(line)) return re(1).match(line).hasMatch();
  if (line.isEmpty() || (line[0] != u'=' && line[0] != u'-')) return false;
  qsizetype end = leadingRun(line, line[0]);
  while (end < line.size() && isSpaceOrTab(line[end])) ++end;
  return end == line.size();
}

// Three or more of one of "*", "_" or "-" (the line's first character), with
// only blanks between and after them.
bool isThematicBreak(QStringView line) {
  if (line.isEmpty()) return false;
  // "- - -" holds three marks and passes, "--" has too few, and "* * a" fails at the letter.
  const QChar mark = line[0];
  if (mark != u'*' && mark != u'_' && mark != u'-') return false;
  int marks = 0;
  for (QChar ch : line) {
    if (ch == mark)
      ++marks;
    else if (!isSpaceOrTab(ch))
      return false;
  }
  return marks >= 3;
}

// Valid for types 1 to 6, in the order of the array; type 7 is pattern 3 of `re`. The type also
// selects the closing pattern, so both arrays must keep the same order.
const QRegularExpression& htmlBlockOpen(int type) {
  static const QRegularExpression patterns[] = {
      QRegularExpression(QStringLiteral("^<(?:script|pre|textarea|style)(?:\\s|>|$)"),
                         QRegularExpression::CaseInsensitiveOption),
      QRegularExpression(QStringLiteral("^<!--")),
      QRegularExpression(QStringLiteral("^<[?]")),
      QRegularExpression(QStringLiteral("^<![A-Za-z]")),
      QRegularExpression(QStringLiteral("^<!\\[CDATA\\[")),
      QRegularExpression(
          QStringLiteral("^<[/]?(?:address|article|aside|base|basefont|blockquote|body|caption|center|col|colgroup|dd|"
                         "details|dialog|dir|div|dl|dt|fieldset|figcaption|figure|footer|form|frame|frameset|h[123456]|"
                         "head|header|hr|html|iframe|legend|li|link|main|menu|menuitem|nav|noframes|ol|optgroup|option|"
                         "p|param|search|section|summary|table|tbody|td|tfoot|th|thead|title|tr|track|ul)(?:\\s|[/]?[>]"
                         "|$)"),
          QRegularExpression::CaseInsensitiveOption),
  };
  return patterns[type - 1];
}

// Types 1 to 5 only, as 6 and 7 have no closing pattern; a larger type would index past the array.
const QRegularExpression& htmlBlockClose(int type) {
  static const QRegularExpression patterns[] = {
      QRegularExpression(QStringLiteral("</(?:script|pre|textarea|style)>"), QRegularExpression::CaseInsensitiveOption),
      QRegularExpression(QStringLiteral("-->")),
      QRegularExpression(QStringLiteral("\\?>")),
      QRegularExpression(QStringLiteral(">")),
      QRegularExpression(QStringLiteral("\\]\\]>")),
  };
  return patterns[type - 1];
}

// An empty view counts as blank. `finalize` relies on this to drop a paragraph whose text was all
// reference definitions.
bool lineIsBlank(QStringView s) {
  for (QChar c : s)
    if (c != u' ' && c != u'\t') return false;
  return true;
}

// Cells of a table row: split at pipes that are not escaped; "\|" inside a
// cell becomes "|" (before inline parsing, as the table extension does).
std::vector<QString> splitRow(QStringView line) {
  // For "| a | b\|c |" the outer blanks and the first pipe go, then the cells are "a" and "b|c".
  // An empty row still gives one empty cell.
  QStringView s = line.trimmed();
  if (s.startsWith(u'|')) s = s.mid(1);
  std::vector<QString> cells;
  // A cell is copied from the row in one piece; only one that holds "\|"
  // is rebuilt without the backslash.
  qsizetype cellStart = 0;
  bool escapedPipe = false;
  const auto cellText = [&](qsizetype end) {
    const QStringView raw = s.sliced(cellStart, end - cellStart);
    if (!escapedPipe) return raw.trimmed().toString();
    QString cell;
    cell.reserve(raw.size());
    for (qsizetype k = 0; k < raw.size(); ++k) {
      if (raw[k] == u'\\' && k + 1 < raw.size()) {
        // Only the backslash before a pipe is dropped; before another character both units are
        // kept for the inline phase to read.
        if (raw[k + 1] != u'|') cell += raw[k];
        cell += raw[k + 1];
        ++k;
        continue;
      }
      cell += raw[k];
    }
    return cell.trimmed();
  };
  // A pipe at the very end closes the last cell instead of opening an empty one. An escaped pipe
  // there clears the flag, so the text before it is still added as a cell.
  bool endedWithPipe = false;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    endedWithPipe = false;
    if (c == u'\\' && i + 1 < s.size()) {
      if (s[i + 1] == u'|') escapedPipe = true;
      // The unit after a backslash is stepped over, so it can neither split nor escape: in "a\\|b"
      // the two backslashes form a pair and the pipe does split.
      ++i;
      continue;
    }
    if (c == u'|') {
      cells.push_back(cellText(i));
      cellStart = i + 1;
      escapedPipe = false;
      endedWithPipe = true;
    }
  }
  if (!endedWithPipe) cells.push_back(cellText(s.size()));
  return cells;
}

bool hasUnescapedPipe(QStringView s) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] == u'\\') {
      ++i;
      continue;
    }
    if (s[i] == u'|') return true;
  }
  return false;
}

// The alignments of a delimiter row ("", "left", "center", "right"), or none.
std::optional<std::vector<QString>> delimiterAligns(QStringView line) {
  // "| :-- | --: |" gives "left" and "right". One dash per cell is enough, and one bad cell
  // refuses the whole row, which leaves the line to be read as ordinary text.
  if (!line.contains(u'-')) return std::nullopt;
  for (QChar c : line)
    if (c != u'|' && c != u'-' && c != u':' && c != u' ' && c != u'\t') return std::nullopt;
  std::vector<QString> aligns;
  // The cells as `splitRow` cuts them, read in place: the row holds no
  // backslash, so every pipe splits.
  QStringView s = line.trimmed();
  if (s.startsWith(u'|')) s = s.mid(1);
  const auto take = [&aligns](QStringView raw) {
    const QStringView cell = raw.trimmed();
    if (cell.isEmpty()) return false;
    const bool left = cell.startsWith(u':');
    const bool right = cell.endsWith(u':');
    // The colons are cut off and at least one dash must be left. A lone ":" counts as both left
    // and right and leaves nothing, so it refuses the row.
    const QStringView dashes = cell.mid(left ? 1 : 0, cell.size() - (left ? 1 : 0) - (right ? 1 : 0));
    if (dashes.isEmpty()) return false;
    for (QChar c : dashes)
      if (c != u'-') return false;
    aligns.push_back(left && right ? QStringLiteral("center")
                     : left        ? QStringLiteral("left")
                     : right       ? QStringLiteral("right")
                                   : QString());
    return true;
  };
  qsizetype cellStart = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] != u'|') continue;
    if (!take(s.sliced(cellStart, i - cellStart))) return std::nullopt;
    cellStart = i + 1;
  }
  // A closing pipe adds no column, the same as in `splitRow`; the two must agree, since
  // `tryTableStart` compares their counts.
  if ((s.isEmpty() || s.back() != u'|') && !take(s.sliced(cellStart))) return std::nullopt;
  return aligns;
}

// The Inline kind tells this text apart from code, which is made with the default kind, and from
// HTML, which is made as RawHtml.
MdNode inlineNode(QString text) { return MdNode::textNode(std::move(text), MdNode::Kind::Inline); }

}  // namespace

std::vector<QString> splitTableRow(QStringView line) { return splitRow(line); }
std::optional<std::vector<QString>> tableDelimiterAligns(QStringView line) { return delimiterAligns(line); }

MdNode buildTableElement(const std::vector<QString>& header, const std::vector<QString>& aligns,
                         const std::vector<std::vector<QString>>& rows) {
  MdNode table = MdNode::element(QStringLiteral("table"));
  auto makeRow = [&](const std::vector<QString>& cells, const QString& tag) {
    MdNode tr = MdNode::element(QStringLiteral("tr"));
    tr.children.reserve(aligns.size());
    // The alignments set the width of every row. With three columns, a row of two cells gets an
    // empty third one, and a row of five loses its last two.
    for (size_t i = 0; i < aligns.size(); ++i) {
      MdNode cell = MdNode::element(tag);
      if (!aligns[i].isEmpty()) cell.setAttr(QStringLiteral("align"), aligns[i]);
      if (i < cells.size() && !cells[i].isEmpty()) cell.children.push_back(inlineNode(cells[i]));
      tr.children.push_back(std::move(cell));
    }
    return tr;
  };
  table.children.reserve(rows.empty() ? 1 : 2);
  MdNode thead = MdNode::element(QStringLiteral("thead"));
  thead.children.push_back(makeRow(header, QStringLiteral("th")));
  table.children.push_back(std::move(thead));
  if (!rows.empty()) {
    MdNode tbody = MdNode::element(QStringLiteral("tbody"));
    tbody.children.reserve(rows.size());
    for (const auto& r : rows) tbody.children.push_back(makeRow(r, QStringLiteral("td")));
    table.children.push_back(std::move(tbody));
  }
  return table;
}

BlockOpeners::BlockOpeners(const std::vector<std::shared_ptr<const BlockSyntax>>& syntaxes) {
  // Bit k of a character's mask stands for syntax k, so a mask holds 32 syntaxes; for longer lists
  // `tryExtensionStart` asks the syntaxes themselves. With "$" as the openers of syntax 0 and none
  // given for syntax 1, the mask of "$" gets bits 0 and 1, and the mask of "a" just bit 1.
  for (std::size_t k = 0; k < syntaxes.size() && k < 32; ++k) {
    const QStringView openers = syntaxes[k]->openers();
    for (char16_t c = 0x21; c < 0x7F; ++c)
      if (openers.isEmpty() || openers.contains(QChar(c))) offeredAt[c] |= quint32(1) << k;
  }
}

namespace {

// Serves one text. It is a BlockStart itself, so an extension syntax asked to open a block is
// handed the parser and sees the current line from the cursor on, the next line, and whether a
// later line passes a test.
class Parser : public BlockStart {
 public:
  // Lines are views into `text`, and the options and openers are kept by reference, so all three
  // must outlive the parser. "a\r\nb" gives two lines, a line end at the very end adds no empty
  // line, and an empty text gives no lines.
  Parser(QStringView text, const MarkdownParserOptions& options, const BlockOpeners& openers)
      : options_(options), openers_(openers) {
    // Line ends are looked for a block of units at a time.
    const char16_t* const p = text.utf16();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
      while (i + kCharBlock <= n && !blockHoldsAnyOf<u'\n', u'\r'>(p + i)) i += kCharBlock;
      // Skipping by whole blocks can land exactly on the end, where reading `p[i]` would leave the
      // text.
      if (i == n) break;
      const char16_t c = p[i];
      if (c == u'\n' || c == u'\r') {
        lines_.push_back(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n') ++i;
        start = i + 1;
      }
    }
    if (start < n) lines_.push_back(text.mid(start));
    doc_ = blocks_.make(BT::Document);
    doc_->startLine = 1;
    tip_ = doc_;
    oldtip_ = tip_;
    lastMatchedContainer_ = tip_;
  }

  // With `keepBlocks`, only the footnotes are made (in the order the whole
  // walk would make them) and the rest waits for `read`.
  BlockParseResult run(bool keepBlocks = false) {
    // After the last line the blocks still open are closed from the tip upwards. `finalize` sets
    // `tip_` to the parent, and the document has none, which ends that loop.
    for (size_t i = 0; i < size_t(lines_.size()); ++i) {
      lineIndex_ = i;
      incorporateLine(lines_[qsizetype(i)]);
    }
    while (tip_) finalize(tip_, int(lines_.size()));
    BlockParseResult result;
    // Complete only after the closing loop, because a paragraph may give up its reference
    // definitions as late as when it is closed.
    result.references = std::move(references_);
    if (keepBlocks) {
      // The flag spares a message without footnotes the walk over its blocks.
      if (anyFootnoteDefinition_) collectFootnotes(*doc_);
    } else {
      result.nodes.reserve(std::size_t(doc_->childCount));
      for (Block& child : children(*doc_)) appendNodes(child, result.nodes, false);
    }
    // Taken after either branch, since making the nodes is what fills `footnotes_`.
    for (auto& fn : footnotes_) result.footnotes.push_back(std::move(fn));
    return result;
  }

  // The blocks into `sink`, standing for the nodes `appendNodes` makes of
  // them (footnote definitions were made already and make nothing here).
  bool read(BlockSink& sink) {
    // A `false` from the sink stops the walk at that block and is passed up to the caller.
    sink.expectBlocks(std::size_t(doc_->childCount) + 1);
    return readChildren(*doc_, sink, false);
  }

  // BlockStart
  QStringView line() const override { return line_.mid(offset_); }
  bool hasNextLine() const override { return lineIndex_ + 1 < size_t(lines_.size()); }
  QStringView nextLine() const override { return hasNextLine() ? lines_[qsizetype(lineIndex_) + 1] : QStringView(); }
  // Scans from the end once per key and keeps the index of the last match, so later questions are
  // a comparison: with the last match at index 7 the answer is true on line index 3 and false on
  // 7. A key must therefore stand for the same test throughout, as `test` is not called again for
  // a known key.
  bool laterLineMatches(const QString& key, const std::function<bool(QStringView)>& test) const override {
    // Syntaxes ask under a few keys per message: the first ones are kept in
    // a short list searched in order, any further ones by hash.
    for (const auto& [k, last] : firstMatching_)
      if (k == key) return last > qsizetype(lineIndex_);
    if (auto it = lastMatching_.constFind(key); it != lastMatching_.cend()) return it.value() > qsizetype(lineIndex_);
    qsizetype last = -1;
    for (qsizetype i = lines_.size() - 1; i >= 0; --i) {
      if (test(lines_[i])) {
        last = i;
        break;
      }
    }
    if (firstMatching_.size() < kListedMatchKeys)
      firstMatching_.emplace_back(key, last);
    else
      lastMatching_.insert(key, last);
    return last > qsizetype(lineIndex_);
  }

 private:
  // Past the end a null character comes back, so callers can compare without a bounds check.
  // `incorporateLine` has replaced null characters in the line, so null means the end here.
  QChar peek(qsizetype pos) const { return pos < line_.size() ? line_[pos] : QChar(); }

  // Looks ahead without moving the cursor. From column 0, two blanks and a tab reach column 4, as
  // the tab fills up to the next multiple of four, so the line counts as indented. The results
  // hold for the cursor as it stands and must be taken anew once it has moved.
  void findNextNonspace() {
    qsizetype i = offset_;
    int cols = column_;
    while (i < line_.size()) {
      const QChar c = line_[i];
      if (c == u' ') {
        ++i;
        ++cols;
      } else if (c == u'\t') {
        ++i;
        cols += 4 - (cols % 4);
      } else {
        break;
      }
    }
    blank_ = i == line_.size();
    nextNonspace_ = i;
    nextNonspaceColumn_ = cols;
    indent_ = cols - column_;
    indented_ = indent_ >= 4;
  }

  // Relies on the last `findNextNonspace`; after another move of the cursor it would jump to a
  // stale place.
  void advanceNextNonspace() {
    offset_ = nextNonspace_;
    column_ = nextNonspaceColumn_;
    partiallyConsumedTab_ = false;
  }

  // With `columns` the count is in columns and may end inside a tab; without it the count is in
  // characters and a tab is taken whole.
  void advanceOffset(qsizetype count, bool columns) {
    while (count > 0 && offset_ < line_.size()) {
      if (line_[offset_] == u'\t') {
        const int charsToTab = 4 - (column_ % 4);
        if (columns) {
          // One column taken from a tab at column 0 moves `column_` to 1 but leaves `offset_` on
          // the tab, whose other three columns still count as indentation.
          partiallyConsumedTab_ = charsToTab > count;
          const int charsToAdvance = int(std::min<qsizetype>(count, charsToTab));
          column_ += charsToAdvance;
          offset_ += partiallyConsumedTab_ ? 0 : 1;
          count -= charsToAdvance;
        } else {
          partiallyConsumedTab_ = false;
          column_ += charsToTab;
          offset_ += 1;
          count -= 1;
        }
      } else {
        partiallyConsumedTab_ = false;
        ++offset_;
        ++column_;
        --count;
      }
    }
  }

  void addLine() {
    // The unused part of a split tab becomes spaces: after ">" and one column of the tab behind it
    // `column_` is 2, so two spaces are added. Without this, code in a quote would lose
    // indentation.
    if (partiallyConsumedTab_) {
      ++offset_;
      const int charsToTab = 4 - (column_ % 4);
      tip_->content += QString(charsToTab, u' ');
    }
    // A block's first line makes its text: one allocation, with room for
    // the line feed.
    const QStringView rest = line_.mid(offset_);
    QString& content = tip_->content;
    if (content.isEmpty()) content.reserve(rest.size() + 1);
    content += rest;
    content += u'\n';
  }

  // Adds to `tip_`, so unmatched blocks must be closed first or the child would land in one of
  // them. The blocks closed here ended on the line before. The loop finds a parent at the latest
  // in the document, which takes every type but Item, and an Item is added right after its List or
  // to a matching one.
  Block* addChild(BT type, qsizetype /*offset*/) {
    while (!canContain(tip_->type, type)) finalize(tip_, lineNumber() - 1);
    anyFootnoteDefinition_ = anyFootnoteDefinition_ || type == BT::FootnoteDef;
    Block* block = blocks_.make(type);
    block->startLine = lineNumber();
    block->depth = tip_->depth + 1;
    tip_->append(block);
    tip_ = block;
    return block;
  }

  // Put off until the line is known to start a block or to be no lazy continuation: closed
  // earlier, the paragraph could not take the line. Afterwards `tip_` is the last matched
  // container, and further calls for the same line do nothing.
  void closeUnmatchedBlocks() {
    if (allClosed_) return;
    while (oldtip_ != lastMatchedContainer_) {
      Block* parent = oldtip_->parent;
      finalize(oldtip_, lineNumber() - 1);
      oldtip_ = parent;
    }
    allClosed_ = true;
  }

  int lineNumber() const { return int(lineIndex_) + 1; }

  // 0: matched, 1: not matched, 2: line consumed.
  int continueBlock(Block* c) {
    switch (c->type) {
      case BT::Document:
        return 0;
      case BT::BlockQuote:
        if (!indented_ && peek(nextNonspace_) == u'>') {
          advanceNextNonspace();
          advanceOffset(1, false);
          // The one blank after ">" is taken as a column, so a tab there gives up one column and
          // keeps the rest as indentation.
          if (isSpaceOrTab(peek(offset_))) advanceOffset(1, true);
          return 0;
        }
        return 1;
      case BT::Item:
        if (blank_) {
          // An item that is still empty ends at a blank line: after a bare "-" and a blank line,
          // indented text is no longer part of it.
          if (!c->hasChildren()) return 1;
          advanceNextNonspace();
        } else if (indent_ >= c->list.markerOffset + c->list.padding) {
          // For "- a" the sum is 2, so "  b" continues the item with "b", while " b" does not
          // match and can go on only as a lazy continuation.
          advanceOffset(c->list.markerOffset + c->list.padding, true);
        } else {
          return 1;
        }
        return 0;
      case BT::FootnoteDef:
        if (blank_) {
          // As for an item, but the indentation asked of later lines is a fixed four columns,
          // however long the label was.
          if (!c->hasChildren()) return 1;
          advanceNextNonspace();
        } else if (indent_ >= 4) {
          advanceOffset(4, true);
        } else {
          return 1;
        }
        return 0;
      case BT::List:
        // A list matches without a test; whether it goes on is settled by its item and by what the
        // line then opens.
        return 0;
      case BT::Heading:
      case BT::ThematicBreak:
        return 1;
      case BT::CodeBlock:
        if (c->fenced) {
          // The closer must use the opener's character and be at least as long: after "````" a
          // line "```" is content and "`````" closes. The closing line itself is not added, hence
          // the result 2.
          if (indent_ <= 3 && peek(nextNonspace_) == c->fenceChar) {
            const qsizetype closing = closingFenceLength(line_.mid(nextNonspace_));
            if (closing > 0 && closing >= c->fenceLength) {
              finalize(c, lineNumber());
              return 2;
            }
          }
          // With a fence indented by two columns, a body line with four leading blanks keeps two
          // of them.
          for (int i = c->fenceOffset; i > 0 && isSpaceOrTab(peek(offset_)); --i) advanceOffset(1, true);
          return 0;
        }
        if (indent_ >= 4) {
          advanceOffset(4, true);
        } else if (blank_) {
          // A blank line in indented code is kept as an empty line for now; `finalize` cuts those
          // that turn out to be at the end.
          advanceNextNonspace();
        } else {
          return 1;
        }
        return 0;
      case BT::HtmlBlock:
        return blank_ && (c->htmlBlockType == 6 || c->htmlBlockType == 7) ? 1 : 0;
      case BT::Paragraph:
        return blank_ ? 1 : 0;
      case BT::Table:
        // A line that is not blank is still offered to the block starts, and becomes a body row
        // when none of them takes it.
        return blank_ ? 1 : 0;
      case BT::Extension: {
        // The extension keeps the lines it takes by itself, so they are consumed here. A refused
        // line leaves the block unmatched and is read as usual.
        const auto take = c->extra_->ext->take(line_.mid(offset_));
        if (take == OpenBlockSyntax::Take::Refuse) return 1;
        if (take == OpenBlockSyntax::Take::LastLine) finalize(c, lineNumber());
        return 2;
      }
    }
    return 1;
  }

  std::optional<ListData> parseListMarker(Block* container) {
    if (indent_ >= 4) return std::nullopt;
    const QStringView rest = line_.mid(nextNonspace_);
    ListData data;
    data.markerOffset = indent_;
    qsizetype matchLen = 0;
    if (!rest.isEmpty() && (rest[0] == u'*' || rest[0] == u'+' || rest[0] == u'-')) {
      data.bulletChar = rest[0];
      matchLen = 1;
    } else {
      qsizetype d = 0;
      while (d < rest.size() && d < 10 && rest[d].isDigit() && rest[d].unicode() < 0x80) ++d;
      // At most nine digits, so the number fits an int; a tenth digit refuses the marker.
      if (d == 0 || d > 9 || d >= rest.size() || (rest[d] != u'.' && rest[d] != u')')) return std::nullopt;
      int start = 0;
      for (qsizetype k = 0; k < d; ++k) start = start * 10 + (rest[k].unicode() - u'0');
      // Inside a paragraph just a list that starts at 1 may begin, so a wrapped line such as "14.
      // more" stays text.
      if (container->type == BT::Paragraph && start != 1) return std::nullopt;
      data.ordered = true;
      data.start = start;
      data.delimiter = rest[d];
      matchLen = d + 1;
    }
    const QChar nextc = peek(nextNonspace_ + matchLen);
    // "-a" is no marker: a blank or the end of the line must follow.
    if (!(nextc.isNull() || nextc == u'\t' || nextc == u' ')) return std::nullopt;
    // An empty item cannot interrupt a paragraph.
    if (container->type == BT::Paragraph && lineIsBlank(line_.mid(nextNonspace_ + matchLen))) return std::nullopt;
    advanceNextNonspace();
    advanceOffset(matchLen, true);
    const int spacesStartCol = column_;
    const qsizetype spacesStartOffset = offset_;
    do {
      advanceOffset(1, true);
    } while (column_ - spacesStartCol < 5 && isSpaceOrTab(peek(offset_)));
    const bool blankItem = offset_ >= line_.size();
    const int spacesAfterMarker = column_ - spacesStartCol;
    // "-   a" has three blanks, so its padding is 4. With five or more blanks only the first
    // belongs to the marker: the padding is 2, the cursor goes back, and the remaining four or
    // more columns make indented code inside the item. An item with nothing after the marker also
    // counts one blank.
    if (spacesAfterMarker >= 5 || spacesAfterMarker < 1 || blankItem) {
      data.padding = int(matchLen) + 1;
      column_ = spacesStartCol;
      offset_ = spacesStartOffset;
      partiallyConsumedTab_ = false;
      if (isSpaceOrTab(peek(offset_))) advanceOffset(1, true);
    } else {
      data.padding = int(matchLen) + spacesAfterMarker;
    }
    return data;
  }

  // An extension block opened on this line (it took the line).
  [[gnu::noinline]] bool tryExtensionStart(Block*& container) {
    const qsizetype savedOffset = offset_;
    const int savedColumn = column_;
    // Only blanks come before `nextNonspace_`, and no printable ASCII
    // character is one, so such a first character is the first after
    // whatever blanks a syntax skips.
    const char16_t first = peek(nextNonspace_).unicode();
    const bool plainFirst = first > 0x20 && first < 0x7F;
    const auto& syntaxes = options_.extensions.blockSyntaxes;
    const std::size_t count = syntaxes.size();
    // Blocks are closed only after a syntax has accepted, as a refusal must leave an open
    // paragraph able to take the line.
    const auto tryOpen = [&](const BlockSyntax& syntax) {
      auto open = syntax.open(*this);
      if (!open) return false;
      closeUnmatchedBlocks();
      container = addChild(BT::Extension, offset_);
      container->extra().ext = std::move(open);
      return true;
    };
    // Taking the lowest set bit first keeps the order of registration: with bits 1 and 3 set,
    // syntax 1 is asked before syntax 3. Longer lists and lines that start with other characters
    // go through all syntaxes, in the same order.
    if (plainFirst && count <= 32) {
      // Only the syntaxes that may open on this first character, in order.
      for (quint32 offered = openers_.offeredAt[first]; offered; offered &= offered - 1)
        if (tryOpen(*syntaxes[std::size_t(std::countr_zero(offered))])) return true;
    } else {
      for (const auto& syntax : syntaxes) {
        if (plainFirst) {
          const QStringView openers = syntax->openers();
          if (!openers.isEmpty() && !openers.contains(QChar(first))) continue;
        }
        if (tryOpen(*syntax)) return true;
      }
    }
    offset_ = savedOffset;
    column_ = savedColumn;
    return false;
  }

  // 0: no match, 1: container started, 2: leaf started.
  int tryBlockStarts(Block*& container, bool& lineDone) {
    // At the limit no quote, footnote definition or list item is opened and the marker is read as
    // other content. This also bounds the recursion of the methods that walk the tree.
    const bool containerRoom = container->depth < kMaxContainerDepth;
    // Extension syntaxes go first.
    if (!options_.extensions.blockSyntaxes.empty() && tryExtensionStart(container)) {
      lineDone = true;
      return 2;
    }
    const QStringView rest = line_.mid(nextNonspace_);
    const QChar c = peek(nextNonspace_);
    // Block quote.
    if (!indented_ && c == u'>' && containerRoom) {
      advanceNextNonspace();
      advanceOffset(1, false);
      if (isSpaceOrTab(peek(offset_))) advanceOffset(1, true);
      closeUnmatchedBlocks();
      container = addChild(BT::BlockQuote, nextNonspace_);
      return 1;
    }
    // ATX heading: one to six "#", then blanks or the end of the line. A
    // closing run of "#" after a blank is not content. Scanned by hand: a
    // message of headings makes one per line, and patterns cost allocations.
    if (!indented_ && c == u'#') {
      // "#a" is no heading, as neither a blank nor the end follows, and seven "#" are too many.
      qsizetype hashes = 0;
      while (hashes < rest.size() && rest[hashes] == u'#') ++hashes;
      qsizetype opener = hashes;
      while (opener < rest.size() && isSpaceOrTab(rest[opener])) ++opener;
      if (hashes <= 6 && (opener == rest.size() || opener > hashes)) {
        advanceNextNonspace();
        advanceOffset(opener, false);
        closeUnmatchedBlocks();
        container = addChild(BT::Heading, nextNonspace_);
        container->level = int(hashes);
        const QStringView content = line_.mid(offset_);
        // For "a ##" the closing run starts at 2 and the blank before it at 1, leaving "a". For
        // "a#" no blank comes before the run, so the text is kept whole.
        qsizetype end = content.size();
        while (end > 0 && isSpaceOrTab(content[end - 1])) --end;
        qsizetype closer = end;
        while (closer > 0 && content[closer - 1] == u'#') --closer;
        qsizetype blank = closer;
        while (blank > 0 && isSpaceOrTab(content[blank - 1])) --blank;
        if (closer == end) {
          container->content = content.toString();
        } else if (blank == 0) {
          // Only a closing run (and blanks).
          container->content.clear();
        } else {
          container->content = content.left(blank < closer ? blank : content.size()).toString();
        }
        // Moving to the end of the line keeps `incorporateLine` from making a paragraph of the
        // rest.
        advanceOffset(line_.size() - offset_, false);
        return 2;
      }
    }
    // Fenced code.
    if (!indented_ && (c == u'`' || c == u'~')) {
      if (const qsizetype opener = fenceOpenerLength(rest)) {
        const int fenceLength = int(opener);
        closeUnmatchedBlocks();
        container = addChild(BT::CodeBlock, nextNonspace_);
        container->fenced = true;
        container->fenceLength = fenceLength;
        container->fenceChar = rest[0];
        container->fenceOffset = indent_;
        advanceNextNonspace();
        // What follows the fence stays in the line and is added as the first line of the content;
        // `finalize` takes it off again as the info string.
        advanceOffset(fenceLength, false);
        return 2;
      }
    }
    // HTML block.
    if (!indented_ && c == u'<') {
      // The first type that matches wins. Type 7, a lone tag of another name, may neither
      // interrupt a paragraph nor cut off a lazy continuation. The cursor stays before the tag, so
      // the whole line goes into the block.
      for (int t = 1; t <= 7; ++t) {
        const bool opens = t < 7 ? htmlBlockOpen(t).match(rest).hasMatch() : re(3).match(rest).hasMatch();
        if (opens &&
            (t < 7 || (container->type != BT::Paragraph && !(!allClosed_ && !blank_ && tip_->type == BT::Paragraph)))) {
          closeUnmatchedBlocks();
          container = addChild(BT::HtmlBlock, offset_);
          container->htmlBlockType = t;
          return 2;
        }
      }
    }
    // Setext heading.
    if (!indented_ && container->type == BT::Paragraph && (c == u'=' || c == u'-') && isSetextUnderline(rest)) {
      closeUnmatchedBlocks();
      // Done before the text is tested, since a paragraph of definitions alone has nothing to make
      // a heading of: "[a]: /u" followed by "---" becomes a definition and a thematic break.
      extractReferences(container);
      if (!container->content.trimmed().isEmpty()) {
        Block* heading = blocks_.make(BT::Heading);
        heading->level = c == u'=' ? 1 : 2;
        heading->content = std::move(container->content);
        heading->startLine = container->startLine;
        heading->depth = container->depth;
        container->parent->replaceLast(heading);  // the paragraph is the parent's last child
        // `replaceLast` goes round `addChild`, so the depth, start line and tip are set by hand
        // here.
        tip_ = heading;
        container = heading;
        advanceOffset(line_.size() - offset_, false);
        return 2;
      }
      // Only reference definitions: the line is read on as usual.
    }
    // Thematic break.
    if (!indented_ && isThematicBreak(rest)) {
      // Tried after the setext underline, so "---" below a paragraph makes a heading, and before
      // list items, so "* * *" is not read as a bullet.
      closeUnmatchedBlocks();
      container = addChild(BT::ThematicBreak, nextNonspace_);
      advanceOffset(line_.size() - offset_, false);
      return 2;
    }
    // GFM footnote definition.
    if (options_.gfm && !indented_ && c == u'[' && peek(nextNonspace_ + 1) == u'^' && containerRoom) {
      const qsizetype len = parseLinkLabel(line_, nextNonspace_);
      // The length counts both brackets: "[^a]" has 4, so a label of at least one character needs
      // more than 3, and the label is the `len - 3` units after "[^".
      if (len > 3 && peek(nextNonspace_ + len) == u':') {
        const QString label = line_.mid(nextNonspace_ + 2, len - 3).toString();
        if (!label.contains(u' ') && !label.contains(u'\t')) {
          closeUnmatchedBlocks();
          advanceNextNonspace();
          advanceOffset(len + 1, false);
          while (isSpaceOrTab(peek(offset_))) advanceOffset(1, true);
          container = addChild(BT::FootnoteDef, nextNonspace_);
          container->extra().footnoteLabel = normalizeLinkLabel(label);
          return 1;
        }
      }
    }
    // List item.
    if ((!indented_ || container->type == BT::List) && containerRoom) {
      const qsizetype savedOffset = offset_;
      const int savedColumn = column_;
      if (auto data = parseListMarker(container)) {
        closeUnmatchedBlocks();
        // The kind, bullet and delimiter must agree, but the number does not count: "5." continues
        // a list begun with "1.", while "*" after "-" starts a new list.
        const bool matches = tip_->type == BT::List && tip_->list.ordered == data->ordered &&
                             tip_->list.bulletChar == data->bulletChar && tip_->list.delimiter == data->delimiter;
        if (!matches) {
          container = addChild(BT::List, nextNonspace_);
          container->list = *data;
        }
        container = addChild(BT::Item, nextNonspace_);
        container->list = *data;
        return 1;
      }
      offset_ = savedOffset;
      column_ = savedColumn;
    }
    // Indented code.
    if (indented_ && tip_->type != BT::Paragraph && !blank_) {
      // Tests `tip_` rather than the container above, so that an indented line after a paragraph
      // stays with the paragraph even when it continues it lazily.
      advanceOffset(4, true);
      closeUnmatchedBlocks();
      container = addChild(BT::CodeBlock, offset_);
      return 2;
    }
    // GFM table: a paragraph's last line is the header, this line the delimiter row.
    if (options_.gfm && container->type == BT::Paragraph && !indented_) {
      if (tryTableStart(container, line_.mid(nextNonspace_))) {
        lineDone = true;  // the delimiter row is no body row
        return 2;
      }
    }
    return 0;
  }

  bool tryTableStart(Block*& container, QStringView delimiterLine) {
    auto aligns = delimiterAligns(delimiterLine);
    if (!aligns) return false;
    QString content = container->content;
    // The header was already read as paragraph text. With "intro" and "a | b" on two lines, the
    // last break is at 5, "a | b" becomes the header and "intro" stays a paragraph before the
    // table.
    if (content.endsWith(u'\n')) content.chop(1);
    const qsizetype lastBreak = content.lastIndexOf(u'\n');
    const QString headerLine = content.mid(lastBreak + 1);
    // Without this, the line "a" followed by ":-" would make a table of one column.
    if (!hasUnescapedPipe(headerLine) && !hasUnescapedPipe(delimiterLine)) return false;
    std::vector<QString> header = splitRow(headerLine);
    if (header.size() != aligns->size()) return false;
    closeUnmatchedBlocks();
    Block* parent = container->parent;
    Block* table = blocks_.make(BT::Table);
    table->startLine = lineNumber() - 1;
    table->depth = container->depth;
    table->extra().headerCells = std::move(header);
    table->extra().aligns = std::move(*aligns);
    if (lastBreak < 0) {
      parent->replaceLast(table);
    } else {
      container->content = content.left(lastBreak + 1);
      // The paragraph ended before the header, two lines up. It is closed by hand before the table
      // is linked in, because closing may take it out of the parent when it held nothing but
      // definitions, and it also moves `tip_`.
      finalize(container, lineNumber() - 2);
      parent->append(table);
    }
    tip_ = table;
    container = table;
    advanceOffset(line_.size() - offset_, false);
    return true;
  }

  void incorporateLine(QStringView ln) {
    // Owns the cleaned copy that `line_` views, so it must live as long as the line is worked on.
    QString sanitized;
    if (indexOfUnit(ln, u'\0') >= 0) {
      sanitized = ln.toString();
      sanitized.replace(QChar(u'\0'), QChar(0xFFFD));
      ln = sanitized;
    }
    line_ = ln;
    offset_ = 0;
    column_ = 0;
    blank_ = false;
    partiallyConsumedTab_ = false;
    allClosed_ = true;
    oldtip_ = tip_;

    Block* container = doc_;
    while (Block* last = container->lastChild()) {
      // Only the last child at each level can still be open, so this path reaches every block the
      // line could continue.
      if (!last->open) break;
      container = last;
      findNextNonspace();
      const int r = continueBlock(container);
      if (r == 2) return;
      if (r == 1) {
        container = container->parent;
        break;
      }
    }
    // False when some open block did not match. For "> a" followed by "b" the quote fails, the
    // document is the container, and the paragraph inside the quote is still the tip.
    allClosed_ = container == oldtip_;
    lastMatchedContainer_ = container;

    // A matched code or HTML block takes the line as it is. A paragraph does not, as a new block
    // may interrupt it.
    bool matchedLeaf = container->type != BT::Paragraph && acceptsLines(container->type);
    bool lineDone = false;
    // Goes round once per container opened on the line: "> - a" opens the quote, then the list
    // with its item, then finds no further start.
    while (!matchedLeaf) {
      findNextNonspace();
      const int r = tryBlockStarts(container, lineDone);
      if (lineDone) return;
      if (r == 0) {
        advanceNextNonspace();
        break;
      }
      if (r == 2) {
        matchedLeaf = true;
        break;
      }
    }

    // The lazy continuation: no block started on the line, since a start would have closed the
    // unmatched blocks, so "b" after "> a" joins the quoted paragraph.
    if (!allClosed_ && !blank_ && tip_->type == BT::Paragraph) {
      addLine();
      return;
    }
    closeUnmatchedBlocks();
    if (blank_ && container->lastChild()) container->lastChild()->lastLineBlank = true;
    const BT t = container->type;
    // Three blank lines do not count: one inside a quote, one that is content of fenced code, and
    // the marker line of an item that is still empty. Counting them would make lists loose.
    const bool lastLineBlank =
        blank_ && !(t == BT::BlockQuote || (t == BT::CodeBlock && container->fenced) ||
                    (t == BT::Item && !container->hasChildren() && container->startLine == lineNumber()));
    // Set on all ancestors too, so a later line with text clears the mark on the path to it, while
    // an earlier sibling keeps its own.
    for (Block* cont = container; cont; cont = cont->parent) cont->lastLineBlank = lastLineBlank;

    if (acceptsLines(t)) {
      addLine();
      // The opening line is tested as well, so "<!-- a -->" is a block of a single line.
      if (t == BT::HtmlBlock && container->htmlBlockType >= 1 && container->htmlBlockType <= 5 &&
          htmlBlockClose(container->htmlBlockType).match(line_.mid(offset_)).hasMatch()) {
        finalize(container, lineNumber());
      }
    } else if (t == BT::Table) {
      if (!blank_) {
        std::vector<QString> cells = splitRow(line_.mid(offset_));
        container->extra_->rows.push_back(std::move(cells));
      }
    } else if (offset_ < line_.size() && !blank_) {
      container = addChild(BT::Paragraph, offset_);
      advanceNextNonspace();
      addLine();
    }
  }

  // Link reference definitions at the start of a paragraph's content.
  void extractReferences(Block* para) {
    QString& s = para->content;
    qsizetype pos = 0;
    // Takes definitions until one fails: with two of them followed by "text", only "text" is left.
    // One further down, after other text, is not looked for.
    while (pos < s.size() && s[pos] == u'[') {
      const qsizetype consumed = parseReferenceDefinition(QStringView(s).mid(pos));
      if (consumed == 0) break;
      pos += consumed;
    }
    if (pos > 0) s.remove(0, pos);
  }

  // Returns how many units the definition takes, its line feed included, or 0 when there is none.
  // Nothing is stored before the whole definition has passed.
  qsizetype parseReferenceDefinition(QStringView s) {
    const qsizetype labelLen = parseLinkLabel(s, 0);
    if (labelLen <= 2) return 0;
    const QStringView rawLabel = s.mid(1, labelLen - 2);
    if (rawLabel.trimmed().isEmpty()) return 0;
    qsizetype pos = labelLen;
    if (pos >= s.size() || s[pos] != u':') return 0;
    ++pos;
    skipSpacesAndOneNewline(s, pos);
    QString dest;
    const qsizetype destStart = pos;
    if (!parseLinkDestination(s, pos, dest)) return 0;
    // A destination that took no characters is refused unless a "<" stands there.
    if (pos == destStart && !(destStart < s.size() && s[destStart] == u'<')) return 0;
    const qsizetype beforeTitle = pos;
    skipSpacesAndOneNewline(s, pos);
    QString title;
    bool hasTitle = false;
    // A title needs a blank or a line feed between it and the destination.
    if (pos != beforeTitle) hasTitle = parseLinkTitle(s, pos, title);
    if (!hasTitle) pos = beforeTitle;
    auto atLineEnd = [&](qsizetype p) {
      while (p < s.size() && isSpaceOrTab(s[p])) ++p;
      return p >= s.size() || s[p] == u'\n' ? p : qsizetype(-1);
    };
    // For "[a]: /x" with `"t" more` on the next line, text follows the title, so the definition
    // ends after "/x" and the second line stays paragraph text.
    qsizetype end = atLineEnd(pos);
    if (end < 0) {
      if (!hasTitle) return 0;
      // The title was not alone on its line: the definition ends before it.
      hasTitle = false;
      pos = beforeTitle;
      end = atLineEnd(pos);
      if (end < 0) return 0;
    }
    const QString label = normalizeLinkLabel(rawLabel);
    if (label.isEmpty()) return 0;
    // The first definition of a label is kept and later ones are consumed without effect.
    if (!references_.contains(label)) references_.insert(label, LinkReference{dest, title, hasTitle});
    return end < s.size() ? end + 1 : end;
  }

  // `lineNumber` is the block's last line and hides the method of that name. The block must be the
  // innermost open one, because `tip_` moves to its parent whatever it was before.
  void finalize(Block* block, int lineNumber) {
    Block* above = block->parent;
    block->open = false;
    block->endLine = lineNumber;
    switch (block->type) {
      case BT::Paragraph:
        extractReferences(block);
        if (lineIsBlank(block->content) && above) above->remove(block);
        break;
      case BT::CodeBlock:
        if (!block->fenced) {
          // Trailing blank lines are not part of an indented block.
          QString& c = block->content;
          qsizetype end = c.size();
          while (end > 0) {
            // Steps back one line at a time: in "x\n\n" the last line starts at 2 and is empty, so
            // the end moves to 2; the line before holds "x" and stops the loop.
            qsizetype lineStart = c.lastIndexOf(u'\n', end - 2) + 1;
            if (end - 1 >= 0 && lineIsBlank(QStringView(c).mid(lineStart, end - 1 - lineStart))) {
              end = lineStart;
            } else {
              break;
            }
          }
          c.truncate(end);
        } else {
          // The first line holds the info string.
          const qsizetype nl = block->content.indexOf(u'\n');
          block->extra().info =
              unescapeMarkdown(QStringView(block->content).left(nl < 0 ? block->content.size() : nl).trimmed());
          // From "cpp\nint x;\n" the info becomes "cpp" and the content "int x;\n".
          block->content.remove(0, nl < 0 ? block->content.size() : nl + 1);
        }
        break;
      case BT::Item:
        // The last child's end is used because blank lines may lie between it and the line that
        // closed the item.
        if (block->lastChild())
          block->endLine = block->lastChild()->endLine;
        else
          block->endLine = block->startLine;
        break;
      case BT::List: {
        // A blank line makes the list loose when it stands between two items or between two blocks
        // of one item. "- a", a blank line and "- b" are loose; a blank line after the last item
        // alone changes nothing.
        bool tight = true;
        for (Block* item = block->firstChild; item && tight; item = item->next) {
          const bool hasNext = item->next != nullptr;
          if (hasNext && endsWithBlankLine(item)) {
            tight = false;
            break;
          }
          for (Block* sub = item->firstChild; sub; sub = sub->next) {
            const bool subHasNext = sub->next != nullptr;
            if ((hasNext || subHasNext) && endsWithBlankLine(sub)) {
              tight = false;
              break;
            }
          }
        }
        block->list.tight = tight;
        if (block->lastChild()) block->endLine = block->lastChild()->endLine;
        break;
      }
      case BT::Extension:
        block->extra_->extResult = block->extra_->ext->finish();
        break;
      default:
        break;
    }
    tip_ = above;
  }

  // Whether a block's last line was blank (descending into the last child of
  // lists and items).
  static bool endsWithBlankLine(const Block* b) {
    // The bound keeps the walk down nested lists finite and in step with the container limit.
    for (int guard = 0; b && guard < 4 * kMaxContainerDepth; ++guard) {
      if (b->lastLineBlank) return true;
      if ((b->type == BT::List || b->type == BT::Item) && b->lastChild()) {
        b = b->lastChild();
      } else {
        return false;
      }
    }
    return false;
  }

  // Each block is turned into nodes once, at the end: its text is moved out
  // rather than copied.
  void appendNodes(Block& b, std::vector<MdNode>& out, bool tightItem) {
    // `tightItem` holds for the direct children of a tight list's item: their paragraphs become
    // bare inline text without a "p". A quote or a footnote definition starts again with false.
    switch (b.type) {
      case BT::Paragraph: {
        QString text = std::move(b.content);
        while (text.endsWith(u'\n')) text.chop(1);
        // Leading blanks of continuation lines are not part of the text.
        if (tightItem) {
          out.push_back(inlineNode(stripLeading(text)));
        } else {
          MdNode p = MdNode::element(QStringLiteral("p"));
          p.children.push_back(inlineNode(stripLeading(text)));
          out.push_back(std::move(p));
        }
        break;
      }
      case BT::Heading: {
        static const QString tags[] = {QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
                                       QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6")};
        MdNode h = MdNode::element(tags[std::clamp(b.level, 1, 6) - 1]);
        QString text = std::move(b.content);
        while (text.endsWith(u'\n')) text.chop(1);
        text = stripLeading(text).trimmed();
        if (!text.isEmpty()) h.children.push_back(inlineNode(text));
        out.push_back(std::move(h));
        break;
      }
      case BT::ThematicBreak:
        out.push_back(MdNode::element(QStringLiteral("hr")));
        break;
      case BT::CodeBlock: {
        MdNode pre = MdNode::element(QStringLiteral("pre"));
        MdNode code = MdNode::element(QStringLiteral("code"));
        if (b.fenced) {
          // Only the first word names the language: "cpp title=x" gives the class "language-cpp".
          const QString lang = firstWord(b.extra_ ? b.extra_->info : QString(), [](QChar c) {
                                 return c == u' ' || c == u'\t' || c == u'\n';
                               }).toString();
          if (!lang.isEmpty()) code.setAttr(QStringLiteral("class"), QStringLiteral("language-") + lang);
        }
        if (!b.content.isEmpty()) code.children.push_back(MdNode::textNode(std::move(b.content)));
        pre.children.push_back(std::move(code));
        out.push_back(std::move(pre));
        break;
      }
      case BT::HtmlBlock: {
        QString text = std::move(b.content);
        while (text.endsWith(u'\n')) text.chop(1);
        MdNode raw = MdNode::textNode(text, MdNode::Kind::RawHtml);
        raw.tag = QStringLiteral("html");
        out.push_back(std::move(raw));
        break;
      }
      case BT::BlockQuote: {
        MdNode q = MdNode::element(QStringLiteral("blockquote"));
        q.children.reserve(std::size_t(b.childCount));
        for (Block& c : children(b)) appendNodes(c, q.children, false);
        out.push_back(std::move(q));
        break;
      }
      case BT::List: {
        MdNode l = MdNode::element(b.list.ordered ? QStringLiteral("ol") : QStringLiteral("ul"));
        // 1 is the default and is left out; a list that begins with "0." does get the attribute.
        if (b.list.ordered && b.list.start != 1) l.setAttr(QStringLiteral("start"), QString::number(b.list.start));
        bool anyTask = false;
        l.children.reserve(std::size_t(b.childCount));
        for (Block& item : children(b)) {
          MdNode li = MdNode::element(QStringLiteral("li"));
          // Must come before the children are made, as it cuts the marker out of the paragraph's
          // text.
          std::optional<bool> task;
          if (options_.gfm && item.firstChild && item.firstChild->type == BT::Paragraph)
            task = takeTaskMarker(*item.firstChild);
          li.children.reserve(std::size_t(item.childCount) + (task ? 1 : 0));
          if (task) {
            anyTask = true;
            li.setAttr(QStringLiteral("class"), QStringLiteral("task-list-item"));
            MdNode input = MdNode::element(QStringLiteral("input"));
            input.attrs.reserve(3);
            input.setAttr(QStringLiteral("type"), QStringLiteral("checkbox"));
            input.setAttr(QStringLiteral("disabled"), QString());
            if (*task) input.setAttr(QStringLiteral("checked"), QString());
            li.children.push_back(std::move(input));
          }
          for (Block& c : children(item)) appendNodes(c, li.children, b.list.tight);
          l.children.push_back(std::move(li));
        }
        if (anyTask) l.setAttr(QStringLiteral("class"), QStringLiteral("contains-task-list"));
        out.push_back(std::move(l));
        break;
      }
      case BT::Table:
        out.push_back(buildTableElement(b.extra_->headerCells, b.extra_->aligns, b.extra_->rows));
        break;
      case BT::FootnoteDef: {
        // Kept apart from `out`, which gets nothing. The content is made before the label is
        // looked up, so a definition nested inside is registered first and wins if it has the same
        // label.
        MdNode li = MdNode::element(QStringLiteral("li"));
        for (Block& c : children(b)) appendNodes(c, li.children, false);
        // The first definition of a label wins.
        const QString& label = b.extra_->footnoteLabel;
        if (!footnoteDefined(label)) {
          footnotes_.emplace_back(label, std::move(li));
          if (!footnoteLabels_.isEmpty()) footnoteLabels_.insert(label);
        }
        break;
      }
      case BT::Extension:
        for (MdNode& n : b.extra_->extResult) out.push_back(std::move(n));
        break;
      case BT::Item:
      case BT::Document:
        for (Block& c : children(b)) appendNodes(c, out, tightItem);
        break;
    }
  }

  // Whether a definition of `label` was made already: a message has a few
  // footnotes, if any, looked through in order; many go by label.
  bool footnoteDefined(const QString& label) {
    // From 16 entries on the labels go into a set, filled once from the list; after that
    // `appendNodes` adds each new label, which keeps the two in step.
    if (footnotes_.size() < kListedFootnotes) {
      for (const auto& fn : footnotes_)
        if (fn.first == label) return true;
      return false;
    }
    if (footnoteLabels_.isEmpty())
      for (const auto& fn : footnotes_) footnoteLabels_.insert(fn.first);
    return footnoteLabels_.contains(label);
  }

  // The footnote definitions' items, made in the order `appendNodes` meets
  // them: a definition's own content (and the definitions in it) first.
  void collectFootnotes(Block& b) {
    for (Block& c : children(b)) {
      if (c.type == BT::FootnoteDef) {
        // Stays empty, as a definition goes to `footnotes_`. Definitions nested in this one are
        // met by `appendNodes`, so the walk here does not go into it.
        std::vector<MdNode> none;
        appendNodes(c, none, false);
      } else if (c.hasChildren()) {
        collectFootnotes(c);
      }
    }
  }

  bool readChildren(Block& b, BlockSink& sink, bool tightItem) {
    // One tight paragraph's inline content says itself how many nodes it makes.
    if (b.childCount > 1 || (b.firstChild && !(tightItem && b.firstChild->type == BT::Paragraph)))
      sink.expectBlocks(std::size_t(b.childCount));
    for (Block& c : children(b))
      if (!readBlock(c, sink, tightItem)) return false;
    return true;
  }

  // What `appendNodes` makes of a block, told to `sink`.
  bool readBlock(Block& b, BlockSink& sink, bool tightItem) {
    // Must stay in step with `appendNodes`: the same trimming, task markers and tight rule, or the
    // two ways out would give different documents for one text.
    switch (b.type) {
      case BT::Paragraph: {
        QString text = std::move(b.content);
        while (text.endsWith(u'\n')) text.chop(1);
        return sink.paragraph(stripLeading(text), tightItem);
      }
      case BT::Heading: {
        QString text = std::move(b.content);
        while (text.endsWith(u'\n')) text.chop(1);
        return sink.heading(std::clamp(b.level, 1, 6), stripLeading(text).trimmed());
      }
      case BT::ThematicBreak:
        return sink.thematicBreak();
      case BT::CodeBlock: {
        // A view into the block's info string, which stays in place during the call even though
        // the content is moved out.
        QStringView lang;
        if (b.fenced && b.extra_)
          lang = firstWord(b.extra_->info, [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; });
        return sink.codeBlock(lang, std::move(b.content));
      }
      case BT::HtmlBlock: {
        QString text = std::move(b.content);
        while (text.endsWith(u'\n')) text.chop(1);
        return sink.htmlBlock(std::move(text));
      }
      case BT::BlockQuote:
        return sink.openQuote() && readChildren(b, sink, false) && sink.closeQuote();
      case BT::List: {
        if (!sink.openList(b.list.ordered,
                           b.list.ordered && b.list.start != 1 ? std::optional(b.list.start) : std::nullopt))
          return false;
        sink.expectBlocks(std::size_t(b.childCount));
        bool anyTask = false;
        for (Block& item : children(b)) {
          std::optional<bool> task;
          if (options_.gfm && item.firstChild && item.firstChild->type == BT::Paragraph)
            task = takeTaskMarker(*item.firstChild);
          // Known only after the last item, so it is told when the list closes rather than when it
          // opens.
          anyTask = anyTask || task.has_value();
          if (!sink.openItem(task) || !readChildren(item, sink, b.list.tight) || !sink.closeItem()) return false;
        }
        return sink.closeList(anyTask);
      }
      case BT::Table:
        return sink.table(b.extra_->headerCells, b.extra_->aligns, b.extra_->rows);
      case BT::FootnoteDef:
        // Its text was moved out by `collectFootnotes`, so there is nothing left to report.
        return true;
      case BT::Extension:
        for (MdNode& n : b.extra_->extResult)
          if (!sink.element(n)) return false;
        return true;
      case BT::Item:
      case BT::Document:
        return readChildren(b, sink, tightItem);
    }
    return true;
  }

  // "[ ] " or "[x] " at the start of an item's first paragraph.
  static std::optional<bool> takeTaskMarker(Block& para) {
    QString& s = para.content;
    if (s.size() < 4 || s[0] != u'[' || s[2] != u']' || !(s[3] == u' ' || s[3] == u'\t')) return std::nullopt;
    const QChar mark = s[1];
    if (mark != u' ' && mark != u'x' && mark != u'X') return std::nullopt;
    if (lineIsBlank(QStringView(s).mid(4))) return std::nullopt;
    s.remove(0, 4);
    return mark != u' ';
  }

  static QString stripLeading(const QString& text) {
    // The common case, one line without leading blanks, is returned as it is, with no rebuilding.
    // Otherwise "a\n   b" becomes "a\nb".
    if (indexOfUnit(text, u'\n') < 0 && !(text.startsWith(u' ') || text.startsWith(u'\t'))) return text;
    QString out;
    out.reserve(text.size());
    // Each line without its leading blanks, copied whole.
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
      while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
      const qsizetype feed = indexOfUnit(text, u'\n', i);
      const qsizetype end = feed < 0 ? n : feed + 1;
      out += QStringView(text).mid(i, end - i);
      i = end;
    }
    return out;
  }

  const MarkdownParserOptions& options_;
  const BlockOpeners& openers_;  // of the extension syntaxes
  // The lines of most messages in place.
  QVarLengthArray<QStringView, 16> lines_;
  // Counted from 0, where the line numbers kept in blocks count from 1.
  size_t lineIndex_ = 0;
  BlockArena blocks_;
  Block* doc_ = nullptr;
  // The innermost open block, to which text and children are added; null once `run` has closed the
  // document.
  Block* tip_ = nullptr;
  // The tip as it was before the current line, from which `closeUnmatchedBlocks` works its way up
  // to `lastMatchedContainer_`.
  Block* oldtip_ = nullptr;
  Block* lastMatchedContainer_ = nullptr;
  QStringView line_;
  // The cursor as an index into `line_`; `column_` is the same place with tabs counted to
  // multiples of four. Both must move together.
  qsizetype offset_ = 0;
  int column_ = 0;
  qsizetype nextNonspace_ = 0;
  int nextNonspaceColumn_ = 0;
  int indent_ = 0;
  bool indented_ = false;
  bool blank_ = false;
  bool partiallyConsumedTab_ = false;
  bool allClosed_ = true;
  QHash<QString, LinkReference> references_;
  std::vector<std::pair<QString, MdNode>> footnotes_;
  static constexpr std::size_t kListedFootnotes = 16;
  QSet<QString> footnoteLabels_;  // of footnotes_, once it holds kListedFootnotes
  bool anyFootnoteDefinition_ = false;
  // The last line matching each key's test, by key.
  static constexpr qsizetype kListedMatchKeys = 8;
  // Changed from the const `laterLineMatches`, as the two stores are mere caches of its answers.
  mutable QVarLengthArray<std::pair<QString, qsizetype>, kListedMatchKeys> firstMatching_;
  mutable QHash<QString, qsizetype> lastMatching_;
};

}  // namespace

namespace {

// The parser kept with its blocks until they are read.
struct KeptBlocks final : BlockTree {
  KeptBlocks(QStringView text, const MarkdownParserOptions& options, const BlockOpeners& openers)
      : parser(text, options, openers) {}
  bool read(BlockSink& sink) override { return parser.read(sink); }
  Parser parser;
};

}  // namespace

BlockParseResult parseBlocks(QStringView text, const MarkdownParserOptions& options, const BlockOpeners& openers) {
  Parser parser(text, options, openers);
  return parser.run();
}

BlockParseResult parseBlocksForSink(QStringView text, const MarkdownParserOptions& options,
                                    const BlockOpeners& openers) {
  // The kept parser still refers to the text, the options and the openers, so these must live
  // until the blocks have been read or dropped.
  auto tree = std::make_shared<KeptBlocks>(text, options, openers);
  BlockParseResult result = tree->parser.run(true);
  result.pending = std::move(tree);
  return result;
}

bool readBlocks(BlockParseResult& blocks, BlockSink& sink) {
  // The tree is moved out, so it is freed on return and a second call gives false, as does a
  // result that had no kept blocks.
  std::shared_ptr<BlockTree> tree = std::move(blocks.pending);
  return tree && tree->read(sink);
}

}  // namespace nolu::markdown
