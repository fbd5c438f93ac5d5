/*
 * Connects QML properties to the chart painters: setters write into the painter's fields, emit
 * `changed` and call inputsChanged(), which schedules a repaint only if the gate finds the values
 * of paintInputs() changed. The token chart item also copies its data from an AuditTokenChartState
 * in follow(), which runs when a chart is set and whenever that chart signals a change. A further
 * field that a painter reads and an item sets must join paintInputs() too, or setting it may leave
 * the old picture on screen.
 */
#include "audit_skills/paint/AuditChartItems.h"

#include <QPainter>

namespace nolu {

AuditTokenChartItem::AuditTokenChartItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void AuditTokenChartItem::inputsChanged() {
  if (gate_.changed(paintInputs())) update();
}

void AuditTokenChartItem::setChart(AuditTokenChartState* chart) {
  if (chart_ == chart) return;
  // Without this the former chart's signal would go on calling follow().
  if (chart_) disconnect(chart_, nullptr, this, nullptr);
  chart_ = chart;
  if (chart_) connect(chart_, &AuditTokenChartState::changed, this, &AuditTokenChartItem::follow);
  follow();
}

void AuditTokenChartItem::follow() {
  if (chart_) {
    painter_.points = chart_->points();
    painter_.showInput = chart_->showInput();
    painter_.showOutput = chart_->showOutput();
    painter_.slotWidth = chart_->slot();
    painter_.maxValue = chart_->maxValue();
    painter_.outputColor = chart_->outputColor();
  } else {
    // Dropping the points is enough to blank the chart, since the painter returns at once without
    // them.
    painter_.points.reset();
  }
  painter_.viewportWidth = width();
  Q_EMIT changed();
  inputsChanged();
}

void AuditTokenChartItem::setInputColor(const QColor& color) {
  painter_.inputColor = color;
  Q_EMIT changed();
  inputsChanged();
}

void AuditTokenChartItem::setGridColor(const QColor& color) {
  painter_.gridColor = color;
  Q_EMIT changed();
  inputsChanged();
}

void AuditTokenChartItem::setLabelColor(const QColor& color) {
  painter_.labelColor = color;
  Q_EMIT changed();
  inputsChanged();
}

void AuditTokenChartItem::setScrollX(qreal x) {
  if (painter_.scrollOffset == x) return;
  painter_.scrollOffset = x;
  Q_EMIT changed();
  inputsChanged();
}

void AuditTokenChartItem::setTextScale(qreal scale) {
  painter_.textScale = scale;
  Q_EMIT changed();
  inputsChanged();
}

void AuditTokenChartItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  // The painter picks the bars to draw by this width; a stale one would leave slots at the right
  // edge empty after widening.
  painter_.viewportWidth = newGeometry.width();
  inputsChanged();
}

// At least as wide as the item, so the grid fills it: content of 300 in an item of 500 paints 500.
QSizeF AuditTokenChartItem::contentSize() const {
  return {chart_ ? std::max(chart_->contentWidth(), width()) : width(), height()};
}

RepaintInputs AuditTokenChartItem::paintInputs() const {
  RepaintInputs in;
  in.identity(painter_.points)
      .value(painter_.showInput)
      .value(painter_.showOutput)
      .value(painter_.inputColor)
      .value(painter_.outputColor)
      .value(painter_.gridColor)
      .value(painter_.labelColor)
      .value(painter_.slotWidth)
      .value(painter_.maxValue)
      .value(painter_.scrollOffset)
      .value(painter_.viewportWidth)
      .value(painter_.textScale)
      .value(contentSize().width());
  return in;
}

void AuditTokenChartItem::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  // The painter works in content coordinates: at an offset of 200, content x 250 lands at 50 in
  // the item.
  painter->translate(-painter_.scrollOffset, 0);
  PainterDiagramCanvas canvas(*painter);
  painter_.paint(canvas, contentSize());
}

AuditTimelineRailItem::AuditTimelineRailItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void AuditTimelineRailItem::inputsChanged() {
  if (gate_.changed(paintInputs())) update();
}

void AuditTimelineRailItem::setColor(const QColor& color) {
  painter_.color = color;
  Q_EMIT changed();
  inputsChanged();
}

void AuditTimelineRailItem::setFirst(bool first) {
  painter_.isFirst = first;
  Q_EMIT changed();
  inputsChanged();
}

void AuditTimelineRailItem::setLast(bool last) {
  painter_.isLast = last;
  Q_EMIT changed();
  inputsChanged();
}

RepaintInputs AuditTimelineRailItem::paintInputs() const {
  RepaintInputs in;
  in.value(painter_.color).value(painter_.isFirst).value(painter_.isLast);
  return in;
}

void AuditTimelineRailItem::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  PainterDiagramCanvas canvas(*painter);
  painter_.paint(canvas, size());
}

}  // namespace nolu
