#pragma once

#include <functional>

namespace nolu::test {

// A leave guard with no unsaved work anywhere: every way out goes on.
inline bool nothingUnsaved(const std::function<void()>&) { return false; }

}  // namespace nolu::test
