#include "im/store/StoreQueue.h"

#include <QPointer>

namespace nolu {

namespace {

// How long the awaiting thread spins before it sleeps on the condition
// variable for the rest of kStorePollTime: the quick calls land within it
// without the cost of a wake-up, and a slow one costs the thread this much
// CPU, not the whole wait.
constexpr std::chrono::microseconds kResultSpinTime{20};

}  // namespace

std::shared_ptr<ResultWaiter> ResultWaiter::forCurrentThread() {
  struct Hooked {
    QPointer<QAbstractEventDispatcher> dispatcher;
    std::shared_ptr<ResultWaiter> waiter;
  };
  thread_local Hooked hooked;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!dispatcher) return nullptr;
  if (hooked.dispatcher != dispatcher || !hooked.waiter) {
    auto waiter = std::make_shared<ResultWaiter>();
    // The connection (and with it the waiter) ends with the dispatcher.
    QObject::connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [waiter] { waiter->beforeBlock(); },
        Qt::DirectConnection);
    hooked = {dispatcher, std::move(waiter)};
  }
  return hooked.waiter;
}

void ResultWaiter::beforeBlock() {
  const std::uint64_t queued = queued_.load(std::memory_order_relaxed);
  const std::uint64_t handled = handled_.load(std::memory_order_relaxed);
  std::uint64_t posted = posted_.load(std::memory_order_acquire);
  // Nothing due, an event waiting already, or nothing new since the last
  // poll ran out.
  if (queued == finished_.load(std::memory_order_relaxed) || posted != handled) return;
  if (queued == idleQueued_ && posted == idlePosted_) return;
  const auto start = std::chrono::steady_clock::now();
  const auto arrivedNow = [&] {
    posted = posted_.load(std::memory_order_seq_cst);
    return posted != handled;
  };
  bool arrived = arrivedNow();
  while (!arrived && std::chrono::steady_clock::now() - start < kResultSpinTime) {
    std::this_thread::yield();
    arrived = arrivedNow();
  }
  if (!arrived) {
    std::unique_lock lock(mutex_);
    waiting_.store(true, std::memory_order_seq_cst);
    arrived = arrived_.wait_until(lock, start + kStorePollTime, arrivedNow);
    waiting_.store(false, std::memory_order_relaxed);
  }
  if (!arrived) {
    idleQueued_ = queued;
    idlePosted_ = posted;
  }
}

void ResultWaiter::wake() {
  // Taking the lock orders this after the waiter's last look at the count:
  // it is asleep by now, or it has seen the count and is done.
  { std::lock_guard lock(mutex_); }
  arrived_.notify_one();
}

StoreQueue::StoreQueue() : worker_([this] { run(); }) {}

StoreQueue::~StoreQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    signals_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_one();
  worker_.join();
}

void StoreQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    signals_.fetch_add(1, std::memory_order_release);
  }
  // No system call when the worker is polling rather than waiting.
  wake_.notify_one();
}

void StoreQueue::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      if (jobs_.empty() && !stopping_) {
        const std::uint64_t seen = signals_.load(std::memory_order_relaxed);
        lock.unlock();
        // A post or the stop bumps the signal count.
        pollBriefly([&] { return signals_.load(std::memory_order_acquire) != seen; });
        lock.lock();
      }
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping and drained
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace nolu
