#pragma once

#include "audit_skills/paint/AuditChartPainters.h"
#include "core/paint/RepaintInputs.h"

#include <QQuickPaintedItem>

#include <QtQml/qqmlregistration.h>
#include <QPointer>

namespace nolu {

// The painted items of the audit page repaint only when an input their
// painter reads changes (sizes repaint on their own).

// The token chart on screen: an item the size of the visible part that
// paints the chart's content scrolled by `scrollX` (the chart can be tens of
// thousands of pixels wide; one texture that wide is not).
class AuditTokenChartItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(nolu::AuditTokenChartState* chart READ chart WRITE setChart NOTIFY changed)
  Q_PROPERTY(QColor inputColor READ inputColor WRITE setInputColor NOTIFY changed)
  Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor NOTIFY changed)
  Q_PROPERTY(QColor labelColor READ labelColor WRITE setLabelColor NOTIFY changed)
  Q_PROPERTY(qreal scrollX READ scrollX WRITE setScrollX NOTIFY changed)
  Q_PROPERTY(qreal textScale READ textScale WRITE setTextScale NOTIFY changed)

 public:
  explicit AuditTokenChartItem(QQuickItem* parent = nullptr);

  AuditTokenChartState* chart() const { return chart_; }
  void setChart(AuditTokenChartState* chart);
  QColor inputColor() const { return painter_.inputColor; }
  void setInputColor(const QColor& color);
  QColor gridColor() const { return painter_.gridColor; }
  void setGridColor(const QColor& color);
  QColor labelColor() const { return painter_.labelColor; }
  void setLabelColor(const QColor& color);
  qreal scrollX() const { return painter_.scrollOffset; }
  void setScrollX(qreal x);
  qreal textScale() const { return painter_.textScale; }
  void setTextScale(qreal scale);

  // What paint() hands the painter, and the content size it paints.
  const AuditTokenChartPainter& painter() const { return painter_; }
  QSizeF contentSize() const;

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void changed();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  RepaintInputs paintInputs() const;
  void inputsChanged();
  void follow();
  RepaintGate gate_;
  QPointer<AuditTokenChartState> chart_;
  AuditTokenChartPainter painter_;
};

// The rail piece at the left of a timeline row.
class AuditTimelineRailItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
  Q_PROPERTY(bool first READ first WRITE setFirst NOTIFY changed)
  Q_PROPERTY(bool last READ last WRITE setLast NOTIFY changed)

 public:
  explicit AuditTimelineRailItem(QQuickItem* parent = nullptr);
  QColor color() const { return painter_.color; }
  void setColor(const QColor& color);
  bool first() const { return painter_.isFirst; }
  void setFirst(bool first);
  bool last() const { return painter_.isLast; }
  void setLast(bool last);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void changed();

 private:
  RepaintInputs paintInputs() const;
  void inputsChanged();
  RepaintGate gate_;
  AuditTimelineRailPainter painter_;
};

}  // namespace nolu
