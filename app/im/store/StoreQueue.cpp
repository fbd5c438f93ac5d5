#include "im/store/StoreQueue.h"

#include <chrono>

namespace nolu {

StoreQueue::StoreQueue() : worker_([this] { run(); }) {}

StoreQueue::~StoreQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void StoreQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    queued_.store(jobs_.size(), std::memory_order_release);
  }
  wake_.notify_one();
}

void StoreQueue::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      if (jobs_.empty() && !stopping_) {
        // A caller that awaits one result usually asks for the next at once:
        // watch for it briefly before sleeping, which saves the wake-up.
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        while (queued_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) {
        }
        lock.lock();
      }
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping and drained
      job = std::move(jobs_.front());
      jobs_.pop_front();
      queued_.store(jobs_.size(), std::memory_order_release);
    }
    job();
  }
}

}  // namespace nolu
