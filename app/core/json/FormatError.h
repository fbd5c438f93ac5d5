#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace nolu {

// A value that could not be read as the record or row it should be. The text
// is fixed by the reader ("MessageModel.created_at is required and must be int").
struct FormatError {
  QString message;
};

// The outcome of a strict reader: the value, or the format error.
template <class T>
class Parsed {
 public:
  Parsed(T value) : value_(std::move(value)) {}                    // NOLINT(google-explicit-constructor)
  Parsed(FormatError error) : error_(std::move(error.message)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T& operator*() const& { return *value_; }
  const T* operator->() const { return &*value_; }
  const QString& error() const { return error_; }
  FormatError formatError() const { return FormatError{error_}; }

 private:
  std::optional<T> value_;
  QString error_;
};

}  // namespace nolu
