#pragma once

#include <functional>

class QQmlEngine;

namespace nolu {

class FreeHeapRelease;
class RootRouteNavigator;

// What a closed page leaves held, given back before the heap is trimmed:
// its items wait for the script collector, and the code highlighter's engine
// is idle once no page is open over Home (it is made again, ahead of the
// first code block, when a chat page opens); back at Home the shared pool's
// idle threads end, with the allocator caches they keep.
struct ClosedPageReleaseDeps {
  FreeHeapRelease* release = nullptr;
  RootRouteNavigator* navigator = nullptr;
  // The root view's engine, null before the view exists.
  std::function<QQmlEngine*()> engine;
};
void addClosedPageRelease(const ClosedPageReleaseDeps& deps);

}  // namespace nolu
