#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace nolu {

// The result of an action without a value.
struct Done {};

// Outcome of one store action: a value, none (no active user, or the user's
// store is unavailable), or an error with its text. Store failures are values.
template <class T>
class DbResult {
 public:
  static DbResult of(T value) {
    DbResult r;
    r.value_.emplace(std::move(value));
    return r;
  }
  static DbResult none() { return DbResult(); }
  static DbResult failure(QString error) {
    DbResult r;
    r.error_ = error.isEmpty() ? QStringLiteral("unknown error") : std::move(error);
    return r;
  }

  bool hasValue() const { return value_.has_value(); }
  bool isNone() const { return !value_ && error_.isEmpty(); }
  bool failed() const { return !error_.isEmpty(); }

  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  const QString& error() const { return error_; }

  T valueOr(T fallback) && { return value_ ? std::move(*value_) : std::move(fallback); }

 private:
  std::optional<T> value_;
  QString error_;
};

}  // namespace nolu
