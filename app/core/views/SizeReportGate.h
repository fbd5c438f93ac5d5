#pragma once

#include "core/FrameScheduler.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <optional>

namespace nolu {

// Reports a child's size after the frame in which it changed, never the same
// size twice in a row; the first layout always reports. Several changes within
// one frame report once, with the last size. Callers may rebuild from the
// report without building during layout.
class SizeReportGate : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The scheduler whose frames pace the reports; a scene hands in its own.
  Q_PROPERTY(QObject* frames READ framesObject WRITE setFramesObject NOTIFY framesChanged REQUIRED)

 public:
  explicit SizeReportGate(QObject* parent = nullptr);
  explicit SizeReportGate(FrameScheduler& frames, QObject* parent = nullptr);

  QObject* framesObject() const;
  void setFramesObject(QObject* frames);

  // Called after each layout of the child with its size.
  Q_INVOKABLE void offer(qreal width, qreal height);

 Q_SIGNALS:
  void reported(QSizeF size);
  void framesChanged();

 private:
  void flush();

  QPointer<FrameScheduler> frames_;
  QSizeF offered_;
  std::optional<QSizeF> reported_;
  bool scheduled_ = false;
};

}  // namespace nolu
