#include "im/store/StoreQueue.h"

namespace nolu {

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

void StoreQueue::pollBriefly(std::uint64_t seen) {
  const auto deadline = std::chrono::steady_clock::now() + kPollTime;
  while (signals_.load(std::memory_order_acquire) == seen) {
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::yield();
  }
}

void StoreQueue::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      if (jobs_.empty() && !stopping_) {
        const std::uint64_t seen = signals_.load(std::memory_order_relaxed);
        lock.unlock();
        pollBriefly(seen);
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
