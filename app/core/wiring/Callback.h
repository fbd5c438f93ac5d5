#pragma once

#include <cstddef>
#include <functional>
#include <source_location>
#include <type_traits>
#include <utility>

namespace nolu {

// Ends the process naming where a required neighbour was handed in empty.
[[noreturn]] void missingNeighbour(const char* what, const std::source_location& where);

// A callback a class cannot do without. It has no empty state: a struct
// holding one cannot be made without filling it (there is no default
// constructor), null does not convert, and one made from an empty function
// ends the process where it was handed in. So a neighbour the composition
// forgot shows at once, not as a feature that silently does nothing.
template <class Sig>
class Callback;

template <class R, class... Args>
class Callback<R(Args...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, Callback> &&
           !std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t> &&
           std::is_invocable_r_v<R, std::remove_cvref_t<F>&, Args...>)
      Callback(F&& f, std::source_location where = std::source_location::current())  // NOLINT: converts by design
      : fn_(std::forward<F>(f)) {
    if (!fn_) missingNeighbour("a callback", where);
  }
  Callback(std::nullptr_t) = delete;

  R operator()(Args... args) const { return fn_(std::forward<Args>(args)...); }

  // For code that takes a plain function.
  const std::function<R(Args...)>& function() const { return fn_; }

 private:
  std::function<R(Args...)> fn_;
};

}  // namespace nolu
