#pragma once

#include "mermaid/parser/models/ChatMermaidSequences.h"
#include "mermaid/views/MermaidChartKit.h"

#include <QHash>
#include <array>

namespace nolu {

// Lane colours by lane, modulo 8.
extern const std::array<QColor, 8> mermaidGitLanePalette;

// A git graph as vertical lanes, one per branch, one row per commit: dots
// joined along their branch, merge curves from the merged branch's latest
// commit, branch names on top (in further rows where they would collide),
// and right of the lanes each commit's tag, then its id or merge text.
struct MermaidGitGraphPainter {
  std::shared_ptr<const ChatMermaidGitGraph> diagram;
  QHash<QString, int> laneOf;  // a branch not in it uses lane 0
  QFont font;
  std::optional<qreal> fontSize;  // 13 when none
  QColor textColor;
  bool dark = false;
  const DiagramTextMeasurer* measurer = &DiagramTextMeasurer::standard();
  void paint(DiagramCanvas& canvas) const;
  bool repaints(const MermaidGitGraphPainter& old) const {
    return diagram != old.diagram || textColor != old.textColor;
  }
  static qreal laneX(int lane) { return 34 + 36.0 * lane; }
  struct BranchName {
    QString name;
    int lane = 0;
    QRectF rect;
  };
  // Each name centred over its lane, in the first row where it stays 8 clear
  // of the names before it; the commits' rows (from 40) move down by the
  // height the further rows take.
  std::vector<BranchName> branchNames() const;
  qreal headerExtra() const;
  // The right edge of what the commits' tags and texts take.
  qreal textRight() const;

 private:
  qreal tagColumn() const { return 36.0 * qreal(diagram ? diagram->branches.size() : 0) + 32; }
};

class MermaidGitGraphView final : public MermaidCardScene {
 public:
  MermaidGitGraphView(std::shared_ptr<const ChatMermaidGitGraph> graph, const MermaidBlockLook& look,
                      const DiagramTextMeasurer& measurer);
  std::optional<DiagramZoomLimits> zoomLimits() const override { return DiagramZoomLimits{0.6, 2.5}; }
  void paint(DiagramCanvas& canvas) const override { painter_.paint(canvas); }

 private:
  MermaidGitGraphPainter painter_;
};

// A user journey as a card: sections with their tasks, each task with a bar
// as long and as coloured as its score.
class MermaidJourneyView final : public MermaidCardScene {
 public:
  MermaidJourneyView(std::shared_ptr<const ChatMermaidJourney> journey, const MermaidBlockLook& look,
                     const DiagramTextMeasurer& measurer);
  void paint(DiagramCanvas& canvas) const override;
  static QColor scoreColor(int score);
  // The score bar of each task, in section and task order.
  const std::vector<QRectF>& scoreBars() const { return bars_; }

 private:
  struct Item {
    enum class Kind { title, band, task } kind;
    QRectF rect;  // the band, or the text's place
    QString text;
    const ChatMermaidJourneyTask* task = nullptr;
    QRectF actors;  // empty: no actor text
    QString actorText;
  };
  std::shared_ptr<const ChatMermaidJourney> journey_;
  DiagramCardLook look_;
  const DiagramTextMeasurer& measurer_;
  std::vector<Item> items_;
  std::vector<QRectF> bars_;
  DiagramTextStyle titleStyle_;
  DiagramTextStyle bandStyle_;
  DiagramTextStyle taskStyle_;
  DiagramTextStyle actorStyle_;
  QFont scoreFont_;
};

}  // namespace nolu
