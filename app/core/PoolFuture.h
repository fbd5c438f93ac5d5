#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

namespace nolu {

// Runs `work` on `pool` and hands back a future of its result, for a
// coroutine to co_await on the UI thread. Bind the future to a named local
// before awaiting it: GCC 12 destroys the temporaries of a co_await twice.
template <typename Work>
QFuture<std::invoke_result_t<Work>> runOnPool(QThreadPool& pool, Work work) {
  using Result = std::invoke_result_t<Work>;
  auto promise = std::make_shared<QPromise<Result>>();
  QFuture<Result> future = promise->future();
  promise->start();
  pool.start([promise, work = std::move(work)]() mutable {
    promise->addResult(work());
    promise->finish();
  });
  return future;
}

template <typename Work>
QFuture<std::invoke_result_t<Work>> runOnPool(Work work) {
  return runOnPool(*QThreadPool::globalInstance(), std::move(work));
}

}  // namespace nolu
