#pragma once

#include <algorithm>
#include <vector>

namespace nolu::bench {

// The middle of the values (the upper middle of an even count); `ifEmpty`
// when there are none.
inline double median(std::vector<double> v, double ifEmpty = 0) {
  if (v.empty()) return ifEmpty;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace nolu::bench
