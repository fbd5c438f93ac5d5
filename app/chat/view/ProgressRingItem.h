#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <optional>

namespace nolu {

// Label size of a ring: CJK labels 0.28 of the ring clamped to 9..13,
// others 0.32 clamped to 9..14.
double progressRingLabelSize(const QString& label, double size);
// Elapsed share (0..100) of a window of `windowMs` that restarts at
// `resetAtMs`.
double timedRingElapsedPercent(qint64 windowMs, qint64 resetAtMs, qint64 nowMs);

// The arcs of a progress ring: the main value over a 12 % track and an
// optional inner second measure.
class ProgressRingItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double percent MEMBER percent_ WRITE setPercent NOTIFY changed)
  Q_PROPERTY(QColor color MEMBER color_ WRITE setColor NOTIFY changed)
  Q_PROPERTY(double stroke MEMBER stroke_ NOTIFY changed)
  Q_PROPERTY(double secondPercent MEMBER secondPercent_ WRITE setSecondPercent NOTIFY changed)
  Q_PROPERTY(QColor secondColor MEMBER secondColor_ NOTIFY changed)

 public:
  explicit ProgressRingItem(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;
  void setPercent(double v);
  void setColor(const QColor& c);
  void setSecondPercent(double v);

 Q_SIGNALS:
  void changed();

 private:
  double percent_ = 0;
  QColor color_{0x1F, 0x9D, 0x63};
  double stroke_ = 2.5;
  double secondPercent_ = -1;  // below 0: none
  QColor secondColor_{0x66, 0xBB, 0x6A};
};

// The ring's rules for QML: label size and the timed ring's second value.
class ProgressRingRules : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  Q_INVOKABLE double labelSize(const QString& label, double size) const { return progressRingLabelSize(label, size); }
  Q_INVOKABLE double elapsedPercent(double windowMs, double resetAtMs, double nowMs) const {
    return timedRingElapsedPercent(qint64(windowMs), qint64(resetAtMs), qint64(nowMs));
  }
};

}  // namespace nolu
