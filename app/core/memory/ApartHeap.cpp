#include "core/memory/ApartHeap.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace nolu {
namespace {

// One thread for the process's life: its heap holds what was made there until
// it is freed. Detached: it must outlive every static that frees such data.
class ApartThread {
 public:
  ApartThread() {
    std::thread([this] { loop(); }).detach();
  }

  void run(const std::function<void()>& work) {
    const std::lock_guard one(callers_);  // one job at a time
    std::unique_lock lock(mutex_);
    job_ = &work;
    const std::uint64_t ticket = ++posted_;
    wake_.notify_one();
    done_.wait(lock, [&] { return finished_ >= ticket; });
    if (std::exception_ptr failure = std::exchange(failure_, nullptr)) std::rethrow_exception(failure);
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return job_ != nullptr; });
      const std::function<void()>* job = job_;
      lock.unlock();
      std::exception_ptr failure;
      try {
        (*job)();
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      failure_ = failure;
      job_ = nullptr;
      ++finished_;
      done_.notify_one();
    }
  }

  std::mutex callers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void()>* job_ = nullptr;  // the one running or about to
  std::uint64_t posted_ = 0;
  std::uint64_t finished_ = 0;
  std::exception_ptr failure_;
};

}  // namespace

void ApartHeap::run(const std::function<void()>& work) {
  static ApartThread* thread = new ApartThread;  // never destroyed (see above)
  thread->run(work);
}

}  // namespace nolu
