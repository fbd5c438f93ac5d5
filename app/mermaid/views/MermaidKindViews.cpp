/*
 * Turns a parse result into the scene that draws it. The entry function switches on the kind of
 * the parsed diagram, and each case names a view type and a model type for make(), which checks
 * the model and builds the view around it. A null return means that there was no diagram, that the
 * model check failed, or that the kind has no case.
 */
#include "mermaid/views/MermaidKindViews.h"

#include "mermaid/views/MermaidBoardViews.h"
#include "mermaid/views/MermaidChartViews.h"
#include "mermaid/views/MermaidClassErViews.h"
#include "mermaid/views/MermaidGanttView.h"
#include "mermaid/views/MermaidGitJourneyViews.h"
#include "mermaid/views/MermaidSankeyTreemap.h"
#include "mermaid/views/MermaidTimelineMindmap.h"
#include "mermaid/views/MermaidXyBlockViews.h"

namespace nolu {

namespace {

// Both types are named at the call, since the arguments can't supply them. View must be
// constructible from a shared pointer to the const model, the look and the measurer; further
// parameters need defaults, as the gantt view's scale has.
template <typename View, typename Model>
std::shared_ptr<const MermaidDiagramScene> make(const ChatMermaidParseResult& result, const MermaidBlockLook& look,
                                                const DiagramTextMeasurer& measurer) {
  if (!result.as<Model>()) return nullptr;
  // The cast shares ownership with result.diagram, so a view that stores the pointer keeps the
  // model alive after the result is gone. The measurer is passed by reference, and views such as
  // the journey's hold on to it, so it must outlive the scene.
  return std::make_shared<View>(std::static_pointer_cast<const Model>(result.diagram), look, measurer);
}

}  // namespace

std::shared_ptr<const MermaidDiagramScene> mermaidKindViewFor(const ChatMermaidParseResult& result,
                                                              const MermaidBlockLook& look,
                                                              const DiagramTextMeasurer& measurer) {
  // The switch reads the kind through this pointer, so a result without a diagram has to leave
  // first.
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
    case ChatMermaidDiagramKind::gantt:
      return make<MermaidGanttView, ChatMermaidGanttChart>(result, look, measurer);
    case ChatMermaidDiagramKind::gitGraph:
      return make<MermaidGitGraphView, ChatMermaidGitGraph>(result, look, measurer);
    case ChatMermaidDiagramKind::journey:
      return make<MermaidJourneyView, ChatMermaidJourney>(result, look, measurer);
    case ChatMermaidDiagramKind::sankey:
      return make<MermaidSankeyView, ChatMermaidSankeyDiagram>(result, look, measurer);
    case ChatMermaidDiagramKind::treemap:
      return make<MermaidTreemapView, ChatMermaidTreemap>(result, look, measurer);
    case ChatMermaidDiagramKind::timeline:
      return make<MermaidTimelineView, ChatMermaidTimeline>(result, look, measurer);
    case ChatMermaidDiagramKind::mindmap:
      return make<MermaidMindmapView, ChatMermaidMindmap>(result, look, measurer);
    case ChatMermaidDiagramKind::kanban:
      return make<MermaidKanbanView, ChatMermaidKanbanBoard>(result, look, measurer);
    case ChatMermaidDiagramKind::requirement:
      return make<MermaidRequirementView, ChatMermaidRequirementDiagram>(result, look, measurer);
    case ChatMermaidDiagramKind::xyChart:
      return make<MermaidXyChartView, ChatMermaidXyChart>(result, look, measurer);
    case ChatMermaidDiagramKind::block:
      return make<MermaidBlockDiagramView, ChatMermaidBlockDiagram>(result, look, measurer);
    default:
      return nullptr;
  }
}

}  // namespace nolu
