/*
 * Holds the one set of running keys behind both runSingleFlight forms, so a key taken through one
 * also blocks the other.
 */
#include "core/views/SingleFlight.h"

#include <QSet>

namespace nolu {
namespace detail {

namespace {
QSet<QString>& runningKeys() {
  static QSet<QString> keys;
  return keys;
}
}  // namespace

bool singleFlightTryEnter(const QString& key) {
  if (runningKeys().contains(key)) return false;
  runningKeys().insert(key);
  return true;
}

void singleFlightLeave(const QString& key) { runningKeys().remove(key); }

}  // namespace detail

QCoro::Task<bool> runSingleFlight(QString key, std::function<QCoro::Task<>()> action) {
  if (!detail::singleFlightTryEnter(key)) co_return false;
  // Lives in the coroutine frame, so the key stays taken while the action is suspended.
  detail::SingleFlightKeyGuard guard{key};
  co_await action();
  co_return true;
}

}  // namespace nolu
