#pragma once

#include <QtGlobal>
#include <optional>

namespace nolu {

// A neighbour the product may lack (a camera, a tray host, the keyring): the
// type says so, every use asks, and the screen shows that it is absent.
// There is no default: absence is written out (`std::nullopt`), so a field
// left out of a struct does not compile.
template <class T>
class Maybe {
 public:
  Maybe(std::nullopt_t) {}                 // NOLINT: absent
  Maybe(T& neighbour) : p_(&neighbour) {}  // NOLINT: present
  // A platform lookup's answer: null is absent.
  static Maybe fromPointer(T* p) { return p ? Maybe(*p) : Maybe(std::nullopt); }

  explicit operator bool() const { return p_ != nullptr; }
  bool has() const { return p_ != nullptr; }
  T* operator->() const {
    Q_ASSERT(p_);
    return p_;
  }
  T& operator*() const {
    Q_ASSERT(p_);
    return *p_;
  }
  // Null when absent.
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

}  // namespace nolu
