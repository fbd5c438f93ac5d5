#pragma once

#include <QAbstractEventDispatcher>
#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace nolu {

// One worker thread and one serial queue: jobs run one at a time, in the
// order they were posted, from whatever thread posted them. When the queue
// runs dry the worker polls it for a short while before it sleeps: calls come
// in runs (a chain awaits one result, then queues its next call), and waking
// a sleeping thread costs tens of microseconds, far more on virtual machines.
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
  static constexpr std::chrono::microseconds kPollTime{500};

  void run();
  // Returns when a post or the stop came after `seen`, or the poll time ran out.
  void pollBriefly(std::uint64_t seen);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  // Bumped (under the mutex) by every post and by the stop: what the polling
  // worker watches without taking the lock.
  std::atomic<std::uint64_t> signals_{0};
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
    // The awaiting thread's event dispatcher lives in that thread, so the
    // resumption is delivered there, as an ordinary posted event. A thread
    // without one yet (no event loop has run in it) gets an object of its
    // own, which goes with the resumption.
    QObject* receiver = QAbstractEventDispatcher::instance();
    const bool ownReceiver = receiver == nullptr;
    if (ownReceiver) receiver = new QObject;
    queue_.post([this, awaiting, receiver, ownReceiver, job = std::move(job_)]() mutable {
      result_.emplace(job());
      QMetaObject::invokeMethod(
          receiver,
          [receiver, ownReceiver, awaiting] {
            if (ownReceiver) receiver->deleteLater();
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
