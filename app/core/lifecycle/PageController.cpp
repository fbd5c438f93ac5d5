/*
 * Collects what a controller acquires and releases it once, in a fixed order, when it closes or is
 * destroyed. closed_ is the switch: before closing, resources are stored in lists; afterwards a
 * new timer is dropped, a request comes back cancelled and a release function runs at once.
 * Neither the flag nor the lists are locked, so calls must not overlap from several threads.
 */
#include "core/lifecycle/PageController.h"

#include <algorithm>

namespace nolu {

PageController::~PageController() {
  // Destroyed without a close (never registered, or a test): still release.
  if (!closed_) PageController::onClose();
}

void PageController::runAll(std::vector<std::function<void()>>& list) {
  // Moved out first, so a release function that adds to the same member cannot upset the loop.
  auto batch = std::move(list);
  list.clear();
  for (auto& release : batch) {
    if (release) release();
  }
}

void PageController::onClose() {
  if (closed_) return;
  // Set before anything is released, so a callback that re-enters onClose() returns at once and
  // one that registers something new gets it released immediately.
  closed_ = true;
  for (auto& timer : timers_) timer->stop();
  timers_.clear();
  auto requests = std::move(requests_);
  requests_.clear();
  for (const CancelToken& token : requests) token.cancel(QString::fromLatin1(kDisposedReason));
  runAll(registryEntries_);
  runAll(workers_);
  runAll(listeners_);
  // Newest first: a notifier created later may listen to an earlier one.
  while (!owned_.empty()) owned_.pop_back();
  alive_.invalidate();
}

Timer* PageController::addTimer(std::unique_ptr<Timer> timer) {
  Timer* raw = timer.get();
  if (closed_) return nullptr;  // nothing starts on a closed controller
  timers_.push_back(std::move(timer));
  return raw;
}

Timer* PageController::startSingleShot(qint64 delayMs, std::function<void()> callback) {
  // Checked here too, so that no timer is made on the clock only for addTimer() to discard it.
  if (closed_) return nullptr;
  return addTimer(clock_.singleShot(delayMs, std::move(callback)));
}

Timer* PageController::startPeriodic(qint64 intervalMs, std::function<void()> callback) {
  if (closed_) return nullptr;
  auto timer = clock_.createTimer();
  timer->setSingleShot(false);
  connect(timer.get(), &Timer::timeout, this, std::move(callback));
  timer->start(intervalMs);
  return addTimer(std::move(timer));
}

void PageController::cancelTimer(Timer*& timer) {
  if (!timer) return;
  // Compares addresses only, so a pointer whose timer onClose() already destroyed is not
  // dereferenced and simply becomes null.
  auto it = std::find_if(timers_.begin(), timers_.end(), [timer](const auto& t) { return t.get() == timer; });
  if (it != timers_.end()) {
    (*it)->stop();
    timers_.erase(it);
  }
  timer = nullptr;
}

CancelToken PageController::trackRequest(CancelToken token) {
  if (closed_) {
    token.cancel(QString::fromLatin1(kDisposedReason));
    return token;
  }
  // Finished requests are dropped now and then so the list does not grow.
  std::erase_if(requests_, [](const CancelToken& t) { return t.isCancelled(); });
  requests_.push_back(token);
  return token;
}

void PageController::keep(std::vector<std::function<void()>>& list, std::function<void()> release) {
  if (!release) return;
  // A closed controller keeps nothing: what arrives late is released at once.
  if (closed_) {
    release();
    return;
  }
  list.push_back(std::move(release));
}

void PageController::addRegistryEntry(std::function<void()> unregister) {
  keep(registryEntries_, std::move(unregister));
}

void PageController::addWorker(QMetaObject::Connection connection) {
  // Disconnecting a connection that has already gone does nothing but return false, so the sender
  // may die before the controller.
  keep(workers_, [connection] { QObject::disconnect(connection); });
}

void PageController::addWorker(std::function<void()> dispose) { keep(workers_, std::move(dispose)); }

void PageController::addListener(QMetaObject::Connection connection) {
  keep(listeners_, [connection] { QObject::disconnect(connection); });
}

void PageController::addListener(std::function<void()> remove) { keep(listeners_, std::move(remove)); }

}  // namespace nolu
