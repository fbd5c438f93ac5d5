#pragma once

#include "core/paint/GatedPaintedItem.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QString>
#include <QVariant>
#include <optional>

class QPainter;

namespace nolu {

// A progress share for a reader: clamped to 0 – 100 (not a number reads 0),
// written whole when it is whole, else with one decimal, rounded
// (42 → "42", 42.26 → "42.3", 99.95 → "100.0").
double clampedProgressPercent(double percent);
QString progressPercentText(double percent);

// The grey transparency checkerboard behind pictures that may be see-through:
// #8A8A8A with 12 × 12 squares of #5E5E5E where row + column is odd, counted
// from the rectangle's top-left corner, clipped to it.
inline constexpr double kCheckerboardCell = 12;
void paintTransparencyCheckerboard(QPainter& painter, const QRectF& rect);

// A round progress ring: the track circle and, from twelve o'clock
// clockwise, the arc of `percent`; inside it, only when all three inner
// values are given and there is room, a thinner second ring.
struct PercentageRing {
  double percent = 0;
  QColor progressColor;
  QColor trackColor;
  std::optional<double> innerPercent;
  std::optional<QColor> innerProgressColor;
  std::optional<QColor> innerTrackColor;
};
inline constexpr double kRingStrokeWidth = 2.5;
inline constexpr double kInnerRingStrokeWidth = 2.0;
void paintPercentageRing(QPainter& painter, const QSizeF& size, const PercentageRing& ring);

// The ring as an item (a round badge draws its text over it). The inner
// values are absent while undefined. The base is named in full: the QML
// type tools resolve it only so.
class PercentageRingPainter : public nolu::GatedPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double percent READ percent WRITE setPercent NOTIFY changed)
  Q_PROPERTY(QColor progressColor READ progressColor WRITE setProgressColor NOTIFY changed)
  Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY changed)
  // Kept for the badge that passes it; painting always uses 2.5.
  Q_PROPERTY(double strokeWidth MEMBER strokeWidth_ NOTIFY changed)
  Q_PROPERTY(QVariant innerPercent READ innerPercent WRITE setInnerPercent NOTIFY changed)
  Q_PROPERTY(QVariant innerProgressColor READ innerProgressColor WRITE setInnerProgressColor NOTIFY changed)
  Q_PROPERTY(QVariant innerTrackColor READ innerTrackColor WRITE setInnerTrackColor NOTIFY changed)

 public:
  explicit PercentageRingPainter(QQuickItem* parent = nullptr);

  double percent() const { return ring_.percent; }
  void setPercent(double percent);
  QColor progressColor() const { return ring_.progressColor; }
  void setProgressColor(const QColor& color);
  QColor trackColor() const { return ring_.trackColor; }
  void setTrackColor(const QColor& color);
  QVariant innerPercent() const;
  void setInnerPercent(const QVariant& value);
  QVariant innerProgressColor() const;
  void setInnerProgressColor(const QVariant& value);
  QVariant innerTrackColor() const;
  void setInnerTrackColor(const QVariant& value);

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void changed();

 protected:
  RepaintInputs paintInputs() const override;

 private:
  void apply();
  PercentageRing ring_;
  double strokeWidth_ = kRingStrokeWidth;
};

// The checkerboard over the whole item (it never needs a repaint of its own).
class CheckerboardPainter : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  // Kept for the element that passes it; painting always uses 12.
  Q_PROPERTY(double cellSize MEMBER cellSize_ NOTIFY cellSizeChanged)

 public:
  explicit CheckerboardPainter(QQuickItem* parent = nullptr) : QQuickPaintedItem(parent) {}
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void cellSizeChanged();

 private:
  double cellSize_ = kCheckerboardCell;
};

}  // namespace nolu
