#include "auth/AsyncSerialQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace nolu {

void AsyncSerialQueue::handOn(const std::shared_ptr<State>& state) {
  if (state->waiting.empty()) {
    state->busy = false;
    return;
  }
  const std::coroutine_handle<> next = state->waiting.front();
  state->waiting.pop_front();
  // Resumed from the event loop, not from inside the ending operation's frame,
  // so a long queue never nests resumptions.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

}  // namespace nolu
