#include "mermaid/views/MermaidClassErViews.h"

#include "mermaid/views/DiagramColors.h"

namespace nolu {

namespace {

void paintBox(DiagramCanvas& canvas, const QRectF& rect, const QColor& fill, const QColor& border) {
  QPainterPath path;
  path.addRoundedRect(rect, 10, 10);
  canvas.fillPath(path, fill);
  canvas.strokePath(path, border, 1.2);
}

}  // namespace

MermaidClassDiagramView::MermaidClassDiagramView(std::shared_ptr<const ChatMermaidClassDiagram> diagram,
                                                 const MermaidBlockLook& look, const DiagramTextMeasurer& measurer)
    : diagram_(std::move(diagram)),
      look_(look, 0.88),
      measurer_(measurer),
      boxFill_(diagramBoxFillColor(look.surfaceColor)) {
  maxView_ = 420;
  const qreal s = look_.size();
  titleStyle_ = look_.style(s - 1, 700);
  rowStyle_ = look_.style(s - 2);
  rowHeight_ = std::round((s - 2) * 1.3 * 10) / 10;
  const auto& classes = diagram_->classes;
  const int n = int(classes.size());
  const int columns = std::clamp(n, 1, 4);
  const int rows = (n + columns - 1) / std::max(columns, 1);
  std::vector<qreal> widths(static_cast<std::size_t>(n));
  std::vector<qreal> estimates(static_cast<std::size_t>(n));
  std::vector<qreal> columnWidth(std::size_t(columns), 140);
  std::vector<qreal> rowHeight(std::size_t(std::max(rows, 1)), 36);
  for (int i = 0; i < n; ++i) {
    const auto& c = classes[std::size_t(i)];
    qreal w = diagramLineSize(measurer, c.name, titleStyle_.font).width();
    for (const QString& m : c.members) w = std::max(w, diagramLineSize(measurer, m, rowStyle_.font).width());
    widths[std::size_t(i)] = std::max<qreal>(w + 28, 140);
    estimates[std::size_t(i)] = 36 + (c.members.empty() ? 0 : qreal(c.members.size()) * 22 + 12);
    auto& cw = columnWidth[std::size_t(i % columns)];
    cw = std::max(cw, widths[std::size_t(i)]);
    auto& rh = rowHeight[std::size_t(i / columns)];
    rh = std::max(rh, estimates[std::size_t(i)]);
  }
  qreal right = 0;
  qreal bottom = 0;
  for (int i = 0; i < n; ++i) {
    qreal x = 0;
    for (int k = 0; k < i % columns; ++k) x += columnWidth[std::size_t(k)] + 56;
    qreal y = 0;
    for (int k = 0; k < i / columns; ++k) y += rowHeight[std::size_t(k)] + 48;
    const auto& c = classes[std::size_t(i)];
    // The drawn height: the title cell, then the member block.
    const qreal title = 8 + diagramLineSize(measurer, c.name, titleStyle_.font).height() + 8;
    const qreal members = c.members.empty() ? 0 : 1 + 6 + qreal(c.members.size()) * (rowHeight_ + 2) + 6;
    titleHeights_.push_back(title);
    boxes_.push_back(QRectF(x, y, widths[std::size_t(i)], title + members));
    right = std::max(right, x + widths[std::size_t(i)]);
    bottom = std::max(bottom, y + std::max(estimates[std::size_t(i)], title + members));
    relations_.positions.insert(c.id, QPointF(x, y));
    relations_.sizes.insert(c.id, boxes_.back().size());
  }
  relations_.diagram = diagram_;
  relations_.lineColor = look_.ink;
  size_ = QSizeF(right + 24, bottom + 24);
}

void MermaidClassDiagramView::paint(DiagramCanvas& canvas) const {
  relations_.paint(canvas);
  const QColor separator = withDiagramAlpha(look_.ink, 0.3);
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const auto& c = diagram_->classes[i];
    const QRectF& box = boxes_[i];
    paintBox(canvas, box, boxFill_, look_.ink);
    const qreal title = titleHeights_[i];
    canvas.text(QRectF(box.left() + 14, box.top() + 8, box.width() - 28, title - 16), c.name, titleStyle_);
    if (c.members.empty()) continue;
    QPainterPath line;
    line.addRect(QRectF(box.left(), box.top() + title, box.width(), 1));
    canvas.fillPath(line, separator);
    qreal y = box.top() + title + 1 + 6;
    for (const QString& m : c.members) {
      // Start-aligned: the line's own width from the left padding.
      const qreal w = std::min(box.width() - 28, diagramLineSize(measurer_, m, rowStyle_.font).width());
      canvas.text(QRectF(box.left() + 14, y + 1, w, rowHeight_), m, rowStyle_);
      y += rowHeight_ + 2;
    }
  }
}

MermaidErView::MermaidErView(std::shared_ptr<const ChatMermaidErDiagram> diagram, const MermaidBlockLook& look,
                             const DiagramTextMeasurer& measurer)
    : diagram_(std::move(diagram)), look_(look, 0.88), boxFill_(diagramBoxFillColor(look.surfaceColor)) {
  maxView_ = 380;
  const qreal s = look_.size();
  titleStyle_ = look_.style(s - 1, 700);
  const int n = int(diagram_->entities.size());
  const int columns = std::clamp(n, 1, 4);
  qreal right = 0;
  qreal bottom = 0;
  for (int i = 0; i < n; ++i) {
    const auto& e = diagram_->entities[std::size_t(i)];
    const qreal w = std::max<qreal>(diagramLineSize(measurer, e.name, titleStyle_.font).width() + 28, 110);
    const QPointF at(qreal(i % columns) * 190, qreal(i / columns) * 98);
    boxes_.push_back(QRectF(at, QSizeF(w, 42)));
    right = std::max(right, at.x() + w);
    bottom = std::max(bottom, at.y() + 42);
    relations_.positions.insert(e.name, at);
    relations_.widths.insert(e.name, w);
  }
  relations_.diagram = diagram_;
  relations_.lineColor = look_.ink;
  relations_.labelStyle = look_.style(s - 2, 400, true);
  relations_.labelBackground = diagramSurfaceColor(look.surfaceColor);
  relations_.measurer = &measurer;
  size_ = QSizeF(right + 24, bottom + 24);
}

void MermaidErView::paint(DiagramCanvas& canvas) const {
  relations_.paint(canvas);
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    paintBox(canvas, boxes_[i], boxFill_, look_.ink);
    canvas.text(boxes_[i].adjusted(14, 0, -14, 0), diagram_->entities[i].name, titleStyle_);
  }
}

}  // namespace nolu
