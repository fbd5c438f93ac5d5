/*
 * Renders a parsed diagram model as JSON text. mermaidModelJson reads the model's kind, casts the
 * base reference to the matching type and hands it to the builder for that kind, whose members are
 * then placed behind "kind". The builders only read the model and pass their values through small
 * shared helpers for text, optional text, colours, dates and enum names. Nested blocks, mindmap
 * nodes and treemap nodes are written by recursion, child arrays first. The output order is the
 * order of the assignments in the code, so moving a line changes the dump.
 */
#include "mermaid/parser/json/MermaidModelJson.h"

#include <nlohmann/json.hpp>

#include "mermaid/parser/models/ChatMermaidCharts.h"
#include "mermaid/parser/models/ChatMermaidClassDiagram.h"
#include "mermaid/parser/models/ChatMermaidErDiagram.h"
#include "mermaid/parser/models/ChatMermaidFlowchart.h"
#include "mermaid/parser/models/ChatMermaidGanttChart.h"
#include "mermaid/parser/models/ChatMermaidGrids.h"
#include "mermaid/parser/models/ChatMermaidRadarSankey.h"
#include "mermaid/parser/models/ChatMermaidRequirementDiagram.h"
#include "mermaid/parser/models/ChatMermaidSequenceDiagram.h"
#include "mermaid/parser/models/ChatMermaidSequences.h"
#include "mermaid/parser/models/ChatMermaidStateDiagram.h"
#include "mermaid/parser/models/ChatMermaidTrees.h"

namespace nolu {

namespace {

using Json = nlohmann::ordered_json;

// Converts from Qt's UTF-16 to the UTF-8 that nlohmann strings must hold.
std::string utf8(const QString& s) { return s.toStdString(); }

// Keeps absent and empty apart: no value becomes null, while a present empty string stays "". Both
// branches are spelled as Json because the conditional needs one common type.
Json optionalText(const std::optional<QString>& s) { return s ? Json(utf8(*s)) : Json(nullptr); }

// Null here means that the diagram set no colour, which differs from a fully transparent one.
Json colour(const std::optional<ChatMermaidColor>& c) {
  if (!c) return nullptr;
  // Pads to eight hex digits so that a zero alpha byte is not lost: 0x00FF8000 gives "#00FF8000",
  // not "#FF8000". arg() writes hex letters in lower case, hence toUpper().
  return utf8(QStringLiteral("#%1").arg(*c, 8, 16, QChar(u'0')).toUpper());
}

// Starting from an explicit array makes an empty list come out as [] instead of null.
Json texts(const std::vector<QString>& list) {
  Json out = Json::array();
  for (const QString& s : list) out.push_back(utf8(s));
  return out;
}

// The name overloads use the enum's numeric value as a table index without a range check. A table
// must therefore have one entry per enumerator, in declaration order; inserting or reordering an
// enumerator means editing its table in the same change.
const char* name(ChatMermaidNodeShape v) {
  static const char* const n[] = {"rectangle", "rounded",    "diamond",     "circle",
                                  "stadium",   "subroutine", "cylindrical", "hexagon"};
  return n[int(v)];
}
// Indexed by position like the shape table: value 2 is written as "dashedArrow".
const char* name(ChatMermaidEdgeStyle v) {
  static const char* const n[] = {"circle", "cross", "dashedArrow", "solidArrow", "solidLine", "thickArrow"};
  return n[int(v)];
}
const char* name(ChatMermaidFlowDirection v) {
  static const char* const n[] = {"topDown", "bottomTop", "leftRight", "rightLeft"};
  return n[int(v)];
}

// Shares some words with the edge styles but in another order, so the two tables cannot be merged.
const char* name(ChatMermaidSequenceMessageStyle v) {
  static const char* const n[] = {"dashedArrow", "dashedLine", "solidArrow", "solidLine"};
  return n[int(v)];
}
const char* name(ChatMermaidSequenceNotePosition v) {
  static const char* const n[] = {"leftOf", "over", "rightOf"};
  return n[int(v)];
}
// The last entry is "breakBlock" in full, and readers of the dump must match that spelling.
const char* name(ChatMermaidSequenceGroupKind v) {
  static const char* const n[] = {"loop", "alt", "opt", "par", "critical", "breakBlock"};
  return n[int(v)];
}
const char* name(ChatMermaidStateNodeKind v) {
  static const char* const n[] = {"regular", "start", "end"};
  return n[int(v)];
}

// Merges several lambdas into one callable whose overloads std::visit picks from by the variant's
// current type. A variant alternative that no lambda accepts is a compile error, so a new sequence
// item type cannot be forgotten here.
template <class... F>
struct Visitor : F... {
  using F::operator()...;
};
// Deduces the base classes from the lambdas in the braces, since their types cannot be written
// out.
template <class... F>
Visitor(F...) -> Visitor<F...>;

// Participants and items go to separate arrays. Items stay one flat list in model order, because
// that order is the meaning of a sequence diagram.
Json sequence(const ChatMermaidSequenceDiagram& d) {
  Json j;
  // The array is assigned before the loop so that the member exists as [] even when nothing is
  // pushed. The other builders do the same with their lists.
  j["participants"] = Json::array();
  for (const auto& p : d.participants)
    j["participants"].push_back(
        {{"id", utf8(p.id)}, {"label", utf8(p.label)}, {"order", p.order}, {"isActor", p.isActor}});
  j["items"] = Json::array();
  // Each lambda names Json as its return type: a braced list gives nothing to deduce from, and
  // std::visit needs the same result type from all of them.
  for (const ChatMermaidSequenceItem& item : d.items)
    j["items"].push_back(
        std::visit(Visitor{[](const ChatMermaidSequenceMessage& m) -> Json {
                             // The "item" tag tells a reader which of the five forms an entry has
                             // and so which members to expect.
                             return {{"item", "message"},
                                     {"from", utf8(m.from)},
                                     {"to", utf8(m.to)},
                                     {"text", utf8(m.text)},
                                     {"style", name(m.style)}};
                           },
                           [](const ChatMermaidSequenceNote& n) -> Json {
                             return {{"item", "note"},
                                     {"position", name(n.position)},
                                     {"participants", texts(n.participants)},
                                     {"text", utf8(n.text)}};
                           },
                           [](const ChatMermaidSequenceGroupStart& g) -> Json {
                             // Groups are not nested in the output. A start, the entries inside
                             // and the end follow one another in the list, so a reader has to
                             // track the nesting itself; balance is not checked here.
                             return {{"item", "groupStart"}, {"groupKind", name(g.kind)}, {"label", utf8(g.label)}};
                           },
                           [](const ChatMermaidSequenceDivider& v) -> Json {
                             return {{"item", "divider"}, {"label", utf8(v.label)}};
                           },
                           [](const ChatMermaidSequenceGroupEnd&) -> Json {
                             // The end marker carries no data, and does not say which group it
                             // closes.
                             return {{"item", "groupEnd"}};
                           }},
                   item));
  return j;
}

// States and transitions are two flat lists; a transition refers to its ends by text. A transition
// without a label has null there, not "".
Json state(const ChatMermaidStateDiagram& d) {
  Json j;
  j["states"] = Json::array();
  for (const auto& s : d.states)
    j["states"].push_back({{"id", utf8(s.id)}, {"label", utf8(s.label)}, {"kind", name(s.kind)}, {"order", s.order}});
  j["transitions"] = Json::array();
  for (const auto& t : d.transitions)
    j["transitions"].push_back({{"from", utf8(t.from)}, {"to", utf8(t.to)}, {"label", optionalText(t.label)}});
  return j;
}

// Index table for the relation type; the two rows are one array, so the count runs across the line
// break.
const char* name(ChatMermaidClassRelationType v) {
  static const char* const n[] = {"inheritance", "composition", "aggregation",
                                  "association", "dependency",  "realization"};
  return n[int(v)];
}
// One table serves both ends of a relation, as the er builder calls it once for each end.
const char* name(ChatMermaidErCardinality v) {
  static const char* const n[] = {"exactlyOne", "zeroOrOne", "oneOrMore", "zeroOrMore"};
  return n[int(v)];
}
const char* name(ChatMermaidRequirementKind v) {
  static const char* const n[] = {"requirement",          "functionalRequirement",
                                  "interfaceRequirement", "performanceRequirement",
                                  "physicalRequirement",  "designConstraint"};
  return n[int(v)];
}

// Members are written as whole strings, not split into fields and methods, so the dump shows the
// text as the model holds it.
Json classDiagram(const ChatMermaidClassDiagram& d) {
  Json j;
  j["classes"] = Json::array();
  for (const auto& c : d.classes)
    j["classes"].push_back({{"id", utf8(c.id)}, {"name", utf8(c.name)}, {"members", texts(c.members)}});
  j["relations"] = Json::array();
  for (const auto& r : d.relations)
    j["relations"].push_back({{"from", utf8(r.from)}, {"to", utf8(r.to)}, {"type", name(r.type)}});
  return j;
}

// Each relation has two cardinalities, one per end, which must not be swapped. The label is plain
// text, so an empty one appears as "" and not as null.
Json er(const ChatMermaidErDiagram& d) {
  Json j;
  j["entities"] = Json::array();
  for (const auto& e : d.entities) j["entities"].push_back({{"name", utf8(e.name)}, {"order", e.order}});
  j["relations"] = Json::array();
  for (const auto& r : d.relations)
    j["relations"].push_back({{"from", utf8(r.from)},
                              {"to", utf8(r.to)},
                              {"fromCardinality", name(r.fromCardinality)},
                              {"toCardinality", name(r.toCardinality)},
                              {"label", utf8(r.label)}});
  return j;
}

// The kind goes through an enum table, while a relation's type is text in the model and is copied
// as it stands. Risk, verify method, element type and document reference may be null.
Json requirement(const ChatMermaidRequirementDiagram& d) {
  Json j;
  j["requirements"] = Json::array();
  for (const auto& r : d.requirements)
    j["requirements"].push_back({{"name", utf8(r.name)},
                                 {"kind", name(r.kind)},
                                 {"id", utf8(r.id)},
                                 {"text", utf8(r.text)},
                                 {"risk", optionalText(r.risk)},
                                 {"verifyMethod", optionalText(r.verifyMethod)}});
  j["elements"] = Json::array();
  for (const auto& e : d.elements)
    j["elements"].push_back(
        {{"name", utf8(e.name)}, {"type", optionalText(e.type)}, {"docRef", optionalText(e.docRef)}});
  j["relations"] = Json::array();
  for (const auto& r : d.relations)
    j["relations"].push_back({{"source", utf8(r.source)}, {"target", utf8(r.target)}, {"type", utf8(r.type)}});
  return j;
}

// Values are stored as doubles, so 3 is printed as 3.0. JSON has no NaN or infinity, and nlohmann
// prints such a value as null.
Json numbers(const std::vector<double>& list) {
  Json out = Json::array();
  for (double v : list) out.push_back(v);
  return out;
}

// An invalid QDate has an empty text form, so it appears as "" rather than null.
Json date(const QDate& d) { return utf8(d.toString(Qt::ISODate)); }

// The chart's own start and end are copied from the model, not computed here from the tasks.
Json gantt(const ChatMermaidGanttChart& d) {
  Json j;
  j["title"] = utf8(d.title);
  j["axisFormat"] = utf8(d.axisFormat);
  j["start"] = date(d.start);
  j["end"] = date(d.end);
  j["sections"] = Json::array();
  for (const auto& s : d.sections) {
    // Tasks are gathered first because the section object is pushed as one finished value.
    Json tasks = Json::array();
    for (const auto& t : s.tasks)
      tasks.push_back({{"id", optionalText(t.id)},
                       {"name", utf8(t.name)},
                       {"start", date(t.start)},
                       {"durationDays", t.durationDays},
                       {"end", date(t.end())}});
    j["sections"].push_back({{"title", utf8(s.title)}, {"index", s.index}, {"tasks", tasks}});
  }
  return j;
}

// Categories and series are written independently; their lengths are not compared here, so a
// mismatch in the model remains visible in the dump.
Json xyChart(const ChatMermaidXyChart& d) {
  Json j;
  j["title"] = utf8(d.title);
  j["categories"] = texts(d.categories);
  j["yAxisTitle"] = utf8(d.yAxisTitle);
  j["yMax"] = d.yMax;
  j["yMin"] = d.yMin;
  j["horizontal"] = d.horizontal;
  // Each series is pushed as one nested array, so two series {1, 2} and {3, 4} give [[1.0, 2.0],
  // [3.0, 4.0]] and not one run of four numbers.
  j["barSeries"] = Json::array();
  for (const auto& s : d.barSeries) j["barSeries"].push_back(numbers(s));
  j["lineSeries"] = Json::array();
  for (const auto& s : d.lineSeries) j["lineSeries"].push_back(numbers(s));
  return j;
}

// Axis ends and quadrant titles are plain text and are always present, empty or not. Point
// coordinates are written without scaling or clamping.
Json quadrant(const ChatMermaidQuadrantChart& d) {
  Json j;
  j["title"] = utf8(d.title);
  j["xAxisLeft"] = utf8(d.xAxisLeft);
  j["xAxisRight"] = utf8(d.xAxisRight);
  j["yAxisBottom"] = utf8(d.yAxisBottom);
  j["yAxisTop"] = utf8(d.yAxisTop);
  j["quadrant1"] = utf8(d.quadrant1);
  j["quadrant2"] = utf8(d.quadrant2);
  j["quadrant3"] = utf8(d.quadrant3);
  j["quadrant4"] = utf8(d.quadrant4);
  j["points"] = Json::array();
  for (const auto& p : d.points)
    j["points"].push_back({{"label", utf8(p.label)}, {"x", p.x}, {"y", p.y}, {"order", p.order}});
  return j;
}

// Writes raw values, not shares: slices of 1 and 3 appear as those numbers, and a reader who wants
// 25% and 75% must compute them.
Json pie(const ChatMermaidPieChart& d) {
  Json j;
  j["title"] = utf8(d.title);
  j["slices"] = Json::array();
  for (const auto& s : d.slices)
    j["slices"].push_back({{"label", utf8(s.label)}, {"value", s.value}, {"order", s.order}});
  return j;
}

// A curve's values are a bare list without axis ids, so both the order of the axes and the order
// of the values have to be kept.
Json radar(const ChatMermaidRadarChart& d) {
  Json j;
  j["title"] = utf8(d.title);
  j["axes"] = Json::array();
  for (const auto& a : d.axes) j["axes"].push_back({{"id", utf8(a.id)}, {"label", utf8(a.label)}});
  j["curves"] = Json::array();
  for (const auto& c : d.curves)
    j["curves"].push_back({{"label", utf8(c.label)}, {"values", numbers(c.values)}, {"order", c.order}});
  j["min"] = d.min;
  j["max"] = d.max;
  j["ticks"] = d.ticks;
  // No table here: whatever is not polygon is written as "circle", so a third graticule would need
  // its own branch.
  j["graticule"] = d.graticule == ChatMermaidRadarGraticule::polygon ? "polygon" : "circle";
  j["showLegend"] = d.showLegend;
  return j;
}

// Links name their ends by text, not by index into the nodes. Whether a named node is in the list
// is not checked here.
Json sankey(const ChatMermaidSankeyDiagram& d) {
  Json j;
  j["nodes"] = Json::array();
  for (const auto& n : d.nodes) j["nodes"].push_back({{"name", utf8(n.name)}, {"order", n.order}});
  j["links"] = Json::array();
  for (const auto& l : d.links)
    j["links"].push_back({{"source", utf8(l.source)}, {"target", utf8(l.target)}, {"value", l.value}});
  return j;
}

// Trees are at most kMaxMermaidTreeDepth deep, so recursion is bounded.
Json block(const ChatMermaidBlock& b) {
  // Children are completed before their parent, since the returned object takes the finished
  // array. A leaf gets [].
  Json children = Json::array();
  for (const auto& c : b.children) children.push_back(block(c));
  return {{"id", utf8(b.id)}, {"label", utf8(b.label)},   {"shape", name(b.shape)}, {"span", b.span},
          {"space", b.space}, {"composite", b.composite}, {"columns", b.columns},   {"children", children}};
}

// The columns here belong to the outermost grid; each block carries its own number for its
// children. Links are kept beside the tree, not inside the blocks they join.
Json blockDiagram(const ChatMermaidBlockDiagram& d) {
  Json j;
  j["columns"] = d.columns;
  j["blocks"] = Json::array();
  for (const auto& b : d.blocks) j["blocks"].push_back(block(b));
  j["links"] = Json::array();
  for (const auto& l : d.links)
    j["links"].push_back({{"from", utf8(l.from)}, {"to", utf8(l.to)}, {"label", optionalText(l.label)}});
  return j;
}

// A field's start and end are both inclusive bit numbers: 0 and 15 cover 16 bits.
Json packet(const ChatMermaidPacketDiagram& d) {
  Json j;
  j["title"] = utf8(d.title);
  j["fields"] = Json::array();
  for (const auto& f : d.fields)
    j["fields"].push_back({{"start", f.start}, {"end", f.end}, {"label", utf8(f.label)}, {"order", f.order}});
  j["bitsPerRow"] = d.bitsPerRow;
  return j;
}

// Returns the node itself without a wrapper; mermaidModelJson puts the top one under "root". The
// recursion goes as deep as the tree.
Json mindmapNode(const ChatMermaidMindmapNode& n) {
  Json children = Json::array();
  for (const auto& c : n.children) children.push_back(mindmapNode(c));
  return {{"label", utf8(n.label)}, {"shape", name(n.shape)}, {"children", children}};
}

// Value and leaf are written for inner nodes too, so every node has the same members.
Json treemapNode(const ChatMermaidTreemapNode& n) {
  Json children = Json::array();
  for (const auto& c : n.children) children.push_back(treemapNode(c));
  return {{"name", utf8(n.name)}, {"value", n.value}, {"leaf", n.leaf}, {"children", children}};
}

// A treemap may have several top nodes, hence an array where the mindmap has a single root object.
Json treemap(const ChatMermaidTreemap& d) {
  Json j;
  j["roots"] = Json::array();
  for (const auto& r : d.roots) j["roots"].push_back(treemapNode(r));
  return j;
}

// Cards are nested in their column and keep the model's order. The three card attributes are
// optional and become null when not given.
Json kanban(const ChatMermaidKanbanBoard& d) {
  Json j;
  j["columns"] = Json::array();
  for (const auto& c : d.columns) {
    Json cards = Json::array();
    for (const auto& k : c.cards)
      cards.push_back({{"text", utf8(k.text)},
                       {"assigned", optionalText(k.assigned)},
                       {"ticket", optionalText(k.ticket)},
                       {"priority", optionalText(k.priority)}});
    j["columns"].push_back({{"title", utf8(c.title)}, {"cards", cards}});
  }
  return j;
}

// Three levels are nested: sections hold periods, and periods hold their events as plain strings.
Json timeline(const ChatMermaidTimeline& d) {
  Json j;
  j["title"] = utf8(d.title);
  j["sections"] = Json::array();
  for (const auto& s : d.sections) {
    Json periods = Json::array();
    for (const auto& p : s.periods) periods.push_back({{"label", utf8(p.label)}, {"events", texts(p.events)}});
    j["sections"].push_back({{"name", utf8(s.name)}, {"periods", periods}});
  }
  return j;
}

// Nested like the timeline, with a score and a list of actor names on each task.
Json journey(const ChatMermaidJourney& d) {
  Json j;
  j["title"] = utf8(d.title);
  j["sections"] = Json::array();
  for (const auto& s : d.sections) {
    Json tasks = Json::array();
    for (const auto& t : s.tasks)
      tasks.push_back({{"name", utf8(t.name)}, {"score", t.score}, {"actors", texts(t.actors)}});
    j["sections"].push_back({{"name", utf8(s.name)}, {"tasks", tasks}});
  }
  return j;
}

// Commits are one list across all branches, in model order, and name their branch by text.
// mergedBranch is null on a commit that carries none. The branch list is written separately, so a
// branch without commits still shows.
Json gitGraph(const ChatMermaidGitGraph& d) {
  Json j;
  j["commits"] = Json::array();
  for (const auto& c : d.commits)
    j["commits"].push_back({{"id", utf8(c.id)},
                            {"branch", utf8(c.branch)},
                            {"tag", optionalText(c.tag)},
                            {"mergedBranch", optionalText(c.mergedBranch)}});
  j["branches"] = texts(d.branches);
  return j;
}

// Nodes, edges and subgraphs are flat lists joined by id. A subgraph lists its nodes by id and
// gives its depth as a number, so nesting is not shown by the shape of the JSON.
Json flowchart(const ChatMermaidFlowchart& d) {
  Json j;
  j["direction"] = name(d.direction);
  j["nodes"] = Json::array();
  for (const ChatMermaidNode& n : d.nodes)
    j["nodes"].push_back({{"id", utf8(n.id)},
                          {"label", utf8(n.label)},
                          {"shape", name(n.shape)},
                          {"order", n.order},
                          {"fill", colour(n.fill)},
                          {"stroke", colour(n.stroke)},
                          {"textColor", colour(n.textColor)}});
  j["edges"] = Json::array();
  for (const ChatMermaidEdge& e : d.edges)
    j["edges"].push_back(
        {{"from", utf8(e.from)}, {"to", utf8(e.to)}, {"label", optionalText(e.label)}, {"style", name(e.style)}});
  j["subgraphs"] = Json::array();
  for (const ChatMermaidSubgraph& s : d.subgraphs)
    j["subgraphs"].push_back({{"id", utf8(s.id)},
                              {"title", utf8(s.title)},
                              {"order", s.order},
                              {"depth", s.depth},
                              {"nodeIds", texts(s.nodeIds)}});
  return j;
}

}  // namespace

// The static casts trust kind() to name the real type of the object; a model that reports another
// kind would be read as the wrong class. A negative indent gives a single line, zero gives line
// breaks without indentation.
std::string mermaidModelJson(const ChatMermaidDiagram& diagram, int indent) {
  Json j;
  // Set before the body is merged, so that it stays the first member.
  j["kind"] = mermaidDiagramKindName(diagram.kind());
  Json body;
  using K = ChatMermaidDiagramKind;
  // No default case, which lets the compiler warn when a new kind has no branch. A kind that
  // matches none leaves the body null and the result with "kind" alone.
  switch (diagram.kind()) {
    case K::sequence:
      body = sequence(static_cast<const ChatMermaidSequenceDiagram&>(diagram));
      break;
    case K::state:
      body = state(static_cast<const ChatMermaidStateDiagram&>(diagram));
      break;
    case K::gantt:
      body = gantt(static_cast<const ChatMermaidGanttChart&>(diagram));
      break;
    case K::classDiagram:
      body = classDiagram(static_cast<const ChatMermaidClassDiagram&>(diagram));
      break;
    case K::er:
      body = er(static_cast<const ChatMermaidErDiagram&>(diagram));
      break;
    case K::requirement:
      body = requirement(static_cast<const ChatMermaidRequirementDiagram&>(diagram));
      break;
    case K::pie:
      body = pie(static_cast<const ChatMermaidPieChart&>(diagram));
      break;
    case K::mindmap:
      // The helper returns a bare node, so the wrapping member is added here.
      body["root"] = mindmapNode(static_cast<const ChatMermaidMindmap&>(diagram).root);
      break;
    case K::journey:
      body = journey(static_cast<const ChatMermaidJourney&>(diagram));
      break;
    case K::gitGraph:
      body = gitGraph(static_cast<const ChatMermaidGitGraph&>(diagram));
      break;
    case K::xyChart:
      body = xyChart(static_cast<const ChatMermaidXyChart&>(diagram));
      break;
    case K::timeline:
      body = timeline(static_cast<const ChatMermaidTimeline&>(diagram));
      break;
    case K::quadrant:
      body = quadrant(static_cast<const ChatMermaidQuadrantChart&>(diagram));
      break;
    case K::sankey:
      body = sankey(static_cast<const ChatMermaidSankeyDiagram&>(diagram));
      break;
    case K::radar:
      body = radar(static_cast<const ChatMermaidRadarChart&>(diagram));
      break;
    case K::kanban:
      body = kanban(static_cast<const ChatMermaidKanbanBoard&>(diagram));
      break;
    case K::treemap:
      body = treemap(static_cast<const ChatMermaidTreemap&>(diagram));
      break;
    case K::block:
      body = blockDiagram(static_cast<const ChatMermaidBlockDiagram&>(diagram));
      break;
    case K::packet:
      body = packet(static_cast<const ChatMermaidPacketDiagram&>(diagram));
      break;
    case K::flowchart:
      body = flowchart(static_cast<const ChatMermaidFlowchart&>(diagram));
      break;
  }
  // Appends the members behind "kind" in the builder's order. A member named "kind" at the top
  // level of a body would overwrite the kind, so builders must not use that name there.
  for (auto& [key, value] : body.items()) j[key] = value;
  return j.dump(indent);
}

}  // namespace nolu
