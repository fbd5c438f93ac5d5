#pragma once

#include <coroutine>
#include <memory>
#include <vector>

namespace nolu {

struct AsyncEventState {
  bool set = false;
  std::vector<std::coroutine_handle<>> waiting;
};

// A one-shot completion that coroutines can wait for: once set, every waiter
// resumes (from the event loop) and later waits complete at once. Copies
// share one state.
class AsyncEvent {
 public:
  void set();
  bool isSet() const { return state_->set; }

  // A plain pointer (see AsyncSerialQueue::Turn); the caller keeps the
  // event alive while it waits.
  struct Awaiter {
    AsyncEventState* state;
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const noexcept {}
  };
  Awaiter wait() const { return Awaiter{state_.get()}; }

 private:
  std::shared_ptr<AsyncEventState> state_ = std::make_shared<AsyncEventState>();
};

}  // namespace nolu
