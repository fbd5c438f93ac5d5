#pragma once

#include <memory>

namespace nolu {

// A coroutine that resumes after its owner may have gone checks a guard taken
// from the owner's AliveFlag before it touches the owner:
//   auto alive = alive_.guard();
//   co_await something;
//   if (!alive) co_return;
class LivenessGuard {
 public:
  LivenessGuard() = default;
  explicit LivenessGuard(std::shared_ptr<const bool> flag) : flag_(std::move(flag)) {}
  explicit operator bool() const { return flag_ && *flag_; }

 private:
  std::shared_ptr<const bool> flag_;
};

class AliveFlag {
 public:
  AliveFlag() = default;
  AliveFlag(const AliveFlag&) = delete;
  AliveFlag& operator=(const AliveFlag&) = delete;
  ~AliveFlag() { *flag_ = false; }

  LivenessGuard guard() const { return LivenessGuard(flag_); }
  // Ends every guard taken so far (for example when a controller closes
  // before it is destroyed); later guards are alive again.
  void invalidate() {
    *flag_ = false;
    flag_ = std::make_shared<bool>(true);
  }

 private:
  std::shared_ptr<bool> flag_ = std::make_shared<bool>(true);
};

}  // namespace nolu
