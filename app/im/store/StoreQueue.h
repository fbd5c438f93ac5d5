#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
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
  bool stopping_ = false;
  std::thread worker_;
};

// Awaitable that runs job on the queue's worker and resumes the awaiting
// coroutine on its own thread's event loop with the job's result. The job is
// posted when the coroutine suspends, which happens inside the call that
// created the awaitable, so queue order is call order.
template <class T>
class QueuedCall {
 public:
  QueuedCall(StoreQueue& queue, std::function<T()> job) : queue_(queue), job_(std::move(job)) {}
  // GCC 12 copies an awaiter that is awaited by name; a copy would duplicate
  // the job and whatever it captured (a batch of rows), so only moves exist.
  QueuedCall(const QueuedCall&) = delete;
  QueuedCall& operator=(const QueuedCall&) = delete;
  QueuedCall(QueuedCall&&) noexcept = default;
  QueuedCall& operator=(QueuedCall&&) = delete;

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> awaiting) {
    // Lives in the awaiting thread, so the resumption is delivered there.
    auto* receiver = new QObject;
    queue_.post([this, awaiting, receiver, job = std::move(job_)]() mutable {
      result_.emplace(job());
      QMetaObject::invokeMethod(
          receiver,
          [receiver, awaiting] {
            receiver->deleteLater();
            awaiting.resume();
          },
          Qt::QueuedConnection);
    });
  }

  T await_resume() { return std::move(*result_); }

 private:
  StoreQueue& queue_;
  std::function<T()> job_;
  std::optional<T> result_;  // written on the worker before the resumption is posted
};

// Runs job on the queue and completes with its result on the caller's
// thread. The job is built by the (non-coroutine) caller: GCC 12 mishandles
// lambdas that capture coroutine parameters, so coroutine bodies here never
// make lambdas.
template <class T>
QCoro::Task<T> runQueued(StoreQueue& queue, std::function<T()> job) {
  QueuedCall<T> call(queue, std::move(job));
  co_return co_await std::move(call);
}

// A task that is already complete with the given value.
template <class T>
QCoro::Task<T> readyTask(T value) {
  co_return value;
}

}  // namespace nolu
