/*
 * Turns Mermaid source into a diagram model by letting the first line choose the parser. The text
 * is normalised and cut into non-blank lines, leading front matter is removed, and the header is
 * tested against an ordered table of routes. A header that no route takes leads to the flowchart
 * path, which splits the normalised text into statements and looks for one that gives a direction.
 * Failures come back as a result with an error text.
 */
#include "mermaid/parser/MermaidParser.h"

#include <QLoggingCategory>

#include "mermaid/parser/flowchart/FlowchartLexer.h"
#include "mermaid/parser/flowchart/FlowchartParser.h"
#include "mermaid/parser/kinds/MermaidKindParsers.h"
#include "mermaid/parser/text/MermaidText.h"

namespace nolu {

namespace {

Q_LOGGING_CATEGORY(lcMermaidParser, "nolu.mermaid.parser")

using mermaid::MermaidLines;

// One row of the header table. matches gets the trimmed first line; parse gets both the lines and
// the whole normalised text, and each row uses the form its parser needs.
struct KindRoute {
  bool (*matches)(QStringView header);
  ChatMermaidParseResult (*parse)(const MermaidLines& lines, QStringView normalised);
};

// True when the header equals one of the words exactly, case included. The words are template
// arguments, so each instance is a plain function whose address fits KindRoute::matches.
template <const char*... Words>
bool isOneOf(QStringView header) {
  return ((header == QLatin1StringView(Words)) || ...);
}

// The length test makes this a whole-line match in any ASCII case: "GitGraph" passes, "gitGraph
// LR:" does not.
bool isGitGraphHeader(QStringView header) {
  return header.size() == 8 && mermaid::startsWithIgnoringAsciiCase(header, "gitgraph");
}

// Named arrays, because a string literal cannot itself be a template argument of isOneOf.
constexpr char kSequence[] = "sequenceDiagram";
constexpr char kStateV2[] = "stateDiagram-v2";
constexpr char kState[] = "stateDiagram";
constexpr char kGantt[] = "gantt";
constexpr char kClass[] = "classDiagram";
constexpr char kEr[] = "erDiagram";
constexpr char kRequirement[] = "requirementDiagram";
constexpr char kMindmap[] = "mindmap";
constexpr char kJourney[] = "journey";
constexpr char kXyBeta[] = "xychart-beta";
constexpr char kXy[] = "xychart";
// The orientation is part of the compared text, so it matches with exactly one space before it.
constexpr char kXyBetaHorizontal[] = "xychart-beta horizontal";
constexpr char kXyHorizontal[] = "xychart horizontal";
constexpr char kTimeline[] = "timeline";
constexpr char kQuadrant[] = "quadrantChart";
constexpr char kSankeyBeta[] = "sankey-beta";
constexpr char kSankey[] = "sankey";
constexpr char kRadarBeta[] = "radar-beta";
constexpr char kRadar[] = "radar";
constexpr char kKanban[] = "kanban";
constexpr char kTreemapBeta[] = "treemap-beta";
constexpr char kTreemap[] = "treemap";
constexpr char kBlockBeta[] = "block-beta";
constexpr char kBlock[] = "block";
constexpr char kPacketBeta[] = "packet-beta";
constexpr char kPacket[] = "packet";

// A prefix test, since a pie header may carry more on its line, as in "pie title Pets".
bool isPieHeader(QStringView header) { return header.startsWith(QLatin1StringView("pie")); }

// The header table, tested in order; the first match wins.
const std::vector<KindRoute>& kindRoutes() {
  // Built at the first call and shared afterwards. The mindmap row passes on the text instead of
  // the lines. Flowchart has no row, because parseMermaid() falls back to it when none matches.
  static const std::vector<KindRoute> routes{
      {isOneOf<kSequence>, [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidSequence(l); }},
      {isOneOf<kStateV2, kState>, [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidState(l); }},
      {isOneOf<kGantt>, [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidGantt(l); }},
      {isOneOf<kClass>, [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidClass(l); }},
      {isOneOf<kEr>, [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidEr(l); }},
      {isOneOf<kRequirement>, [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidRequirement(l); }},
      {isPieHeader, [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidPie(l); }},
      {isOneOf<kMindmap>, [](const MermaidLines&, QStringView text) { return mermaid::parseMermaidMindmap(text); }},
      {isOneOf<kJourney>, [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidJourney(l); }},
      {isGitGraphHeader, [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidGitGraph(l); }},
      {isOneOf<kXyBeta, kXy, kXyBetaHorizontal, kXyHorizontal>,
       [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidXyChart(l); }},
      {isOneOf<kTimeline>, [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidTimeline(l); }},
      {isOneOf<kQuadrant>, [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidQuadrant(l); }},
      {isOneOf<kSankeyBeta, kSankey>,
       [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidSankey(l); }},
      {isOneOf<kRadarBeta, kRadar>, [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidRadar(l); }},
      {isOneOf<kKanban>, [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidKanban(l); }},
      {isOneOf<kTreemapBeta, kTreemap>,
       [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidTreemap(l); }},
      {isOneOf<kBlockBeta, kBlock>, [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidBlock(l); }},
      {isOneOf<kPacketBeta, kPacket>,
       [](const MermaidLines& l, QStringView) { return mermaid::parseMermaidPacket(l); }},
  };
  return routes;
}

}  // namespace

const char* mermaidDiagramKindName(ChatMermaidDiagramKind kind) {
  // Indexed by the enum's value, so the order must follow ChatMermaidDiagramKind: quadrant is 12
  // and names[12] is "quadrantChart". A new kind needs its name at the same place and a higher
  // count, or later names shift. A value out of range answers "flowchart".
  static const char* const names[kChatMermaidDiagramKindCount] = {
      "sequence", "state",   "gantt",    "class",   "er",       "requirement",   "pie",
      "mindmap",  "journey", "gitGraph", "xychart", "timeline", "quadrantChart", "sankey",
      "radar",    "kanban",  "treemap",  "block",   "packet",   "flowchart"};
  const int i = int(kind);
  return i >= 0 && i < kChatMermaidDiagramKindCount ? names[i] : "flowchart";
}

void logMermaidParser(const QString& message) {
  qCDebug(lcMermaidParser).noquote() << QStringLiteral("[MermaidParser] ") + message;
}

// Copies the stripped view into a string of its own, so the result does not depend on the caller's
// text.
QString stripMermaidQuotes(QStringView text) { return mermaid::stripMermaidQuotes(text).toString(); }

const MermaidParser& MermaidParser::shared() {
  static const MermaidParser parser;
  return parser;
}

ChatMermaidParseResult parseMermaid(QStringView source) { return MermaidParser::shared().parseMermaid(source); }

ChatMermaidParseResult MermaidParser::parseMermaid(QStringView source) const {
  // This string owns the characters that normalised and every entry of lines point into. It must
  // stay unchanged and alive until the parser returns, and a model must not keep views into it.
  QString crlf = source.toString();
  crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const QStringView normalised = mermaid::trimmed(crlf);
  if (normalised.isEmpty()) {
    logMermaidParser(QStringLiteral("Source is empty"));
    return ChatMermaidParseResult::failure(QStringLiteral("empty mermaid"));
  }

  MermaidLines lines;
  for (QStringView line : mermaid::splitAt(normalised, QChar(u'\n'))) {
    // Just the right side is trimmed: the indentation stays for parsers that read it. Blank lines
    // are dropped, so an index into lines is not a line number of the source.
    const QStringView kept = mermaid::rightTrimmed(line);
    if (!mermaid::trimmed(kept).isEmpty()) lines.push_back(kept);
  }
  // Front matter counts when the first line is "---", and it runs to the next such line. With
  // "---", "title: x", "---", "pie", the match is at i = 2, three lines go and "pie" becomes the
  // header. Without a closing line nothing is removed, and "---" then matches no route.
  if (!lines.empty() && mermaid::trimmed(lines.front()) == u"---") {
    for (size_t i = 1; i < lines.size(); ++i) {
      if (mermaid::trimmed(lines[i]) != u"---") continue;
      lines.erase(lines.begin(), lines.begin() + qsizetype(i) + 1);
      if (lines.empty()) return ChatMermaidParseResult::failure(QStringLiteral("only frontmatter, no diagram"));
      break;
    }
  }

  if (!lines.empty()) {
    const QStringView header = mermaid::trimmed(lines.front());
    for (const KindRoute& route : kindRoutes()) {
      // The first matching route is final: its failure is returned as it is, without trying the
      // flowchart parser. The lines still include the header.
      if (route.matches(header)) return route.parse(lines, normalised);
    }
  }

  // This path starts again from the normalised text, not from lines, so its statements follow the
  // flowchart splitter's own rules.
  const QStringList statements = mermaid::splitFlowchartStatements(normalised);
  if (statements.isEmpty()) return ChatMermaidParseResult::failure(QStringLiteral("empty mermaid"));
  qsizetype first = -1;
  // Finds the first statement that parses as a flow direction; the loop condition stops at that
  // hit. Statements before it are skipped.
  for (qsizetype i = 0; i < statements.size() && first < 0; ++i)
    if (mermaid::parseFlowDirection(statements[i])) first = i;
  if (first < 0)
    return ChatMermaidParseResult::failure(QStringLiteral("unsupported mermaid header: ") + statements.front());
  // The list passed on begins with the direction statement itself.
  ChatMermaidParseResult result = mermaid::parseMermaidFlowchart(statements.mid(first));
  if (!result.ok()) {
    // The source is a chat message: its size goes to the log, not its text.
    logMermaidParser(QStringLiteral("Flowchart parse failed (%1 lines)").arg(lines.size()));
  }
  return result;
}

}  // namespace nolu
