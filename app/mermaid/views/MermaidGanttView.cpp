/*
 * Lays out a Gantt chart as a table and paints it: a label column on the left, one column a day on
 * the right, and under the header a heading row for each section followed by its task rows. The
 * constructor fixes the scale, the column widths, the row positions and the bar rectangles; paint
 * repeats the same offsets to place text and lines. Rows and bars are separate lists joined only
 * by order, one bar for each row that has a task. Rows also point into the chart's tasks, so the
 * shared chart must stay in place as long as the view does.
 */
#include "mermaid/views/MermaidGanttView.h"

#include "mermaid/views/DiagramColors.h"

namespace nolu {

namespace {

const std::array<QColor, 5> kSectionPalette = {QColor(0x0F, 0x76, 0x6E), QColor(0x1D, 0x4E, 0xD8),
                                               QColor(0xB4, 0x53, 0x09), QColor(0x16, 0x65, 0x34),
                                               QColor(0x9A, 0x34, 0x12)};

// A 1-pixel line along one side of a cell.
void hairline(DiagramCanvas& canvas, const QRectF& r, const QColor& color) {
  // Filled, not stroked, because a stroke would lie half outside the rectangle. Any size works,
  // and paint also fills the section bands with it.
  QPainterPath p;
  p.addRect(r);
  canvas.fillPath(p, color);
}

void bottomLine(DiagramCanvas& c, const QRectF& cell, const QColor& color) {
  // Lies inside the cell: one that ends at y = 64 has its line from 63 to 64.
  hairline(c, QRectF(cell.left(), cell.bottom() - 1, cell.width(), 1), color);
}
void leftLine(DiagramCanvas& c, const QRectF& cell, const QColor& color) {
  hairline(c, QRectF(cell.left(), cell.top(), 1, cell.height()), color);
}
void rightLine(DiagramCanvas& c, const QRectF& cell, const QColor& color) {
  hairline(c, QRectF(cell.right() - 1, cell.top(), 1, cell.height()), color);
}

QString taskDates(const ChatMermaidGanttTask& t) {
  // A task's start is written with its year whatever the axis format; only the header dates follow
  // that format.
  return t.start.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" · ") + QString::number(t.durationDays) +
         QLatin1Char('d');
}

}  // namespace

// The double remainder keeps negative indexes in range: 7 gives colour 2, and -1 gives colour 4.
QColor MermaidGanttView::sectionColor(int index) { return kSectionPalette[std::size_t(((index % 5) + 5) % 5)]; }

QString MermaidGanttView::headerDate(const QDate& date) const {
  // Only this one axis format is matched; any other shows month and day.
  return date.toString(chart_->axisFormat == u"%Y-%m-%d" ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("MM-dd"));
}

MermaidGanttView::MermaidGanttView(std::shared_ptr<const ChatMermaidGanttChart> chart, const MermaidBlockLook& look,
                                   const DiagramTextMeasurer& measurer, qreal scale)
    : chart_(std::move(chart)),
      look_(look),
      measurer_(measurer),
      s_(std::clamp(scale > 0        ? scale
                    : look.scale > 0 ? look.scale
                                     : kMinScale,
                    kMinScale, kMaxScale)) {
  maxView_ = 420;
  const qreal s = s_;
  const qreal base = look_.size();
  labelWidth_ = 208 * s;
  dayWidth_ = 72 * s;
  header_ = 64 * s;
  // The end date is exclusive, so the difference is the number of day columns. Invalid dates, or
  // an end before the start, give 0.
  days_ = int(
      std::max<qint64>(0, chart_->start.isValid() && chart_->end.isValid() ? chart_->start.daysTo(chart_->end) : 0));
  // A chart a few pixels too wide is squeezed to fit; more scrolls.
  const qreal natural = days_ * dayWidth_ + labelWidth_ + 2;
  const qreal available = look.availableWidth;
  // At scale 0.8 five days need 5 x 57.6 + 166.4 + 2 = 456.4. With 450 available the excess is
  // 6.4, so each day shrinks to 281.6 / 5 = 56.32. This has to happen before the bars are placed,
  // since they use dayWidth_.
  if (available > 0 && available < natural && natural - available <= 8 && days_ > 0)
    dayWidth_ = (available - 2 - labelWidth_) / days_;
  const QFont label = diagramFont(look.baseFont, (base - 1) * s, 600);
  const QFont small = diagramFont(look.baseFont, (base - 1) * s);
  qreal y = header_;
  int tasks = 0;
  for (const auto& section : chart_->sections) {
    // A null task marks the row as a section heading; paint branches on it.
    rows_.push_back({y, 38 * s, section.index, nullptr});
    y += 38 * s;
    for (const auto& task : section.tasks) {
      // These gaps of 10, 2 and 10 match the offsets paint uses for the name and the dates. Change
      // both together, or large text will run out of its row.
      const qreal text = 10 * s + diagramLineSize(measurer, task.name, label).height() + 2 * s +
                         diagramLineSize(measurer, taskDates(task), small).height() + 10 * s;
      const qreal h = std::max(56 * s, text);
      rows_.push_back({y, h, section.index, &task});
      const qreal left = labelWidth_ + qreal(chart_->start.daysTo(task.start)) * dayWidth_ + 6 * s;
      // The bar keeps 6 * s clear at each end of its days. At scale 0.8, three days of 57.6 give
      // 172.8 - 9.6 = 163.2; a very short task still gets 24.
      bars_.push_back(QRectF(left, y + 10 * s, std::max<qreal>(task.durationDays * dayWidth_ - 12 * s, 24), 36 * s));
      y += h;
      ++tasks;
    }
  }
  size_ = QSizeF(days_ * dayWidth_ + labelWidth_ + 2, y);
  // Counts task rows at their smallest height, so rows stretched by large text do not raise it.
  // Two sections and five tasks at scale 0.8 give 51.2 + 60.8 + 224 = 336.
  maxView_ = std::clamp<qreal>(64 * s + 38 * s * qreal(chart_->sections.size()) + 56 * s * tasks, 1, 420);
}

void MermaidGanttView::paint(DiagramCanvas& canvas) const {
  const qreal s = s_;
  const qreal base = look_.size();
  const qreal w = size_.width();
  const QColor line12 = withDiagramAlpha(look_.ink, 0.12);
  const QColor line08 = withDiagramAlpha(look_.ink, 0.08);
  paintDiagramCard(canvas, QRectF(QPointF(), size_), look_.panel, look_.border);

  // Header: title and range, then the days.
  const QRectF labelCell(0, 0, labelWidth_, header_);
  rightLine(canvas, labelCell, line12);
  bottomLine(canvas, labelCell, line12);
  const DiagramTextStyle title = look_.style((base + 1) * s, 700);
  const DiagramTextStyle range{diagramFont(look_.block.baseFont, (base - 1) * s), look_.textAt(0.72)};
  // The label column less 14 * s on either side, the left inset its texts start at.
  const qreal inner = labelWidth_ - 28 * s;
  qreal ty = 12 * s;
  // Without a title the date range moves up to take its place.
  if (!chart_->title.isEmpty()) {
    const QString t = elideDiagramLine(measurer_, chart_->title, title.font, inner);
    paintDiagramLine(canvas, measurer_, QPointF(14 * s, ty), t, title);
    ty += diagramLineSize(measurer_, t, title.font).height();
  }
  // The end is exclusive, so the last day shown is the one before it, the same day as the last
  // column.
  const QString span = headerDate(chart_->start) + QStringLiteral(" - ") + headerDate(chart_->end.addDays(-1));
  paintDiagramLine(canvas, measurer_, QPointF(14 * s, ty), elideDiagramLine(measurer_, span, range.font, inner), range);
  const DiagramTextStyle dayStyle = look_.style((base - 1) * s, 600);
  for (int j = 0; j < days_; ++j) {
    const QRectF cell(labelWidth_ + j * dayWidth_, 0, dayWidth_, header_);
    bottomLine(canvas, cell, line12);
    leftLine(canvas, cell, line08);
    const QString d = elideDiagramLine(measurer_, headerDate(chart_->start.addDays(j)), dayStyle.font, dayWidth_);
    canvas.text(cell.adjusted(0, 10 * s, 0, -10 * s), d, dayStyle);
  }

  const bool dark = isDarkDiagramSurface(look_.block.surfaceColor);
  const QColor band = dark ? withDiagramAlpha(Qt::white, 0.03) : QColor(0xF0, 0xF5, 0xFF);
  const DiagramTextStyle sectionStyle = look_.style((base + 0.5) * s, 700);
  const DiagramTextStyle taskStyle = look_.style((base - 1) * s, 600);
  const DiagramTextStyle dateStyle{diagramFont(look_.block.baseFont, (base - 1) * s), look_.textAt(0.7)};
  const QFont barFont = diagramFont(look_.block.baseFont, (base - 1) * s, 700);
  const qreal timelineRight = labelWidth_ + days_ * dayWidth_;
  // Index into bars_, which advances on task rows only. It must step on before any early exit from
  // such a row, or every later task would get its neighbour's bar.
  std::size_t bar = 0;
  for (const Row& row : rows_) {
    if (!row.task) {
      const QRectF r(0, row.top, w, row.height);
      hairline(canvas, r, band);
      hairline(canvas, QRectF(0, r.top(), w, 1), line12);
      bottomLine(canvas, r, line12);
      // The constructor made the rows from these same sections, so the search has a match. Should
      // two sections share an index, the first one's title is used.
      const auto& name = std::find_if(chart_->sections.begin(), chart_->sections.end(), [&](const auto& sec) {
                           return sec.index == row.section;
                         })->title;
      const QString shown = elideDiagramLine(measurer_, name, sectionStyle.font, w - 28 * s);
      const QSizeF ts = diagramLineSize(measurer_, shown, sectionStyle.font);
      if (!shown.isEmpty())
        canvas.text(QRectF(QPointF(14 * s, r.top() + (r.height() - ts.height()) / 2), ts), shown, sectionStyle);
      continue;
    }
    const ChatMermaidGanttTask& task = *row.task;
    const QRectF cell(0, row.top, labelWidth_, row.height);
    rightLine(canvas, cell, line12);
    bottomLine(canvas, cell, line08);
    const QString name = elideDiagramLine(measurer_, task.name, taskStyle.font, inner);
    paintDiagramLine(canvas, measurer_, QPointF(14 * s, row.top + 10 * s), name, taskStyle);
    // Placed from the measured height of the name, so the dates move down when the font is larger.
    const qreal dateTop = row.top + 10 * s + diagramLineSize(measurer_, name, taskStyle.font).height() + 2 * s;
    paintDiagramLine(canvas, measurer_, QPointF(14 * s, dateTop),
                     elideDiagramLine(measurer_, taskDates(task), dateStyle.font, inner), dateStyle);
    for (int j = 0; j < days_; ++j) {
      const QRectF day(labelWidth_ + j * dayWidth_, row.top, dayWidth_, 56 * s);
      bottomLine(canvas, day, line08);
      leftLine(canvas, day, line08);
    }
    // The bar, cut at the end of the timeline (a chart of no days shows none).
    QRectF b = bars_[bar++];
    b.setRight(std::min(b.right(), timelineRight));
    // A bar that starts at or past the end of the timeline has no width left after the cut. Its
    // index has already been used, so the next task still finds its own bar.
    if (!(b.width() > 0)) continue;
    const QColor c = sectionColor(row.section);
    QPainterPath shadow;
    // Drawn before the bar and 4 * s lower, so that only its lower edge shows below it.
    shadow.addRoundedRect(b.translated(0, 4 * s), 12 * s, 12 * s);
    canvas.fillPath(shadow, withDiagramAlpha(c, 0.16));
    QPainterPath shape;
    shape.addRoundedRect(b, 12 * s, 12 * s);
    canvas.fillPath(shape, c);
    canvas.strokePath(shape, withDiagramAlpha(c, 0.82), 1);
    // The task's id when it has one, otherwise its length, such as 5d.
    const QString text = task.id && !task.id->isEmpty() ? *task.id : QString::number(task.durationDays) + u'd';
    const QString shown = elideDiagramLine(measurer_, text, barFont, b.width() - 20 * s);
    // Chosen from the bar's own colour, not the message surface, because the text sits on the bar.
    const QColor ink = isDarkDiagramSurface(c) ? QColor(Qt::white) : QColor(0x11, 0x18, 0x27);
    const QSizeF ts = diagramLineSize(measurer_, shown, barFont);
    if (!shown.isEmpty())
      canvas.text(QRectF(QPointF(b.left() + 10 * s, b.top() + (b.height() - ts.height()) / 2), ts), shown,
                  {barFont, ink});
  }
}

}  // namespace nolu
