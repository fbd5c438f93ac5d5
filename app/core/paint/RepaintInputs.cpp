/*
 * Compares two recorded input lists position by position, stopping at the first difference.
 */
#include "core/paint/RepaintInputs.h"

#include <cmath>

namespace nolu {

bool RepaintInputs::equal(const Item& a, const Item& b) {
  // Different kinds never match, so a value that becomes absent counts as a change. This check
  // also makes the std::get below valid.
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& left) -> bool {
        using T = std::decay_t<decltype(left)>;
        const T& right = std::get<T>(b);
        if constexpr (std::is_same_v<T, None>) {
          return true;
        } else if constexpr (std::is_same_v<T, Identity>) {
          return left.object == right.object;
        } else if constexpr (std::is_same_v<T, double>) {
          return !std::isnan(left) && !std::isnan(right) && left == right;
        } else {
          return left == right;
        }
      },
      a);
}

bool RepaintInputs::differsFrom(const RepaintInputs& old) const {
  // Equal lengths are needed before the loop may index both lists.
  if (items_.size() != old.items_.size()) return true;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (!equal(items_[i], old.items_[i])) return true;
  }
  return false;
}

}  // namespace nolu
