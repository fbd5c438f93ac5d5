#pragma once

#include "core/json/Json.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <memory>
#include <optional>
#include <vector>

namespace nolu {

// The tokens of one step: input and output totals, never below 0.
struct AuditTokenPoint {
  qint64 input = 0;
  qint64 output = 0;
};

std::vector<AuditTokenPoint> auditTokenPointsOf(const std::vector<Json>& spans);

// Where the chart's slots lie for a chart `width` wide holding `count`
// steps: 12 of margin at each end inside a viewport 24 narrower than the
// chart.
struct AuditTokenChartGeometry {
  static constexpr qreal kMargin = 12;
  static constexpr qreal kHeight = 184;
  static constexpr qreal kZoomFactor = 1.35;

  static qreal viewport(qreal width);
  static qreal fitSlot(qreal viewport, int count);
  static qreal contentWidth(qreal viewport, int count, qreal slot);
  // The zoomed slot width: the current one times `factor`, between
  // min(fit, 8) and max(fit, 92).
  static qreal zoomedSlot(qreal current, qreal factor, qreal fit);
  // The scroll offset that keeps the slot under the middle of the view in the
  // middle after a zoom from `oldSlot` to `newSlot`, within the new extent.
  static qreal offsetAfterZoom(qreal offset, qreal viewport, qreal oldSlot, qreal newSlot, qreal newContentWidth);
  // The step under content x, none in the margins.
  static std::optional<int> indexAt(qreal x, qreal slot, int count);
};

// The token chart's state: series shown, zoom, and what its painter is fed.
class AuditTokenChartState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The audit page's chart")
  Q_PROPERTY(bool showInput READ showInput NOTIFY changed)
  Q_PROPERTY(bool showOutput READ showOutput NOTIFY changed)
  Q_PROPERTY(bool fitAll READ fitAll NOTIFY changed)
  Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY changed)
  Q_PROPERTY(qreal viewport READ viewport NOTIFY changed)
  Q_PROPERTY(qreal slot READ slot NOTIFY changed)
  Q_PROPERTY(qreal contentWidth READ contentWidth NOTIFY changed)
  Q_PROPERTY(int count READ count NOTIFY changed)
  Q_PROPERTY(bool hasUsage READ hasUsage NOTIFY changed)
  Q_PROPERTY(qint64 maxValue READ maxValue NOTIFY changed)
  Q_PROPERTY(QColor outputColor READ outputColor CONSTANT)
  // Zoomed wider than the view: the scroll bar's thumb stays shown.
  Q_PROPERTY(bool scrollable READ scrollable NOTIFY changed)

 public:
  static constexpr QRgb kOutputArgb = 0xFF22A06B;

  using QObject::QObject;

  void setSpans(const std::vector<Json>& spans);
  const std::shared_ptr<const std::vector<AuditTokenPoint>>& points() const { return points_; }

  bool showInput() const { return showInput_; }
  bool showOutput() const { return showOutput_; }
  bool fitAll() const { return fitAll_; }
  qreal width() const { return width_; }
  void setWidth(qreal width);
  qreal viewport() const;
  qreal slot() const;
  qreal contentWidth() const;
  int count() const { return int(points_->size()); }
  bool hasUsage() const;
  qint64 maxValue() const;
  QColor outputColor() const { return QColor::fromRgba(kOutputArgb); }
  bool scrollable() const { return !fitAll_ && contentWidth() > viewport(); }

  // Never hides the last shown series.
  Q_INVOKABLE void toggleInput();
  Q_INVOKABLE void toggleOutput();
  // Zooms and answers the scroll offset to jump to after the next frame.
  Q_INVOKABLE qreal zoomIn(qreal scrollOffset) { return zoom(AuditTokenChartGeometry::kZoomFactor, scrollOffset); }
  Q_INVOKABLE qreal zoomOut(qreal scrollOffset) {
    return zoom(1.0 / AuditTokenChartGeometry::kZoomFactor, scrollOffset);
  }
  Q_INVOKABLE void fitAllSteps();
  // A tap at content x opens the step under it.
  Q_INVOKABLE void tapAt(qreal x);

 Q_SIGNALS:
  void changed();
  void openSpan(int index);

 private:
  qreal zoom(qreal factor, qreal scrollOffset);

  std::shared_ptr<const std::vector<AuditTokenPoint>> points_ = std::make_shared<std::vector<AuditTokenPoint>>();
  bool showInput_ = true;
  bool showOutput_ = true;
  bool fitAll_ = true;
  qreal slotWidth_ = 34.0;
  qreal width_ = 0;
};

}  // namespace nolu
