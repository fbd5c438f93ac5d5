#pragma once

// Holds the store's worker thread until release(): whatever is queued on the
// store meanwhile waits behind it, so a test can place a write or a read
// exactly between two steps of the code under test.

#include "im/store/LocalDb.h"

#include <QCoroTask>
#include <QTest>
#include <semaphore>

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
    released_ = true;
    gate_.release();
    return QCoro::waitFor(std::move(hold_)).hasValue();
  }

 private:
  std::binary_semaphore started_{0};
  std::binary_semaphore gate_{0};
  bool holding_ = false;
  bool released_ = false;
  QCoro::Task<DbResult<Done>> hold_;
};

}  // namespace nolu::test
