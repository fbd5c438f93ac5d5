#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>

namespace nolu {

// Label size of a ring: CJK labels 0.28 of the ring clamped to 9..13,
// others 0.32 clamped to 9..14.
double progressRingLabelSize(const QString& label, double size);
// Elapsed share (0..100) of a window of `windowMs` that restarts at
// `resetAtMs`.
double timedRingElapsedPercent(qint64 windowMs, qint64 resetAtMs, qint64 nowMs);

// The ring's rules for QML: label size and the timed ring's second value.
class ProgressRingRules : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  Q_INVOKABLE double labelSize(const QString& label, double size) const { return progressRingLabelSize(label, size); }
  // A measure's track: its colour at 12 %.
  Q_INVOKABLE QColor trackOf(const QColor& color) const {
    QColor track = color;
    track.setAlphaF(color.alphaF() * 0.12f);
    return track;
  }
  Q_INVOKABLE double elapsedPercent(double windowMs, double resetAtMs, double nowMs) const {
    return timedRingElapsedPercent(qint64(windowMs), qint64(resetAtMs), qint64(nowMs));
  }
};

}  // namespace nolu
