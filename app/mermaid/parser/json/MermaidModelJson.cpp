#include "mermaid/parser/json/MermaidModelJson.h"

#include <nlohmann/json.hpp>

#include "mermaid/parser/models/ChatMermaidFlowchart.h"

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
    default:
      break;
  }
  for (auto& [key, value] : body.items()) j[key] = value;
  return j.dump(indent);
}

}  // namespace nolu
