#pragma once

#include "core/Clock.h"
#include "core/Lifecycle.h"
#include "core/Liveness.h"
#include "core/http/HttpTypes.h"

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace nolu {

// Base of page controllers (and of services that hold the same kinds of
// resources). A controller hands what it acquires to the base as it acquires
// it; closing releases everything in a fixed order:
//   timers (stopped and destroyed), in-flight requests (cancelled with
//   "disposed"), registry entries, workers and observers, listeners, owned
//   notifiers and child controllers; last, every liveness guard taken from
//   the controller goes dead, so a late result is dropped.
// A subclass that overrides onClose() releases its own fields first and calls
// PageController::onClose() last.
class PageController : public QObject, public Lifecycle {
  Q_OBJECT
 public:
  static constexpr const char* kDisposedReason = "disposed";

  explicit PageController(Clock& clock, QObject* parent = nullptr) : QObject(parent), clock_(clock) {}
  ~PageController() override;

  void onClose() override;
  bool isClosed() const { return closed_; }

  // Taken before the first co_await of an asynchronous step; dead once the
  // controller closed.
  LivenessGuard guard() const { return alive_.guard(); }

 protected:
  Clock& clock() { return clock_; }

  // A one-shot or periodic timer that closing stops and destroys.
  Timer* addTimer(std::unique_ptr<Timer> timer);
  Timer* startSingleShot(qint64 delayMs, std::function<void()> callback);
  Timer* startPeriodic(qint64 intervalMs, std::function<void()> callback);
  // Stops and destroys one timer early (a controller that rearms a timer).
  void cancelTimer(Timer*& timer);

  // A request that closing cancels with the reason "disposed".
  CancelToken trackRequest(CancelToken token = CancelToken());

  void addRegistryEntry(std::function<void()> unregister);
  void addWorker(QMetaObject::Connection connection);
  void addWorker(std::function<void()> dispose);
  void addListener(QMetaObject::Connection connection);
  void addListener(std::function<void()> remove);

  template <class T>
  T* own(std::unique_ptr<T> object) {
    T* raw = object.get();
    owned_.push_back(std::shared_ptr<void>(object.release(), [](void* p) { delete static_cast<T*>(p); }));
    return raw;
  }

 private:
  static void runAll(std::vector<std::function<void()>>& list);
  void keep(std::vector<std::function<void()>>& list, std::function<void()> release);

  Clock& clock_;
  std::vector<std::unique_ptr<Timer>> timers_;
  std::vector<CancelToken> requests_;
  std::vector<std::function<void()>> registryEntries_;
  std::vector<std::function<void()>> workers_;
  std::vector<std::function<void()>> listeners_;
  std::vector<std::shared_ptr<void>> owned_;
  AliveFlag alive_;
  bool closed_ = false;
};

}  // namespace nolu
