/*
 * Parses three Mermaid kinds whose structure comes from indentation: mindmaps, treemaps and kanban
 * boards. The two tree parsers keep the path of open ancestors, pop the entries that are not
 * shallower than the new line and attach it to the one that remains; both cap the depth with
 * kMaxMermaidTreeDepth. Kanban boards know just two levels, split by the indentation of their
 * first entry. Indentation is measured on the raw line and the content read from the trimmed one,
 * so the two must not be mixed up.
 */
#include <map>

#include "mermaid/parser/kinds/MermaidKindParsers.h"
#include "mermaid/parser/kinds/MermaidLineRules.h"
#include "mermaid/parser/models/ChatMermaidTrees.h"
#include "mermaid/parser/text/MermaidRegex.h"
#include "mermaid/parser/text/MermaidText.h"

namespace nolu::mermaid {

namespace {

// The text is a view into the string that was split into lines and must not outlive it.
struct IndentedEntry {
  qsizetype indentation = 0;
  QStringView text;
};

// The brackets around the text choose the shape, and a leading "root" is skipped when looking for
// them: "root((Plan))" gives "Plan" as a circle. If no pair fits, the whole original text is the
// label, so "rootless" stays complete.
std::pair<QString, ChatMermaidNodeShape> parseMermaidMindmapNode(QStringView text) {
  using S = ChatMermaidNodeShape;
  QStringView p = text;
  if (p.startsWith(QLatin1StringView("root"))) p = trimmed(p.mid(4));
  auto inner = [&](qsizetype cut) { return trimmed(p.mid(cut, p.size() - 2 * cut)).toString(); };
  auto wraps = [&](const char* open, const char* close) {
    const QLatin1StringView o(open), c(close);
    return p.size() >= o.size() + c.size() && p.startsWith(o) && p.endsWith(c);
  };
  if (wraps("((", "))")) return {inner(2), S::circle};
  // Keeps lopsided input such as "((a)" from losing one pair of brackets; it ends up as plain text
  // instead.
  if (wraps("(", ")") && !p.startsWith(QLatin1StringView("(("))) return {inner(1), S::rounded};
  if (wraps("[", "]")) return {inner(1), S::rectangle};
  if (wraps("{{", "}}")) return {inner(2), S::hexagon};
  return {text.toString(), S::rounded};
}

// Commas count as digit grouping and are removed: "1,250.5" is read as 1250.5.
std::optional<double> parseMermaidGroupedNumber(QStringView text) {
  QString digits = text.toString();
  digits.remove(u',');
  return parseMermaidNumber(digits);
}

struct TreemapLine {
  QString name;
  std::optional<double> value;
};

// The class suffix has to go first, since the patterns below expect the value at the very end:
// "Rent: 10:::big" becomes "Rent" with 10. A line that matches neither pattern is a name without a
// value, and an empty name gives no entry.
std::optional<TreemapLine> parseMermaidTreemapLine(QStringView line) {
  static const MermaidRegex classSuffix("\\s*:::\\S+\\s*$");
  static const MermaidRegex quoted("^\"([^\"]*)\"\\s*(?::\\s*([\\d.,]+))?$");
  // The value must reach the end of the line, so "Sales: 2024: 10" gives the name "Sales: 2024"
  // and the value 10.
  static const MermaidRegex valued("^(.+?)\\s*:\\s*([\\d.,]+)$");
  QStringView rest = trimmed(line);
  if (const auto m = classSuffix.search(rest)) rest = rest.left(m.start());
  rest = trimmed(rest);
  if (rest.isEmpty()) return std::nullopt;
  if (const auto m = quoted.search(rest)) {
    const QStringView name = trimmed(m.group(1));
    if (name.isEmpty()) return std::nullopt;
    return TreemapLine{name.toString(), m.has(2) ? parseMermaidGroupedNumber(m.group(2)) : std::nullopt};
  }
  if (const auto m = valued.search(rest))
    return TreemapLine{trimmed(m.group(1)).toString(), parseMermaidGroupedNumber(m.group(2))};
  return TreemapLine{rest.toString(), std::nullopt};
}

std::optional<std::pair<QString, QString>> parseMermaidIdAndText(QStringView raw) {
  static const MermaidRegex bracketed("^([^\\[\\]]*?)\\s*\\[(.*)\\]$");
  const QStringView t = trimmed(raw);
  if (t.isEmpty()) return std::nullopt;
  if (const auto m = bracketed.search(t)) {
    const QString text = trimmed(m.group(2)).toString();
    const QStringView id = trimmed(m.group(1));
    return std::pair{id.isEmpty() ? text : id.toString(), text};
  }
  return std::pair{t.toString(), t.toString()};
}

// Pieces without a key or a value are skipped, and the last of several equal keys wins.
std::map<QString, QString> parseMermaidMetadata(QStringView text) {
  std::map<QString, QString> out;
  for (QStringView piece : splitAt(text, QChar(u','))) {
    const qsizetype colon = piece.indexOf(u':');
    if (colon < 1) continue;
    const QString key = trimmed(piece.left(colon)).toString();
    const QString value = stripMermaidQuotes(piece.mid(colon + 1)).toString();
    if (key.isEmpty() || value.isEmpty()) continue;
    out[key] = value;
  }
  return out;
}

std::optional<ChatMermaidKanbanCard> parseMermaidKanbanCard(QStringView line) {
  static const MermaidRegex metadata("@\\{(.*)\\}\\s*$");
  QStringView rest = trimmed(line);
  ChatMermaidKanbanCard card;
  if (const auto m = metadata.search(rest)) {
    const auto map = parseMermaidMetadata(m.group(1));
    auto take = [&](const char* key) -> std::optional<QString> {
      const auto it = map.find(QString::fromLatin1(key));
      return it == map.end() ? std::nullopt : std::optional(it->second);
    };
    card.assigned = take("assigned");
    card.ticket = take("ticket");
    card.priority = take("priority");
    // The metadata must be cut off before the text is read, because the bracket pattern has to end
    // in "]". "t1[Fix]@{priority:High}" then gives the text "Fix" and the priority "High".
    rest = trimmed(rest.left(m.start()));
  }
  const auto idAndText = parseMermaidIdAndText(rest);
  if (!idAndText) return std::nullopt;
  card.text = idAndText->second;
  return card;
}

ChatMermaidParseResult tooDeep(const char* kind) {
  return ChatMermaidParseResult::failure(QLatin1StringView(kind) + QStringLiteral(" nested too deeply"));
}

}  // namespace

ChatMermaidParseResult parseMermaidMindmap(QStringView normalisedText) {
  // The lines and entries below are views into this copy, so it must not change after the split.
  QString text = normalisedText.toString();
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const std::vector<QStringView> lines = splitAt(text, QChar(u'\n'));
  if (lines.empty() || trimmed(lines.front()) != u"mindmap")
    return ChatMermaidParseResult::failure(QStringLiteral("not a mindmap"));
  std::vector<IndentedEntry> entries;
  for (size_t i = 1; i < lines.size(); ++i) {
    const QStringView t = trimmed(lines[i]);
    if (t.isEmpty() || t.startsWith(QLatin1StringView("%%"))) continue;
    entries.push_back({indentationOf(lines[i]), t});
  }
  if (entries.empty()) return ChatMermaidParseResult::failure(QStringLiteral("mindmap has no nodes"));

  auto d = std::make_shared<ChatMermaidMindmap>();
  std::tie(d->root.label, d->root.shape) = parseMermaidMindmapNode(entries.front().text);
  // The open path from the root: each node with its indentation and the
  // indentation of its children (set by the first entry of its subtree).
  // Pointers stay valid: a node's vector grows only after it left the path.
  struct Open {
    ChatMermaidMindmapNode* node;
    qsizetype indentation;
    std::optional<qsizetype> childLevel;
  };
  std::vector<Open> path{{&d->root, entries.front().indentation, std::nullopt}};
  // Each step drops the path entries that are not shallower than the new one. With the root at 2,
  // A at 4, B at 6 and C at 4, C removes B and A and becomes a child of the root.
  for (size_t i = 1; i < entries.size(); ++i) {
    const IndentedEntry& e = entries[i];
    while (!path.empty() && path.back().indentation >= e.indentation) path.pop_back();
    if (path.empty()) break;  // not deeper than the root: the tree has ended
    Open& parent = path.back();
    // The first child fixes the level for its later siblings. With a root at 2 and children at 4,
    // a line at 3 is dropped, and so is a line at 5 right after it, because neither is at 4.
    if (!parent.childLevel) parent.childLevel = e.indentation;
    if (e.indentation != *parent.childLevel) continue;  // between levels: dropped
    // The path holds the root and the ancestors of the new node, so the limit counts the root as a
    // level.
    if (path.size() >= size_t(kMaxMermaidTreeDepth)) return tooDeep("mindmap");
    ChatMermaidMindmapNode child;
    std::tie(child.label, child.shape) = parseMermaidMindmapNode(e.text);
    parent.node->children.push_back(std::move(child));
    // The address is taken after the push, since growing the vector may have moved its elements.
    path.push_back({&parent.node->children.back(), e.indentation, std::nullopt});
  }
  return ChatMermaidParseResult::success(std::move(d));
}

ChatMermaidParseResult parseMermaidTreemap(const MermaidLines& lines) {
  // Children are kept as indices into the entry list, which stay valid while that list grows.
  struct Entry {
    qsizetype indentation;
    TreemapLine line;
    std::vector<size_t> children;
  };
  std::vector<Entry> entries;
  for (size_t i = 1; i < lines.size(); ++i) {
    const QStringView t = trimmed(lines[i]);
    if (t.isEmpty() || t.startsWith(QLatin1StringView("%%"))) continue;
    if (auto line = parseMermaidTreemapLine(t)) entries.push_back({indentationOf(lines[i]), std::move(*line), {}});
  }
  if (entries.empty()) return ChatMermaidParseResult::failure(QStringLiteral("treemap has no nodes"));
  std::vector<size_t> roots;
  std::vector<size_t> stack;
  // Entries with nothing shallower before them become roots, so there may be several. Unlike in a
  // mindmap, siblings need not share one indentation: any deeper line is attached to the nearest
  // shallower one.
  for (size_t i = 0; i < entries.size(); ++i) {
    while (!stack.empty() && entries[stack.back()].indentation >= entries[i].indentation) stack.pop_back();
    if (stack.size() >= size_t(kMaxMermaidTreeDepth)) return tooDeep("treemap");
    (stack.empty() ? roots : entries[stack.back()].children).push_back(i);
    stack.push_back(i);
  }
  // Children come after their parent: built from the back without recursion.
  std::vector<ChatMermaidTreemapNode> built(entries.size());
  // Child indices are larger than their parent's, so the children are finished when the parent is
  // reached. Each has one parent and can be moved into it.
  for (size_t i = entries.size(); i-- > 0;) {
    ChatMermaidTreemapNode& node = built[i];
    node.name = std::move(entries[i].line.name);
    node.leaf = entries[i].children.empty();
    // A leaf without a number counts as 0. A number on a node with children is ignored: with
    // children of 10 and 20 its value is 30, whatever its own line says.
    node.value = node.leaf ? entries[i].line.value.value_or(0) : 0;
    for (size_t child : entries[i].children) {
      node.value += built[child].value;
      node.children.push_back(std::move(built[child]));
    }
  }
  auto d = std::make_shared<ChatMermaidTreemap>();
  double total = 0;
  for (size_t r : roots) {
    total += built[r].value;
    d->roots.push_back(std::move(built[r]));
  }
  // Written as a negation so that a total that is not a number fails too.
  if (!(total > 0)) return ChatMermaidParseResult::failure(QStringLiteral("treemap has no positive values"));
  return ChatMermaidParseResult::success(std::move(d));
}

ChatMermaidParseResult parseMermaidKanban(const MermaidLines& lines) {
  auto d = std::make_shared<ChatMermaidKanbanBoard>();
  std::optional<qsizetype> columnLevel;
  for (size_t i = 1; i < lines.size(); ++i) {
    const QStringView t = trimmed(lines[i]);
    if (t.isEmpty() || t.startsWith(QLatin1StringView("%%"))) continue;
    const qsizetype indentation = indentationOf(lines[i]);
    // The first entry sets the column level. Lines at that indentation or further left start a
    // column, and deeper lines, however deep, are cards of the latest column.
    if (!columnLevel) columnLevel = indentation;
    if (indentation <= *columnLevel) {
      if (const auto idAndText = parseMermaidIdAndText(t)) d->columns.push_back({idAndText->second, {}});
      continue;
    }
    if (d->columns.empty()) continue;
    if (auto card = parseMermaidKanbanCard(t)) d->columns.back().cards.push_back(std::move(*card));
  }
  // Columns without cards still make a valid board.
  if (d->columns.empty()) return ChatMermaidParseResult::failure(QStringLiteral("kanban has no columns"));
  return ChatMermaidParseResult::success(std::move(d));
}

}  // namespace nolu::mermaid
