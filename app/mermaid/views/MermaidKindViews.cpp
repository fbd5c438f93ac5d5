#include "mermaid/views/MermaidKindViews.h"

#include "mermaid/views/MermaidChartViews.h"
#include "mermaid/views/MermaidClassErViews.h"

namespace nolu {

namespace {

template <typename View, typename Model>
std::shared_ptr<const MermaidDiagramScene> make(const ChatMermaidParseResult& result, const MermaidBlockLook& look,
                                                const DiagramTextMeasurer& measurer) {
  if (!result.as<Model>()) return nullptr;
  return std::make_shared<View>(std::static_pointer_cast<const Model>(result.diagram), look, measurer);
}

}  // namespace

std::shared_ptr<const MermaidDiagramScene> mermaidKindViewFor(const ChatMermaidParseResult& result,
                                                              const MermaidBlockLook& look,
                                                              const DiagramTextMeasurer& measurer) {
  if (!result.diagram) return nullptr;
  switch (result.diagram->kind()) {
    case ChatMermaidDiagramKind::pie:
      return make<MermaidPieView, ChatMermaidPieChart>(result, look, measurer);
    case ChatMermaidDiagramKind::quadrant:
      return make<MermaidQuadrantView, ChatMermaidQuadrantChart>(result, look, measurer);
    case ChatMermaidDiagramKind::radar:
      return make<MermaidRadarView, ChatMermaidRadarChart>(result, look, measurer);
    case ChatMermaidDiagramKind::packet:
      return make<MermaidPacketView, ChatMermaidPacketDiagram>(result, look, measurer);
    case ChatMermaidDiagramKind::classDiagram:
      return make<MermaidClassDiagramView, ChatMermaidClassDiagram>(result, look, measurer);
    case ChatMermaidDiagramKind::er:
      return make<MermaidErView, ChatMermaidErDiagram>(result, look, measurer);
    default:
      return nullptr;
  }
}

}  // namespace nolu
