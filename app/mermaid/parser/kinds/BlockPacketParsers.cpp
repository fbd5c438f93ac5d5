/*
 * Parses two diagram kinds from their statements: nested grids of blocks, and packet layouts made
 * of bit ranges. The block parser splits a line into items, stores them in one flat arena with a
 * stack of open composites, and assembles the tree only after the last line. The packet parser
 * works line by line and carries the next free bit along for relative fields. Statements that fit
 * no rule are mostly skipped; a diagram fails when it ends up empty or, for blocks, is nested too
 * deeply.
 */
#include "mermaid/parser/flowchart/FlowchartLexer.h"
#include "mermaid/parser/kinds/MermaidKindParsers.h"
#include "mermaid/parser/kinds/MermaidLineRules.h"
#include "mermaid/parser/models/ChatMermaidGrids.h"
#include "mermaid/parser/models/ChatMermaidTrees.h"
#include "mermaid/parser/text/MermaidRegex.h"
#include "mermaid/parser/text/MermaidText.h"

namespace nolu::mermaid {

namespace {

// A block under construction. Builders refer to each other by arena index, because a growing
// vector moves its elements and would break pointers.
struct BlockBuilder {
  ChatMermaidBlock block;  // without children
  // Set by a "columns" statement or the number in "block:id:3"; absent means that the first line
  // decides.
  std::optional<qint64> explicitColumns;
  // Zero means that no line has added direct children yet.
  qint64 firstLineCount = 0;
  std::vector<size_t> children;  // indexes into the arena, always after this one
};

// Splits at blanks outside quotes and brackets: a["x y"] b:2 gives a["x y"] and b:2. An unclosed
// bracket or quote keeps the rest of the line in one item. The views point into the line and must
// not outlive it.
std::vector<QStringView> splitMermaidBlockItems(QStringView line) {
  std::vector<QStringView> items;
  bool quoted = false;
  int depth[3] = {0, 0, 0};
  qsizetype start = 0;
  auto add = [&](qsizetype end) {
    // Two blanks in a row leave an empty stretch, which is dropped.
    const QStringView item = trimmed(line.mid(start, end - start));
    if (!item.isEmpty()) items.push_back(item);
  };
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted) {
      if (c == u'"') quoted = false;
      continue;
    }
    switch (c.unicode()) {
      case u'"':
        quoted = true;
        break;
      case u'[':
        ++depth[0];
        break;
      case u']':
        // Held at zero so that a stray closing bracket does not stop later blanks from splitting.
        depth[0] = std::max(0, depth[0] - 1);
        break;
      case u'{':
        ++depth[1];
        break;
      case u'}':
        depth[1] = std::max(0, depth[1] - 1);
        break;
      case u'(':
        ++depth[2];
        break;
      case u')':
        depth[2] = std::max(0, depth[2] - 1);
        break;
      case u' ':
      case u'\t':
        if (depth[0] == 0 && depth[1] == 0 && depth[2] == 0) {
          add(i);
          start = i + 1;
        }
        break;
      default:
        break;
    }
  }
  // The last item has no blank behind it.
  add(line.size());
  return items;
}

// Zero or unreadable digits count as 1, and the cap keeps the value within int: 0 gives 1, 5000000
// gives 1000000.
int spanOf(QStringView digits) {
  const auto n = parseDigits(digits);
  return n && *n >= 1 ? int(std::min<qint64>(*n, 1000000)) : 1;
}

// Tests for a space first, since space:2 would otherwise become a block called "space". The
// position makes the id of an unnamed space unique.
std::optional<BlockBuilder> parseMermaidBlockItem(QStringView raw, qsizetype position) {
  static const MermaidRegex space("^space(?::(\\d+))?$");
  static const MermaidRegex width(":(\\d+)$");
  const QStringView item = trimmed(raw);
  if (item.isEmpty()) return std::nullopt;
  BlockBuilder b;
  if (const auto m = space.search(item)) {
    b.block.id = QStringLiteral("_space_%1").arg(position);
    b.block.span = m.has(1) ? spanOf(m.group(1)) : 1;
    b.block.space = true;
    return b;
  }
  QStringView rest = item;
  // Cuts the width off before the lexer runs: a["x"]:2 leaves a["x"] with span 2. A ":2" inside
  // the label does not stand at the end and stays.
  if (const auto m = width.search(item)) {
    b.block.span = spanOf(m.group(1));
    rest = trimmed(item.left(m.start()));
  }
  ChatMermaidFlowchartLexer lexer(rest);
  const auto token = lexer.readNode();
  // The node must use up the whole text; otherwise the raw text serves as both id and label.
  if (token && lexer.atEnd()) {
    b.block.id = token->id;
    b.block.label = token->label.value_or(token->id);
    b.block.shape = token->shape.value_or(ChatMermaidNodeShape::rectangle);
  } else {
    b.block.id = rest.toString();
    b.block.label = rest.toString();
  }
  return b;
}

// Reads a -- "yes" --> b with a label and a --> b without. In a ----> b the labelled pattern
// matches an empty label, which becomes absent. A spaced chain such as a --> b --> c matches
// neither.
std::optional<ChatMermaidBlockLink> parseMermaidBlockLink(QStringView line) {
  static const MermaidRegex labelled("^(\\S+)\\s*--\\s*\"?([^\"<>]*?)\"?\\s*-->\\s*(\\S+)$");
  static const MermaidRegex plain("^(\\S+)\\s*(?:-->|---)\\s*(\\S+)$");
  if (const auto m = labelled.search(line)) {
    const QStringView label = trimmed(m.group(2));
    return ChatMermaidBlockLink{m.text(1), m.text(3),
                                label.isEmpty() ? std::nullopt : std::optional<QString>(label.toString())};
  }
  if (const auto m = plain.search(line)) return ChatMermaidBlockLink{m.text(1), m.text(2), std::nullopt};
  return std::nullopt;
}

// Skips "%%" inside quotes, so a label may contain it. Returns -1 when there is no comment.
qsizetype findMermaidCommentStart(QStringView line) {
  bool quoted = false;
  for (qsizetype i = 0; i + 1 < line.size(); ++i) {
    if (line[i] == u'"') {
      quoted = !quoted;
    } else if (!quoted && line[i] == u'%' && line[i + 1] == u'%') {
      return i;
    }
  }
  return -1;
}

}  // namespace

ChatMermaidParseResult parseMermaidBlock(const MermaidLines& lines) {
  static const MermaidRegex composite("^([^:\\s]+)(?::(\\d+))?$");
  std::vector<BlockBuilder> arena;
  std::vector<size_t> topLevel;
  // Stack of composites not yet closed, innermost last.
  std::vector<size_t> open;
  std::vector<ChatMermaidBlockLink> links;
  qsizetype position = 0;
  qint64 topLevelCount = 0;
  std::optional<qint64> topLevelColumns;
  // A callback cannot end the iteration, so this flag turns the remaining statements into no-ops.
  bool tooDeep = false;
  forEachStatement(lines, [&](QStringView line) {
    if (tooDeep) return;
    if (line == u"end") {
      if (!open.empty()) open.pop_back();
      return;
    }
    // Applies to the innermost open composite, or to the diagram when none is open; a later
    // statement replaces an earlier one. Values below 1 are ignored.
    if (const auto rest = afterKeyword(line, "columns ")) {
      const auto n = parseMermaidInteger(*rest);
      if (!n || *n < 1) return;
      (open.empty() ? topLevelColumns : arena[open.back()].explicitColumns) = *n;
      return;
    }
    // Styling lines are dropped before splitting, or their words would become blocks.
    const QString lower = asciiLower(line);
    for (const char* prefix : {"style ", "classdef ", "class ", "click "})
      if (lower.startsWith(QLatin1StringView(prefix))) return;
    // An arrow claims the whole line, and its ends do not create blocks.
    if (line.contains(QLatin1StringView("-->")) || line.contains(QLatin1StringView("---"))) {
      if (auto link = parseMermaidBlockLink(line)) links.push_back(std::move(*link));
      return;
    }
    // Remembers the container in which the line began; only items added directly to it are
    // counted. In "a block:g b" that is a and g, as b already belongs to g.
    const std::optional<size_t> noted = open.empty() ? std::nullopt : std::optional(open.back());
    qint64 counted = 0;
    auto append = [&](BlockBuilder b) {
      const std::optional<size_t> current = open.empty() ? std::nullopt : std::optional(open.back());
      arena.push_back(std::move(b));
      const size_t index = arena.size() - 1;
      (current ? arena[*current].children : topLevel).push_back(index);
      if (current == noted) ++counted;
      return index;
    };
    for (QStringView item : splitMermaidBlockItems(line)) {
      if (const auto rest = afterKeyword(item, "block:")) {
        BlockBuilder b;
        b.block.composite = true;
        if (const auto m = composite.search(*rest)) {
          b.block.id = m.text(1);
          // The number after a composite's id is its column count, whereas after a plain item it
          // is the span.
          if (m.has(2)) b.explicitColumns = parseDigits(m.group(2)).value_or(0);
        } else {
          b.block.id = rest->toString();
        }
        b.block.label = b.block.id;
        if (open.size() >= size_t(kMaxMermaidTreeDepth)) {
          tooDeep = true;
          return;
        }
        // Appended before it is opened, so the composite lands in its parent and not in itself.
        open.push_back(append(std::move(b)));
      } else if (auto b = parseMermaidBlockItem(item, position)) {
        append(std::move(*b));
      }
      ++position;
    }
    // Looked up after the loop because append may have moved the arena. The first line that adds
    // something fixes the count: "a b c" followed by "d e" gives 3.
    qint64& firstLine = noted ? arena[*noted].firstLineCount : topLevelCount;
    if (firstLine == 0) firstLine = counted;
  });
  if (tooDeep) return ChatMermaidParseResult::failure(QStringLiteral("block diagram nested too deeply"));
  if (topLevel.empty()) return ChatMermaidParseResult::failure(QStringLiteral("block has no blocks"));
  // Children stand after their parent in the arena: built from the back, each
  // block's children are complete when it is reached (no recursion).
  std::vector<ChatMermaidBlock> built(arena.size());
  for (size_t i = arena.size(); i-- > 0;) {
    BlockBuilder& b = arena[i];
    ChatMermaidBlock& block = built[i];
    block = std::move(b.block);
    // An explicit number wins, even 0; an empty composite gets 1.
    const qint64 columns = b.explicitColumns ? *b.explicitColumns : std::max<qint64>(b.firstLineCount, 1);
    block.columns = int(std::clamp<qint64>(columns, 0, 1000000));
    for (size_t child : b.children) block.children.push_back(std::move(built[child]));
  }
  auto d = std::make_shared<ChatMermaidBlockDiagram>();
  d->columns = int(std::clamp<qint64>(topLevelColumns ? *topLevelColumns : topLevelCount, 1, 1000000));
  for (size_t index : topLevel) d->blocks.push_back(std::move(built[index]));
  d->links = std::move(links);
  return ChatMermaidParseResult::success(std::move(d));
}

// Accepts 0-15, a single bit 16, or +8 for the next eight bits. After 0-15, +8 covers 16 to 23 and
// the next free bit is 24. Gaps and overlaps between fields are not checked.
ChatMermaidParseResult parseMermaidPacket(const MermaidLines& lines) {
  static const MermaidRegex field("^(\\+\\d+|\\d+(?:-\\d+)?)\\s*:\\s*(.+)$");
  auto d = std::make_shared<ChatMermaidPacketDiagram>();
  // Follows the last accepted field, not the highest bit seen.
  qint64 nextBit = 0;
  qint64 largestEnd = 0;
  forEachStatement(lines, [&](QStringView raw) {
    QStringView line = raw;
    if (const qsizetype at = findMermaidCommentStart(line); at >= 0) line = trimmed(line.left(at));
    if (line.isEmpty()) return;
    if (const auto rest = afterKeyword(line, "title ")) {
      d->title = trimmed(*rest).toString();
      return;
    }
    const auto m = field.search(line);
    if (!m) return;
    const QStringView range = m.group(1);
    qint64 start = 0;
    qint64 end = 0;
    if (range.startsWith(u'+')) {
      const auto n = parseDigits(range.mid(1));
      // Checked before adding, so that the sum below cannot overflow.
      if (!n || *n < 1 || nextBit > std::numeric_limits<qint64>::max() - *n) return;
      start = nextBit;
      end = start + *n - 1;
    } else if (const qsizetype dash = range.indexOf(u'-'); dash >= 0) {
      const auto a = parseDigits(range.left(dash));
      const auto b = parseDigits(range.mid(dash + 1));
      if (!a || !b) return;
      start = *a, end = *b;
    } else {
      const auto a = parseDigits(range);
      if (!a) return;
      start = end = *a;
    }
    // A reversed range such as 7-0 is skipped and leaves the next free bit unchanged.
    if (start < 0 || end < start) return;
    d->fields.push_back({start, end, stripMermaidQuotes(m.group(2)).toString(), int(d->fields.size())});
    // Stays at the maximum instead of overflowing; a relative field after that is rejected above.
    nextBit = end == std::numeric_limits<qint64>::max() ? end : end + 1;
    largestEnd = std::max(largestEnd, end);
  });
  if (d->fields.empty()) return ChatMermaidParseResult::failure(QStringLiteral("packet has no fields"));
  // Rows are 32 bits wide once bit 31 is reached; a shorter packet gets a row of its own length,
  // so 0-7 alone gives 8.
  d->bitsPerRow = int(std::clamp<qint64>(largestEnd >= 31 ? 32 : largestEnd + 1, 1, 32));
  return ChatMermaidParseResult::success(std::move(d));
}

}  // namespace nolu::mermaid
