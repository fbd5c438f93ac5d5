#include "core/views/SizeReportGate.h"

#include "core/FrameScheduler.h"

#include <QPointer>

namespace nolu {

SizeReportGate::SizeReportGate(QObject* parent, FrameScheduler* frames) : QObject(parent), frames_(frames) {}

void SizeReportGate::offer(qreal width, qreal height) {
  const QSizeF size(width, height);
  // Exact comparison on purpose: any change at all is reported.
  if (last_ && last_->width() == size.width() && last_->height() == size.height()) return;
  last_ = size;
  QPointer<SizeReportGate> self(this);
  (frames_ ? *frames_ : FrameScheduler::app()).afterNextFrame([self, size] {
    if (self) Q_EMIT self->reported(size);
  });
}

}  // namespace nolu
