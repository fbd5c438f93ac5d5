#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSizeF>
#include <optional>

namespace nolu {

class FrameScheduler;

// Reports a child's size after the frame in which it changed, never the same
// size twice in a row; the first layout always reports. Callers may rebuild
// from the report without building during layout.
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
  FrameScheduler* frames_;
  std::optional<QSizeF> last_;
};

}  // namespace nolu
