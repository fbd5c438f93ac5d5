#pragma once

#include <QCoroTask>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>

namespace nolu {

// Runs asynchronous operations one after another on the event loop: an
// operation starts when every operation queued before it has ended, whether
// that one succeeded or failed, and its caller gets its own result (or
// exception).
class AsyncSerialQueue {
 public:
  AsyncSerialQueue() = default;
  AsyncSerialQueue(const AsyncSerialQueue&) = delete;
  AsyncSerialQueue& operator=(const AsyncSerialQueue&) = delete;

  template <class T>
  QCoro::Task<T> run(std::function<QCoro::Task<T>()> operation) {
    auto state = state_;
    co_await Turn{state.get()};
    Release release{state};
    co_return co_await operation();
  }

  bool isIdle() const { return !state_->busy; }

 private:
  struct State {
    bool busy = false;
    std::deque<std::coroutine_handle<>> waiting;
  };

  // Suspends while an earlier operation runs; the one that ends hands the
  // queue on to the next waiter.
  // Holds a plain pointer: the awaitable is a temporary of the co_await
  // expression, and GCC 12 may destroy such temporaries twice.
  struct Turn {
    State* state;
    bool await_ready() const noexcept {
      if (state->busy) return false;
      state->busy = true;
      return true;
    }
    void await_suspend(std::coroutine_handle<> handle) { state->waiting.push_back(handle); }
    void await_resume() const noexcept {}
  };

  struct Release {
    std::shared_ptr<State> state;
    ~Release() { handOn(state); }
  };

  static void handOn(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace nolu
