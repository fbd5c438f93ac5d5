#include "core/views/SizeReportGate.h"

#include "core/FrameScheduler.h"

#include <QPointer>

namespace nolu {

namespace {
// Exact comparison on purpose: any change at all is reported.
bool same(const QSizeF& a, const QSizeF& b) { return a.width() == b.width() && a.height() == b.height(); }
}  // namespace

SizeReportGate::SizeReportGate(QObject* parent, FrameScheduler* frames) : QObject(parent), frames_(frames) {}

void SizeReportGate::offer(qreal width, qreal height) {
  offered_ = QSizeF(width, height);
  if (scheduled_ || (reported_ && same(*reported_, offered_))) return;
  scheduled_ = true;
  QPointer<SizeReportGate> self(this);
  (frames_ ? *frames_ : FrameScheduler::app()).afterNextFrame([self] {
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
