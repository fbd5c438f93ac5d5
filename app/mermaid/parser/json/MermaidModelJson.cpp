#include "mermaid/parser/json/MermaidModelJson.h"

#include <nlohmann/json.hpp>

#include "mermaid/parser/models/ChatMermaidClassDiagram.h"
#include "mermaid/parser/models/ChatMermaidErDiagram.h"
#include "mermaid/parser/models/ChatMermaidFlowchart.h"
#include "mermaid/parser/models/ChatMermaidRequirementDiagram.h"
#include "mermaid/parser/models/ChatMermaidSequenceDiagram.h"
#include "mermaid/parser/models/ChatMermaidStateDiagram.h"

namespace nolu {

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString& s) { return s.toStdString(); }

Json optionalText(const std::optional<QString>& s) { return s ? Json(utf8(*s)) : Json(nullptr); }

Json colour(const std::optional<ChatMermaidColor>& c) {
  if (!c) return nullptr;
  return utf8(QStringLiteral("#%1").arg(*c, 8, 16, QChar(u'0')).toUpper());
}

Json texts(const std::vector<QString>& list) {
  Json out = Json::array();
  for (const QString& s : list) out.push_back(utf8(s));
  return out;
}

const char* name(ChatMermaidNodeShape v) {
  static const char* const n[] = {"rectangle", "rounded",    "diamond",     "circle",
                                  "stadium",   "subroutine", "cylindrical", "hexagon"};
  return n[int(v)];
}
const char* name(ChatMermaidEdgeStyle v) {
  static const char* const n[] = {"circle", "cross", "dashedArrow", "solidArrow", "solidLine", "thickArrow"};
  return n[int(v)];
}
const char* name(ChatMermaidFlowDirection v) {
  static const char* const n[] = {"topDown", "bottomTop", "leftRight", "rightLeft"};
  return n[int(v)];
}

const char* name(ChatMermaidSequenceMessageStyle v) {
  static const char* const n[] = {"dashedArrow", "dashedLine", "solidArrow", "solidLine"};
  return n[int(v)];
}
const char* name(ChatMermaidSequenceNotePosition v) {
  static const char* const n[] = {"leftOf", "over", "rightOf"};
  return n[int(v)];
}
const char* name(ChatMermaidSequenceGroupKind v) {
  static const char* const n[] = {"loop", "alt", "opt", "par", "critical", "breakBlock"};
  return n[int(v)];
}
const char* name(ChatMermaidStateNodeKind v) {
  static const char* const n[] = {"regular", "start", "end"};
  return n[int(v)];
}

template <class... F>
struct Visitor : F... {
  using F::operator()...;
};
template <class... F>
Visitor(F...) -> Visitor<F...>;

Json sequence(const ChatMermaidSequenceDiagram& d) {
  Json j;
  j["participants"] = Json::array();
  for (const auto& p : d.participants)
    j["participants"].push_back(
        {{"id", utf8(p.id)}, {"label", utf8(p.label)}, {"order", p.order}, {"isActor", p.isActor}});
  j["items"] = Json::array();
  for (const ChatMermaidSequenceItem& item : d.items)
    j["items"].push_back(
        std::visit(Visitor{[](const ChatMermaidSequenceMessage& m) -> Json {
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
                             return {{"item", "groupStart"}, {"groupKind", name(g.kind)}, {"label", utf8(g.label)}};
                           },
                           [](const ChatMermaidSequenceDivider& v) -> Json {
                             return {{"item", "divider"}, {"label", utf8(v.label)}};
                           },
                           [](const ChatMermaidSequenceGroupEnd&) -> Json {
                             return {{"item", "groupEnd"}};
                           }},
                   item));
  return j;
}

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

const char* name(ChatMermaidClassRelationType v) {
  static const char* const n[] = {"inheritance", "composition", "aggregation",
                                  "association", "dependency",  "realization"};
  return n[int(v)];
}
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

std::string mermaidModelJson(const ChatMermaidDiagram& diagram, int indent) {
  Json j;
  j["kind"] = mermaidDiagramKindName(diagram.kind());
  Json body;
  switch (diagram.kind()) {
    case ChatMermaidDiagramKind::flowchart:
      body = flowchart(static_cast<const ChatMermaidFlowchart&>(diagram));
      break;
    case ChatMermaidDiagramKind::sequence:
      body = sequence(static_cast<const ChatMermaidSequenceDiagram&>(diagram));
      break;
    case ChatMermaidDiagramKind::state:
      body = state(static_cast<const ChatMermaidStateDiagram&>(diagram));
      break;
    case ChatMermaidDiagramKind::classDiagram:
      body = classDiagram(static_cast<const ChatMermaidClassDiagram&>(diagram));
      break;
    case ChatMermaidDiagramKind::er:
      body = er(static_cast<const ChatMermaidErDiagram&>(diagram));
      break;
    case ChatMermaidDiagramKind::requirement:
      body = requirement(static_cast<const ChatMermaidRequirementDiagram&>(diagram));
      break;
    default:
      break;
  }
  for (auto& [key, value] : body.items()) j[key] = value;
  return j.dump(indent);
}

}  // namespace nolu
