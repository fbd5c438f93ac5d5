#pragma once

#include "core/FrameScheduler.h"

#include <QCoroTask>
#include <QObject>

namespace nolu {

// Fires once after the next frame; awaited by the paging steps.
class ChatFrameSignal : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void fired();
};

// Completes after the next frame has been presented.
QCoro::Task<> waitForNextFrame(FrameScheduler& frames);

}  // namespace nolu
