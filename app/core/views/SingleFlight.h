#pragma once

#include "core/Liveness.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace nolu {

namespace detail {
// Keys of the runSingleFlight actions that are running, process-wide.
bool singleFlightTryEnter(const QString& key);
void singleFlightLeave(const QString& key);

struct SingleFlightKeyGuard {
  QString key;
  ~SingleFlightKeyGuard() { singleFlightLeave(key); }
};
}  // namespace detail

// Runs the action unless an action with the same key is running: then answers
// none at once and the action is not run. The key is freed when the action
// ends, also when it fails (the failure reaches the caller).
template <class T>
QCoro::Task<std::optional<T>> runSingleFlight(QString key, std::function<QCoro::Task<T>()> action) {
  if (!detail::singleFlightTryEnter(key)) co_return std::nullopt;
  detail::SingleFlightKeyGuard guard{key};
  co_return co_await action();
}

// The same for actions without a result: true when it ran, false when skipped.
QCoro::Task<bool> runSingleFlight(QString key, std::function<QCoro::Task<>()> action);

// One in-flight load per key, shared: a caller asking for a key that is
// already loading awaits that load and gets its result instead of starting
// another. Keep one instance per service (for example per detail endpoint).
// Loads report failures as values; they must not throw. A load that ends
// after its instance is gone still answers its own caller (the awaiting
// callers of a gone instance are its owner's, and went with it).
template <class T>
class SharedFlight {
 public:
  QCoro::Task<T> run(QString key, std::function<QCoro::Task<T>()> load) {
    if (auto it = flights_.find(key); it != flights_.end()) {
      // A named awaitable: GCC 12 destroys a temporary one (and its
      // shared_ptr) twice.
      Waiting waiting{it->second};
      co_return co_await waiting;
    }
    auto flight = std::make_shared<Flight>();
    flights_[key] = flight;
    const LivenessGuard alive = alive_.guard();
    T value = co_await load();
    if (!alive) co_return value;
    // Only this flight's entry goes; a newer one under the same key stays.
    if (auto it = flights_.find(key); it != flights_.end() && it->second == flight) flights_.erase(it);
    flight->value = value;
    for (auto h : std::exchange(flight->waiters, {})) h.resume();
    co_return value;
  }

  bool isRunning(const QString& key) const { return flights_.count(key) > 0; }

 private:
  struct Flight {
    std::optional<T> value;
    std::vector<std::coroutine_handle<>> waiters;
  };
  struct Waiting {
    std::shared_ptr<Flight> flight;
    bool await_ready() const noexcept { return flight->value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) { flight->waiters.push_back(h); }
    T await_resume() const { return *flight->value; }
  };
  std::map<QString, std::shared_ptr<Flight>> flights_;
  AliveFlag alive_;
};

}  // namespace nolu
