#pragma once

// Holds the store's worker thread until release(): whatever is queued on the
// store meanwhile waits behind it, so a test can place a write or a read
// exactly between two steps of the code under test.

#include "im/store/LocalDb.h"

#include <QCoroTask>
#include <QTest>
#include <semaphore>
#include <utility>

namespace nolu::test {

class HeldStoreWorker {
 public:
  explicit HeldStoreWorker(LocalDb& db, int waitMs = 10'000)
      : hold_(db.withDatabase<Done>([this](SqliteDatabase&) {
          started_.release();
          gate_.acquire();
          return Done{};
        })) {
    // Waits with the event loop running: the worker may first finish a step
    // that hands its result to this thread.
    holding_ = QTest::qWaitFor([this] { return started_.try_acquire(); }, waitMs);
  }
  HeldStoreWorker(const HeldStoreWorker&) = delete;
  HeldStoreWorker& operator=(const HeldStoreWorker&) = delete;
  ~HeldStoreWorker() {
    if (!released_) release();
  }

  // Whether the worker reached the hold.
  bool holding() const { return holding_; }
  // Lets the worker go and waits for the held step to end; false when the
  // store failed it.
  bool release() {
    letGo();
    released_ = true;
    return QCoro::waitFor(std::move(hold_)).hasValue();
  }
  // Lets the worker go without turning this thread's event loop: what the
  // worker finishes meanwhile waits for this thread as posted results, as it
  // does while the thread is busy elsewhere.
  void letGo() {
    if (std::exchange(open_, true)) return;
    gate_.release();
  }

 private:
  std::binary_semaphore started_{0};
  std::binary_semaphore gate_{0};
  bool holding_ = false;
  bool released_ = false;
  bool open_ = false;
  QCoro::Task<DbResult<Done>> hold_;
};

}  // namespace nolu::test
