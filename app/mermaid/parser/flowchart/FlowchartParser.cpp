/*
 * Builds a flowchart model from a list of statements. The first statement gives the direction;
 * each later one is tried in turn as a comment, a subgraph line, an ignored or style statement,
 * and at last as a chain of nodes and edges read through the lexer. A builder collects nodes,
 * edges, subgraphs and styles, while a stack of open subgraph ids decides which groups a node
 * joins. Styles are resolved only in buildFlowchart, so a class may be defined after its use. A
 * malformed node or edge ends the parse with an error and no partial model.
 */
#include "mermaid/parser/flowchart/FlowchartParser.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <map>

#include "mermaid/parser/MermaidParser.h"
#include "mermaid/parser/flowchart/FlowchartLexer.h"
#include "mermaid/parser/text/MermaidRegex.h"
#include "mermaid/parser/text/MermaidText.h"

namespace nolu::mermaid {

namespace {

// A fan of links ("a & b & ... --> c & d & ...") makes every pair an edge.
constexpr qsizetype kMaxEdges = 20000;

// Null means not set or not readable. A node takes one such style as a whole; two are not merged.
struct ChatMermaidNodeStyle {
  std::optional<ChatMermaidColor> fill;
  std::optional<ChatMermaidColor> stroke;
  std::optional<ChatMermaidColor> color;
};

struct ChatMermaidNodeRef {
  QString id;
  bool isSubgraph = false;
};

// `order` is the number of the statement and `depth` the count of subgraphs open around it, 0 for
// an outermost one.
struct ChatMermaidSubgraphHeader {
  QString id;
  QString title;
  int order = 0;
  int depth = 0;
};

struct SubgraphRecord {
  ChatMermaidSubgraphHeader header;
  std::vector<QString> members;
  QSet<QString> memberSet;
};

// Insertion-ordered records by id.
template <typename T>
struct OrderedMap {
  // `index` maps an id to its place in `values`. Nothing is removed, so places stay valid, but a
  // pointer from find must not be kept across an insert, which can move the elements.
  std::vector<T> values;
  QHash<QString, qsizetype> index;
  T* find(const QString& id) {
    const auto it = index.constFind(id);
    return it == index.cend() ? nullptr : &values[size_t(*it)];
  }
  T& insert(const QString& id, T value) {
    // A known id gets the new value but keeps its old place.
    if (T* old = find(id)) return *old = std::move(value);
    index.insert(id, qsizetype(values.size()));
    values.push_back(std::move(value));
    return values.back();
  }
};

class ChatMermaidFlowchartBuilder {
 public:
  explicit ChatMermaidFlowchartBuilder(ChatMermaidFlowDirection direction) : direction_(direction) {}

  int nextStatementOrder() { return statementCounter_++; }

  // A bare id stands for a subgraph only if that subgraph was opened earlier and no node has the
  // id. An id used before its subgraph line becomes a node and stays one; a mention with a label
  // or shape also makes a node.
  ChatMermaidNodeRef resolveNodeRef(const ChatMermaidNodeToken& token) {
    if (token.bareReference && subgraphs_.find(token.id) && !nodes_.find(token.id)) return {token.id, true};
    upsertNode(token);
    return {token.id, false};
  }

  // Only what a mention spells out overwrites the node: "a[Start]" followed by a bare "a" keeps
  // the label "Start", while "a(Go)" changes label and shape. The order number is fixed at the
  // first mention.
  void upsertNode(const ChatMermaidNodeToken& token) {
    if (token.className) shorthandClasses_.insert(token.id, *token.className);
    if (ChatMermaidNode* node = nodes_.find(token.id)) {
      if (token.label) node->label = *token.label;
      if (token.shape) node->shape = *token.shape;
      return;
    }
    ChatMermaidNode node;
    node.id = token.id;
    node.label = token.label.value_or(token.id);
    node.shape = token.shape.value_or(ChatMermaidNodeShape::rectangle);
    node.order = nodeCounter_++;
    nodes_.insert(token.id, std::move(node));
  }

  // The node joins each open subgraph, not just the innermost: with "outer" and "inner" on the
  // stack, both list it. The set keeps repeated mentions from adding it twice.
  void addToOpenSubgraphs(const QString& id, const std::vector<QString>& stack) {
    for (const QString& open : stack) {
      SubgraphRecord* record = subgraphs_.find(open);
      if (record && !record->memberSet.contains(id)) {
        record->memberSet.insert(id);
        record->members.push_back(id);
      }
    }
  }

  void addSubgraph(ChatMermaidSubgraphHeader header) {
    const QString id = header.id;
    subgraphs_.insert(id, SubgraphRecord{std::move(header), {}, {}});
  }

  // At the limit the edge is refused, and parseMermaidFlowchart turns that into an error instead
  // of a diagram with edges left out.
  bool addEdge(ChatMermaidEdge edge) {
    if (qsizetype(edges_.size()) >= kMaxEdges) return false;
    edges_.push_back(std::move(edge));
    return true;
  }

  bool hasNodes() const { return !nodes_.values.empty(); }

  QHash<QString, ChatMermaidNodeStyle> classDefinitions;
  QHash<QString, ChatMermaidNodeStyle> nodeStyles;
  QHash<QString, QString> classAssignments;

  std::shared_ptr<const ChatMermaidFlowchart> buildFlowchart() const {
    auto chart = std::make_shared<ChatMermaidFlowchart>();
    chart->direction = direction_;
    chart->nodes = nodes_.values;
    for (ChatMermaidNode& node : chart->nodes) {
      if (const auto style = styleForNode(node.id)) {
        node.fill = style->fill;
        node.stroke = style->stroke;
        node.textColor = style->color;
      }
    }
    std::stable_sort(chart->nodes.begin(), chart->nodes.end(),
                     [](const ChatMermaidNode& a, const ChatMermaidNode& b) { return a.order < b.order; });
    chart->edges = edges_;
    for (const SubgraphRecord& r : subgraphs_.values)
      chart->subgraphs.push_back({r.header.id, r.header.title, r.header.order, r.header.depth, r.members});
    // A repeated subgraph id is replaced in place but carries a newer order, so the list can be
    // unsorted here: a (1), b (2) and a again (3) are stored as a, b and sorted to b, a.
    std::stable_sort(chart->subgraphs.begin(), chart->subgraphs.end(),
                     [](const ChatMermaidSubgraph& a, const ChatMermaidSubgraph& b) { return a.order < b.order; });
    return chart;
  }

 private:
  // The first source that names the node wins: its own "style" line, then "class", then ":::",
  // then the class called "default". A named class without a definition gives no style and does
  // not fall back to "default".
  std::optional<ChatMermaidNodeStyle> styleForNode(const QString& id) const {
    if (const auto it = nodeStyles.constFind(id); it != nodeStyles.cend()) return *it;
    const QString* cls = nullptr;
    if (const auto it = classAssignments.constFind(id); it != classAssignments.cend())
      cls = &*it;
    else if (const auto sh = shorthandClasses_.constFind(id); sh != shorthandClasses_.cend())
      cls = &*sh;
    if (!cls) {
      const auto fallback = classDefinitions.constFind(QStringLiteral("default"));
      if (fallback != classDefinitions.cend()) return *fallback;
      return std::nullopt;
    }
    if (const auto def = classDefinitions.constFind(*cls); def != classDefinitions.cend()) return *def;
    return std::nullopt;
  }

  ChatMermaidFlowDirection direction_;
  OrderedMap<ChatMermaidNode> nodes_;
  std::vector<ChatMermaidEdge> edges_;
  OrderedMap<SubgraphRecord> subgraphs_;
  QHash<QString, QString> shorthandClasses_;
  int nodeCounter_ = 0;
  int statementCounter_ = 0;
};

const MermaidRegex& headerPattern() {
  static const MermaidRegex pattern("^(flowchart|graph)\\s+(TD|TB|BT|LR|RL)\\s*$", MermaidRegex::ignoreCase);
  return pattern;
}

bool isMermaidComment(QStringView statement) { return leftTrimmed(statement).startsWith(QLatin1StringView("%%")); }

// Drops one pair of brackets, braces or parentheses, then lets decodeLabel drop a pair of quotes,
// so `["My box"]` becomes `My box`.
QString unwrapSubgraphTitle(QStringView raw) {
  QStringView t = trimmed(raw);
  if (t.size() >= 2) {
    const QChar f = t.front();
    const QChar b = t.back();
    if ((f == u'[' && b == u']') || (f == u'{' && b == u'}') || (f == u'(' && b == u')')) t = t.mid(1, t.size() - 2);
  }
  return decodeLabel(t);
}

// Null when the statement is no subgraph line. The order of the tests matters: the word form would
// split "one[First box]" into the id "one[First" and the title "box]", so the bracket form goes
// first; it would also cut `"My box"` at its blank, so the quoted form goes before it too.
std::optional<ChatMermaidSubgraphHeader> parseSubgraphHeader(QStringView statement, int order, int depth) {
  const auto after = afterKeyword(statement, "subgraph ");
  if (!after) return std::nullopt;
  const QStringView rest = trimmed(*after);
  // Statement numbers do not repeat, so generated ids differ from each other: the line numbered 1
  // gets "_subgraph_1".
  const QString generated = QStringLiteral("_subgraph_%1").arg(order);
  static const MermaidRegex bracketed("^(\\S+)\\s*\\[(.+)\\]\\s*$");
  static const MermaidRegex words("^(\\S+)\\s+(.+)$");
  ChatMermaidSubgraphHeader header{{}, {}, order, depth};
  if (const auto m = bracketed.search(rest)) {
    header.id = m.text(1);
    header.title = decodeLabel(m.group(2));
    if (header.title.isEmpty()) header.title = header.id;
  } else if (rest.size() >= 2 && (rest.front() == u'"' || rest.front() == u'\'') && rest.back() == rest.front()) {
    header.id = generated;
    header.title = unwrapSubgraphTitle(rest);
    if (header.title.isEmpty()) header.title = generated;
  } else if (const auto w = words.search(rest)) {
    header.id = w.text(1);
    header.title = unwrapSubgraphTitle(w.group(2));
    if (header.title.isEmpty()) header.title = header.id;
  } else {
    header.id = generated;
    header.title = unwrapSubgraphTitle(rest);
  }
  return header;
}

// These statements are accepted but leave the model unchanged. The blank after "click" keeps a
// node id such as "clicker" out of the match. An "accDescr {" block can span lines and still be
// one statement, as splitFlowchartStatements does not cut inside braces.
bool isIgnoredFlowchartStatement(QStringView statement) {
  const QString lower = asciiLower(leftTrimmed(statement));
  for (const char* prefix : {"linkstyle ", "direction ", "acctitle:", "accdescr:", "accdescr {", "click "})
    if (lower.startsWith(QLatin1StringView(prefix))) return true;
  return false;
}

// Passes over unknown keys and parts that are not one key and one value:
// "fill:#f9f,stroke-width:4px" sets only the fill. Null when no colour could be read, and the
// caller then stores nothing and keeps an earlier definition.
std::optional<ChatMermaidNodeStyle> parseNodeStyle(QStringView properties) {
  ChatMermaidNodeStyle style;
  bool any = false;
  for (QStringView part : splitAt(properties, QChar(u','))) {
    const auto kv = splitAt(part, QChar(u':'));
    if (kv.size() != 2) continue;
    const QString key = asciiLower(trimmed(kv[0]));
    std::optional<ChatMermaidColor>* slot = key == u"fill"     ? &style.fill
                                            : key == u"stroke" ? &style.stroke
                                            : key == u"color"  ? &style.color
                                                               : nullptr;
    if (slot) *slot = parseMermaidColor(kv[1]);
  }
  any = style.fill || style.stroke || style.color;
  if (!any) return std::nullopt;
  return style;
}

// The rest after a keyword cut at its first space; absent without a space.
std::optional<std::pair<QStringView, QStringView>> cutAtSpace(QStringView rest) {
  const QStringView t = trimmed(rest);
  // The first space ends the name or id list, so "a,b fill:#f00" is cut after "b"; a list must be
  // written without spaces.
  const qsizetype space = t.indexOf(u' ');
  if (space < 0) return std::nullopt;
  return std::pair{trimmed(t.left(space)), trimmed(t.mid(space + 1))};
}

std::vector<QString> idList(QStringView list) {
  std::vector<QString> ids;
  for (QStringView id : splitAt(list, QChar(u','))) {
    const QStringView t = trimmed(id);
    if (!t.isEmpty()) ids.push_back(t.toString());
  }
  return ids;
}

// True means the keyword was recognised, even if the rest was unusable and nothing was stored. The
// caller then does not try the statement as nodes, and a bad style line does not fail the diagram.
bool applyFlowchartStyleStatement(QStringView raw, ChatMermaidFlowchartBuilder& builder) {
  const QStringView statement = leftTrimmed(raw);
  const qsizetype keywordEnd = statement.indexOf(u' ');
  if (keywordEnd < 0) return false;
  const QString keyword = asciiLower(statement.left(keywordEnd + 1));
  const QStringView rest = statement.mid(keywordEnd + 1);
  if (keyword == u"classdef ") {
    if (const auto cut = cutAtSpace(rest))
      if (const auto style = parseNodeStyle(cut->second))
        builder.classDefinitions.insert(cut->first.toString(), *style);
    return true;
  }
  if (keyword == u"style ") {
    if (const auto cut = cutAtSpace(rest))
      if (const auto style = parseNodeStyle(cut->second))
        for (const QString& id : idList(cut->first)) builder.nodeStyles.insert(id, *style);
    return true;
  }
  if (keyword == u"class ") {
    if (const auto cut = cutAtSpace(rest))
      for (const QString& id : idList(cut->first)) builder.classAssignments.insert(id, cut->second.toString());
    return true;
  }
  return false;
}

QString quotedForLog(const char* what) { return QStringLiteral("Flowchart: ") + QLatin1StringView(what); }

ChatMermaidParseResult fail(const char* logLine, QString error) {
  // The statement is chat text: only what went wrong is logged.
  logMermaidParser(quotedForLog(logLine));
  return ChatMermaidParseResult::failure(std::move(error));
}

}  // namespace

// Gives 0xAARRGGBB. Null means unreadable, which is not the same as "none" or "transparent": these
// give 0, a fully transparent colour that counts as set.
std::optional<ChatMermaidColor> parseMermaidColor(QStringView raw) {
  const QString value = asciiLower(trimmed(raw));
  if (value.startsWith(u'#')) {
    const QStringView digits = QStringView(value).mid(1);
    if (digits.size() != 3 && digits.size() != 6 && digits.size() != 8) return std::nullopt;
    // The size test above lets at most eight hex digits through, which just fit into 32 bits.
    quint32 v = 0;
    for (QChar c : digits) {
      const char16_t u = c.unicode();
      const int d = u >= u'0' && u <= u'9' ? u - u'0' : u >= u'a' && u <= u'f' ? u - u'a' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + quint32(d);
    }
    // Multiplying by 0x11 doubles each digit: "#f80" gives 0xFFFF8800.
    if (digits.size() == 3) {
      const quint32 r = (v >> 8) & 0xF, g = (v >> 4) & 0xF, b = v & 0xF;
      return 0xFF000000u | (r * 0x11) << 16 | (g * 0x11) << 8 | (b * 0x11);
    }
    if (digits.size() == 6) return 0xFF000000u | v;
    // Eight digits end with the alpha, which has to move to the top: "#11223344" gives 0x44112233.
    return (v & 0xFF) << 24 | (v >> 8);
  }
  static const std::pair<const char*, quint32> names[] = {
      {"red", 0xFFFF0000},         {"green", 0xFF008000},     {"blue", 0xFF0000FF},        {"white", 0xFFFFFFFF},
      {"black", 0xFF000000},       {"yellow", 0xFFFFFF00},    {"orange", 0xFFFFA500},      {"purple", 0xFF800080},
      {"pink", 0xFFFFC0CB},        {"gray", 0xFF808080},      {"grey", 0xFF808080},        {"cyan", 0xFF00FFFF},
      {"aqua", 0xFF00FFFF},        {"magenta", 0xFFFF00FF},   {"lime", 0xFF00FF00},        {"navy", 0xFF000080},
      {"teal", 0xFF008080},        {"maroon", 0xFF800000},    {"olive", 0xFF808000},       {"silver", 0xFFC0C0C0},
      {"coral", 0xFFFF7F50},       {"gold", 0xFFFFD700},      {"lightblue", 0xFFADD8E6},   {"lightgreen", 0xFF90EE90},
      {"lightyellow", 0xFFFFFFE0}, {"lightgray", 0xFFD3D3D3}, {"lightgrey", 0xFFD3D3D3},   {"darkblue", 0xFF00008B},
      {"darkgreen", 0xFF006400},   {"darkred", 0xFF8B0000},   {"transparent", 0x00000000}, {"none", 0x00000000},
  };
  for (const auto& [name, argb] : names)
    if (value == QLatin1StringView(name)) return argb;
  return std::nullopt;
}

// Serves also as the test for a header line, with null for a statement that is none. TD and TB
// both give topDown.
std::optional<ChatMermaidFlowDirection> parseFlowDirection(QStringView statement) {
  const auto m = headerPattern().search(statement);
  if (!m) return std::nullopt;
  const QString d = m.group(2).toString().toUpper();
  if (d == u"BT") return ChatMermaidFlowDirection::bottomTop;
  if (d == u"LR") return ChatMermaidFlowDirection::leftRight;
  if (d == u"RL") return ChatMermaidFlowDirection::rightLeft;
  return ChatMermaidFlowDirection::topDown;
}

ChatMermaidParseResult parseMermaidFlowchart(const QStringList& statements) {
  if (statements.isEmpty()) return ChatMermaidParseResult::failure(QStringLiteral("empty mermaid"));
  const auto direction = parseFlowDirection(statements.front());
  if (!direction)
    return ChatMermaidParseResult::failure(QStringLiteral("unsupported mermaid header: ") + statements.front());
  ChatMermaidFlowchartBuilder builder(*direction);
  std::vector<QString> stack;
  for (qsizetype s = 1; s < statements.size(); ++s) {
    const QString& statement = statements[s];
    if (isMermaidComment(statement)) continue;
    // A second header ends the diagram and what follows it is ignored, but the checks after the
    // loop still run, so a subgraph left open here is an error.
    if (parseFlowDirection(statement)) break;
    const int order = builder.nextStatementOrder();
    if (auto header = parseSubgraphHeader(statement, order, int(stack.size()))) {
      // The stack does not hold the new subgraph yet, so its size is the new depth, and exactly
      // kMaxMermaidSubgraphDepth levels can be open at once.
      if (int(stack.size()) >= kMaxMermaidSubgraphDepth)
        return fail("subgraphs nested too deeply", QStringLiteral("flowchart subgraphs nested too deeply"));
      // The id must be copied to the stack before the header is moved from.
      stack.push_back(header->id);
      builder.addSubgraph(std::move(*header));
      continue;
    }
    if (statement == u"end") {
      if (stack.empty())
        return fail("\"end\" without active subgraph", QStringLiteral("flowchart end without active subgraph"));
      stack.pop_back();
      continue;
    }
    if (isIgnoredFlowchartStatement(statement)) continue;
    if (applyFlowchartStyleStatement(statement, builder)) continue;

    ChatMermaidFlowchartLexer lexer(statement);
    // Reads a group such as "a & b & c" into `refs`. Null means success here; a value is the
    // failure that the caller must return at once. The whole group is read before its first node
    // reaches the builder.
    auto readGroup = [&](std::vector<ChatMermaidNodeRef>& refs, const char* logFirst, const char* errorFirst,
                         const char* logMore, const char* errorMore) -> std::optional<ChatMermaidParseResult> {
      std::vector<ChatMermaidNodeToken> tokens;
      auto first = lexer.readNode();
      if (!first) return fail(logFirst, QLatin1StringView(errorFirst) + statement);
      tokens.push_back(std::move(*first));
      for (;;) {
        lexer.skipBlanks();
        if (!lexer.take(u'&')) break;
        auto more = lexer.readNode();
        if (!more) return fail(logMore, QLatin1StringView(errorMore) + statement);
        tokens.push_back(std::move(*more));
      }
      for (const ChatMermaidNodeToken& token : tokens) {
        refs.push_back(builder.resolveNodeRef(token));
        if (!refs.back().isSubgraph) builder.addToOpenSubgraphs(token.id, stack);
      }
      return std::nullopt;
    };
    std::vector<ChatMermaidNodeRef> sources;
    if (auto failed = readGroup(sources, "invalid node statement", "invalid mermaid node statement: ",
                                "invalid node after &", "invalid mermaid node after &: "))
      return *failed;
    // Each pass reads one edge and its target group, links each source with each target, then
    // makes the targets the next sources. "a & b --> c --> d" gives a to c, b to c and c to d. A
    // statement of nodes alone leaves on the first pass.
    for (;;) {
      lexer.skipBlanks();
      if (lexer.atEnd()) break;
      const auto edge = lexer.readEdge();
      if (!edge)
        return fail("invalid edge in statement", QStringLiteral("invalid mermaid edge statement: ") + statement);
      std::vector<ChatMermaidNodeRef> targets;
      if (auto failed = readGroup(targets, "invalid target node in statement", "invalid mermaid target node: ",
                                  "invalid target node after &", "invalid mermaid target node after &: "))
        return *failed;
      for (const ChatMermaidNodeRef& from : sources)
        for (const ChatMermaidNodeRef& to : targets)
          if (!builder.addEdge({from.id, to.id, edge->label, edge->style}))
            return fail("too many edges", QStringLiteral("mermaid flowchart has too many edges"));
      sources = std::move(targets);
    }
  }
  // Subgraphs do not count as nodes, so a diagram made only of empty subgraphs fails here.
  if (!builder.hasNodes()) return fail("no nodes found in diagram", QStringLiteral("mermaid flowchart has no nodes"));
  if (!stack.empty()) {
    logMermaidParser(QStringLiteral("Flowchart: subgraph not closed, open: %1").arg(stack.size()));
    return ChatMermaidParseResult::failure(QStringLiteral("flowchart subgraph not closed"));
  }
  return ChatMermaidParseResult::success(builder.buildFlowchart());
}

}  // namespace nolu::mermaid
