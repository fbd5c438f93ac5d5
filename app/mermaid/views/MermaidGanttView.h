#pragma once

#include "mermaid/parser/models/ChatMermaidGanttChart.h"
#include "mermaid/views/MermaidChartKit.h"

namespace nolu {

// A gantt chart as a day-by-day timeline: a header with the title, the date
// range and one column per day, then per section a band and one row per task
// with its bar. Every length follows one scale (0.8 at the start): the given
// one, else the look's.
class MermaidGanttView final : public MermaidCardScene {
 public:
  static constexpr qreal kMinScale = 0.8;
  static constexpr qreal kMaxScale = 2.2;

  MermaidGanttView(std::shared_ptr<const ChatMermaidGanttChart> chart, const MermaidBlockLook& look,
                   const DiagramTextMeasurer& measurer, qreal scale = 0);
  void paint(DiagramCanvas& canvas) const override;
  std::optional<DiagramZoomLimits> scaleLimits() const override { return DiagramZoomLimits{kMinScale, kMaxScale}; }
  qreal scale() const { return s_; }

  qreal dayWidth() const { return dayWidth_; }
  int days() const { return days_; }
  // The bar of each task, in section and task order.
  const std::vector<QRectF>& bars() const { return bars_; }
  static QColor sectionColor(int index);

 private:
  struct Row {
    qreal top = 0;
    qreal height = 0;
    int section = 0;
    const ChatMermaidGanttTask* task = nullptr;  // null: the section's band
  };
  QString headerDate(const QDate& date) const;

  std::shared_ptr<const ChatMermaidGanttChart> chart_;
  DiagramCardLook look_;
  const DiagramTextMeasurer& measurer_;
  qreal s_ = kMinScale;
  qreal labelWidth_ = 0;
  qreal dayWidth_ = 0;
  qreal header_ = 0;
  int days_ = 0;
  std::vector<Row> rows_;
  std::vector<QRectF> bars_;
};

}  // namespace nolu
