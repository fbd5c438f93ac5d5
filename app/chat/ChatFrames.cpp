/*
 * Turns the scheduler's next-frame callback into an awaitable signal; the callback holds only a
 * QPointer, so it does nothing once the signal is gone.
 */
#include "chat/ChatFrames.h"

#include <QCoroSignal>
#include <QPointer>
#include <memory>

namespace nolu {

QCoro::Task<> waitForNextFrame(FrameScheduler& frames) {
  auto signal = std::make_unique<ChatFrameSignal>();
  QPointer<ChatFrameSignal> target(signal.get());
  frames.afterNextFrame([target] {
    if (target) Q_EMIT target->fired();
  });
  ChatFrameSignal* raw = signal.get();
  co_await qCoro(raw, &ChatFrameSignal::fired);
}

}  // namespace nolu
