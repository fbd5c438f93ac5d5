#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSizeF>
#include <optional>

namespace nolu {

class FrameScheduler;

// Reports a child's size after the frame in which it changed, never the same
// size twice in a row; the first layout always reports. Several changes within
// one frame report once, with the last size. Callers may rebuild from the
// report without building during layout.
class SizeReportGate : public QObject {
  Q_OBJECT
  QML_ELEMENT

 public:
  // frames: nullptr means FrameScheduler::app().
  explicit SizeReportGate(QObject* parent = nullptr, FrameScheduler* frames = nullptr);

  // Called after each layout of the child with its size.
  Q_INVOKABLE void offer(qreal width, qreal height);

 Q_SIGNALS:
  void reported(QSizeF size);

 private:
  void flush();

  FrameScheduler* frames_;
  QSizeF offered_;
  std::optional<QSizeF> reported_;
  bool scheduled_ = false;
};

}  // namespace nolu
