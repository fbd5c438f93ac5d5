#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace nolu {

// Why a platform call failed. NoHandler: nothing on this platform answers the
// call (a native channel without a handler); Unavailable: the service exists
// but cannot be used here (no tray host, no preference file).
struct PlatformError {
  enum class Kind { Failed, NoHandler, Unavailable };
  Kind kind = Kind::Failed;
  QString message;

  static PlatformError failed(QString message) { return {Kind::Failed, std::move(message)}; }
  static PlatformError noHandler(QString message) { return {Kind::NoHandler, std::move(message)}; }
  static PlatformError unavailable(QString message) { return {Kind::Unavailable, std::move(message)}; }
};

// The outcome of one platform call: a value, or the error. Failures at the
// platform boundary are values, never exceptions.
template <class T = void>
class PlatformResult {
 public:
  PlatformResult(T value) : value_(std::move(value)) {}              // NOLINT: implicit by design
  PlatformResult(PlatformError error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const { return *value_; }
  T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }
  const PlatformError& error() const { return error_; }
  bool isNoHandler() const { return !ok() && error_.kind == PlatformError::Kind::NoHandler; }

 private:
  std::optional<T> value_;
  PlatformError error_;
};

template <>
class PlatformResult<void> {
 public:
  PlatformResult() = default;                                                    // success
  PlatformResult(PlatformError error) : ok_(false), error_(std::move(error)) {}  // NOLINT

  static PlatformResult success() { return {}; }
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const PlatformError& error() const { return error_; }
  bool isNoHandler() const { return !ok_ && error_.kind == PlatformError::Kind::NoHandler; }

 private:
  bool ok_ = true;
  PlatformError error_;
};

}  // namespace nolu
