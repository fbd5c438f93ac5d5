/*
 * Lets callers that want the same service share one running init. begin() lists an entry, find()
 * hands it to later callers, wait() suspends them, and finish() stores the outcome and resumes
 * them in the order they came.
 */
#include "core/bootstrap/EnsureRegistered.h"

#include <algorithm>
#include <coroutine>

namespace nolu::detail {
namespace {

// Weak pointers, so the list keeps no init alive; an abandoned entry expires and the next find()
// erases it.
std::vector<std::weak_ptr<InFlightInit>>& running() {
  static std::vector<std::weak_ptr<InFlightInit>> list;
  return list;
}

}  // namespace

struct InFlightInit::Waiter {
  InFlightInit* self;
  bool await_ready() const noexcept { return self->outcome_.has_value(); }
  void await_suspend(std::coroutine_handle<> h) { self->waiters_.push_back(h); }
  StepOutcome await_resume() const { return *self->outcome_; }
};

std::shared_ptr<InFlightInit> InFlightInit::find(const Container* container, std::type_index type) {
  auto& list = running();
  std::erase_if(list, [](const auto& w) { return w.expired(); });
  for (const auto& weak : list) {
    auto entry = weak.lock();
    // Waiters may still hold a finished entry; skipping it lets a retry after a failure start a
    // new init.
    if (entry && !entry->outcome_ && entry->container_ == container && entry->type_ == type) return entry;
  }
  return nullptr;
}

std::shared_ptr<InFlightInit> InFlightInit::begin(const Container* container, std::type_index type) {
  auto entry = std::make_shared<InFlightInit>();
  entry->container_ = container;
  entry->type_ = type;
  running().push_back(entry);
  return entry;
}

void InFlightInit::finish(const StepOutcome& outcome) {
  // Set before resuming, because the waiters read it in await_resume().
  outcome_ = outcome;
  auto waiters = std::move(waiters_);
  waiters_.clear();
  for (auto h : waiters) h.resume();
}

QCoro::Task<StepOutcome> InFlightInit::wait(std::shared_ptr<InFlightInit> self) {
  // The parameter keeps the entry alive while waiting, though its first owner
  // may finish and let go of it.
  co_return co_await Waiter{self.get()};
}

}  // namespace nolu::detail
