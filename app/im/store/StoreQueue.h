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
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace nolu {

// How long a thread that expects work from another watches for it before it
// sleeps for good: waking a sleeping thread costs tens of microseconds, far
// more on virtual machines, and most store calls finish well within this.
inline constexpr std::chrono::microseconds kStorePollTime{500};

// Polls `arrived` (yielding in between) for up to kStorePollTime; whether it
// came true.
template <class Arrived>
bool pollBriefly(Arrived arrived) {
  const auto deadline = std::chrono::steady_clock::now() + kStorePollTime;
  while (!arrived()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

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
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  // Bumped (under the mutex) by every post and by the stop: what the polling
  // worker watches without taking the lock.
  std::atomic<std::uint64_t> signals_{0};
  std::thread worker_;
};

// What a thread that awaits store results shares with the worker, so that
// its event loop can wait briefly for a result that is due before it sleeps
// in the dispatcher: the worker is quick for most calls, and the dispatcher's
// own wake-up costs far more than the worker's notification. The brief wait
// sleeps on a condition variable, so it burns no CPU. Results still arrive as
// posted events and resume from the event loop.
class ResultWaiter {
 public:
  // The calling thread's waiter, hooked to its event dispatcher (one per
  // thread and dispatcher); null for a thread without a dispatcher.
  static std::shared_ptr<ResultWaiter> forCurrentThread();

  // On the awaiting thread, before the call is queued.
  void callQueued() { queued_.fetch_add(1, std::memory_order_relaxed); }
  // On the worker, after an event for the awaiting thread was posted. The
  // count and the waiting flag are sequentially consistent on both sides:
  // either the waiter sees the new count before it sleeps, or the worker sees
  // it waiting and wakes it.
  void eventPosted() {
    posted_.fetch_add(1, std::memory_order_seq_cst);
    if (waiting_.load(std::memory_order_seq_cst)) wake();
  }
  // On the awaiting thread, when it handles such an event; `last`: the one
  // that ends a call.
  void eventHandled(bool last) {
    handled_.fetch_add(1, std::memory_order_relaxed);
    if (last) finished_.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  // On the awaiting thread, from its dispatcher's aboutToBlock.
  void beforeBlock();
  void wake();

  std::atomic<std::uint64_t> queued_{0};
  std::atomic<std::uint64_t> finished_{0};
  std::atomic<std::uint64_t> posted_{0};
  std::atomic<std::uint64_t> handled_{0};
  // Held by the awaiting thread from its last look at the count until it
  // sleeps, so a wake between the two is not lost.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::atomic<bool> waiting_{false};
  // Where the last poll ran out of time: no second poll until a call is
  // queued or an event arrives, so a long operation costs the awaiting thread
  // one poll, not one per wake.
  std::uint64_t idleQueued_ = 0;
  std::uint64_t idlePosted_ = 0;
};

// The thread that awaits a running job. The job may hand it work ahead of
// the result (to overlap with what the job still does): each piece runs
// there, from its event loop, in the order posted and before the awaiting
// coroutine resumes.
class AwaitingThread {
 public:
  AwaitingThread(QObject* receiver, std::shared_ptr<ResultWaiter> waiter)
      : receiver_(receiver), waiter_(std::move(waiter)) {}

  void post(std::function<void()> work) const { deliver(std::move(work), false); }
  // The last event of a call: the one that resumes the awaiting coroutine.
  void finish(std::function<void()> resume) const { deliver(std::move(resume), true); }

 private:
  void deliver(std::function<void()> work, bool last) const {
    QMetaObject::invokeMethod(
        receiver_,
        [waiter = waiter_, work = std::move(work), last] {
          if (waiter) waiter->eventHandled(last);
          work();
        },
        Qt::QueuedConnection);
    if (waiter_) waiter_->eventPosted();
  }

  QObject* receiver_;
  std::shared_ptr<ResultWaiter> waiter_;
};

// Awaitable that runs job on the queue's worker and resumes the awaiting
// coroutine on its own thread's event loop with the job's result. The job is
// posted when the coroutine suspends, which happens inside the call that
// created the awaitable, so queue order is call order.
template <class T>
class QueuedCall {
 public:
  using Job = std::function<T(const AwaitingThread&)>;
  QueuedCall(StoreQueue& queue, Job job) : queue_(queue), job_(std::move(job)) {}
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
    std::shared_ptr<ResultWaiter> waiter;
    if (ownReceiver) {
      receiver = new QObject;
    } else {
      waiter = ResultWaiter::forCurrentThread();
      waiter->callQueued();
    }
    queue_.post([this, awaiting, receiver, ownReceiver, thread = AwaitingThread(receiver, std::move(waiter)),
                 job = std::move(job_)]() mutable {
      result_.emplace(job(thread));
      // Nothing of this awaiter is touched after this: the awaiting thread
      // may resume and end it at once.
      thread.finish([receiver, ownReceiver, awaiting] {
        if (ownReceiver) receiver->deleteLater();
        awaiting.resume();
      });
    });
  }

  T await_resume() { return std::move(*result_); }

 private:
  StoreQueue& queue_;
  Job job_;
  std::optional<T> result_;  // written on the worker before the resumption is posted
};

// Runs job on the queue and completes with its result on the caller's
// thread. The job is built by the (non-coroutine) caller: GCC 12 mishandles
// lambdas that capture coroutine parameters, so coroutine bodies here never
// make lambdas.
template <class T>
QCoro::Task<T> runQueued(StoreQueue& queue, std::function<T(const AwaitingThread&)> job) {
  QueuedCall<T> call(queue, std::move(job));
  co_return co_await std::move(call);
}

// A task that is already complete with the given value.
template <class T>
QCoro::Task<T> readyTask(T value) {
  co_return value;
}

}  // namespace nolu
