#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace nolu {

// One worker thread and one serial queue: jobs run one at a time, in the
// order they were posted, from whatever thread posted them.
class StoreQueue {
 public:
  StoreQueue();
  // Runs what is still queued, then ends the worker.
  ~StoreQueue();
  StoreQueue(const StoreQueue&) = delete;
  StoreQueue& operator=(const StoreQueue&) = delete;

  void post(std::function<void()> job);
  bool onWorker() const { return std::this_thread::get_id() == worker_.get_id(); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::atomic<size_t> queued_{0};  // jobs_.size(), readable without the lock
  bool stopping_ = false;
  std::thread worker_;
};

// How a queued call hands its result back: the awaiting thread watches for
// it for a moment; a result that comes later is delivered through the
// awaiting thread's event loop.
struct QueuedCallHandoff {
  enum Phase { Running, Done, Detached };
  std::atomic<int> phase{Running};
  QObject* receiver = nullptr;  // set before Detached is published
  // Long enough for a typical read, short enough not to hold up a frame.
  static constexpr std::chrono::microseconds kInlineWait{500};
};

// Awaitable that runs job on the queue's worker and continues the awaiting
// coroutine on its own thread with the job's result: at once when the result
// is there within the inline wait, else from that thread's event loop. The
// job is posted when the coroutine suspends, which happens inside the call
// that created the awaitable, so queue order is call order.
template <class T>
class QueuedCall {
 public:
  QueuedCall(StoreQueue& queue, std::function<T()> job) : queue_(queue), job_(std::move(job)) {}

  bool await_ready() const noexcept { return false; }

  bool await_suspend(std::coroutine_handle<> awaiting) {
    auto handoff = std::make_shared<QueuedCallHandoff>();
    queue_.post([this, awaiting, handoff, job = std::move(job_)]() mutable {
      result_.emplace(job());
      // After this exchange the awaiting side may go on and free this call.
      if (handoff->phase.exchange(QueuedCallHandoff::Done, std::memory_order_acq_rel) != QueuedCallHandoff::Detached) {
        return;
      }
      QObject* receiver = handoff->receiver;
      QMetaObject::invokeMethod(
          receiver,
          [receiver, awaiting] {
            receiver->deleteLater();
            awaiting.resume();
          },
          Qt::QueuedConnection);
    });
    const auto until = std::chrono::steady_clock::now() + QueuedCallHandoff::kInlineWait;
    while (handoff->phase.load(std::memory_order_acquire) != QueuedCallHandoff::Done) {
      if (std::chrono::steady_clock::now() >= until) {
        // Lives in the awaiting thread, so the resumption is delivered there.
        handoff->receiver = new QObject;
        int running = QueuedCallHandoff::Running;
        if (handoff->phase.compare_exchange_strong(running, QueuedCallHandoff::Detached, std::memory_order_acq_rel)) {
          return true;
        }
        delete handoff->receiver;  // the result arrived meanwhile
        return false;
      }
      std::this_thread::yield();
    }
    return false;  // continue at once
  }

  T await_resume() { return std::move(*result_); }

 private:
  StoreQueue& queue_;
  std::function<T()> job_;
  std::optional<T> result_;  // written on the worker before Done is published
};

// Runs job on the queue and completes with its result on the caller's
// thread. The job is built by the (non-coroutine) caller: GCC 12 mishandles
// lambdas that capture coroutine parameters, so coroutine bodies here never
// make lambdas.
template <class T>
QCoro::Task<T> runQueued(StoreQueue& queue, std::function<T()> job) {
  QueuedCall<T> call(queue, std::move(job));
  co_return co_await call;
}

// A task that is already complete with the given value.
template <class T>
QCoro::Task<T> readyTask(T value) {
  co_return value;
}

}  // namespace nolu
