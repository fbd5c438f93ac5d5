#pragma once

namespace nolu {

// Hooks the container runs for a registered instance: init when it is
// registered, ready after the next frame, close when it is removed.
// Close releases, in this order: timers, in-flight requests, registry entries,
// workers and observers, listeners, owned notifiers and controllers.
class Lifecycle {
 public:
  virtual ~Lifecycle() = default;
  virtual void onInit() {}
  virtual void onReady() {}
  virtual void onClose() {}
};

}  // namespace nolu
