/*
 * Wakes waiting coroutines through queued calls on the application object, so set returns before a
 * waiter runs on that thread.
 */
#include "auth/AsyncEvent.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace nolu {

void AsyncEvent::set() {
  // A second call does nothing, so no handle is resumed twice.
  if (state_->set) return;
  state_->set = true;
  std::vector<std::coroutine_handle<>> waiting = std::move(state_->waiting);
  state_->waiting.clear();
  for (std::coroutine_handle<> handle : waiting) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
  }
}

bool AsyncEvent::Awaiter::await_ready() const noexcept { return state->set; }

void AsyncEvent::Awaiter::await_suspend(std::coroutine_handle<> handle) { state->waiting.push_back(handle); }

}  // namespace nolu
