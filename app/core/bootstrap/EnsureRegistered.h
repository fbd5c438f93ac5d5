#pragma once

#include "core/Container.h"
#include "core/bootstrap/InitStep.h"

#include <QPointer>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>

namespace nolu {

// How a service comes to life: constructed, then its asynchronous init runs;
// only after the init it is registered. While the init runs, a lookup of the
// type finds nothing.
template <class T>
struct ServiceBuilder {
  std::function<std::unique_ptr<T>()> construct;
  std::function<QCoro::Task<StepOutcome>(T&)> init;  // empty: nothing to await
};

namespace detail {

// One init in flight per (container, type). A second caller (a retry after a
// failed bootstrap whose step timed out) waits for the first init instead of
// building a second instance.
class InFlightInit {
 public:
  static std::shared_ptr<InFlightInit> find(const Container* container, std::type_index type);
  static std::shared_ptr<InFlightInit> begin(const Container* container, std::type_index type);
  void finish(const StepOutcome& outcome);
  static QCoro::Task<StepOutcome> wait(std::shared_ptr<InFlightInit> self);

 private:
  struct Waiter;
  const Container* container_ = nullptr;
  std::type_index type_ = typeid(void);
  std::optional<StepOutcome> outcome_;
  std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace detail

// The registered instance of T when there is one; otherwise builds it
// (construct, await init) and registers it after its init, not permanent.
// A failed init registers nothing.
template <class T>
QCoro::Task<StepOutcome> ensureRegistered(Container& container, ServiceBuilder<T> builder) {
  if (container.isRegistered<T>()) co_return StepOutcome::success();
  if (auto running = detail::InFlightInit::find(&container, typeid(T)))
    co_return co_await detail::InFlightInit::wait(running);

  auto inFlight = detail::InFlightInit::begin(&container, typeid(T));
  QPointer<Container> target(&container);
  std::unique_ptr<T> instance = builder.construct();
  StepOutcome outcome = StepOutcome::success();
  if (!instance) {
    outcome = StepOutcome::failure(QStringLiteral("service could not be constructed"));
  } else if (builder.init) {
    outcome = co_await builder.init(*instance);
  }
  if (outcome.ok && target && !target->template isRegistered<T>()) {
    target->template put<T>(std::move(instance));
  }
  inFlight->finish(outcome);
  co_return outcome;
}

}  // namespace nolu
