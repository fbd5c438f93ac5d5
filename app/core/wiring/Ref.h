#pragma once

#include <cstddef>
#include <type_traits>

namespace nolu {

// A neighbour that is always there: a pointer that cannot be null. It has
// no default and null does not convert, so a struct holding one cannot be
// made with it left out; unlike a reference it can be given again (a test
// swaps one service for another).
template <class T>
class Ref {
 public:
  Ref(T& neighbour) : p_(&neighbour) {}  // NOLINT: converts by design
  Ref(std::nullptr_t) = delete;
  template <class U>
  requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*>) Ref(Ref<U> other)
      : p_(other.operator->()) {}  // NOLINT: a derived neighbour

  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  operator T&() const { return *p_; }  // NOLINT: passes on as a reference
  T& get() const { return *p_; }

 private:
  T* p_;
};

}  // namespace nolu
