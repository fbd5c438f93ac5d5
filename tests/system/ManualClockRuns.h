#pragma once
// Real processes and replies, manual time: the clock moves 100 ms for every
// 20 ms of real waiting until the condition holds, or a task has finished.
#include "core/Clock.h"

#include <gtest/gtest.h>
#include <QCoro/QCoroTask>
#include <QTest>
#include <functional>
#include <optional>

namespace nolu::test {

inline bool advanceUntil(ManualClock& clock, const std::function<bool()>& done, int maxSteps = 1500) {
  for (int i = 0; i < maxSteps; ++i) {
    if (done()) return true;
    QTest::qWait(20);
    if (done()) return true;
    clock.advance(100);
  }
  return done();
}

template <class T>
std::optional<T> runOnClock(ManualClock& clock, QCoro::Task<T> task) {
  std::optional<T> out;
  auto wrapper = [](QCoro::Task<T> t, std::optional<T>* o) -> QCoro::Task<> { *o = co_await std::move(t); };
  wrapper(std::move(task), &out);
  if (!advanceUntil(clock, [&] { return out.has_value(); })) ADD_FAILURE() << "the task did not finish";
  return out;
}

inline void runOnClock(ManualClock& clock, QCoro::Task<> task) {
  bool done = false;
  auto wrapper = [](QCoro::Task<> t, bool* d) -> QCoro::Task<> {
    co_await std::move(t);
    *d = true;
  };
  wrapper(std::move(task), &done);
  if (!advanceUntil(clock, [&] { return done; })) ADD_FAILURE() << "the task did not finish";
}

}  // namespace nolu::test
