#include "core/views/SizeReportGate.h"

namespace nolu {

namespace {
// Exact comparison on purpose: any change at all is reported.
bool same(const QSizeF& a, const QSizeF& b) { return a.width() == b.width() && a.height() == b.height(); }
}  // namespace

SizeReportGate::SizeReportGate(QObject* parent) : QObject(parent) {}

SizeReportGate::SizeReportGate(FrameScheduler& frames, QObject* parent) : QObject(parent), frames_(&frames) {}

QObject* SizeReportGate::framesObject() const { return frames_; }

void SizeReportGate::setFramesObject(QObject* frames) {
  auto* scheduler = qobject_cast<FrameScheduler*>(frames);
  if (frames && !scheduler) qWarning("SizeReportGate: frames is not a frame scheduler");
  if (scheduler == frames_) return;
  frames_ = scheduler;
  Q_EMIT framesChanged();
}

void SizeReportGate::offer(qreal width, qreal height) {
  offered_ = QSizeF(width, height);
  // Without a scheduler there is no frame to wait for: nothing is reported.
  if (!frames_ || scheduled_ || (reported_ && same(*reported_, offered_))) return;
  scheduled_ = true;
  QPointer<SizeReportGate> self(this);
  frames_->afterNextFrame([self] {
    if (self) self->flush();
  });
}

void SizeReportGate::flush() {
  scheduled_ = false;
  if (reported_ && same(*reported_, offered_)) return;
  reported_ = offered_;
  Q_EMIT reported(offered_);
}

}  // namespace nolu
